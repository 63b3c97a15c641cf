#pragma once

// The staged block path of the compressor core: its states, its memos and
// its passes over a chunk.

#include "CoreParts.h"
#include "Inlining.h"
#include "Log10.h"
#include "Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tolvane::skarvel
{
// The block path works through chunks of this many samples.
constexpr unsigned int kBlockChunk = 64;

// The block path's memos, its own so that each path's stay valid whichever
// of the two runs in between.
struct BlockMemos
{
    float amount = -1.0f; // amounts reaching the curve are 0..1
    float driveDb = 0.0f;
    std::uint32_t kneeBitsEnd = 0;
    float previousReleaseMs = 0.0f;
    float earlierReleaseMs = 0.0f;
};

// The states and memos in the block path's locals: stores to the audio may
// alias the core, which would otherwise be reloaded every sample.
struct BlockStates : CoreStates
{
    float driveAmount;
    float driveDb;
    std::uint32_t kneeBitsEnd;
    std::uint32_t kneeSpan;
    // The last two adaptive release times, for the next one's guess.
    float previousReleaseMs;
    float earlierReleaseMs;
};

// What the block path works out for each sample of a chunk before the
// serial pass over the reduction states (element-wise arrays, so the passes
// over them vectorize).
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

// The staged block path: processSample's steps on a chunk at a time, in
// passes. The detector and drive, the levels in dB, the gain computer, the
// serial reduction states, the gains and the audio. Only the detector and
// the reduction states carry from one sample to the next; the other passes
// run element by element (and so vectorize). A guard of processSample is
// left out only where its value is provably finite and non-negative already:
// samples are sanitized on entry, every coefficient lies in [0, 1], and the
// states stay finite and non-negative.
class StagedBlock
{
public:
    // The same as processSample on each sample in turn; see
    // CompressorCore::processBlock.
    static void process(const CoreParts& parts, CoreStates& states, BlockMemos& memos, float* left, float* right,
                        const float* amounts, float* reductions, unsigned int numSamples);

    static BlockStates load(const CoreStates& states, const BlockMemos& memos);
    static void store(const BlockStates& st, CoreStates& states, BlockMemos& memos);

    // Sanitizes a chunk in place and gives each sample's linked level.
    static void sanitizeChunk(float* left, float* right, float* linkedLevels, unsigned int n);
    // Which samples of a chunk are neutral, and the drive of the others.
    static void stageAmounts(const CoreParts& parts, BlockStates& st, const float* amounts, StagedChunk& staged,
                             unsigned int n);

    // The detector through sample i of a chunk. A Blend detector keeps its
    // peak in levels until stageTargets combines it with the mean square.
    template <typename Shape>
    static SKARVEL_INLINE_STEP void stepDetector(const CoreParts& parts, BlockStates& st, float linkedLevel,
                                                 StagedChunk& sc, unsigned int i, Shape shape)
    {
        st.linkedLevel = linkedLevel;
        if (sc.neutral[i] != 0)
        {
            parts.ballistics.fadeDetector(st);
            sc.levels[i] = 0.0f;
            sc.meanSquares[i] = 0.0f;
            return;
        }
        if (shape.mode() != DetectorMode::Peak)
            parts.detector.stepMeanSquare(st, linkedLevel);
        if (shape.mode() != DetectorMode::Rms)
            parts.detector.stepPeak(st, linkedLevel);
        sc.levels[i] = st.peakLevel;
        sc.meanSquares[i] = st.meanSquare;
    }

    // The passes between the detector and the reduction states: the levels
    // in dB and the targets of a chunk.
    template <typename Shape>
    static void stageTargets(const CoreParts& parts, BlockStates& st, StagedChunk& sc, unsigned int n, Shape shape)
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
            const BlendWeights weights = parts.detector.blendWeights();
            for (unsigned int i = 0; i < n; ++i)
                sc.levels[i] = numeric::sanitize(blendLevel(weights, sc.meanSquares[i], sc.levels[i]), 0.0f);
        }

        // The logarithm only above the below-knee shortcut.
        const std::uint32_t floorBitsAbove = GainComputer::floorBitsAbove();
        for (unsigned int i = 0; i < n; ++i)
        {
            const bool below = numeric::bitsOf(sc.levels[i]) - floorBitsAbove < sc.kneeSpans[i];
            sc.needsDb[i] = ((sc.neutral[i] == 0) & !below) ? 1u : 0u;
        }
        std::fill_n(sc.levelDbs, n, 0.0f);
        numeric::LevelToDb::convert(sc.levels, sc.needsDb, sc.levelDbs, n, kLevelFloor, parts.floorDb,
                                    parts.inlineLog10);
        for (unsigned int i = n; i-- > 0;)
            if (sc.needsDb[i] != 0)
            {
                st.detectorDb = sc.levelDbs[i];
                break;
            }

        const GainComputer::Terms terms = parts.gainComputer.terms();
        parts.gainComputer.withShape([&](auto hardKneeTag, auto rampTag) {
            for (unsigned int i = 0; i < n; ++i)
            {
                const float target =
                    GainComputer::targetReduction<decltype(hardKneeTag)::value, decltype(rampTag)::value>(
                        terms, sc.levelDbs[i] + sc.drives[i]);
                sc.targets[i] = sc.needsDb[i] != 0 ? target : 0.0f;
            }
        });
    }

    // The reduction states through sample i of a staged chunk.
    template <typename Shape>
    static SKARVEL_INLINE_STEP void stepReduction(const CoreParts& parts, BlockStates& st, StagedChunk& sc,
                                                  unsigned int i, Shape shape)
    {
        if (sc.neutral[i] != 0)
        {
            parts.ballistics.fadeReduction(st);
            sc.reductions[i] = st.lastReductionDb;
            sc.makeups[i] = 0.0f;
            return;
        }

        const float target = sc.targets[i];
        const float before = st.reductionDb;
        // All four at zero (either sign), in one test of their bits.
        const std::uint32_t anyBits = numeric::bitsOf(target) | numeric::bitsOf(before)
                                    | numeric::bitsOf(st.heldReductionDb) | numeric::bitsOf(st.makeupDb);
        if ((anyBits << 1) == 0)
        {
            // Every state stays exactly at zero; the gain pass gives the
            // table's 0 dB value.
            st.lastReductionDb = 0.0f;
            st.lastMakeupDb = 0.0f;
            sc.reductions[i] = 0.0f;
            sc.makeups[i] = 0.0f;
            return;
        }

        const Ballistics& b = parts.ballistics;
        float c, share;
        if (target > before)
        {
            c = b.attackCoeff;
            share = b.attackShare;
        }
        else if (shape.adaptive())
        {
            const float ms = parts.release.effectiveMs(st.heldReductionDb, before);
            c = parts.release.guessedCoefficient(ms, st.previousReleaseMs, st.earlierReleaseMs);
            share = 1.0f - c;
        }
        else
        {
            c = b.releaseCoeff;
            share = b.releaseShare;
        }
        // Both terms are non-negative: only an overflow needs catching.
        const float reduction = numeric::sanitize(numeric::onePoleWithShare(before, target, c, share), 0.0f);
        st.reductionDb = reduction;

        if (shape.adaptive())
            st.heldReductionDb = parts.release.nextHeld(st.heldReductionDb, reduction);
        else
            st.heldReductionDb = reduction;

        const float goal = std::max(b.makeupAmount * reduction, 0.0f);
        const float makeup =
            numeric::sanitize(numeric::onePoleWithShare(st.makeupDb, goal, b.makeupCoeff, b.makeupShare), 0.0f);
        st.makeupDb = makeup;
        st.lastReductionDb = reduction;
        st.lastMakeupDb = makeup;
        sc.reductions[i] = reduction;
        sc.makeups[i] = makeup;
    }

    // The gains of a staged chunk, and the chunk's audio through them.
    template <typename Shape>
    static void finishChunk(const CoreParts& parts, const StagedChunk& sc, ChunkGains& gains, float* left,
                            float* right, unsigned int n, Shape shape)
    {
        parts.gainStage.chunkGains(sc.reductions, sc.makeups, sc.neutral, gains.first, gains.second, n,
                                   shape.saturating());
        parts.gainStage.applyChunkGains(left, right, gains.first, gains.second, sc.neutral, n, shape.saturating());
    }
};
} // namespace tolvane::skarvel
