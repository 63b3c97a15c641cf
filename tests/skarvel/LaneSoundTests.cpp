// The values each built-in lane ships, not only that two paths agree: a
// steady level settling to the static curve's reduction, the attack and
// release reaching their time constants, the program-dependent release.

#include "TestPolicies.h"
#include "skarvel/dsp/CompressorCore.h"
#include "skarvel/dsp/LaneDSP.h"
#include "skarvel/dsp/SkarvelDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

using namespace tolvane::skarvel;
using tolvane::test::specFor;

namespace
{
struct SteadyCase
{
    const char* name;
    LanePolicy policy;
    float smoothingMs;
    float levelDb, amount;
    float reductionDb; // the static curve's, at these numbers
};

void PrintTo(const SteadyCase& c, std::ostream* os) { *os << c.name; }

class SteadyLevel : public ::testing::TestWithParam<SteadyCase>
{
};

// A constant level through the lane's block path: once the amount and the
// states have settled, the reduction (as the meter shows it) is the static
// curve's, the makeup gives back its share, and the audio carries the gain
// of both, saturated where the lane saturates.
TEST_P(SteadyLevel, SettlesToTheStaticCurvesReduction)
{
    const SteadyCase& c = GetParam();
    for (const double rate : { 48000.0, 96000.0 })
    {
        LaneDSP lane;
        lane.prepare(specFor(rate, 512), c.policy, c.smoothingMs);
        const float level = static_cast<float>(std::pow(10.0, c.levelDb / 20.0));
        std::vector<float> left(512), right(512);
        for (int block = 0; block < static_cast<int>(rate * 4.0 / 512.0); ++block)
        {
            std::fill(left.begin(), left.end(), level);
            std::fill(right.begin(), right.end(), -level);
            lane.processBlock(left.data(), right.data(), 512, c.amount);
        }
        // A float one-pole settles short of its goal where the step it would
        // take rounds away: by a few thousandths of a dB for the detector's
        // mean square and up to a few hundredths for a slow makeup at 96 kHz.
        EXPECT_NEAR(lane.getMeterDb(), c.reductionDb, 5e-3f) << rate;

        const double r = c.reductionDb;
        const double makeup = c.policy.makeupAmount * r;
        double expected;
        if (!c.policy.saturate)
        {
            expected = level * std::pow(10.0, (makeup - r) / 20.0);
        }
        else
        {
            const double y = std::min(level * std::pow(10.0, -r / 20.0), static_cast<double>(c.policy.saturationClip));
            expected = (y - c.policy.saturationAmount * y * y * y) * std::pow(10.0, makeup / 20.0);
        }
        EXPECT_NEAR(20.0 * std::log10(left.back() / expected), 0.0, 0.03) << rate;
        EXPECT_EQ(right.back(), -left.back()) << rate;
    }
}

INSTANTIATE_TEST_SUITE_P(
    BuiltInLanes, SteadyLevel,
    ::testing::Values(SteadyCase{ "FET at full amount", makeFetLanePolicy(), 10.0f, -20.0f, 1.0f, 1.9f },
                      SteadyCase{ "Clean at the top of its ratio", makeCleanLanePolicy(), 20.0f, 0.0f, 1.0f, 16.6667f },
                      SteadyCase{ "Clean at half amount", makeCleanLanePolicy(), 20.0f, -15.0f, 0.5f, 1.538f },
                      // -24 dB driven by 10 dB lies in the middle of the 6 dB knee.
                      SteadyCase{ "Opto in the middle of its knee", makeOptoLanePolicy(), 20.0f, -24.0f, 1.0f, 0.5f }));

// Each sample's reduction of one lane's core through the block path, for a
// constant level that switches at sample `at` from `before` to `after`.
std::vector<float> reductionsThroughStep(const LanePolicy& policy, double rate, float amount, float before,
                                         float after, std::size_t at, std::size_t length)
{
    CompressorCore core;
    core.prepare(specFor(rate, 512), policy);
    std::vector<float> left(length), right(length), amounts(length, amount), reductions(length);
    for (std::size_t i = 0; i < length; ++i)
        left[i] = right[i] = i < at ? before : after;
    for (std::size_t start = 0; start < length; start += 512)
    {
        const auto n = static_cast<unsigned int>(std::min<std::size_t>(512, length - start));
        core.processBlock(left.data() + start, right.data() + start, amounts.data() + start, reductions.data() + start, n);
    }
    return reductions;
}

float dbToLevel(float db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// The peak detectors take a step at once, so the reduction rises with the
// attack alone: 1 - 1/e of the way after the attack time.
TEST(LaneTimeConstants, AttackReachesItsTimeConstant)
{
    const std::pair<LanePolicy, float> lanes[] = { { makeOptoLanePolicy(), -1.5f }, { makeFetLanePolicy(), -6.0f } };
    for (const auto& [policy, levelDb] : lanes)
        for (const double rate : { 44100.0, 96000.0 })
        {
            const std::size_t at = static_cast<std::size_t>(rate / 10.0);
            const auto r = reductionsThroughStep(policy, rate, 1.0f, 0.0f, dbToLevel(levelDb), at, at * 8);
            const float target = r.back();
            ASSERT_GT(target, 3.0f);
            ASSERT_EQ(r[at - 1], 0.0f);
            // r[at + k] = target (1 - c^(k+1)) with c = exp(-1 / (attack * rate)).
            const double samples = policy.attackMs / 1000.0 * rate;
            std::size_t k = 0;
            while (r[at + k] < target * (1.0f - static_cast<float>(std::exp(-1.0))))
                ++k;
            EXPECT_NEAR(static_cast<double>(k + 1), samples, 1.0) << policy.attackMs << " ms at " << rate;
        }
}

// The FET lane's fixed release: once its fast peak detector has fallen below
// the knee, the reduction falls by 1/e in 80 ms.
TEST(LaneTimeConstants, FixedReleaseReachesItsTimeConstant)
{
    const LanePolicy fet = makeFetLanePolicy();
    for (const double rate : { 44100.0, 96000.0 })
    {
        const std::size_t at = static_cast<std::size_t>(rate / 2.0);
        const std::size_t tau = static_cast<std::size_t>(std::lround(fet.releaseMs / 1000.0 * rate));
        const auto r = reductionsThroughStep(fet, rate, 1.0f, dbToLevel(-6.0f), 0.0f, at, at * 3);
        const std::size_t from = at + static_cast<std::size_t>(rate / 50.0); // 20 ms: the target is 0 by then
        ASSERT_GT(r[from], 1.0f);
        // The float coefficient's rounding, raised to thousands of samples,
        // moves the ratio by a few parts in ten thousand.
        EXPECT_NEAR(r[from + tau] / r[from], std::exp(-1.0), 1e-3) << rate;
    }
}

// The program-dependent release of the Opto lane: 60 ms while the reduction
// stands at its held peak, sliding toward a slow time that grows with that
// peak (1.5 s at 0 dB up to 6 s at 12 dB). After a long heavy reduction the
// lane lets go much more slowly than after a light one.
TEST(AdaptiveRelease, SlowsAfterLongHeavyReduction)
{
    const LanePolicy opto = makeOptoLanePolicy();
    const double rate = 48000.0;
    const std::size_t at = static_cast<std::size_t>(rate * 2.0);
    const auto halfTimeMs = [&](float levelDb) {
        const auto r = reductionsThroughStep(opto, rate, 1.0f, dbToLevel(levelDb), 0.0f, at, at * 6);
        const float start = r[at - 1];
        std::size_t k = at;
        while (k < r.size() && r[k] > 0.5f * start)
            ++k;
        return std::make_pair(start, 1000.0 * static_cast<double>(k - at) / rate);
    };
    // 15 dB and 2 dB of reduction: the ramp's top and the knee's end.
    const auto [heavy, heavyHalfMs] = halfTimeMs(-1.5f);
    const auto [light, lightHalfMs] = halfTimeMs(-21.0f);
    ASSERT_NEAR(heavy, 15.0f, 0.01f);
    ASSERT_NEAR(light, 2.0f, 0.01f);

    // A fixed 60 ms release would halve either in 42 ms.
    const double fastHalfMs = 60.0 * std::log(2.0);
    EXPECT_GT(lightHalfMs, 3.0 * fastHalfMs);
    EXPECT_GT(heavyHalfMs, 1.5 * lightHalfMs);
}

struct LetGoCase
{
    const char* name;
    std::size_t lane;
    double afterMs;   // from the switch to the first sample that passes the input
    double settledDb; // the lane's reduction of the sine before the switch
    double stepDb;    // what it still held in the period before it let go
};

void PrintTo(const LetGoCase& c, std::ostream* os) { *os << c.name; }

class SwitchedOffLane : public ::testing::TestWithParam<LetGoCase>
{
};

// A lane switched off during a 1 kHz sine at 0 dBFS, at its default amount:
// the amount glides to 0, but it drives the detector, so the lane goes on
// compressing almost fully until the amount reaches 1e-6; from that sample
// on the output is the input, the rest of the gain given back in one step.
TEST_P(SwitchedOffLane, CompressesUntilItsAmountIsNeutralThenLetsGoInOneStep)
{
    const LetGoCase& c = GetParam();
    constexpr double kRate = 48000.0;
    constexpr unsigned int kBlock = 512;
    SkarvelDSP dsp;
    dsp.prepare(specFor(kRate, kBlock));
    SkarvelParams p;
    std::array<bool*, 3> enabled = { &p.cleanEnabled, &p.optoEnabled, &p.fetEnabled };
    for (std::size_t k = 0; k < 3; ++k)
        *enabled[k] = k == c.lane;

    const std::size_t switchAt = kBlock * 200; // on a block's first sample, 2.1 s in
    std::vector<float> in(switchAt * 2), left, right;
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(std::sin(2.0 * 3.141592653589793 * 1000.0 * static_cast<double>(i) / kRate));
    left = right = in;
    for (std::size_t start = 0; start < in.size(); start += kBlock)
    {
        *enabled[c.lane] = start < switchAt;
        dsp.processBlock(left.data() + start, right.data() + start, kBlock, p);
    }

    // The last sample that differs from the input: the lane lets go after it.
    std::size_t last = in.size() - 1;
    while (last > switchAt && left[last] == in[last])
        --last;
    ASSERT_GT(last, switchAt);
    const double afterMs = 1000.0 * static_cast<double>(last + 1 - switchAt) / kRate;

    // The output's level against the input's over the period of the sine
    // that ends before a sample.
    constexpr std::size_t kPeriod = 48;
    const auto levelDb = [](const std::vector<float>& x, std::size_t end) {
        double sum = 0.0;
        for (std::size_t i = end - kPeriod; i < end; ++i)
            sum += static_cast<double>(x[i]) * x[i];
        return 10.0 * std::log10(sum / static_cast<double>(kPeriod));
    };
    const double stepDb = levelDb(in, last + 1) - levelDb(left, last + 1);
    const double settledDb = levelDb(in, switchAt) - levelDb(left, switchAt);
    EXPECT_NEAR(afterMs, c.afterMs, 0.5);
    EXPECT_NEAR(settledDb, c.settledDb, 0.05);
    EXPECT_NEAR(stepDb, c.stepDb, 0.05);
    // Almost all of it: the amount reaches 1e-6 before the lane lets go.
    EXPECT_GT(stepDb, 0.85 * settledDb);
    for (std::size_t i = last + 1; i < in.size(); ++i)
        ASSERT_EQ(right[i], in[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(DefaultAmounts, SwitchedOffLane,
                         ::testing::Values(LetGoCase{ "Vari-Mu", 0, 255.3, 3.73, 3.43 },
                                           LetGoCase{ "Opto", 1, 248.6, 2.43, 2.14 },
                                           LetGoCase{ "FET", 2, 119.2, 5.44, 5.27 }));
} // namespace
