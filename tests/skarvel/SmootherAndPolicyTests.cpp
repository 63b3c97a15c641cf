/*
 * Checks the smoother and lane policies against exact expectations. First, the per-sample
 * coefficient form must give the same float bits as coefficientFromMs at each rate, over a sweep
 * of times and over bad times and rates. Next, the ParameterSmoother's coefficient, its 48 kHz
 * fallback, its instant jump and its exact landing, settling and snapping on targets are checked.
 * Last, each built-in lane policy's constants are compared with a table.
 */
#include "TestSignals.h"
#include "skarvel/dsp/LanePolicy.h"
#include "skarvel/dsp/Numeric.h"
#include "skarvel/dsp/ParameterSmoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace tolvane::skarvel;

namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST(Coefficient, PerSampleFormEqualsTheExactOneBitForBit)
{
    using tolvane::test::bitsOf;
    using namespace tolvane::skarvel::numeric;
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // Built once per rate and then called for every time, so the bit-for-bit check covers any
        // state it prepares from the rate.
        const PerSampleCoefficient perSample(rate);
        // Every 127th float time from 0.05 ms, well below where the series
        // starts to apply, to 20 s.
        for (std::uint32_t b = bitsOf(0.05f); b < bitsOf(20000.0f); b += 127)
        {
            float ms;
            // Positive floats order like their bit patterns, so stepping the integer walks the
            // times upward without skipping a range.
            std::memcpy(&ms, &b, sizeof ms);
            // ASSERT stops at the first mismatch, so a broken sweep reports one time instead of
            // thousands.
            ASSERT_EQ(bitsOf(perSample(ms)), bitsOf(coefficientFromMs(ms, rate))) << ms << " " << rate;
        }
        // Zero, negative zero, negative, NaN, infinite, huge and tiny times must match whatever
        // the exact function returns for them, not any value fixed here.
        for (float ms : { 0.0f, -0.0f, -5.0f, kNaN, kInf, std::numeric_limits<float>::max(), 1e-30f })
            EXPECT_EQ(bitsOf(perSample(ms)), bitsOf(coefficientFromMs(ms, rate))) << ms << " " << rate;
    }
    // Invalid, infinite and extreme rates must also be handled by the per-sample form exactly as
    // the exact function handles them.
    for (double rate : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300, 1e-300 })
        for (float ms : { 100.0f, kInf })
            EXPECT_EQ(bitsOf(PerSampleCoefficient(rate)(ms)), bitsOf(coefficientFromMs(ms, rate))) << ms << " " << rate;

    // The bound the margin rests on, worst at the far end.
    for (int i = 0; i <= 100000; ++i)
    {
        // Samples x from 0 down to -0.03125, so the last step checks the end where the error is
        // largest against 2^-50.
        const double x = -0.03125 * i / 100000.0;
        ASSERT_LE(std::fabs(expSeriesNearZero(x) - std::exp(x)), 0x1p-50) << x;
    }
}

TEST(ParameterSmoother, CoefficientAtFortyEightKilohertz)
{
    ParameterSmoother s;
    s.prepare(48000.0, 20.0f);
    // Halving the time to 10 ms roughly squares the coefficient: 0.9989589² ≈ 0.9979189.
    EXPECT_FLOAT_EQ(s.coeff, 0.9989589f);
    s.setTimeMs(10.0f);
    EXPECT_FLOAT_EQ(s.coeff, 0.9979188f);
}

TEST(ParameterSmoother, BadSampleRateFallsBackToFortyEightKilohertz)
{
    ParameterSmoother reference;
    reference.prepare(48000.0, 20.0f);
    for (double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        ParameterSmoother s;
        s.prepare(rate, 20.0f);
        // Zero, negative and NaN rates all store 48000 and give the same coefficient as a real 48
        // kHz prepare.
        EXPECT_EQ(s.sampleRate, 48000.0) << rate;
        EXPECT_EQ(s.coeff, reference.coeff) << rate;
    }
}

TEST(ParameterSmoother, NonPositiveOrNaNTimeJumpsToTarget)
{
    // An infinite time jumps too, so next() returns the target on the first call.
    for (float ms : { 0.0f, -5.0f, kNaN, kInf })
    {
        ParameterSmoother s;
        s.prepare(48000.0, ms);
        s.reset(0.25f);
        s.setTarget(0.75f);
        EXPECT_EQ(s.next(), 0.75f) << ms;
    }
}

TEST(ParameterSmoother, GlideStartsAsOnePoleAndEndsExactlyOnTarget)
{
    ParameterSmoother s;
    s.prepare(48000.0, 20.0f);
    s.reset(1.0f);
    s.setTarget(0.0f);
    const float first = s.next();
    EXPECT_NEAR(first, 0.99896f, 1e-5f);
    // One step from 1 toward 0 is exactly coeff × 1, which shows a plain one-pole first step.
    EXPECT_EQ(first, s.coeff * 1.0f);

    int steps = 1;
    float v = first;
    // The cap stops an endless loop if the value never reaches exactly zero; the check on steps
    // then fails.
    while (v != 0.0f && steps < 1000000)
    {
        v = s.next();
        ++steps;
    }
    EXPECT_EQ(v, 0.0f);
    EXPECT_LT(steps, 1000000);
    // Once landed, further steps stay on the target.
    EXPECT_EQ(s.next(), 0.0f);
}

TEST(ParameterSmoother, GlidesToLargeTargetsEndExactly)
{
    // Near 6 dB the one-pole step falls below half an ulp well before the
    // value comes within the snap distance; the glide must still land.
    for (float target : { 6.0f, 24.0f, -18.0f, 1.0f })
    {
        ParameterSmoother s;
        s.prepare(48000.0, 20.0f);
        s.reset(0.0f);
        s.setTarget(target);
        float v = 0.0f;
        // 48000 samples is one second at this rate, far longer than the 20 ms time.
        for (int i = 0; i < 48000; ++i)
            v = s.next();
        EXPECT_EQ(v, target) << target;
    }
}

TEST(ParameterSmoother, SettledValueNeverDriftsOffItsTarget)
{
    // For these the one-pole step from the target rounds one ulp away.
    for (float target : { 7.49550581f, -14.5201807f, -8.6567812f })
    {
        ParameterSmoother s;
        s.prepare(48000.0, 20.0f);
        s.reset(target);
        s.setTarget(target);
        // Each of 100 steps must return the target itself, not a value one ulp off.
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(s.next(), target) << target;
        EXPECT_TRUE(s.isSettled());
    }
}

TEST(ParameterSmoother, StepWithinSnapDistanceLandsOnTargetItself)
{
    ParameterSmoother s;
    s.prepare(48000.0, 20.0f);
    s.reset(0.5f);
    // The ulp at 0.5 is about 5.96e-8, so this sum rounds to the float one ulp above 0.5.
    const float target = 0.5f + 8e-8f;
    s.setTarget(target);
    EXPECT_EQ(s.next(), target);
}

TEST(ParameterSmoother, NonFiniteTargetIgnoredAndNonFiniteResetGivesZero)
{
    ParameterSmoother s;
    // A zero time makes the smoother jump, so only the handling of bad values is under test.
    s.prepare(48000.0, 0.0f);
    s.reset(0.3f);
    s.setTarget(0.6f);
    for (float bad : { kInf, -kInf, kNaN })
    {
        s.setTarget(bad);
        EXPECT_EQ(s.target, 0.6f);
    }
    for (float bad : { kInf, kNaN })
    {
        s.reset(bad);
        // A non-finite reset clears both current and target to zero, while a non-finite setTarget
        // keeps the old target.
        EXPECT_EQ(s.current, 0.0f);
        EXPECT_EQ(s.target, 0.0f);
    }
}

TEST(LanePolicies, BuiltInLanesHoldTheirConstants)
{
    struct Expected
    {
        const char* name;
        LanePolicy policy;
        DetectorMode mode;
        // Twenty-one values in the order of the comment below, which must match the order of
        // actual.
        float values[21];
        bool adaptive, saturate;
    };
    // peakRelease, rmsTime, attack, release, slowMin, slowMax, holdDecay, holdRange, threshold,
    // driveRange, curve, knee, ratio, ratioMax, ramp, makeup, makeupMs, satAmount, satClip, rmsW, peakW
    const Expected lanes[] = {
        { "Clean", makeCleanLanePolicy(), DetectorMode::Blend,
          { 5, 10, 0.3f, 325, 325, 4500, 1250, 8, -15, 10, 2.2f, 12, 2, 3, 6, 0.6f, 250, 0, 2, 0.7f, 0.3f }, true, false },
        { "Opto", makeOptoLanePolicy(), DetectorMode::Peak,
          { 8, 0, 10, 60, 1500, 6000, 1500, 12, -14, 10, 2, 6, 3, 3, 6, 0.75f, 350, 0, 2, 0, 1 }, true, false },
        { "FET", makeFetLanePolicy(), DetectorMode::Peak,
          { 2, 0, 0.2f, 80, 80, 80, 80, 12, -11, 11, 2, 2, 20, 20, 6, 0.5f, 150, 0.2f, 2, 0, 1 }, false, true },
    };
    for (const auto& e : lanes)
    {
        const LanePolicy& p = e.policy;
        const float actual[] = { p.peakReleaseMs, p.rmsTimeMs, p.attackMs, p.releaseMs, p.slowReleaseMinMs,
                                 p.slowReleaseMaxMs, p.holdDecayMs, p.holdRangeDb, p.thresholdDb, p.driveRangeDb,
                                 p.amountCurve, p.kneeDb, p.ratio, p.ratioMax, p.ratioRampDb, p.makeupAmount,
                                 p.makeupMs, p.saturationAmount, p.saturationClip, p.rmsWeight, p.peakWeight };
        EXPECT_EQ(p.detectorMode, e.mode) << e.name;
        EXPECT_EQ(p.adaptiveRelease, e.adaptive) << e.name;
        EXPECT_EQ(p.saturate, e.saturate) << e.name;
        // Exact equality, with the field index reported so a mismatch can be traced to its name.
        for (std::size_t i = 0; i < std::size(actual); ++i)
            EXPECT_EQ(actual[i], e.values[i]) << e.name << " field " << i;
    }
}
