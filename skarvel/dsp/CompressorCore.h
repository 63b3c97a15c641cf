#pragma once

#include "LanePolicy.h"
#include "Numeric.h"
#include "ReleaseSteps.h"

#include <array>
#include <cstdint>

namespace tolvane::skarvel
{
enum class AmountCurveKind : std::int32_t
{
    Linear = 0,
    Square = 1,
    Power = 2
};

enum class KernelKind : std::int32_t
{
    Generic = 0,
    BlendAdaptive = 1,
    PeakAdaptive = 2,
    PeakSaturating = 3
};

struct GainComputerResult
{
    float driveDb = 0.0f;
    float effectiveRatio = 1.0f;
    float targetReductionDb = 0.0f;
};

// Stereo-linked compressor of one lane. The amount drives the detector, not
// the audio; at an amount of (nearly) zero the audio passes untouched while
// the states fade.
class CompressorCore
{
public:
    static constexpr int kLutSize = 2048;
    static constexpr float kLutMinDb = -36.0f;
    static constexpr float kLutMaxDb = 24.0f;
    // A level's exponent and top four mantissa bits.
    static constexpr int kKneeKeyShift = 19;
    static constexpr std::uint32_t kKneeKeyCount = 1u << 12;

    void prepare(const PrepareSpec& spec, const LanePolicy& policy);
    void setPolicy(const LanePolicy& policy);
    void reset();
    void processSample(float inL, float inR, float amount, float& outL, float& outR);
    // The same as processSample on each sample in turn, with amounts[i] as
    // its amount; reductions[i] receives that sample's getLastReductionDb().
    // The two channels must not overlap.
    void processBlock(float* left, float* right, const float* amounts, float* reductions, unsigned int numSamples);

    // The block path works through chunks of this many samples.
    static constexpr unsigned int kBlockChunk = 64;
    // One core's part of a series step; no samples leave the core out.
    // reductions (if not null) receives each sample's getLastReductionDb();
    // meterDb (if not null) is stepped through them with numeric::nextMeter.
    struct SeriesChunk
    {
        float* left = nullptr;
        float* right = nullptr;
        const float* amounts = nullptr;
        float* reductions = nullptr;
        unsigned int numSamples = 0; // at most kBlockChunk
        const numeric::MeterBallistics* meter = nullptr;
        float* meterDb = nullptr;
    };
    // Whether processSeriesStep takes these cores: the Clean, Opto and FET
    // kernels, in that order.
    static bool canProcessSeries(const CompressorCore& first, const CompressorCore& second,
                                 const CompressorCore& third) noexcept;
    // processBlock of each core on its own chunk, with the cores' state
    // recursions stepped in one loop so that the processor overlaps them.
    // The chunks must not overlap.
    static void processSeriesStep(CompressorCore& first, CompressorCore& second, CompressorCore& third,
                                  const SeriesChunk (&chunks)[3]);

    float getLastReductionDb() const noexcept { return lastReductionDb; }
    float getLastMakeupDb() const noexcept { return lastMakeupDb; }

    static GainComputerResult computeGainComputer(float levelDb, float amount, const LanePolicy& policy);
    static float computeSoftKneeGainReductionDb(float levelDb, float thresholdDb, float ratio, float kneeDb);
    static float exactDbToGain(float db);

private:
    friend struct CompressorCoreTestAccess;

    template <typename Shape>
    void processActive_(float& left, float& right, float amount, Shape shape);
    // Calls fn with the shape of this core's kernel.
    template <typename Fn>
    void withKernelShape_(Fn&& fn);
    // The states, in the block path's locals.
    struct BlockStates
    {
        float meanSquare;
        float peakLevel;
        float reductionDb;
        float heldReductionDb;
        float makeupDb;
        float linkedLevel;
        float detectorDb;
        float lastReductionDb;
        float lastMakeupDb;
        float driveAmount;
        float driveDb;
        std::uint32_t kneeBitsEnd;
        std::uint32_t kneeSpan;
        // The last two adaptive release times, for the next one's guess.
        float previousReleaseMs;
        float earlierReleaseMs;
        float meterDb; // a series step's meter of the reduction
    };
    // What the block path works out for each sample of a chunk before the
    // serial pass over the reduction states (element-wise arrays, so the
    // passes over them vectorize).
    struct StagedChunk
    {
        std::uint32_t neutral[kBlockChunk]; // amount at or below the neutral threshold
        float levels[kBlockChunk];          // detected level
        float meanSquares[kBlockChunk];     // mean-square state after the sample
        float drives[kBlockChunk];          // drive in dB
        std::uint32_t kneeSpans[kBlockChunk];
        std::uint32_t needsDb[kBlockChunk]; // level above the below-knee shortcut
        float levelDbs[kBlockChunk];        // detector level in dB where needsDb
        float targets[kBlockChunk];         // target reduction in dB
        float reductions[kBlockChunk];      // reduction after the sample
        float makeups[kBlockChunk];         // makeup after the sample
    };
    // Each sample's gains before and after the saturation stage.
    struct ChunkGains
    {
        float first[kBlockChunk];
        float second[kBlockChunk];
    };

    template <typename Shape>
    void processBlock_(float* left, float* right, const float* amounts, float* reductions, unsigned int numSamples,
                       Shape shape);
    // A series step's working data for one core.
    struct SeriesLane;

    // Which samples of a chunk are neutral, and the drive of the others.
    void stageAmounts_(BlockStates& st, const float* amounts, StagedChunk& staged, unsigned int n) const;
    // The detector through sample i of a chunk.
    template <typename Shape>
    void stepDetector_(BlockStates& st, float linkedLevel, StagedChunk& staged, unsigned int i, Shape shape) const;
    // The passes between the detector and the reduction states: the levels
    // in dB and the targets of a chunk.
    template <typename Shape>
    void stageTargets_(BlockStates& st, StagedChunk& staged, unsigned int n, Shape shape) const;
    // The reduction states through sample i of a staged chunk.
    template <typename Shape>
    void stepReduction_(BlockStates& st, StagedChunk& staged, unsigned int i, Shape shape) const;
    // step(core, states, lane, i, shape) for the used cores through sample
    // n-1 (the detectors, or the reduction states), interleaved so that the
    // processor overlaps the cores' recursions. Core k is used when bit k of
    // used is set.
    template <bool AllThree, typename Step>
    static void runInSeries_(const CompressorCore* const (&cores)[3], SeriesLane (&lanes)[3], unsigned int used,
                             unsigned int n, Step&& step);
    template <typename Shape>
    void chunkGains_(const StagedChunk& staged, ChunkGains& gains, unsigned int n, Shape shape) const;
    template <typename Shape>
    void finishSeriesChunk_(SeriesLane& lane, const SeriesChunk& chunk, unsigned int done, Shape shape);
    BlockStates loadBlockStates_() const;
    void storeBlockStates_(const BlockStates& st);
    // Sanitizes a chunk in place and gives each sample's linked level.
    void sanitizeChunk_(float* left, float* right, float* linkedLevels, unsigned int n) const;
    template <typename Shape>
    // The gains on the audio; a neutral sample passes as it is.
    void applyChunkGains_(float* left, float* right, const ChunkGains& gains, const std::uint32_t* neutral,
                          unsigned int n, Shape shape) const;

    void initializeDbToGainLut_();
    float coefficientFromMs_(float ms) const;
    float sanitize_(float value, float fallback) const;
    float linkedLevel_(float left, float right) const;
    // The fade of every state while the amount is neutral: the detector's
    // and the reduction's, which the block path takes in separate passes.
    template <typename States>
    void decayStates_(States& states) const;
    template <typename States>
    void decayDetector_(States& states) const;
    template <typename States>
    void decayReduction_(States& states) const;
    // Updates the detector states and returns the detected level.
    float updateDetector_(float level, DetectorMode mode);
    // The detector's two recursions on the members or the block path's
    // locals, for a sanitized level x; each returns its new state.
    template <typename States>
    float stepMeanSquare_(States& states, float x) const;
    template <typename States>
    float stepPeak_(States& states, float x) const;
    bool isClearlyBelowKnee_(float level, float amount) const;
    // Whether levels whose top bits (sign 0) are key lie clearly below the knee.
    bool isKeyBelowKnee_(std::uint32_t key, float driveDb) const;
    // The first bit pattern of a level above every key below the knee.
    std::uint32_t belowKneeBitsEnd_(float driveDb, std::uint32_t hint) const;
    float computeTargetDb_(float levelDb, float amount) const;
    // The target reduction for a level plus drive (x), sanitized.
    float targetReductionDb_(float x) const;
    // The gain computer on a level plus drive: its working terms, and its
    // steps for each knee and ratio shape (one form for the sample and the
    // block paths).
    struct GainComputerTerms;
    GainComputerTerms gainComputerTerms_() const;
    // Calls fn with the knee and ratio-ramp flags as compile-time tags.
    template <typename Fn>
    void withGainComputerShape_(Fn&& fn) const;
    template <bool HardKnee>
    static float kneeReduction_(const GainComputerTerms& terms, float x, float slope);
    template <bool HardKnee, bool RatioRamp>
    static float targetReduction_(const GainComputerTerms& terms, float x);
    float amountToDriveDb_(float amount) const;
    float curveDriveDb_(float amount) const;
    float effectiveReleaseMs_() const;
    float effectiveReleaseMs_(float held, float reduction) const;
    float adaptiveReleaseCoefficient_();
    // A cheap estimate of the adaptive release coefficient for ms.
    float releaseGuess_(float ms) const;
    void updateAdaptiveState_(bool adaptive);
    void updateMakeup_();
    float dbToGain_(float db) const;
    float lookupGain_(float finiteDb) const;
    // x times g1, saturated and times g2 when the lane saturates.
    float applyGains_(float x, float g1, float g2, bool saturating) const;
    float applySaturation_(float x) const;
    float levelToDb_(float level) const;

    double sampleRate = 48000.0;
    numeric::PerSampleCoefficient adaptiveCoefficient; // coefficientFromMs_ for the adaptive release
    numeric::ReleaseSteps releaseSteps;                // its steps over the policy's release times
    LanePolicy policy;
    DetectorMode detectorMode = DetectorMode::Peak;
    AmountCurveKind curveKind = AmountCurveKind::Power;
    KernelKind kernel = KernelKind::Generic;
    bool adaptiveRelease = false;
    bool saturate = false;
    bool hasRatioRamp = false;
    bool hardKnee = false;
    float rmsCoeff = 0.0f;
    float rmsInputShare = 1.0f; // 1 - rmsCoeff
    float peakCoeff = 0.0f;
    float holdCoeff = 0.0f;
    float neutralDecayCoeff = 0.0f;
    float makeupCoeff = 0.0f;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float makeupShare = 1.0f;  // 1 - makeupCoeff
    float attackShare = 1.0f;  // 1 - attackCoeff
    float releaseShare = 1.0f; // 1 - releaseCoeff
    float thresholdDb = -18.0f;
    float driveRangeDb = 0.0f;
    float amountCurve = 1.0f;
    float kneeDb = 0.0f;
    float halfKneeDb = 0.0f;
    float kneeStartDb = 0.0f;
    float kneeEndDb = 0.0f;
    float kneeScale = 0.0f;
    float ratio = 1.0f;
    float ratioMax = 1.0f;
    float ratioSpan = 0.0f;
    float ratioRampScale = 1.0f;
    float slope = 0.0f;
    float releaseMs = 0.0f;
    float slowReleaseMinMs = 0.0f;
    float slowReleaseSpanMs = 0.0f;
    float holdRangeScale = 1.0f;
    float makeupAmount = 0.0f;
    float saturationAmount = 0.0f;
    float saturationClip = 0.0f;
    float rmsWeight = 0.0f;
    float peakWeight = 0.0f;
    float blendNorm = 1.0f;
    float lutIndexScale = 0.0f;
    std::array<float, kLutSize> dbToGainLut{};
    float meanSquare = 0.0f;
    float peakLevel = 0.0f;
    float reductionDb = 0.0f;
    float heldReductionDb = 0.0f;
    float makeupDb = 0.0f;
    float linkedLevel = 0.0f;
    float detectorDb = -120.0f;
    float lastReductionDb = 0.0f;
    float lastMakeupDb = 0.0f;

    // While the reduction falls the adaptive release time often repeats from
    // one sample to the next; reusing its coefficient saves an exponential.
    float cachedReleaseMs = 0.0f;
    float cachedReleaseCoeff = 0.0f;
    mutable float cachedAmount = -1.0f;
    mutable float cachedDriveDb = 0.0f;
    // The block path's own memos, so that each path's stay valid whichever
    // of the two runs in between.
    float blockAmount = -1.0f;
    float blockDriveDb = 0.0f;
    std::uint32_t blockKneeBitsEnd = 0;
    float blockPreviousReleaseMs = 0.0f;
    float blockEarlierReleaseMs = 0.0f;
    float guessExponentScale = 0.0f; // -1000 / rate, for releaseGuess_
    float unityGain = 0.0f; // the table's gain at 0 dB
    float floorDb = 0.0f;   // detector level in dB of silence
    bool wideLookups = false;     // the block path's table lookups go eight at a time
    bool inlineLog10 = false;     // the block path's logarithm runs inline, as the library's
    bool shortcutsEnabled = true; // off only to check the shortcuts against the full path
};
} // namespace tolvane::skarvel
