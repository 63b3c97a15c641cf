/*
 * Checks the compressor core two ways: against fixed worked numbers, and against a plain
 * per-sample reference. Small tests pin the dB-to-gain table, the gain computer's drive, ratio and
 * target, the soft knee, FET saturation, the knee shortcut's bit boundary and the hand-written
 * logarithm constants. Process tests push single samples through a freshly prepared CompressorCore
 * and read its last reduction and makeup telemetry. The parameterised suites then require
 * processSample to match ReferenceCore bit for bit, and processBlock, fed blocks of cycling odd
 * sizes, to match processSample. Both run over every built-in lane and over policies that take the
 * generic path.
 */
#include "LibraryResults.h"
#include "TestPolicies.h"
#include "TestSignals.h"
#include "ReferenceCore.h"
#include "skarvel/dsp/CompressorCore.h"
#include "skarvel/dsp/GainComputer.h"
#include "skarvel/dsp/GainStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ios>
#include <limits>
#include <vector>

using namespace tolvane::skarvel;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Only the sample rate is set in the spec; the other fields keep their defaults. Each test builds
// its own core, so no detector, smoothing or memo state carries over from one case to the next.
CompressorCore preparedCore(const LanePolicy& policy, double rate = 48000.0)
{
    CompressorCore core;
    PrepareSpec spec;
    spec.sampleRate = rate;
    core.prepare(spec, policy);
    return core;
}

LanePolicy extremePolicy()
{
    // Values that drive the kept guards: overflowing drive and detector
    // weights, an infinite makeup share, a NaN hold range, no clip.
    LanePolicy p = makeCleanLanePolicy();
    // Switching saturation on is what takes this policy off the Clean lane's kernel and onto the
    // generic path, where every guard below is reached.
    p.saturate = true;
    p.saturationAmount = 0.3f;
    p.saturationClip = kInf;
    p.driveRangeDb = 1e30f;
    p.rmsWeight = 3e38f;
    p.makeupAmount = kInf;
    p.holdRangeDb = kNaN;
    return p;
}

// The Clean lane with a saturation stage: no kernel takes it.
LanePolicy saturatingCleanPolicy()
{
    LanePolicy p = makeCleanLanePolicy();
    p.saturate = true;
    p.saturationAmount = 0.05f;
    return p;
}

// Amount sweeps up and down, with stretches at zero and a few NaNs.
float programAmount(std::size_t i, std::size_t n)
{
    // The phase runs from 0 to 1 across the run, so sin(phase · 37) makes about six full sweeps in
    // any run length.
    const double phase = static_cast<double>(i) / static_cast<double>(n);
    // 0.5 ± 0.6 spans -0.1 to 1.1, so the sweep also crosses below 0 and above 1, past both ends
    // of the amount range.
    float amount = static_cast<float>(0.5 + 0.6 * std::sin(phase * 37.0));
    // Every fifth stretch of 9000 samples is held at zero, e.g. samples 36000 to 44999 and 81000
    // to 89999. This exercises the neutral-amount path and the fade of the states while it lasts.
    if ((i / 9000) % 5 == 4)
        amount = 0.0f;
    // Multiples of 10007 get NaN, sample 0 included, so every run opens on a NaN amount.
    if (i % 10007 == 0)
        amount = kNaN;
    return amount;
}

float floatFromBits(std::uint32_t bits)
{
    // memcpy reads the bit pattern as a float without the aliasing problems of a pointer cast.
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

float maxOf(const std::vector<float>& v)
{
    // Starting at 0 means a vector with no positive value yields 0. std::max keeps m when x is
    // NaN, because m < NaN is false.
    float m = 0.0f;
    for (float x : v)
        m = std::max(m, x);
    return m;
}
} // namespace

TEST(GainTable, EndPointsAndInterpolation)
{
    GainStage stage;
    stage.prepare();
    // The table runs from -36 dB at entry 0 to +24 dB at entry 2047, so each step is 60/2047 ≈
    // 0.0293 dB.
    EXPECT_EQ(stage.entry(0), 0.015848933f);
    EXPECT_EQ(stage.entry(2047), 15.848932f);
    EXPECT_EQ(stage.gain(-36.0f), 0.015848933f);

    // 0 dB falls between entries 1228 and 1229: the table gives slightly more than 1.
    const float unity = stage.gain(0.0f);
    // 10^(dB/20) is convex, so a straight line between entries 1228 and 1229 lies above the curve.
    // That is why the interpolated gain at 0 dB comes out about 8e-7 above 1 instead of exactly 1.
    EXPECT_NE(unity, 1.0f);
    EXPECT_NEAR(unity, 1.0000008f, 2e-7f);

    EXPECT_NEAR(stage.gain(24.0f), 15.848926f, 2e-6f);
    // Past either end of the table, above +24 or below -36 dB, gain falls back to the exact
    // formula bit for bit rather than clamping to an end entry.
    EXPECT_EQ(stage.gain(24.001f), CompressorCore::exactDbToGain(24.001f));
    EXPECT_EQ(stage.gain(-36.001f), CompressorCore::exactDbToGain(-36.001f));
    // A NaN level is looked up as 0 dB. exactDbToGain, below, gives unity for an infinite level
    // rather than infinity.
    EXPECT_EQ(stage.gain(kNaN), stage.gain(0.0f));
    EXPECT_EQ(CompressorCore::exactDbToGain(kInf), 1.0f);

    // Linear interpolation between entries stays within a hair of the exact curve.
    for (float db = -35.99f; db < 24.0f; db += 0.37f)
    {
        // Stepping by 0.37 dB from -35.99 lands at many different offsets between entries; the
        // 4e-5 bound is relative to the exact gain.
        const float exact = CompressorCore::exactDbToGain(db);
        EXPECT_NEAR(stage.gain(db), exact, exact * 4e-5f) << db;
    }
}

TEST(PolicyDerivation, BuiltInLanesPickTheirKernelsAndCurves)
{
    // Each built-in lane has its own kernel. A policy that matches none of them, a
    // default-constructed LanePolicy included, goes to the generic path.
    EXPECT_EQ(kernelFor(makeCleanLanePolicy()), KernelKind::BlendAdaptive);
    EXPECT_EQ(kernelFor(makeOptoLanePolicy()), KernelKind::PeakAdaptive);
    EXPECT_EQ(kernelFor(makeFetLanePolicy()), KernelKind::PeakSaturating);
    EXPECT_EQ(kernelFor(tolvane::test::rmsGenericPolicy()), KernelKind::Generic);
    EXPECT_EQ(kernelFor(LanePolicy{}), KernelKind::Generic);

    // Builds a computer only to read the amount curve that setPolicy derives from the policy.
    const auto curveOf = [](const LanePolicy& p) {
        GainComputer computer;
        computer.setPolicy(p);
        return computer.curve();
    };
    EXPECT_EQ(curveOf(makeCleanLanePolicy()), AmountCurveKind::Power);
    EXPECT_EQ(curveOf(makeOptoLanePolicy()), AmountCurveKind::Square);
    EXPECT_EQ(curveOf(tolvane::test::rmsGenericPolicy()), AmountCurveKind::Linear);
}

TEST(GainComputer, WorkedNumbers)
{
    struct Case
    {
        const char* name;
        float levelDb, amount;
        LanePolicy policy;
        float drive, ratio, target;
    };
    // Each row gives a level, an amount, a policy, and the expected drive, effective ratio and
    // target reduction, all within 1e-3. The Opto row sits at its -14 dB threshold, 3 dB into the
    // 6 dB knee, where the quadratic knee gives (1 - 1/3) · 3² / (2 · 6) = 0.5 dB. An amount of 7
    // clamps to 1 and so repeats the FET full-amount row. A NaN level counts as -120 dB and leaves
    // no target.
    const Case cases[] = {
        { "Opto in the middle of its knee", -14.0f, 0.0f, makeOptoLanePolicy(), 0.0f, 3.0f, 0.5f },
        { "FET full amount", -20.0f, 1.0f, makeFetLanePolicy(), 11.0f, 20.0f, 1.9f },
        { "Clean at the top of its ratio", 0.0f, 1.0f, makeCleanLanePolicy(), 10.0f, 3.0f, 16.6667f },
        { "Clean half amount", -15.0f, 0.5f, makeCleanLanePolicy(), 2.176f, 2.232f, 1.538f },
        { "amount above 1 clamps", -20.0f, 7.0f, makeFetLanePolicy(), 11.0f, 20.0f, 1.9f },
        { "NaN level counts as -120 dB", kNaN, 1.0f, makeFetLanePolicy(), 11.0f, 20.0f, 0.0f },
    };
    // The static function, and the gain computer the signal paths run.
    for (const auto& c : cases)
    {
        GainComputer computer;
        computer.setPolicy(c.policy);
        // The static computeGainComputer and a GainComputer configured with setPolicy must both
        // match each row.
        for (const GainComputerResult& r : { CompressorCore::computeGainComputer(c.levelDb, c.amount, c.policy),
                                             computer.evaluate(c.levelDb, c.amount) })
        {
            EXPECT_NEAR(r.driveDb, c.drive, 1e-3f) << c.name;
            EXPECT_NEAR(r.effectiveRatio, c.ratio, 1e-3f) << c.name;
            EXPECT_NEAR(r.targetReductionDb, c.target, 1e-3f) << c.name;
        }
    }
}

TEST(GainComputer, KneeBoundariesAndHardKnee)
{
    // Opto: threshold -14, knee 6 (-17..-11), slope 2/3.
    EXPECT_EQ(CompressorCore::computeSoftKneeGainReductionDb(-17.0f, -14.0f, 3.0f, 6.0f), 0.0f);
    // At -11 dB, the top of the knee, the soft curve meets the straight line. 3 dB over threshold
    // times the slope 2/3 gives 2 dB.
    EXPECT_FLOAT_EQ(CompressorCore::computeSoftKneeGainReductionDb(-11.0f, -14.0f, 3.0f, 6.0f), (1.0f - 1.0f / 3.0f) * 3.0f);
    // A knee of 0 is a hard knee. 4 dB over the threshold gives (2/3) · 4 ≈ 2.67 dB, and exactly
    // at the threshold the reduction is 0.
    EXPECT_EQ(CompressorCore::computeSoftKneeGainReductionDb(-10.0f, -14.0f, 3.0f, 0.0f), (1.0f - 1.0f / 3.0f) * 4.0f);
    EXPECT_EQ(CompressorCore::computeSoftKneeGainReductionDb(-14.0f, -14.0f, 3.0f, 0.0f), 0.0f);
    // A ratio below 1 yields no reduction at all, even 14 dB over the threshold.
    EXPECT_EQ(CompressorCore::computeSoftKneeGainReductionDb(0.0f, -14.0f, 0.5f, 6.0f), 0.0f);
}

TEST(Saturation, FetCubicWithClamp)
{
    const LanePolicy fet = makeFetLanePolicy();
    GainStage stage;
    // The stage takes the FET policy's own amount and clip, so the expected numbers follow that
    // lane's settings.
    stage.setSaturation(fet.saturationAmount, fet.saturationClip);
    EXPECT_FLOAT_EQ(stage.saturate(1.5f), 0.825f);
    // ±3 lands on the clamp with its sign kept; a NaN input comes out as 0.
    EXPECT_FLOAT_EQ(stage.saturate(3.0f), 0.4f);
    EXPECT_FLOAT_EQ(stage.saturate(-3.0f), -0.4f);
    EXPECT_EQ(stage.saturate(kNaN), 0.0f);
}

TEST(KneeShortcut, BitsEndSplitsLevelsAtTheShortcutsBoundary)
{
    for (const LanePolicy& policy : { makeCleanLanePolicy(), makeOptoLanePolicy(), makeFetLanePolicy(), tolvane::test::rmsGenericPolicy(), extremePolicy() })
    {
        GainComputer computer;
        computer.setPolicy(policy);
        std::uint32_t hint = 0;
        // Up and back down in small steps, from the last end and from none.
        for (int step = 0; step <= 200; ++step)
        {
            // The amount climbs from 0.002 to 0.997 over steps 0 to 100, then retraces downward.
            // The hint is therefore the previous end, approached from both directions.
            const float amount = 0.002f + 0.00995f * static_cast<float>(step <= 100 ? step : 200 - step);
            const float drive = computer.driveDb(amount);
            // Searching from a hint must find the same end as searching from 0. For non-negative
            // floats, bit order is value order, so the end splits the levels that are clearly
            // below the knee from all the rest.
            const std::uint32_t end = computer.belowKneeBitsEnd(drive, hint);
            ASSERT_EQ(end, computer.belowKneeBitsEnd(drive, 0u)) << amount;
            // The pattern just under the end must still count as clearly below the knee.
            if (end > 0)
                EXPECT_TRUE(computer.isClearlyBelowKnee(floatFromBits(end - 1), drive)) << amount;
            // 0x7f800000 is the IEEE single-precision pattern of +infinity. An end there has no
            // finite pattern at or above it to check.
            if (end < 0x7f800000u)
                EXPECT_FALSE(computer.isClearlyBelowKnee(floatFromBits(end), drive)) << amount;
            // The next step starts its search from this end.
            hint = end;
        }
    }
}

// The shortcut's logarithms and the silence floor's are written out; each
// must be the log10 it stands for, correctly rounded, whatever this
// machine's library gives.
TEST(PinnedLogarithms, SilenceFloorIsLog10OfTheLevelFloor)
{
    // log10 in double leaves 29 bits below the float's to round on.
    const float rounded = static_cast<float>(std::log10(static_cast<double>(kLevelFloor)));
    // The pinned constant must equal the double-precision result rounded once to float.
    EXPECT_EQ(kLevelFloorLog10, rounded) << std::hexfloat << rounded;
    const float library = tolvane::test::libraryResult([](float x) { return std::log10(x); }, kLevelFloor);
    // The machine's own float log10 is allowed to differ from the pinned constant by at most one
    // ulp.
    EXPECT_LE(tolvane::test::ulpsBetween(kLevelFloorLog10, library), 1u) << std::hexfloat << library;
}

TEST(PinnedLogarithms, MantissaTopsAreTheirLog10s)
{
    for (int j = 0; j < 16; ++j)
    {
        // j = 0..15 gives x = 1.0625, 1.125, …, 2.0: the upper edge of each sixteenth of the
        // mantissa range [1, 2].
        const double x = 1.0 + (j + 1) / 16.0;
        const double library = tolvane::test::libraryResult([](double v) { return std::log10(v); }, x);
        EXPECT_LE(tolvane::test::ulpsBetween(GainComputer::kMantissaTopLog10[j], library), 1u)
            << j << ": " << std::hexfloat << library;
    }
    // Each lies a tenth of an ulp or more from a midpoint between two
    // doubles, so long double's eleven further bits decide the rounding.
    if (std::numeric_limits<long double>::digits < std::numeric_limits<double>::digits + 11)
        GTEST_SKIP() << "long double is no wider than double here";
    // Only reached with at least 53 + 11 = 64 significand bits. There, each constant must equal
    // the long double log10 rounded to double exactly.
    for (int j = 0; j < 16; ++j)
    {
        const long double x = 1.0L + (j + 1) / 16.0L;
        const double rounded = static_cast<double>(std::log10(x));
        EXPECT_EQ(GainComputer::kMantissaTopLog10[j], rounded) << j << ": " << std::hexfloat << rounded;
    }
}

TEST(CompressorCoreProcess, QuietSignalGetsTheTablesUnityGain)
{
    CompressorCore core = preparedCore(makeOptoLanePolicy());
    float l = 0.0f, r = 0.0f;
    // An all-zero sample reports no reduction at all.
    core.processSample(0.0f, 0.0f, 0.5f, l, r);
    EXPECT_EQ(core.getLastReductionDb(), 0.0f);

    const float tiny = 1e-7f;
    // Even a signal as quiet as 1e-7 is multiplied by the table's 0 dB gain, which is slightly
    // above 1. The output therefore differs from the input, as the last check shows.
    core.processSample(tiny, -tiny, 0.5f, l, r);
    GainStage stage;
    stage.prepare();
    const float unity = stage.gain(0.0f);
    EXPECT_EQ(l, tiny * unity);
    EXPECT_EQ(r, -tiny * unity);
    EXPECT_NE(l, tiny);
}

TEST(CompressorCoreProcess, NeutralAmountsPassAudioUnchanged)
{
    // Amounts of 1e-6 or less, negative, NaN and infinite all act as neutral here. The sample
    // comes out untouched and no reduction is reported.
    for (float amount : { 0.0f, 1e-6f, -1.0f, kNaN, kInf })
    {
        CompressorCore core = preparedCore(makeCleanLanePolicy());
        float l = 0.0f, r = 0.0f;
        core.processSample(0.9f, -0.4f, amount, l, r);
        EXPECT_EQ(l, 0.9f) << amount;
        EXPECT_EQ(r, -0.4f) << amount;
        EXPECT_EQ(core.getLastReductionDb(), 0.0f) << amount;
    }
}

TEST(CompressorCoreProcess, NonFiniteSampleBecomesZeroAndOtherChannelDrives)
{
    CompressorCore withNaN = preparedCore(makeFetLanePolicy());
    CompressorCore withZero = preparedCore(makeFetLanePolicy());
    for (int i = 0; i < 200; ++i)
    {
        const float right = 0.8f * std::sin(0.05f * static_cast<float>(i));
        float l1, r1, l2, r2;
        // The left channel alternates NaN and infinity. The twin core fed 0 on the left must give
        // the same right channel, so a non-finite sample acts in every respect like 0.
        withNaN.processSample(i % 2 ? kNaN : kInf, right, 0.9f, l1, r1);
        withZero.processSample(0.0f, right, 0.9f, l2, r2);
        ASSERT_EQ(l1, 0.0f);
        ASSERT_EQ(r1, r2) << i;
    }
    // The right channel alone, peaking at 0.8, still drives the reduction.
    EXPECT_GT(withNaN.getLastReductionDb(), 0.0f);
}

TEST(CompressorCoreProcess, ZeroAmountReturnsAudioAtOnceAndDecaysStates)
{
    CompressorCore core = preparedCore(makeFetLanePolicy());
    float l, r;
    // 4800 samples are 100 ms at 48 kHz of a steady 0.9 signal at full amount, enough to build
    // both reduction and makeup.
    for (int i = 0; i < 4800; ++i)
        core.processSample(0.9f, 0.9f, 1.0f, l, r);
    ASSERT_GT(core.getLastReductionDb(), 3.0f);
    ASSERT_GT(core.getLastMakeupDb(), 1.0f);

    // The states fade with 10 ms.
    const float k = tolvane::skarvel::numeric::coefficientFromMs(10.0f, 48000.0);
    // Each zero-amount sample multiplies the reduction by exactly k, so EXPECT_EQ holds with no
    // tolerance.
    float previous = core.getLastReductionDb();
    core.processSample(0.9f, -0.7f, 0.0f, l, r);
    // The first zero-amount sample already returns the input unchanged while the reduction state
    // is still only decaying.
    EXPECT_EQ(l, 0.9f);
    EXPECT_EQ(r, -0.7f);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ(core.getLastReductionDb(), previous * k);
        previous = core.getLastReductionDb();
        core.processSample(0.9f, -0.7f, 0.0f, l, r);
    }

    // Back on during the fade: resumes from the partly decayed reduction.
    const float faded = core.getLastReductionDb();
    core.processSample(0.9f, 0.9f, 1.0f, l, r);
    EXPECT_GT(core.getLastReductionDb(), 0.0f);
    // The bound |new - faded| < faded keeps the resumed reduction strictly between 0 and twice the
    // faded value.
    EXPECT_LT(std::fabs(core.getLastReductionDb() - faded), faded);
}

// The built-in lanes and policies that take the generic path.
struct PolicyCase
{
    const char* name;
    LanePolicy policy;
    float minPeakReductionDb; // the program should exercise the compressor
};

void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.name; }

// Every case but the extreme one must reach 3 dB of peak reduction. The extreme policy only has to
// stay bit-exact, so its minimum is 0.
const auto kPolicyCases = ::testing::Values(
    PolicyCase{ "clean", makeCleanLanePolicy(), 3.0f }, PolicyCase{ "opto", makeOptoLanePolicy(), 3.0f },
    PolicyCase{ "fet", makeFetLanePolicy(), 3.0f },
    PolicyCase{ "clean with a saturation stage, generic", saturatingCleanPolicy(), 3.0f },
    PolicyCase{ "rms generic", tolvane::test::rmsGenericPolicy(), 3.0f },
    PolicyCase{ "extreme generic", extremePolicy(), 0.0f });

// processSample, kernels, shortcuts for quiet passages and memos included,
// must give the plain per-sample algorithm's samples bit for bit.
class SampleMatchesReference : public ::testing::TestWithParam<PolicyCase>
{
};

TEST_P(SampleMatchesReference, OverVariedProgram)
{
    const PolicyCase& c = GetParam();
    for (double rate : { 44100.0, 96000.0 })
    {
        CompressorCore core = preparedCore(c.policy, rate);
        tolvane::test::ReferenceCore reference(c.policy, rate);

        // Four seconds per rate, e.g. 176400 samples at 44.1 kHz.
        const std::size_t n = static_cast<std::size_t>(rate) * 4;
        auto signal = tolvane::test::makeProgramSignal(n, rate, true, 7u);
        // Every 6007th left sample is replaced, alternating between -1e30 (even multiples, sample
        // 0 first) and 3e38, to reach the overflow guards.
        for (std::size_t i = 0; i < n; i += 6007)
            signal.left[i] = (i / 6007) % 2 ? 3e38f : -1e30f;
        std::vector<float> kl(n), kr(n), gl(n), gr(n), kred(n), gred(n), kmake(n), gmake(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            const float amount = programAmount(i, n);
            core.processSample(signal.left[i], signal.right[i], amount, kl[i], kr[i]);
            reference.process(signal.left[i], signal.right[i], amount, gl[i], gr[i]);
            kred[i] = core.getLastReductionDb();
            gred[i] = reference.lastReductionDb();
            kmake[i] = core.getLastMakeupDb();
            gmake[i] = reference.lastMakeupDb();
        }
        // -1 stands for no differing sample. Outputs, reductions and makeups must each match the
        // reference exactly.
        EXPECT_EQ(tolvane::test::firstBitDifference(kl, gl), -1) << rate;
        EXPECT_EQ(tolvane::test::firstBitDifference(kr, gr), -1) << rate;
        EXPECT_EQ(tolvane::test::firstBitDifference(kred, gred), -1) << rate;
        EXPECT_EQ(tolvane::test::firstBitDifference(kmake, gmake), -1) << rate;
        // This guards against a program that never compresses, which would make the match
        // meaningless.
        EXPECT_GE(maxOf(kred), c.minPeakReductionDb) << rate;
    }
}

INSTANTIATE_TEST_SUITE_P(AllPaths, SampleMatchesReference, kPolicyCases);

// The block path must give processSample's samples and reductions, and its
// telemetry after every block, bit for bit, for every kernel and the generic
// path, whatever comes in.
class BlockMatchesPerSample : public ::testing::TestWithParam<PolicyCase>
{
};

TEST_P(BlockMatchesPerSample, OverVariedProgram)
{
    const PolicyCase& c = GetParam();
    // Sizes cycle 1, 5, 64, 257, 1000, 3, which is 1330 samples per cycle. Blocks therefore start
    // at varied offsets, and the last block is cut short by n - start.
    const unsigned int blockSizes[] = { 1, 5, 64, 257, 1000, 3 };
    for (double rate : { 44100.0, 96000.0 })
    {
        CompressorCore reference = preparedCore(c.policy, rate);
        CompressorCore block = preparedCore(c.policy, rate);

        const std::size_t n = static_cast<std::size_t>(rate) * 3;
        auto signal = tolvane::test::makeProgramSignal(n, rate, true, 3u);
        // Amounts at and around the neutral limit, out of range and infinite;
        // a stretch that stands still; samples near the top of the float range.
        const float odd[] = { 1e-6f, 1.1e-6f, 9e-7f, -0.3f, 1.7f, kInf, -kInf };
        std::vector<float> amounts(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            amounts[i] = programAmount(i, n);
            // Every 2203rd sample takes the next of the seven odd amounts, so the cycle repeats
            // every 7 · 2203 = 15421 samples.
            if (i % 2203 == 0)
                amounts[i] = odd[(i / 2203) % 7];
            // 20000 samples of constant 0.8 from the middle give the block path a long stretch
            // where the amount stands still.
            if (i >= n / 2 && i < n / 2 + 20000)
                amounts[i] = 0.8f;
            if (i % 6007 == 0)
                signal.left[i] = (i / 6007) % 2 ? 3e38f : -1e30f;
        }

        std::vector<float> refL(n), refR(n), refRed(n), blockRed(n);
        // processBlock works in place. blockL and blockR start as copies of the input and end up
        // holding the block output.
        std::vector<float> blockL = signal.left, blockR = signal.right;
        for (std::size_t start = 0, b = 0; start < n; ++b)
        {
            const std::size_t len = std::min<std::size_t>(blockSizes[b % 6], n - start);
            for (std::size_t i = start; i < start + len; ++i)
            {
                reference.processSample(signal.left[i], signal.right[i], amounts[i], refL[i], refR[i]);
                refRed[i] = reference.getLastReductionDb();
            }
            block.processBlock(blockL.data() + start, blockR.data() + start, amounts.data() + start,
                               blockRed.data() + start, static_cast<unsigned int>(len));
            start += len;
            // Telemetry is compared after every block with ASSERT, so the first block that
            // diverges stops the run and is named by where it ends.
            ASSERT_EQ(tolvane::test::bitsOf(block.getLastReductionDb()), tolvane::test::bitsOf(reference.getLastReductionDb()))
                << c.name << " " << rate << " block ending at " << start;
            ASSERT_EQ(tolvane::test::bitsOf(block.getLastMakeupDb()), tolvane::test::bitsOf(reference.getLastMakeupDb()))
                << c.name << " " << rate << " block ending at " << start;
        }
        EXPECT_EQ(tolvane::test::firstBitDifference(blockL, refL), -1) << c.name << " " << rate;
        EXPECT_EQ(tolvane::test::firstBitDifference(blockR, refR), -1) << c.name << " " << rate;
        EXPECT_EQ(tolvane::test::firstBitDifference(blockRed, refRed), -1) << c.name << " " << rate;
        EXPECT_GE(maxOf(refRed), c.minPeakReductionDb) << c.name << " " << rate;
    }
}

INSTANTIATE_TEST_SUITE_P(AllPaths, BlockMatchesPerSample, kPolicyCases);

TEST(CompressorCoreProcess, GenericPathWithRmsDetectorStaysFiniteAndCompresses)
{
    CompressorCore core = preparedCore(tolvane::test::rmsGenericPolicy());
    // Two seconds of program at 48 kHz; the loop stops at the first non-finite output sample.
    const auto signal = tolvane::test::makeProgramSignal(96000, 48000.0, true);
    float maxReduction = 0.0f;
    for (std::size_t i = 0; i < signal.left.size(); ++i)
    {
        float l, r;
        core.processSample(signal.left[i], signal.right[i], 0.7f, l, r);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << i;
        maxReduction = std::max(maxReduction, core.getLastReductionDb());
    }
    EXPECT_GT(maxReduction, 3.0f);
}

TEST(CompressorCoreProcess, HugeFiniteSampleDoesNotLockTheDetector)
{
    CompressorCore core = preparedCore(makeCleanLanePolicy());
    float l, r;
    // One 3e38 sample is followed by a second of silence and then 100 ms of loud signal. A
    // reduction above 3 dB at the end shows the detector still responds after the huge value.
    core.processSample(3e38f, 3e38f, 1.0f, l, r);
    for (int i = 0; i < 48000; ++i)
        core.processSample(0.0f, 0.0f, 1.0f, l, r);
    for (int i = 0; i < 4800; ++i)
        core.processSample(0.9f, 0.9f, 1.0f, l, r);
    EXPECT_GT(core.getLastReductionDb(), 3.0f);
    EXPECT_TRUE(std::isfinite(l));
}
