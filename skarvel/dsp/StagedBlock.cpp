/*
 * Runs the compressor core's block path a chunk at a time. process lets parts.withKernelShape pick
 * a shape and hands it to processShaped. processShaped loads the core states and block memos into
 * one BlockStates. For each chunk of at most kBlockChunk samples it sanitizes the audio, stages
 * the amounts, steps the detector sample by sample, stages the targets, steps the reduction states
 * sample by sample, and applies the gains. The states and memos are written back only once, after
 * the last chunk.
 */
#include "StagedBlock.h"

namespace tolvane::skarvel
{
namespace
{
template <typename Shape>
void processShaped(const CoreParts& parts, CoreStates& states, BlockMemos& memos, float* left, float* right,
                   const float* amounts, float* reductions, unsigned int numSamples, Shape shape)
{
    BlockStates st = StagedBlock::load(states, memos);
    float linkedLevels[kBlockChunk];
    StagedChunk staged;
    ChunkGains gains;
    for (unsigned int start = 0; start < numSamples; start += kBlockChunk)
    {
        // The last chunk may be short: 150 samples give starts 0, 64 and 128, with n of 64, 64 and
        // 22.
        const unsigned int n = std::min(kBlockChunk, numSamples - start);
        StagedBlock::sanitizeChunk(left + start, right + start, linkedLevels, n);
        BlockStates local = st; // stays in registers through the loops
        StagedBlock::stageAmounts(parts, local, amounts + start, staged, n);
        for (unsigned int i = 0; i < n; ++i)
            StagedBlock::stepDetector(parts, local, linkedLevels[i], staged, i, shape);
        StagedBlock::stageTargets(parts, local, staged, n, shape);
        for (unsigned int i = 0; i < n; ++i)
            StagedBlock::stepReduction(parts, local, staged, i, shape);
        // The chunk's copy goes back into st before the next chunk, so the detector and reduction
        // states carry across chunk boundaries.
        st = local;
        // Each sample's reduction in dB is handed to the caller at the chunk's offset in
        // reductions.
        std::copy_n(staged.reductions, n, reductions + start);
        StagedBlock::finishChunk(parts, staged, gains, left + start, right + start, n, shape);
    }
    StagedBlock::store(st, states, memos);
}
} // namespace

void StagedBlock::process(const CoreParts& parts, CoreStates& states, BlockMemos& memos, float* left,
                          float* right, const float* amounts, float* reductions, unsigned int numSamples)
{
    // The generic lambda gets one processShaped instantiation for each shape type that
    // withKernelShape passes.
    parts.withKernelShape([&](auto shape) {
        processShaped(parts, states, memos, left, right, amounts, reductions, numSamples, shape);
    });
}

BlockStates StagedBlock::load(const CoreStates& states, const BlockMemos& memos)
{
    BlockStates st;
    // Assigns only the CoreStates base of st; the block-only fields come from the memos below.
    static_cast<CoreStates&>(st) = states;
    st.driveAmount = memos.amount;
    st.driveDb = memos.driveDb;
    st.kneeBitsEnd = memos.kneeBitsEnd;
    // kneeSpan is not memoized; it is derived again from the stored kneeBitsEnd.
    st.kneeSpan = GainComputer::kneeSpanAboveFloor(memos.kneeBitsEnd);
    st.previousReleaseMs = memos.previousReleaseMs;
    st.earlierReleaseMs = memos.earlierReleaseMs;
    return st;
}

void StagedBlock::store(const BlockStates& st, CoreStates& states, BlockMemos& memos)
{
    // Slicing assignment writes back only the CoreStates part; the block fields go to the memos.
    states = st;
    memos.amount = st.driveAmount;
    memos.driveDb = st.driveDb;
    memos.kneeBitsEnd = st.kneeBitsEnd;
    memos.previousReleaseMs = st.previousReleaseMs;
    memos.earlierReleaseMs = st.earlierReleaseMs;
}

void StagedBlock::sanitizeChunk(float* l, float* r, float* linkedLevels, unsigned int n)
{
    for (unsigned int i = 0; i < n; ++i)
    {
        const float x = numeric::sanitize(l[i], 0.0f);
        const float y = numeric::sanitize(r[i], 0.0f);
        l[i] = x;
        r[i] = y;
        // Both channels feed one detector: the linked level is the larger magnitude of the two
        // samples.
        linkedLevels[i] = std::max(std::fabs(x), std::fabs(y));
    }
}

void StagedBlock::stageAmounts(const CoreParts& parts, BlockStates& st, const float* amounts, StagedChunk& sc,
                               unsigned int n)
{
    // The smoothed amount mostly stands still through a chunk: then one
    // sample's work serves all.
    const std::uint32_t firstBits = numeric::bitsOf(amounts[0]);
    // Compares bit patterns, so 0.0 and -0.0 count as different, and any difference in any sample
    // makes differ nonzero.
    std::uint32_t differ = 0;
    for (unsigned int i = 0; i < n; ++i)
        differ |= numeric::bitsOf(amounts[i]) ^ firstBits;
    // Example: if all 64 amounts share the first one's bits, only index 0 is worked and the fills
    // below copy it to indices 1 to 63.
    const unsigned int worked = differ == 0 ? 1u : n;
    for (unsigned int i = 0; i < worked; ++i)
    {
        const float a = numeric::sanitize(amounts[i], 0.0f);
        // A sanitized amount at or below kNeutralAmount marks the sample neutral, with zero drive
        // and knee span.
        if (a <= kNeutralAmount)
        {
            sc.neutral[i] = 1;
            sc.drives[i] = 0.0f;
            sc.kneeSpans[i] = 0;
            continue;
        }
        sc.neutral[i] = 0;
        const float clamped = std::min(a, 1.0f); // a is above zero here
        // driveDb and the knee are recomputed only when the clamped amount changes. The memo's
        // initial amount of -1 never equals a clamped amount, so the first non-neutral sample
        // always computes them. belowKneeBitsEnd also takes the previous end.
        if (clamped != st.driveAmount)
        {
            st.driveAmount = clamped;
            st.driveDb = parts.gainComputer.driveDb(clamped);
            st.kneeBitsEnd = parts.gainComputer.belowKneeBitsEnd(st.driveDb, st.kneeBitsEnd);
            st.kneeSpan = GainComputer::kneeSpanAboveFloor(st.kneeBitsEnd);
        }
        sc.drives[i] = st.driveDb;
        sc.kneeSpans[i] = st.kneeSpan;
    }
    if (worked == 1)
    {
        // n is at least 1 because each chunk starts below numSamples, so n - 1 entries from index
        // 1 fill the rest of the chunk.
        std::fill_n(sc.neutral + 1, n - 1, sc.neutral[0]);
        std::fill_n(sc.drives + 1, n - 1, sc.drives[0]);
        std::fill_n(sc.kneeSpans + 1, n - 1, sc.kneeSpans[0]);
    }
}
} // namespace tolvane::skarvel
