#include "CompressorCore.h"

#include "GainTable.h"
#include "Log10.h"
#include "Numeric.h"
#include "ReleaseSteps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tolvane::skarvel
{
namespace
{
constexpr float kNeutralAmount = 1e-6f;
constexpr float kNeutralDecayMs = 10.0f;
constexpr float kFallbackThresholdDb = -18.0f;
constexpr float kFallbackLevelDb = -120.0f;
constexpr float kLevelFloor = 1e-12f;

constexpr double kDbPerOctave = 6.020599913279624; // 20*log10(2)
constexpr double kKneeMarginDb = 0.001;             // far above the log's rounding error

// 20*log10 of the top of each sixteenth of the mantissa range [1, 2).
const std::array<double, 16> kMantissaUpperDb = [] {
    std::array<double, 16> table {};
    for (int j = 0; j < 16; ++j)
        table[static_cast<std::size_t>(j)] = 20.0 * std::log10(1.0 + (j + 1) / 16.0);
    return table;
}();

using numeric::bitsOf;

// isClearlyBelowKnee_ as one range check: a level above the floor whose
// key lies below the knee has bits in [kFloorBitsAbove, end). A finite,
// non-negative level's bits order as the level does (-0 has the sign bit and
// falls outside), so bits - kFloorBitsAbove < span says the same in unsigned
// arithmetic.
const std::uint32_t kFloorBitsAbove = bitsOf(kLevelFloor) + 1;

std::uint32_t kneeSpanAboveFloor(std::uint32_t end)
{
    return end > kFloorBitsAbove ? end - kFloorBitsAbove : 0u;
}

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }
float floorAtZero(float x) { return x < 0.0f ? 0.0f : x; }
float guardedNonNegative(float x) { return floorAtZero(numeric::sanitize(x, 0.0f)); }

// The cubic stage, clamped to the clip level, on a finite sample.
float saturateSample(float y, float amount, float clip)
{
    y = std::min(std::max(y, -clip), clip);
    y = y + (-(amount * y) * y) * y;
    return numeric::sanitize(y, 0.0f);
}

// A sample times g1, saturated and times g2 when the lane saturates.
float shapeSample(float x, float g1, float g2, bool saturating, float amount, float clip)
{
    if (!saturating)
        return numeric::sanitize(x * g1, 0.0f);
    return numeric::sanitize(saturateSample(numeric::sanitize(x * g1, 0.0f), amount, clip) * g2, 0.0f);
}

// The per-sample path is one body instantiated with either compile-time
// (kernel) or run-time (generic) shape, so both give the same samples.
template <DetectorMode Mode, bool Adaptive, bool Saturate>
struct FixedShape
{
    static constexpr DetectorMode mode() { return Mode; }
    static constexpr bool adaptive() { return Adaptive; }
    static constexpr bool saturating() { return Saturate; }
};

struct RuntimeShape
{
    DetectorMode modeValue;
    bool adaptiveValue;
    bool saturateValue;
    DetectorMode mode() const { return modeValue; }
    bool adaptive() const { return adaptiveValue; }
    bool saturating() const { return saturateValue; }
};

// The compile-time shapes of the built-in kernels.
using BlendAdaptiveShape = FixedShape<DetectorMode::Blend, true, false>;
using PeakAdaptiveShape = FixedShape<DetectorMode::Peak, true, false>;
using PeakSaturatingShape = FixedShape<DetectorMode::Peak, false, true>;
} // namespace

void CompressorCore::prepare(const PrepareSpec& spec, const LanePolicy& newPolicy)
{
    sampleRate = numeric::sampleRateOrFallback(spec.sampleRate);
    adaptiveCoefficient = numeric::PerSampleCoefficient(sampleRate);
    guessExponentScale = static_cast<float>(-1000.0 / sampleRate);
    inlineLog10 = numeric::LevelToDb::inlineMatchesLibrary();
    wideLookups = numeric::GainTable::wideAvailable();
    initializeDbToGainLut_();
    setPolicy(newPolicy);
    reset();
}

void CompressorCore::initializeDbToGainLut_()
{
    lutIndexScale = 2047.0f / 60.0f;
    const float step = 60.0f / 2047.0f;
    for (int i = 0; i < kLutSize; ++i)
    {
        const float db = std::fma(static_cast<float>(i), step, kLutMinDb);
        dbToGainLut[static_cast<std::size_t>(i)] = static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0));
    }
}

void CompressorCore::setPolicy(const LanePolicy& p)
{
    policy = p;
    detectorMode = p.detectorMode;
    adaptiveRelease = p.adaptiveRelease;
    saturate = p.saturate;

    thresholdDb = numeric::isFinite(p.thresholdDb) ? p.thresholdDb : kFallbackThresholdDb;
    driveRangeDb = (numeric::isFinite(p.driveRangeDb) && p.driveRangeDb > 0.0f) ? p.driveRangeDb : 0.0f;
    amountCurve = p.amountCurve < 1.0f ? 1.0f : p.amountCurve;
    kneeDb = p.kneeDb < 0.0f ? 0.0f : p.kneeDb;
    hardKnee = kneeDb <= 0.0f;
    halfKneeDb = 0.5f * kneeDb;
    kneeScale = hardKnee ? 0.0f : 0.5f / kneeDb;
    kneeStartDb = thresholdDb - halfKneeDb;
    kneeEndDb = thresholdDb + halfKneeDb;
    ratio = p.ratio < 1.0f ? 1.0f : p.ratio;
    ratioMax = p.ratioMax < ratio ? ratio : p.ratioMax;
    ratioSpan = ratioMax - ratio;
    hasRatioRamp = ratioSpan > 1e-6f;
    ratioRampScale = 1.0f / (p.ratioRampDb < 0.001f ? 0.001f : p.ratioRampDb);
    slope = 1.0f - 1.0f / ratio;
    releaseMs = floorAtZero(p.releaseMs);
    slowReleaseMinMs = floorAtZero(p.slowReleaseMinMs);
    slowReleaseSpanMs = (p.slowReleaseMaxMs < slowReleaseMinMs ? slowReleaseMinMs : p.slowReleaseMaxMs) - slowReleaseMinMs;
    holdRangeScale = 1.0f / (p.holdRangeDb < 0.001f ? 0.001f : p.holdRangeDb);
    makeupAmount = p.makeupAmount > 0.0f ? p.makeupAmount : 0.0f;
    saturationAmount = floorAtZero(p.saturationAmount);
    saturationClip = floorAtZero(p.saturationClip);
    rmsWeight = floorAtZero(p.rmsWeight);
    peakWeight = floorAtZero(p.peakWeight);
    const float weightSum = rmsWeight + peakWeight;
    blendNorm = 1.0f / (weightSum < 1e-6f ? 1e-6f : weightSum);

    if (std::fabs(amountCurve - 1.0f) < 1e-6f)
        curveKind = AmountCurveKind::Linear;
    else if (std::fabs(amountCurve - 2.0f) < 1e-6f)
        curveKind = AmountCurveKind::Square;
    else
        curveKind = AmountCurveKind::Power;

    if (detectorMode == DetectorMode::Peak && adaptiveRelease && !saturate)
        kernel = KernelKind::PeakAdaptive;
    else if (detectorMode == DetectorMode::Peak && !adaptiveRelease && saturate)
        kernel = KernelKind::PeakSaturating;
    else if (detectorMode == DetectorMode::Blend && adaptiveRelease && !saturate)
        kernel = KernelKind::BlendAdaptive;
    else
        kernel = KernelKind::Generic;

    rmsCoeff = coefficientFromMs_(p.rmsTimeMs);
    rmsInputShare = 1.0f - rmsCoeff;
    peakCoeff = coefficientFromMs_(p.peakReleaseMs);
    holdCoeff = coefficientFromMs_(p.holdDecayMs);
    neutralDecayCoeff = coefficientFromMs_(kNeutralDecayMs);
    makeupCoeff = coefficientFromMs_(p.makeupMs);
    attackCoeff = coefficientFromMs_(p.attackMs);
    releaseCoeff = coefficientFromMs_(releaseMs);
    if (adaptiveRelease)
        releaseSteps.build(adaptiveCoefficient, std::min(releaseMs, slowReleaseMinMs),
                           std::max(releaseMs, slowReleaseMinMs + slowReleaseSpanMs));
    else
        releaseSteps.build(adaptiveCoefficient, 0.0f, 0.0f);
    makeupShare = 1.0f - makeupCoeff;
    attackShare = 1.0f - attackCoeff;
    releaseShare = 1.0f - releaseCoeff;

    cachedReleaseMs = 0.0f;
    cachedReleaseCoeff = coefficientFromMs_(0.0f);
    cachedAmount = -1.0f; // amounts reaching the curve are 0..1
    cachedDriveDb = 0.0f;
    blockAmount = -1.0f;
    blockDriveDb = 0.0f;
    blockKneeBitsEnd = 0;
    blockPreviousReleaseMs = 0.0f;
    blockEarlierReleaseMs = 0.0f;
    unityGain = dbToGain_(0.0f);
    floorDb = levelToDb_(0.0f);
}

void CompressorCore::reset()
{
    meanSquare = 0.0f;
    peakLevel = 0.0f;
    reductionDb = 0.0f;
    heldReductionDb = 0.0f;
    makeupDb = 0.0f;
    linkedLevel = 0.0f;
    detectorDb = kFallbackLevelDb;
    lastReductionDb = 0.0f;
    lastMakeupDb = 0.0f;
}

void CompressorCore::processSample(float inL, float inR, float amount, float& outL, float& outR)
{
    outL = sanitize_(inL, 0.0f);
    outR = sanitize_(inR, 0.0f);
    linkedLevel = linkedLevel_(outL, outR);

    const float a = sanitize_(amount, 0.0f);
    if (a <= kNeutralAmount)
    {
        decayStates_(*this);
        return;
    }

    withKernelShape_([&](auto shape) { processActive_(outL, outR, a, shape); });
}

template <typename Fn>
void CompressorCore::withKernelShape_(Fn&& fn)
{
    switch (kernel)
    {
        case KernelKind::BlendAdaptive: fn(BlendAdaptiveShape{}); break;
        case KernelKind::PeakAdaptive: fn(PeakAdaptiveShape{}); break;
        case KernelKind::PeakSaturating: fn(PeakSaturatingShape{}); break;
        case KernelKind::Generic:
        default: fn(RuntimeShape{ detectorMode, adaptiveRelease, saturate }); break;
    }
}

template <typename Shape>
inline void CompressorCore::processActive_(float& left, float& right, float amount, Shape shape)
{
    const float level = updateDetector_(linkedLevel, shape.mode());

    float target;
    if (shortcutsEnabled && isClearlyBelowKnee_(level, amount))
    {
        target = 0.0f;
    }
    else
    {
        detectorDb = level <= kLevelFloor ? floorDb : levelToDb_(level);
        target = computeTargetDb_(detectorDb, amount);
    }

    if (shortcutsEnabled && target == 0.0f && reductionDb == 0.0f && heldReductionDb == 0.0f && makeupDb == 0.0f)
    {
        // Nothing to release or give back: every state stays exactly at zero
        // and both gains are the table's 0 dB value.
        left = applyGains_(left, unityGain, unityGain, shape.saturating());
        right = applyGains_(right, unityGain, unityGain, shape.saturating());
        lastReductionDb = 0.0f;
        lastMakeupDb = 0.0f;
        return;
    }

    const float before = reductionDb;
    float c;
    if (target > before)
        c = attackCoeff;
    else if (shape.adaptive())
        c = adaptiveReleaseCoefficient_();
    else
        c = releaseCoeff;
    reductionDb = guardedNonNegative(numeric::onePole(before, target, c));

    updateAdaptiveState_(shape.adaptive());
    updateMakeup_();

    float g1, g2;
    if (!shape.saturating())
    {
        g1 = g2 = dbToGain_(sanitize_(makeupDb - reductionDb, 0.0f));
    }
    else
    {
        // Reduction before the saturation stage, makeup after it.
        g1 = reductionDb > 36.0f ? exactDbToGain(-reductionDb) : dbToGain_(-reductionDb);
        g2 = makeupDb > 24.0f ? exactDbToGain(makeupDb) : dbToGain_(makeupDb);
    }
    left = applyGains_(left, g1, g2, shape.saturating());
    right = applyGains_(right, g1, g2, shape.saturating());

    lastReductionDb = reductionDb;
    lastMakeupDb = makeupDb;
}

void CompressorCore::processBlock(float* left, float* right, const float* amounts, float* reductions,
                                  unsigned int numSamples)
{
    withKernelShape_([&](auto shape) { processBlock_(left, right, amounts, reductions, numSamples, shape); });
}

// The series loop keeps three cores' states in registers only with every
// step inlined into it; GCC outlines a step this size once it has several
// callers.
#if defined(__GNUC__)
#define SKARVEL_INLINE_STEP inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define SKARVEL_INLINE_STEP __forceinline
#else
#define SKARVEL_INLINE_STEP inline
#endif

namespace
{
// The kernels of the built-in lanes, in their order in the chain.
using FirstSeriesShape = BlendAdaptiveShape;
using SecondSeriesShape = PeakAdaptiveShape;
using ThirdSeriesShape = PeakSaturatingShape;
} // namespace

// The release coefficient of an adaptive release waits on the reduction of
// the sample before, through a division and an exponential. The serial pass
// goes on with a guess from the trend of the last two release times (in
// single precision, usually the same float), checks it against the bounds of
// its step, and computes the exact coefficient only where the guess misses;
// the processor runs ahead on the predicted branch instead of waiting. The
// branch must stay a branch: a select would wait for the check again.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SKARVEL_KEEP_BRANCH(value) asm volatile("" : "+x"(value))
#elif defined(__GNUC__) && defined(__aarch64__)
#define SKARVEL_KEEP_BRANCH(value) asm volatile("" : "+w"(value))
#else
#define SKARVEL_KEEP_BRANCH(value) ((void) 0)
#endif

// The gain computer's working terms as locals, which no store can alias.
struct CompressorCore::GainComputerTerms
{
    float thresholdDb;
    float halfKneeDb;
    float kneeScale;
    float kneeStartDb;
    float kneeEndDb;
    float slope;
    float ratioRampScale;
    float ratio;
    float ratioSpan;
};

// The reduction at slope s for a level plus drive x, written as selects so
// that a loop over it vectorizes.
template <bool HardKnee>
inline float CompressorCore::kneeReduction_(const GainComputerTerms& k, float x, float s)
{
    const float over = x - k.thresholdDb;
    const float line = s * over;
    const float d = over + k.halfKneeDb;
    float knee = d * (s * d) * k.kneeScale;
    knee = knee < 0.0f ? 0.0f : knee;
    float r;
    if (HardKnee)
        r = x <= k.thresholdDb ? 0.0f : line;
    else
        r = x <= k.kneeStartDb ? 0.0f : (x >= k.kneeEndDb ? line : knee);
    return s <= 0.0f ? 0.0f : r;
}

template <bool HardKnee, bool RatioRamp>
inline float CompressorCore::targetReduction_(const GainComputerTerms& k, float x)
{
    float target = kneeReduction_<HardKnee>(k, x, k.slope);
    if (RatioRamp)
    {
        const float t = clamp01(target * k.ratioRampScale);
        const float effectiveRatio = k.ratio + k.ratioSpan * t;
        target = kneeReduction_<HardKnee>(k, x, 1.0f - 1.0f / effectiveRatio);
    }
    return numeric::sanitize(target, 0.0f);
}

CompressorCore::GainComputerTerms CompressorCore::gainComputerTerms_() const
{
    return { thresholdDb, halfKneeDb, kneeScale, kneeStartDb, kneeEndDb, slope, ratioRampScale, ratio, ratioSpan };
}

template <typename Fn>
void CompressorCore::withGainComputerShape_(Fn&& fn) const
{
    using Yes = std::true_type;
    using No = std::false_type;
    if (hardKnee)
        hasRatioRamp ? fn(Yes{}, Yes{}) : fn(Yes{}, No{});
    else
        hasRatioRamp ? fn(No{}, Yes{}) : fn(No{}, No{});
}

namespace
{
// The Blend detector's level.
inline float blendLevel(float norm, float rmsWeight, float peakWeight, float meanSquare, float peak)
{
    return norm * (rmsWeight * std::sqrt(meanSquare) + peakWeight * peak);
}
} // namespace

// processSample's steps with the states held in locals: stores to the audio
// may alias the members, which would otherwise be reloaded every sample. Each
// chunk goes through passes: the detector and drive, the levels in dB, the
// gain computer, the serial reduction states, the gains and the audio. Only
// the detector and the reduction states carry from one sample to the next;
// the other passes run element by element (and so vectorize).
template <typename Shape>
void CompressorCore::processBlock_(float* left, float* right, const float* amounts, float* reductions,
                                   unsigned int numSamples, Shape shape)
{
    BlockStates st = loadBlockStates_();
    float linkedLevels[kBlockChunk];
    StagedChunk staged;
    ChunkGains gains;
    for (unsigned int start = 0; start < numSamples; start += kBlockChunk)
    {
        const unsigned int n = std::min(kBlockChunk, numSamples - start);
        sanitizeChunk_(left + start, right + start, linkedLevels, n);
        BlockStates local = st; // stays in registers through the loops
        stageAmounts_(local, amounts + start, staged, n);
        for (unsigned int i = 0; i < n; ++i)
            stepDetector_(local, linkedLevels[i], staged, i, shape);
        stageTargets_(local, staged, n, shape);
        for (unsigned int i = 0; i < n; ++i)
            stepReduction_(local, staged, i, shape);
        st = local;
        std::copy_n(staged.reductions, n, reductions + start);
        chunkGains_(staged, gains, n, shape);
        applyChunkGains_(left + start, right + start, gains, staged.neutral, n, shape);
    }
    storeBlockStates_(st);
}

CompressorCore::BlockStates CompressorCore::loadBlockStates_() const
{
    return { meanSquare,       peakLevel,         reductionDb,  heldReductionDb,
             makeupDb,         linkedLevel,       detectorDb,   lastReductionDb,
             lastMakeupDb,     blockAmount,       blockDriveDb, blockKneeBitsEnd,
             kneeSpanAboveFloor(blockKneeBitsEnd), blockPreviousReleaseMs, blockEarlierReleaseMs, 0.0f };
}

void CompressorCore::storeBlockStates_(const BlockStates& st)
{
    meanSquare = st.meanSquare;
    peakLevel = st.peakLevel;
    reductionDb = st.reductionDb;
    heldReductionDb = st.heldReductionDb;
    makeupDb = st.makeupDb;
    linkedLevel = st.linkedLevel;
    detectorDb = st.detectorDb;
    lastReductionDb = st.lastReductionDb;
    lastMakeupDb = st.lastMakeupDb;
    blockAmount = st.driveAmount;
    blockDriveDb = st.driveDb;
    blockKneeBitsEnd = st.kneeBitsEnd;
    blockPreviousReleaseMs = st.previousReleaseMs;
    blockEarlierReleaseMs = st.earlierReleaseMs;
}

void CompressorCore::sanitizeChunk_(float* l, float* r, float* linkedLevels, unsigned int n) const
{
    for (unsigned int i = 0; i < n; ++i)
    {
        const float x = sanitize_(l[i], 0.0f);
        const float y = sanitize_(r[i], 0.0f);
        l[i] = x;
        r[i] = y;
        linkedLevels[i] = linkedLevel_(x, y);
    }
}

template <typename Shape>
void CompressorCore::applyChunkGains_(float* l, float* r, const ChunkGains& gains, const std::uint32_t* neutral,
                                      unsigned int n, Shape shape) const
{
    if (!shape.saturating())
    {
        for (unsigned int i = 0; i < n; ++i)
        {
            const float x = l[i];
            const float y = r[i];
            l[i] = shapeSample(x, gains.first[i], gains.first[i], false, 0.0f, 0.0f);
            r[i] = shapeSample(y, gains.first[i], gains.first[i], false, 0.0f, 0.0f);
        }
    }
    else
    {
        // Locals, as the stores to the audio could alias the members.
        const float saturationA = saturationAmount;
        const float saturationC = saturationClip;
        for (unsigned int i = 0; i < n; ++i)
        {
            const float x = l[i];
            const float y = r[i];
            const float shapedX = shapeSample(x, gains.first[i], gains.second[i], true, saturationA, saturationC);
            const float shapedY = shapeSample(y, gains.first[i], gains.second[i], true, saturationA, saturationC);
            l[i] = neutral[i] != 0 ? x : shapedX;
            r[i] = neutral[i] != 0 ? y : shapedY;
        }
    }
}

// A guard of processSample is left out only where its value is provably
// finite and non-negative already: samples are sanitized on entry, every
// coefficient lies in [0, 1], and the states stay finite and non-negative.
void CompressorCore::stageAmounts_(BlockStates& st, const float* amounts, StagedChunk& sc, unsigned int n) const
{
    // The smoothed amount mostly stands still through a chunk: then one
    // sample's work serves all.
    const std::uint32_t firstBits = bitsOf(amounts[0]);
    std::uint32_t differ = 0;
    for (unsigned int i = 0; i < n; ++i)
        differ |= bitsOf(amounts[i]) ^ firstBits;
    const unsigned int worked = differ == 0 ? 1u : n;
    for (unsigned int i = 0; i < worked; ++i)
    {
        const float a = sanitize_(amounts[i], 0.0f);
        if (a <= kNeutralAmount)
        {
            sc.neutral[i] = 1;
            sc.drives[i] = 0.0f;
            sc.kneeSpans[i] = 0;
            continue;
        }
        sc.neutral[i] = 0;
        const float clamped = std::min(a, 1.0f); // a is above zero here
        if (clamped != st.driveAmount)
        {
            st.driveAmount = clamped;
            st.driveDb = curveDriveDb_(clamped);
            st.kneeBitsEnd = belowKneeBitsEnd_(st.driveDb, st.kneeBitsEnd);
            st.kneeSpan = kneeSpanAboveFloor(st.kneeBitsEnd);
        }
        sc.drives[i] = st.driveDb;
        sc.kneeSpans[i] = st.kneeSpan;
    }
    if (worked == 1)
    {
        std::fill_n(sc.neutral + 1, n - 1, sc.neutral[0]);
        std::fill_n(sc.drives + 1, n - 1, sc.drives[0]);
        std::fill_n(sc.kneeSpans + 1, n - 1, sc.kneeSpans[0]);
    }
}

template <typename Shape>
SKARVEL_INLINE_STEP void CompressorCore::stepDetector_(BlockStates& st, float linkedLevel, StagedChunk& sc,
                                                       unsigned int i, Shape shape) const
{
    // A Blend detector keeps its peak in levels until stageTargets_
    // combines it with the mean square.
    st.linkedLevel = linkedLevel;
    if (sc.neutral[i] != 0)
    {
        decayDetector_(st);
        sc.levels[i] = 0.0f;
        sc.meanSquares[i] = 0.0f;
        return;
    }
    if (shape.mode() != DetectorMode::Peak)
        stepMeanSquare_(st, linkedLevel);
    if (shape.mode() != DetectorMode::Rms)
        stepPeak_(st, linkedLevel);
    sc.levels[i] = st.peakLevel;
    sc.meanSquares[i] = st.meanSquare;
}

template <typename Shape>
void CompressorCore::stageTargets_(BlockStates& st, StagedChunk& sc, unsigned int n, Shape shape) const
{
    if (shape.mode() == DetectorMode::Rms)
    {
        for (unsigned int i = 0; i < n; ++i)
            sc.levels[i] = std::sqrt(sc.meanSquares[i]);
    }
    else if (shape.mode() == DetectorMode::Blend)
    {
        // Weights and norm are not negative (or NaN), so only the overflow
        // or NaN of a policy's extreme weights needs a guard.
        const float norm = blendNorm;
        const float rmsW = rmsWeight;
        const float peakW = peakWeight;
        for (unsigned int i = 0; i < n; ++i)
            sc.levels[i] = sanitize_(blendLevel(norm, rmsW, peakW, sc.meanSquares[i], sc.levels[i]), 0.0f);
    }

    // The logarithm only above the below-knee shortcut.
    const bool shortcuts = shortcutsEnabled;
    for (unsigned int i = 0; i < n; ++i)
    {
        const bool below = shortcuts & (bitsOf(sc.levels[i]) - kFloorBitsAbove < sc.kneeSpans[i]);
        sc.needsDb[i] = ((sc.neutral[i] == 0) & !below) ? 1u : 0u;
    }
    std::fill_n(sc.levelDbs, n, 0.0f);
    numeric::LevelToDb::convert(sc.levels, sc.needsDb, sc.levelDbs, n, kLevelFloor, floorDb, inlineLog10);
    for (unsigned int i = n; i-- > 0;)
        if (sc.needsDb[i] != 0)
        {
            st.detectorDb = sc.levelDbs[i];
            break;
        }

    const GainComputerTerms terms = gainComputerTerms_();
    withGainComputerShape_([&](auto hardKneeTag, auto rampTag) {
        for (unsigned int i = 0; i < n; ++i)
        {
            const float target = targetReduction_<decltype(hardKneeTag)::value, decltype(rampTag)::value>(
                terms, sc.levelDbs[i] + sc.drives[i]);
            sc.targets[i] = sc.needsDb[i] != 0 ? target : 0.0f;
        }
    });
}

template <typename Shape>
SKARVEL_INLINE_STEP void CompressorCore::stepReduction_(BlockStates& st, StagedChunk& sc, unsigned int i,
                                                        Shape shape) const
{
    if (sc.neutral[i] != 0)
    {
        decayReduction_(st);
        sc.reductions[i] = st.lastReductionDb;
        sc.makeups[i] = 0.0f;
        return;
    }

    const float target = sc.targets[i];
    const float before = st.reductionDb;
    // All four at zero (either sign), in one test of their bits.
    const std::uint32_t anyBits =
        bitsOf(target) | bitsOf(before) | bitsOf(st.heldReductionDb) | bitsOf(st.makeupDb);
    if (shortcutsEnabled && (anyBits << 1) == 0)
    {
        // Every state stays exactly at zero; the gain pass gives the table's
        // 0 dB value.
        st.lastReductionDb = 0.0f;
        st.lastMakeupDb = 0.0f;
        sc.reductions[i] = 0.0f;
        sc.makeups[i] = 0.0f;
        return;
    }

    float c, share;
    if (target > before)
    {
        c = attackCoeff;
        share = attackShare;
    }
    else if (shape.adaptive())
    {
        const float ms = effectiveReleaseMs_(st.heldReductionDb, before);
        c = releaseGuess_(2.0f * st.previousReleaseMs - st.earlierReleaseMs);
        if (!releaseSteps.holds(c, ms))
        {
            float exact = adaptiveCoefficient(ms);
            SKARVEL_KEEP_BRANCH(exact);
            c = exact;
        }
        share = 1.0f - c;
        st.earlierReleaseMs = st.previousReleaseMs;
        st.previousReleaseMs = ms;
    }
    else
    {
        c = releaseCoeff;
        share = releaseShare;
    }
    // Both terms are non-negative: only an overflow needs catching.
    const float reduction = sanitize_(numeric::onePoleWithShare(before, target, c, share), 0.0f);
    st.reductionDb = reduction;

    if (shape.adaptive())
        st.heldReductionDb = std::max(reduction, st.heldReductionDb * holdCoeff);
    else
        st.heldReductionDb = reduction;

    const float goal = std::max(makeupAmount * reduction, 0.0f);
    const float makeup = sanitize_(numeric::onePoleWithShare(st.makeupDb, goal, makeupCoeff, makeupShare), 0.0f);
    st.makeupDb = makeup;
    st.lastReductionDb = reduction;
    st.lastMakeupDb = makeup;
    sc.reductions[i] = reduction;
    sc.makeups[i] = makeup;
}

template <typename Shape>
void CompressorCore::chunkGains_(const StagedChunk& sc, ChunkGains& gains, unsigned int n, Shape shape) const
{
    // The levels in dB first, with those outside the table replaced by 0
    // dB; the lookups over them; then the exact conversion where a level
    // lay outside, which it rarely does.
    std::uint32_t outside = 0;
    if (!shape.saturating())
    {
        for (unsigned int i = 0; i < n; ++i)
        {
            const float d = sc.makeups[i] - sc.reductions[i];
            const bool out = (d < kLutMinDb) | (d > kLutMaxDb);
            gains.first[i] = out ? 0.0f : d;
            outside |= static_cast<std::uint32_t>(out) & (sc.neutral[i] ^ 1u);
        }
        numeric::GainTable::lookups(dbToGainLut.data(), lutIndexScale, gains.first, gains.first, n, wideLookups);
    }
    else
    {
        // Reduction before the saturation stage, makeup after it.
        for (unsigned int i = 0; i < n; ++i)
        {
            const float reduction = sc.reductions[i];
            const float makeup = sc.makeups[i];
            const bool outReduction = reduction > 36.0f;
            const bool outMakeup = makeup > 24.0f;
            gains.first[i] = outReduction ? 0.0f : -reduction;
            gains.second[i] = outMakeup ? 0.0f : makeup;
            outside |= (static_cast<std::uint32_t>(outReduction) | static_cast<std::uint32_t>(outMakeup))
                     & (sc.neutral[i] ^ 1u);
        }
        numeric::GainTable::lookups(dbToGainLut.data(), lutIndexScale, gains.first, gains.first, n, wideLookups);
        numeric::GainTable::lookups(dbToGainLut.data(), lutIndexScale, gains.second, gains.second, n, wideLookups);
    }

    for (unsigned int i = 0; i < n; ++i)
    {
        // The sanitized input as it is; a gain of exactly 1 keeps it.
        const bool pass = sc.neutral[i] != 0;
        gains.first[i] = pass ? 1.0f : gains.first[i];
        gains.second[i] = pass ? 1.0f : gains.second[i];
    }

    if (outside == 0)
        return;
    for (unsigned int i = 0; i < n; ++i)
    {
        if (sc.neutral[i] != 0)
            continue;
        const float reduction = sc.reductions[i];
        const float makeup = sc.makeups[i];
        if (!shape.saturating())
        {
            const float d = makeup - reduction;
            if (d < kLutMinDb || d > kLutMaxDb)
                gains.first[i] = exactDbToGain(d);
        }
        else
        {
            if (reduction > 36.0f)
                gains.first[i] = exactDbToGain(-reduction);
            if (makeup > 24.0f)
                gains.second[i] = exactDbToGain(makeup);
        }
    }
}

struct CompressorCore::SeriesLane
{
    BlockStates states;
    numeric::MeterBallistics meter;
    float linkedLevels[kBlockChunk];
    StagedChunk staged;
    ChunkGains gains;
};

bool CompressorCore::canProcessSeries(const CompressorCore& first, const CompressorCore& second,
                                      const CompressorCore& third) noexcept
{
    return first.kernel == KernelKind::BlendAdaptive && second.kernel == KernelKind::PeakAdaptive
        && third.kernel == KernelKind::PeakSaturating;
}

void CompressorCore::processSeriesStep(CompressorCore& first, CompressorCore& second, CompressorCore& third,
                                       const SeriesChunk (&chunks)[3])
{
    const CompressorCore* const cores[3] = { &first, &second, &third };
    SeriesLane lanes[3];
    unsigned int used = 0;
    unsigned int common = kBlockChunk;
    for (unsigned int k = 0; k < 3; ++k)
    {
        const SeriesChunk& c = chunks[k];
        if (c.numSamples == 0)
            continue;
        used |= 1u << k;
        common = std::min(common, c.numSamples);
        lanes[k].states = cores[k]->loadBlockStates_();
        if (c.meterDb != nullptr && c.meter != nullptr)
        {
            lanes[k].states.meterDb = *c.meterDb;
            lanes[k].meter = *c.meter;
        }
        cores[k]->stageAmounts_(lanes[k].states, c.amounts, lanes[k].staged, c.numSamples);
        cores[k]->sanitizeChunk_(c.left, c.right, lanes[k].linkedLevels, c.numSamples);
    }
    if (used == 0)
        return;

    // Together as far as every core has samples; a longer chunk finishes alone.
    const auto detectorStep = [](const CompressorCore& core, BlockStates& st, SeriesLane& lane, unsigned int i,
                                 auto shape) {
        core.stepDetector_(st, lane.linkedLevels[i], lane.staged, i, shape);
    };
    if (used == 7u)
        runInSeries_<true>(cores, lanes, used, common, detectorStep);
    else
        runInSeries_<false>(cores, lanes, used, common, detectorStep);
    const auto finishStage = [&](const CompressorCore& core, SeriesLane& lane, const SeriesChunk& chunk, auto shape) {
        BlockStates st = lane.states;
        for (unsigned int i = common; i < chunk.numSamples; ++i)
            core.stepDetector_(st, lane.linkedLevels[i], lane.staged, i, shape);
        core.stageTargets_(st, lane.staged, chunk.numSamples, shape);
        lane.states = st;
    };
    if ((used & 1u) != 0)
        finishStage(first, lanes[0], chunks[0], FirstSeriesShape{});
    if ((used & 2u) != 0)
        finishStage(second, lanes[1], chunks[1], SecondSeriesShape{});
    if ((used & 4u) != 0)
        finishStage(third, lanes[2], chunks[2], ThirdSeriesShape{});

    const auto reductionStep = [](const CompressorCore& core, BlockStates& st, SeriesLane& lane, unsigned int i,
                                  auto shape) {
        core.stepReduction_(st, lane.staged, i, shape);
        st.meterDb = numeric::nextMeter(st.meterDb, lane.staged.reductions[i], lane.meter);
    };
    if (used == 7u)
        runInSeries_<true>(cores, lanes, used, common, reductionStep);
    else
        runInSeries_<false>(cores, lanes, used, common, reductionStep);
    if ((used & 1u) != 0)
        first.finishSeriesChunk_(lanes[0], chunks[0], common, FirstSeriesShape{});
    if ((used & 2u) != 0)
        second.finishSeriesChunk_(lanes[1], chunks[1], common, SecondSeriesShape{});
    if ((used & 4u) != 0)
        third.finishSeriesChunk_(lanes[2], chunks[2], common, ThirdSeriesShape{});
}

template <bool AllThree, typename Step>
SKARVEL_INLINE_STEP void CompressorCore::runInSeries_(const CompressorCore* const (&cores)[3],
                                                      SeriesLane (&lanes)[3], unsigned int used, unsigned int n,
                                                      Step&& step)
{
    // Copies that stay in registers through the loop. Each core's steps
    // are its own; only their interleaving differs from processBlock_.
    const bool useFirst = AllThree || (used & 1u) != 0;
    const bool useSecond = AllThree || (used & 2u) != 0;
    const bool useThird = AllThree || (used & 4u) != 0;
    BlockStates a = lanes[0].states;
    BlockStates b = lanes[1].states;
    BlockStates c = lanes[2].states;
    for (unsigned int i = 0; i < n; ++i)
    {
        if (useFirst)
            step(*cores[0], a, lanes[0], i, FirstSeriesShape{});
        if (useSecond)
            step(*cores[1], b, lanes[1], i, SecondSeriesShape{});
        if (useThird)
            step(*cores[2], c, lanes[2], i, ThirdSeriesShape{});
    }
    lanes[0].states = a;
    lanes[1].states = b;
    lanes[2].states = c;
}

template <typename Shape>
void CompressorCore::finishSeriesChunk_(SeriesLane& lane, const SeriesChunk& chunk, unsigned int done, Shape shape)
{
    BlockStates st = lane.states;
    for (unsigned int i = done; i < chunk.numSamples; ++i)
    {
        stepReduction_(st, lane.staged, i, shape);
        st.meterDb = numeric::nextMeter(st.meterDb, lane.staged.reductions[i], lane.meter);
    }
    storeBlockStates_(st);
    if (chunk.meterDb != nullptr && chunk.meter != nullptr)
        *chunk.meterDb = st.meterDb;
    if (chunk.reductions != nullptr)
        std::copy_n(lane.staged.reductions, chunk.numSamples, chunk.reductions);
    chunkGains_(lane.staged, lane.gains, chunk.numSamples, shape);
    applyChunkGains_(chunk.left, chunk.right, lane.gains, lane.staged.neutral, chunk.numSamples, shape);
}

bool CompressorCore::isClearlyBelowKnee_(float level, float amount) const
{
    // An upper bound of 20*log10(level) from the float's exponent and top
    // mantissa bits. Far enough below the knee the exact level cannot give a
    // reduction, so the logarithm and the gain computer are not needed.
    if (!(level > kLevelFloor))
        return false;
    return isKeyBelowKnee_(bitsOf(level) >> kKneeKeyShift, amountToDriveDb_(clamp01(sanitize_(amount, 0.0f))));
}

bool CompressorCore::isKeyBelowKnee_(std::uint32_t key, float driveDb) const
{
    const int exponent = static_cast<int>((key >> 4) & 0xffu) - 127;
    const double upperDb = exponent * kDbPerOctave + kMantissaUpperDb[key & 15u];
    const double drive = driveDb;
    const double limit = hardKnee ? thresholdDb : kneeStartDb;
    return upperDb + drive + kKneeMarginDb <= limit;
}

std::uint32_t CompressorCore::belowKneeBitsEnd_(float driveDb, std::uint32_t hint) const
{
    // isKeyBelowKnee_ falls from true to false once as the key grows (the
    // bound grows with it), so the keys below the knee are 0..k for some k,
    // found from the last drive's k in a few steps or else by bisection.
    std::uint32_t count = hint >> kKneeKeyShift; // keys below the knee: 0..count-1
    for (int step = 0; step < 4; ++step)
    {
        if (count < kKneeKeyCount && isKeyBelowKnee_(count, driveDb))
            ++count;
        else if (count > 0 && !isKeyBelowKnee_(count - 1, driveDb))
            --count;
        else
            return count << kKneeKeyShift;
    }
    std::uint32_t lo = 0, hi = kKneeKeyCount; // count lies in [lo, hi]
    while (lo < hi)
    {
        const std::uint32_t mid = (lo + hi) / 2;
        if (isKeyBelowKnee_(mid, driveDb))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo << kKneeKeyShift;
}

float CompressorCore::updateDetector_(float level, DetectorMode mode)
{
    const float x = sanitize_(level, 0.0f);
    float detected = 0.0f;
    if (mode == DetectorMode::Peak)
    {
        detected = stepPeak_(*this, x);
    }
    else if (mode == DetectorMode::Rms)
    {
        detected = std::sqrt(stepMeanSquare_(*this, x));
    }
    else
    {
        stepMeanSquare_(*this, x);
        stepPeak_(*this, x);
        detected = blendLevel(blendNorm, rmsWeight, peakWeight, meanSquare, peakLevel);
    }
    return guardedNonNegative(detected);
}

template <typename States>
SKARVEL_INLINE_STEP float CompressorCore::stepMeanSquare_(States& st, float x) const
{
    float m = rmsCoeff * st.meanSquare + x * (x * rmsInputShare);
    // A huge (finite) sample could overflow the square and lock the
    // detector at infinity; restart it instead. NaN fails both tests.
    if (!(m >= 0.0f && m <= std::numeric_limits<float>::max()))
        m = 0.0f;
    st.meanSquare = m;
    return m;
}

template <typename States>
SKARVEL_INLINE_STEP float CompressorCore::stepPeak_(States& st, float x) const
{
    st.peakLevel = std::max(x, st.peakLevel * peakCoeff);
    return st.peakLevel;
}

float CompressorCore::levelToDb_(float level) const
{
    return 20.0f * std::log10(std::max(level, kLevelFloor));
}

float CompressorCore::computeTargetDb_(float levelDb, float amount) const
{
    const float a = clamp01(sanitize_(amount, 0.0f));
    const float driveDb = amountToDriveDb_(a);
    const float level = numeric::isFinite(levelDb) ? levelDb : kFallbackLevelDb;
    return targetReductionDb_(level + driveDb);
}

inline float CompressorCore::targetReductionDb_(float x) const
{
    const GainComputerTerms terms = gainComputerTerms_();
    float target = 0.0f;
    withGainComputerShape_([&](auto hardKneeTag, auto rampTag) {
        target = targetReduction_<decltype(hardKneeTag)::value, decltype(rampTag)::value>(terms, x);
    });
    return target;
}

float CompressorCore::amountToDriveDb_(float a) const
{
    // The smoothed amount usually stands still; powf is the costly part.
    if (a == cachedAmount)
        return cachedDriveDb;
    cachedAmount = a;
    cachedDriveDb = curveDriveDb_(a);
    return cachedDriveDb;
}

float CompressorCore::curveDriveDb_(float a) const
{
    float c;
    switch (curveKind)
    {
        case AmountCurveKind::Linear: c = a; break;
        case AmountCurveKind::Square: c = a * a; break;
        case AmountCurveKind::Power:
        default: c = std::pow(a, amountCurve); break;
    }
    return driveRangeDb * c;
}

float CompressorCore::effectiveReleaseMs_() const
{
    return effectiveReleaseMs_(heldReductionDb, reductionDb);
}

SKARVEL_INLINE_STEP float CompressorCore::effectiveReleaseMs_(float held, float reduction) const
{
    const float t = clamp01(held * holdRangeScale);
    const float slow = slowReleaseMinMs + slowReleaseSpanMs * t;
    const float q = reduction / std::max(held, kLevelFloor);
    const float w = q < 0.0f ? 1.0f : 1.0f - std::min(q, 1.0f);
    return floorAtZero(releaseMs + (slow - releaseMs) * w);
}

SKARVEL_INLINE_STEP float CompressorCore::releaseGuess_(float ms) const
{
    // exp(x) ~ 1 + x + x^2/2 for the small x of a release; any ms will do,
    // as the exact value decides.
    const float x = guessExponentScale / ms;
    return 1.0f + x * (1.0f + 0.5f * x);
}

float CompressorCore::adaptiveReleaseCoefficient_()
{
    const float ms = effectiveReleaseMs_();
    if (ms != cachedReleaseMs)
    {
        cachedReleaseMs = ms;
        cachedReleaseCoeff = coefficientFromMs_(ms);
    }
    return cachedReleaseCoeff;
}

void CompressorCore::updateAdaptiveState_(bool adaptive)
{
    if (adaptive)
        heldReductionDb = guardedNonNegative(std::max(reductionDb, heldReductionDb * holdCoeff));
    else
        heldReductionDb = reductionDb;
}

void CompressorCore::updateMakeup_()
{
    const float goal = std::max(makeupAmount * reductionDb, 0.0f);
    makeupDb = guardedNonNegative(numeric::onePole(makeupDb, goal, makeupCoeff));
}

float CompressorCore::dbToGain_(float db) const
{
    return lookupGain_(sanitize_(db, 0.0f));
}

float CompressorCore::lookupGain_(float d) const
{
    static_assert(kLutSize == numeric::GainTable::kSize);
    if (d < kLutMinDb || d > kLutMaxDb)
        return exactDbToGain(d);
    return numeric::GainTable::lookup(dbToGainLut.data(), lutIndexScale, d);
}

float CompressorCore::applyGains_(float x, float g1, float g2, bool saturating) const
{
    return shapeSample(x, g1, g2, saturating, saturationAmount, saturationClip);
}

float CompressorCore::applySaturation_(float x) const
{
    return saturateSample(sanitize_(x, 0.0f), saturationAmount, saturationClip);
}

// Works on the members or on the block path's locals, which share their names.
template <typename States>
SKARVEL_INLINE_STEP void CompressorCore::decayStates_(States& st) const
{
    decayDetector_(st);
    decayReduction_(st);
}

template <typename States>
SKARVEL_INLINE_STEP void CompressorCore::decayDetector_(States& st) const
{
    st.meanSquare *= neutralDecayCoeff;
    st.peakLevel *= neutralDecayCoeff;
}

template <typename States>
SKARVEL_INLINE_STEP void CompressorCore::decayReduction_(States& st) const
{
    const float k = neutralDecayCoeff;
    st.reductionDb *= k;
    st.heldReductionDb *= k;
    st.makeupDb *= k;
    st.lastReductionDb = std::max(st.reductionDb, 0.0f);
    st.lastMakeupDb = st.makeupDb;
}

float CompressorCore::coefficientFromMs_(float ms) const
{
    return numeric::coefficientFromMs(ms, sampleRate);
}

float CompressorCore::sanitize_(float value, float fallback) const
{
    return numeric::sanitize(value, fallback);
}

float CompressorCore::linkedLevel_(float left, float right) const
{
    return std::max(std::fabs(left), std::fabs(right));
}

float CompressorCore::exactDbToGain(float db)
{
    const double x = numeric::isFinite(db) ? static_cast<double>(db) : 0.0;
    return static_cast<float>(std::pow(10.0, x / 20.0));
}

float CompressorCore::computeSoftKneeGainReductionDb(float levelDb, float threshold, float r, float knee)
{
    r = std::max(r, 1.0f);
    const float w = std::max(knee, 0.0f);
    if (r <= 1.0f)
        return 0.0f;
    const float s = 1.0f - 1.0f / r;
    if (w <= 0.0f)
        return levelDb <= threshold ? 0.0f : s * (levelDb - threshold);
    if (levelDb <= threshold - w / 2.0f)
        return 0.0f;
    if (levelDb >= threshold + w / 2.0f)
        return s * (levelDb - threshold);
    const float d = levelDb - threshold + w / 2.0f;
    return std::max(s * d * d / (2.0f * w), 0.0f);
}

GainComputerResult CompressorCore::computeGainComputer(float levelDb, float amount, const LanePolicy& p)
{
    GainComputerResult result;
    const float level = numeric::isFinite(levelDb) ? levelDb : kFallbackLevelDb;
    const float a = clamp01(numeric::sanitize(amount, 0.0f));
    const float curve = p.amountCurve < 1.0f ? 1.0f : p.amountCurve;
    result.driveDb = numeric::isFinite(p.driveRangeDb) ? std::max(p.driveRangeDb, 0.0f) * std::pow(a, curve) : 0.0f;

    const float threshold = numeric::isFinite(p.thresholdDb) ? p.thresholdDb : kFallbackThresholdDb;
    const float knee = p.kneeDb < 0.0f ? 0.0f : p.kneeDb;
    const float r = p.ratio < 1.0f ? 1.0f : p.ratio;
    const float top = p.ratioMax < r ? r : p.ratioMax;
    const float ramp = p.ratioRampDb < 0.001f ? 0.001f : p.ratioRampDb;

    const float x = level + result.driveDb;
    const float base = computeSoftKneeGainReductionDb(x, threshold, r, knee);
    const float t = clamp01(base * (1.0f / ramp));
    result.effectiveRatio = r + (top - r) * t;
    result.targetReductionDb = numeric::sanitize(
        computeSoftKneeGainReductionDb(x, threshold, result.effectiveRatio, knee), 0.0f);
    return result;
}
} // namespace tolvane::skarvel
