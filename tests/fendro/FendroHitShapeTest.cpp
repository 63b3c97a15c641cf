// What Transient and Tail do to one drum hit after silence: the figures the
// README gives for Fendro's controls.

#include "FendroProcessorTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <iostream>
#include <vector>

namespace
{
using namespace fendro;
using namespace fendro::test;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// 100 ms of silence before the hit: the gain stands where silence puts it
// when the hit arrives.
constexpr int kHitStart = 4800;
constexpr int kHitLength = 14400; // 300 ms
// The windows, from the hit's first sample: its attack and its ring-out.
constexpr int kAttackEnd = 240;     // 5 ms
constexpr int kRingOutStart = 2400; // 50 ms
constexpr int kRingOutEnd = kHitLength;

// The hit after silence through a fresh instance, the controls set before
// prepare, in stereo with both channels alike: the left output from the
// hit's first sample.
std::vector<float> throughFendro(const std::vector<float>& hit, float transient, float tail)
{
    FendroAudioProcessor processor;
    setParameter(processor, param::transient, transient);
    setParameter(processor, param::tail, tail);
    processor.prepareToPlay(kRate, kBlock);

    juce::AudioBuffer<float> buffer(2, kHitStart + kHitLength);
    buffer.clear();
    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom(ch, kHitStart, hit.data(), kHitLength);
    processInBlocks(processor, buffer, kBlock);

    const float* left = buffer.getReadPointer(0) + kHitStart;
    return { left, left + kHitLength };
}

// The output's level against the input's, in dB, over samples [from, to).
double levelChangeDb(const std::vector<float>& in, const std::vector<float>& out, int from, int to)
{
    double inSum = 0.0, outSum = 0.0;
    for (auto i = static_cast<std::size_t>(from); i < static_cast<std::size_t>(to); ++i)
    {
        inSum += static_cast<double>(in[i]) * in[i];
        outSum += static_cast<double>(out[i]) * out[i];
    }
    return 10.0 * std::log10(outSum / inSum);
}

// What the figures below are measured against: at the defaults the hit
// comes out as it went in, so a level change against the input is one
// against the unshaped hit.
TEST(DrumHitAtTheDefaults, ComesOutUnchanged)
{
    const std::vector<float> hit = makeDrumHit(kRate, kHitLength);
    EXPECT_EQ(tolvane::test::firstBitDifference(throughFendro(hit, 0.0f, 0.0f), hit), -1);
}

struct HitCase
{
    const char* name;
    float transient, tail;
    double attackDb;  // over the hit's first 5 ms
    double ringOutDb; // from 50 to 300 ms
};

void PrintTo(const HitCase& c, std::ostream* os) { *os << c.name; }

class ShapedDrumHit : public ::testing::TestWithParam<HitCase>
{
};

// The figures the README gives, and what its account of them rests on,
// whatever the figures: each control moves the stretch of the hit it is named
// for in its own direction, and further than the other.
TEST_P(ShapedDrumHit, MovesTheAttackAndTheRingOutByTheRecordedFigures)
{
    const HitCase& c = GetParam();
    const std::vector<float> hit = makeDrumHit(kRate, kHitLength);
    const std::vector<float> out = throughFendro(hit, c.transient, c.tail);

    const double attackDb = levelChangeDb(hit, out, 0, kAttackEnd);
    const double ringOutDb = levelChangeDb(hit, out, kRingOutStart, kRingOutEnd);
    std::cout << "  " << c.name << ": first 5 ms " << std::showpos << std::fixed << std::setprecision(3) << attackDb
              << " dB, ring-out " << ringOutDb << " dB" << std::noshowpos << std::defaultfloat << std::endl;
    RecordProperty("attackDb", testing::PrintToString(attackDb));
    RecordProperty("ringOutDb", testing::PrintToString(ringOutDb));

    EXPECT_NEAR(attackDb, c.attackDb, 0.05);
    EXPECT_NEAR(ringOutDb, c.ringOutDb, 0.05);

    const bool transientCase = c.transient != 0.0f;
    const double named = transientCase ? attackDb : ringOutDb;
    const double other = transientCase ? ringOutDb : attackDb;
    const double direction = (transientCase ? c.transient : c.tail) > 0.0f ? 1.0 : -1.0;
    EXPECT_GT(direction * named, 0.0);
    EXPECT_GT(std::abs(named), std::abs(other));
}

INSTANTIATE_TEST_SUITE_P(FullControls, ShapedDrumHit,
                         ::testing::Values(HitCase{ "Transient +100", 100.0f, 0.0f, 2.372, 0.508 },
                                           HitCase{ "Transient -100", -100.0f, 0.0f, -0.573, -0.010 },
                                           HitCase{ "Tail +100", 0.0f, 100.0f, 13.427, 13.922 },
                                           HitCase{ "Tail -100", 0.0f, -100.0f, -11.628, -12.899 }));
} // namespace
