/*
 * Tests each DSP stage on its own by checking its output against closed-form numbers or a
 * reference built next to it: a JUCE IIR filter wrapped in the same guards, and a double-precision
 * model of the smoother. Most tests also feed NaN, infinite, huge or subnormal samples and check
 * that reset or prepare leaves a stage equal to a fresh one. The chain test at the end wires
 * follower, extractor, tracker and smoother together as the engine does. It checks that the
 * guarded process() and the unguarded entry points give identical bits along that path.
 */
#include "LibraryResults.h"
#include "fendro/dsp/DetectorHPF.h"
#include "fendro/dsp/FendroEngine.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ios>
#include <limits>
#include <random>
#include <vector>

namespace
{
using namespace fendro;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Compares the stored bits rather than using ==, so a NaN matches a NaN with the same bits while
// 0.0 and -0.0 count as different.
bool bitEqual(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

//==============================================================================
// Steady-state amplitude of a sine after the high-pass.
double hpfGainAt(double frequency, double sampleRate)
{
    // The buffer size of 512 does not matter here because samples are fed one at a time.
    DetectorHPF hpf;
    hpf.prepare({ sampleRate, 512, 2 });

    // One second of settling lets the start-up transient die out before anything is measured; at
    // 44.1 kHz that is 44100 samples.
    const int settle = static_cast<int>(sampleRate); // one second
    const int measure = static_cast<int>(sampleRate);
    double sumSquares = 0.0;

    for (int i = 0; i < settle + measure; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate;
        const float y = hpf.process(static_cast<float>(std::sin(phase)));
        if (i >= settle)
            sumSquares += static_cast<double>(y) * y;
    }

    // The mean square of a sine is half its peak squared, so sqrt(2 * mean square) gives the
    // amplitude. A unit sine passed unchanged has a mean square of 0.5 and gives exactly 1.
    return std::sqrt(2.0 * sumSquares / measure);
}

TEST(DetectorHPF, IsA180HzSecondOrderHighPass)
{
    for (double fs : { 44100.0, 96000.0 })
    {
        // A second-order high-pass that is 3 dB down at its corner gives 1/sqrt(2) there. At 2
        // kHz, about 3.5 octaves above the corner, the gain is within 0.002 of 1.
        EXPECT_NEAR(hpfGainAt(180.0, fs), 0.70711, 0.002) << fs;
        EXPECT_NEAR(hpfGainAt(2000.0, fs), 1.0, 0.002) << fs;
        // 12 dB per octave: a quarter of the corner frequency is 24 dB down.
        EXPECT_NEAR(hpfGainAt(45.0, fs), 0.0624, 0.002) << fs;
    }
}

TEST(DetectorHPF, RateNotAboveZeroFallsBackTo44100)
{
    // Zero, a negative rate and NaN must all give output identical to a filter prepared at 44.1
    // kHz.
    for (double fs : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() })
    {
        DetectorHPF fallback, reference;
        fallback.prepare({ fs, 64, 2 });
        reference.prepare({ 44100.0, 64, 2 });

        for (int i = 0; i < 200; ++i)
        {
            // (i * 37) % 11 cycles through 0..10 in a scrambled order, so the inputs are 0.0 to
            // 1.0 in steps of 0.1.
            const float x = static_cast<float>((i * 37) % 11) * 0.1f;
            ASSERT_EQ(fallback.process(x), reference.process(x)) << "rate " << fs << " sample " << i;
        }
    }
}

TEST(DetectorHPF, NonFiniteInputIsFilteredAsZero)
{
    for (float bad : { kNaN, kInf, -kInf })
    {
        DetectorHPF hpf, reference;
        hpf.prepare({ 48000.0, 64, 2 });
        reference.prepare({ 48000.0, 64, 2 });

        for (int i = 0; i < 100; ++i)
        {
            const float x = (i % 7 == 3) ? 1.0f : 0.0f;
            // Only samples 40 and 41 are bad. Because the outputs still match exactly afterwards,
            // the state was never touched by the non-finite values.
            const bool replace = (i == 40 || i == 41);
            const float y = hpf.process(replace ? bad : x);
            const float expected = reference.process(replace ? 0.0f : x);
            ASSERT_EQ(y, expected) << "sample " << i;
        }
    }
}

TEST(DetectorHPF, BlownUpFilterReturnsZeroAndRestartsCleared)
{
    DetectorHPF hpf;
    hpf.prepare({ 44100.0, 64, 2 });

    // The state overflows on the largest float; its output then is not finite.
    hpf.process(std::numeric_limits<float>::max());
    // Whichever call first sees a non-finite output clears the state and returns 0, so this call
    // gives 0 in either case. The loop below then shows the state is exactly that of a fresh
    // filter.
    EXPECT_EQ(hpf.process(0.0f), 0.0f);

    DetectorHPF fresh;
    fresh.prepare({ 44100.0, 64, 2 });
    for (int i = 0; i < 50; ++i)
    {
        const float x = 0.25f * static_cast<float>(i % 5);
        ASSERT_EQ(hpf.process(x), fresh.process(x)) << "sample " << i;
    }
}

TEST(DetectorHPF, ResetClearsTheState)
{
    DetectorHPF hpf, fresh;
    hpf.prepare({ 44100.0, 64, 2 });
    fresh.prepare({ 44100.0, 64, 2 });

    // Thirty samples of 1.0 leave the state far from zero, so the comparison after reset() is
    // meaningful.
    for (int i = 0; i < 30; ++i)
        hpf.process(1.0f);
    hpf.reset();

    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(hpf.process(0.5f), fresh.process(0.5f));
}

// JUCE's filter with the stage's guards around it: what the stage must equal.
struct JuceDetectorHPF
{
    juce::dsp::IIR::Filter<float> filter;

    float process(float x)
    {
        // Non-finite input is filtered as 0, as in the test at 419.
        const float y = filter.processSample(std::isfinite(x) ? x : 0.0f);
        if (std::isfinite(y))
            return y;
        // Clearing the state after a non-finite output means the next sample starts from rest.
        // blowUps lets the test prove the program really reached this path.
        filter.reset();
        ++blowUps;
        return 0.0f;
    }

    int blowUps = 0;
};

// Mostly audio-range samples, with runs of silence and denormals, signed
// zeros, overs that blow the state up, and non-finite values.
std::vector<float> hpfProgram(unsigned seed, int length)
{
    // A fixed seed gives the same program on every run built against the same standard library.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> audio(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 999);
    std::vector<float> x(static_cast<size_t>(length));
    for (auto& v : x)
    {
        const int p = pick(rng);
        // Out of 1000 draws: 85 % audio, 5 % +0, 2 % -0, 3 % audio scaled by 1e-38, which mostly
        // lands in the subnormal range, 2 % overs near 3e38, 0.5 % the largest float, 1 % NaN, 0.7
        // % +inf and 0.8 % -inf.
        v = p < 850   ? audio(rng)
            : p < 900 ? 0.0f
            : p < 920 ? -0.0f
            : p < 950 ? audio(rng) * 1.0e-38f
            : p < 970 ? audio(rng) * 3.0e38f
            : p < 975 ? std::numeric_limits<float>::max()
            : p < 985 ? kNaN
            : p < 992 ? kInf
                      : -kInf;
    }
    return x;
}

TEST(DetectorHPF, EqualsJuceFilterBitForBit)
{
    const auto input = hpfProgram(11, 20000);

    // Unprepared, both are JUCE's default first-order pass-through.
    {
        DetectorHPF hpf;
        JuceDetectorHPF reference;
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_TRUE(bitEqual(hpf.process(input[i]), reference.process(input[i]))) << "unprepared, sample " << i;
    }

    for (double fs : { 44100.0, 48000.0, 96000.0, 8000.0, 0.0 })
    {
        DetectorHPF hpf;
        hpf.prepare({ fs, 512, 2 });
        JuceDetectorHPF reference;
        // This uses JUCE's default Q for makeHighPass.
        reference.filter.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass(fs > 0.0 ? fs : 44100.0, 180.0f);
        reference.filter.reset();

        for (size_t i = 0; i < input.size(); ++i)
        {
            ASSERT_TRUE(bitEqual(hpf.process(input[i]), reference.process(input[i]))) << "rate " << fs << ", sample " << i;
            // A reset mid-stream clears both alike.
            if (i == input.size() / 2)
            {
                hpf.reset();
                reference.filter.reset();
            }
        }
        // This check guards the test itself: if the program stopped overflowing the state, the
        // guard path would go unchecked.
        EXPECT_GT(reference.blowUps, 0) << "the program must blow the state up at rate " << fs;
    }
}

//==============================================================================
TEST(EnvelopeFollower, AttackAndReleaseFollowTheirTimeConstants)
{
    const double fs = 48000.0;
    EnvelopeFollower follower;
    // Attack is 10 ms and release 100 ms; at 48 kHz these are 480 and 4800 samples.
    follower.prepare(fs, 0.01f, 0.1f);

    // After one attack time the envelope has covered 1 - 1/e of a step.
    const int attackSamples = 480;
    float env = 0.0f;
    for (int i = 0; i < attackSamples; ++i)
        env = follower.process(1.0f);
    EXPECT_NEAR(env, 1.0 - std::exp(-1.0), 1e-4);

    // One second is 100 attack times, so the envelope ends at 1 to within far less than 1e-4.
    // Feeding -1 also shows that magnitude is what gets followed.
    for (int i = 0; i < 48000; ++i)
        env = follower.process(-1.0f); // magnitude is followed
    EXPECT_NEAR(env, 1.0f, 1e-4);

    const int releaseSamples = 4800;
    for (int i = 0; i < releaseSamples; ++i)
        env = follower.process(0.0f);
    // Falling from 1 for one release time leaves 1/e, about 0.3679.
    EXPECT_NEAR(env, std::exp(-1.0), 1e-4);
}

TEST(EnvelopeFollower, TimesOfZeroOrBelowActAsOneMicrosecond)
{
    EnvelopeFollower follower;
    // With a 1 µs time at 44.1 kHz, the coefficient is exp(-1/(44100 * 1e-6)) = exp(-22.7), about
    // 1.4e-10. For that reason attack and release both jump straight to the input.
    follower.prepare(44100.0, 0.0f, -3.0f);

    // Coefficient practically 0: the envelope jumps to the input.
    EXPECT_EQ(follower.process(0.5f), 0.5f);
    EXPECT_NEAR(follower.process(-0.25f), 0.25f, 1e-9f);
    EXPECT_NEAR(follower.process(0.0f), 0.0f, 1e-9f);
}

TEST(EnvelopeFollower, NonFiniteInputCountsAsSilenceAndResetClears)
{
    EnvelopeFollower withBad, reference;
    withBad.prepare(44100.0, 0.001f, 0.05f);
    reference.prepare(44100.0, 0.001f, 0.05f);

    for (int i = 0; i < 200; ++i)
    {
        const float x = 0.8f;
        // Two hundred samples of a steady 0.8 bring both followers to the same non-zero envelope,
        // so the bad samples then decay from a real level.
        ASSERT_EQ(withBad.process(x), reference.process(x));
    }
    for (float bad : { kNaN, kInf, -kInf })
        ASSERT_EQ(withBad.process(bad), reference.process(0.0f));

    withBad.reset();
    // After reset the envelope starts from 0, so a silent input gives exactly 0.
    EXPECT_EQ(withBad.process(0.0f), 0.0f);
}

//==============================================================================
TEST(FeatureExtractor, WeighsTheFastEnvelopeAgainstTheSlowOne)
{
    struct Case
    {
        float fast, slow, transientWeight, sustainWeight, tolerance;
    };
    // The table fits transientWeight = r / (r + 0.35), where r is how far fast exceeds slow
    // relative to slow (r = fast/slow - 1, taken as 0 when fast is below slow), and sustainWeight
    // = 1 - transientWeight. For example, 2 over 1 gives r = 1 and 1/1.35. Treating slow as 0
    // drives r without bound, which gives weight 1.
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f, 1.0f, 0.0f },
        { 0.5f, 0.8f, 0.0f, 1.0f, 0.0f },          // fast below slow
        { 1.35f, 1.0f, 0.5f, 0.5f, 1e-5f },        // 35 % ahead: the midpoint
        { 2.0f, 1.0f, 1.0f / 1.35f, 0.35f / 1.35f, 1e-5f },
        { 1.0e6f, 1.0e-3f, 1.0f, 0.0f, 1e-6f },    // tends to 1
        { kNaN, 0.5f, 0.0f, 1.0f, 0.0f },          // non-finite fast acts as 0
        { -2.0f, 0.5f, 0.0f, 1.0f, 0.0f },         // negative fast acts as 0
        { 0.5f, kInf, 1.0f, 0.0f, 1e-4f },         // infinite slow acts as 0
        { 0.5f, -1.0f, 1.0f, 0.0f, 1e-4f },        // negative slow acts as 0
    };

    const FeatureExtractor extractor;
    for (const auto& c : cases)
    {
        const Features f = extractor.process(c.fast, c.slow);
        EXPECT_NEAR(f.transientWeight, c.transientWeight, c.tolerance) << c.fast << " / " << c.slow;
        EXPECT_NEAR(f.sustainWeight, c.sustainWeight, c.tolerance) << c.fast << " / " << c.slow;
    }
}

//==============================================================================
// Feeds one falling sample after a rise, then a flat envelope with sustain 0,
// and counts how many samples the decaying tail is still held.
int heldSamplesAfterOneFall(TailDecayTracker& tracker, std::vector<float>* held = nullptr)
{
    // A first sample with envelope 1 and sustain 1 sets the level that the next sample falls from.
    tracker.process(1.0f, 1.0f);
    const float first = tracker.process(0.5f, 0.0f); // falling
    if (held != nullptr)
        held->push_back(first);

    int count = 0;
    for (int i = 0; i < 100000; ++i)
    {
        const float k = tracker.process(0.5f, 0.0f);
        // With sustain 0, the output reaches 0 only once the hold has run out.
        if (k == 0.0f)
            return count;
        ++count;
        if (held != nullptr)
            held->push_back(k);
    }
    // -1 signals a hold that never ended within 100000 samples.
    return -1;
}

TEST(TailDecayTracker, HoldsForFiveMillisecondsRoundedHalfUp)
{
    struct Case
    {
        double fs;
        int holdSamples;
    };
    // 220.5 samples at 44.1 kHz round to 221.
    for (const Case& c : { Case { 44100.0, 221 }, Case { 48000.0, 240 }, Case { 96000.0, 480 },
                           Case { 0.0, 221 } })
    {
        TailDecayTracker tracker;
        tracker.prepare(c.fs);
        // The falling sample itself, then holdSamples - 1 more.
        EXPECT_EQ(heldSamplesAfterOneFall(tracker), c.holdSamples - 1) << c.fs;
    }
}

TEST(TailDecayTracker, HeldTailDecaysWithSixtyMilliseconds)
{
    const double fs = 44100.0;
    TailDecayTracker tracker;
    tracker.prepare(fs);

    std::vector<float> held;
    heldSamplesAfterOneFall(tracker, &held);
    // 221 values are the falling sample plus 220 more, which is the whole 5 ms hold.
    ASSERT_EQ(held.size(), 221u);

    // At 44.1 kHz a 60 ms time is 2646 samples, so each sample multiplies by exp(-1/2646), about
    // 0.999622. Element i has had i + 1 steps, because the falling sample is already one step
    // down.
    const double perSample = std::exp(-1.0 / (fs * 0.06));
    for (size_t i = 0; i < held.size(); ++i)
        ASSERT_NEAR(held[i], std::pow(perSample, static_cast<double>(i + 1)), 1e-4) << i;
}

TEST(TailDecayTracker, FollowsSustainOnceTheHoldRunsOutAndEachFallReloadsIt)
{
    TailDecayTracker tracker;
    tracker.prepare(48000.0);

    // Constant envelope: the tail weight is the sustain weight.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(tracker.process(0.3f, 0.6f), 0.6f);

    // Fall, run half the hold, fall again: the full hold starts over.
    tracker.process(0.2f, 0.0f);
    // 120 samples is half the 240-sample hold at 48 kHz.
    for (int i = 0; i < 120; ++i)
        ASSERT_GT(tracker.process(0.2f, 0.0f), 0.0f);
    tracker.process(0.1f, 0.0f);
    int held = 0;
    while (tracker.process(0.1f, 0.0f) > 0.0f && held < 1000)
        ++held;
    // The second fall restarts the full 240-sample hold. 239 is that hold minus the falling sample
    // itself.
    EXPECT_EQ(held, 239);

    // While held, the larger of sustain and the decayed tail wins.
    for (int i = 0; i < 10; ++i)
        tracker.process(0.3f, 0.6f);
    // After ten samples at sustain 0.6 the tail starts at 0.6. One step of decay, about 0.59979,
    // is still above the new sustain of 0.1.
    const float decayed = tracker.process(0.2f, 0.1f);
    EXPECT_NEAR(decayed, 0.6f * std::exp(-1.0f / (48000.0f * 0.06f)), 1e-6f);
    // The sustain of 0.9 is above the held tail, so it wins outright.
    EXPECT_EQ(tracker.process(0.2f, 0.9f), 0.9f);
}

TEST(TailDecayTracker, GuardsItsInputsAndResetEndsTheHold)
{
    TailDecayTracker tracker;
    tracker.prepare(44100.0);

    EXPECT_EQ(tracker.process(0.5f, kNaN), 1.0f); // unknown sustain counts as full
    // Sustain is clamped to 1, so 3.0 reads as full.
    EXPECT_EQ(tracker.process(0.5f, 3.0f), 1.0f);
    // A non-finite envelope reads as 0, which is a fall from 0.5.
    EXPECT_GT(tracker.process(kNaN, 0.0f), 0.9f);

    tracker.reset();
    // After reset no hold is running and 0 is not a fall, so the output is the sustain clamped
    // into 0..1, which here gives 0.
    EXPECT_EQ(tracker.process(0.0f, -3.0f), 0.0f);
    EXPECT_EQ(tracker.process(0.0f, 0.25f), 0.25f);
}

//==============================================================================
TEST(GainComputer, MapsWeightsAndControlsToClampedDecibels)
{
    struct Case
    {
        float t, s, k, transient, tail, expectedDb, tolerance;
    };
    // The table fits depthDb(c, D) = D * log1p(6|c|) / log1p(6), taking the sign of c, with D = 12
    // dB for transient and 14 dB for tail. The transient part is scaled by t squared. A raised
    // tail is scaled by s, and a lowered tail by tailCurve(k) = k^0.75, where 0.5^0.75 = 0.594604.
    // The sum is clamped to -24..+18 dB. For example, 0.5 gives ln 4 / ln 7 = 0.7124, so 12 *
    // 0.7124 = 8.549 and 14 * 0.7124 = 9.974.
    const Case cases[] = {
        { 0.7f, 0.3f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f },     // neutral is exactly 0 dB
        { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 12.0f, 1e-5f },
        { 1.0f, 0.0f, 0.0f, -1.0f, 0.0f, -12.0f, 1e-5f },
        { 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 3.0f, 1e-5f },    // scaled by the weight squared
        { 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 14.0f, 1e-5f },
        { 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 7.0f, 1e-5f },    // raising the tail follows sustain
        { 0.0f, 1.0f, 1.0f, 0.0f, -1.0f, -14.0f, 1e-5f }, // lowering follows the held tail
        { 0.0f, 1.0f, 0.5f, 0.0f, -1.0f, -14.0f * 0.594604f, 1e-4f },
        { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 18.0f, 0.0f },    // +26 clamped
        { 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -24.0f, 0.0f }, // -26 clamped
        { 1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 8.54897f, 1e-4f }, // curve: 0.7124 of full scale
        { 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, 9.97380f, 1e-4f },
    };

    const GainComputer computer;
    for (const auto& c : cases)
    {
        ControlValues controls;
        controls.transient = c.transient;
        controls.tail = c.tail;
        const float g = computer.process(c.t, c.s, c.k, controls);
        EXPECT_NEAR(g, c.expectedDb, c.tolerance)
            << "t " << c.t << " s " << c.s << " k " << c.k << " transient " << c.transient << " tail " << c.tail;
    }
}

TEST(GainComputer, SplitFormMatchesTheWholeBitForBit)
{
    const GainComputer computer;
    for (int i = 0; i < 2000; ++i)
    {
        ControlValues controls;
        controls.transient = -1.0f + 0.001f * static_cast<float>(i);
        controls.tail = 1.0f - 0.0013f * static_cast<float>(i % 1500);
        const float t = static_cast<float>(i % 17) / 16.0f;
        const float s = 1.0f - t;
        const float k = static_cast<float>(i % 23) / 22.0f;

        const float whole = computer.process(t, s, k, controls);
        // depthDb depends only on the control and its full depth, and tailCurve only on k, so they
        // can be evaluated ahead of combine. The whole and the split form must still give the same
        // bits.
        const float split = GainComputer::combine(t, s, GainComputer::tailCurve(k), controls.transient, controls.tail,
                                                  GainComputer::depthDb(controls.transient, 12.0f),
                                                  GainComputer::depthDb(controls.tail, 14.0f));
        ASSERT_EQ(whole, split) << i;
    }
}

// The depth curve's norm is written out; it must be log1p(6) correctly
// rounded, whatever this machine's log1pf gives.
TEST(GainComputer, DepthNormIsLog1pOfSixCorrectlyRounded)
{
    // log1p(6) in double leaves 29 bits below the float's to round on.
    const float rounded = static_cast<float>(std::log1p(6.0));
    // This checks the written-out constant against the double result rounded to float, independent
    // of this machine's log1pf.
    EXPECT_EQ(GainComputer::kLog1pOf6, rounded) << std::hexfloat << rounded;
    const float library = tolvane::test::libraryResult([](float x) { return std::log1p(x); }, 6.0f);
    // The library's log1pf may differ, but by at most one unit in the last place.
    EXPECT_LE(tolvane::test::ulpsBetween(GainComputer::kLog1pOf6, library), 1u) << std::hexfloat << library;
}

//==============================================================================
// Double-precision model of the smoother: a target that moves at most
// 1800 dB/s, followed by a one-pole of 2 ms rising and 10 ms falling.
struct SmootherModel
{
    double fs, limited = 0.0, current = 0.0;

    double process(double target)
    {
        // At 44.1 kHz the target can move at most about 0.0408 dB per sample.
        const double maxStep = 1800.0 / fs;
        limited += std::clamp(target - limited, -maxStep, maxStep);
        // The time constant depends on direction: 2 ms while the limited target is above the
        // output, and 10 ms while it is below.
        const double a = std::exp(-1.0 / (fs * (limited > current ? 0.002 : 0.01)));
        current = a * current + (1.0 - a) * limited;
        return current;
    }
};

TEST(GainSmoother, SlewLimitsThenSmoothsRiseAndFall)
{
    for (double fs : { 44100.0, 48000.0 })
    {
        GainSmoother smoother;
        smoother.prepare(fs);
        SmootherModel model { fs };

        const float maxStep = static_cast<float>(1800.0 / fs);
        float previous = 0.0f;
        for (int i = 0; i < static_cast<int>(fs); ++i)
        {
            // The 42 dB drop from +18 to -24 at the half-second mark takes about 1029 slew-limited
            // samples at 44.1 kHz.
            const float target = i < static_cast<int>(fs / 2) ? 18.0f : -24.0f;
            const float g = smoother.process(target);
            ASSERT_NEAR(g, model.process(target), 2e-3) << fs << " sample " << i;
            // The 1.0001 factor leaves room for float rounding in the step and in maxStep itself.
            ASSERT_LE(std::abs(g - previous), maxStep * 1.0001f) << fs << " sample " << i;
            previous = g;
        }
    }
}

TEST(GainSmoother, NonFiniteTargetHoldsAndResetSetsTheValue)
{
    GainSmoother smoother;
    smoother.prepare(44100.0);
    // reset() sets the output directly, so every call that follows starts from 6 dB.
    smoother.reset(6.0f);

    for (float bad : { kNaN, kInf, -kInf })
        for (int i = 0; i < 100; ++i)
            ASSERT_NEAR(smoother.process(bad), 6.0f, 1e-4f);

    smoother.reset(-3.0f);
    EXPECT_NEAR(smoother.process(-3.0f), -3.0f, 1e-6f);
}

//==============================================================================
// The engine calls the stages' unguarded entry points with what the stage
// before gives. Along that chain they must agree with process() bit for bit,
// huge finite values and NaN weights included.
TEST(StageChain, UnguardedEntryPointsMatchProcessOnTheEnginePath)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 15);
    const float extremes[] = { 3.0e38f, std::numeric_limits<float>::max(), 1.0e30f, 0.0f, -0.0f,
                               std::numeric_limits<float>::denorm_min() };

    EnvelopeFollower fastA, fastB, slowA, slowB;
    TailDecayTracker trackerA, trackerB;
    GainSmoother smootherA, smootherB;
    // The fast pair has 1.2 ms attack and 30 ms release; the slow pair has 12 ms and 180 ms.
    for (EnvelopeFollower* f : { &fastA, &fastB })
        f->prepare(44100.0, 0.0012f, 0.03f);
    for (EnvelopeFollower* f : { &slowA, &slowB })
        f->prepare(44100.0, 0.012f, 0.18f);
    trackerA.prepare(44100.0);
    trackerB.prepare(44100.0);
    smootherA.prepare(44100.0);
    smootherB.prepare(44100.0);

    const FeatureExtractor extractor;
    for (int i = 0; i < 20000; ++i)
    {
        const int p = pick(rng);
        // Values 0..5 of pick, 6 in 16, select an extreme, including the largest float and
        // subnormals. The rest are levels in 0..1.
        const float x = p < 6 ? extremes[p] : level(rng);
        const float fast = fastA.process(x), slow = slowA.process(x);
        ASSERT_TRUE(bitEqual(fast, fastB.processFinite(x))) << i;
        ASSERT_TRUE(bitEqual(slow, slowB.processFinite(x))) << i;

        const Features f = extractor.process(fast, slow);
        const Features g = FeatureExtractor::fromEnvelopes(fast, slow);
        ASSERT_TRUE(bitEqual(f.transientWeight, g.transientWeight) && bitEqual(f.sustainWeight, g.sustainWeight))
            << i;

        // NaN weights are what the guards inside process() are for.
        const float sustain = p == 7 ? kNaN : f.sustainWeight;
        const float tail = trackerA.process(slow, sustain);
        ASSERT_TRUE(bitEqual(tail, trackerB.processEnvelope(slow, sustain))) << i;

        // This maps a tail weight of 0..1 onto -24..+18 dB, the gain computer's clamp limits, so
        // processBounded gets only values the engine could send it.
        const float target = -24.0f + 42.0f * tail;
        ASSERT_TRUE(bitEqual(smootherA.process(target), smootherB.processBounded(target))) << i;
    }
}

//==============================================================================
TEST(EqualPowerMixer, WeightsAreLinear)
{
    for (float mix : { 0.0f, 0.25f, 0.5f, 1.0f })
    {
        ControlValues controls;
        controls.mix = mix;
        // The weights are linear in mix: at 0.25, dry is 0.75 and wet is 0.25, and the two always
        // sum to 1.
        const MixWeights w = EqualPowerMixer::process(controls);
        EXPECT_EQ(w.dry, 1.0f - mix);
        EXPECT_EQ(w.wet, mix);
    }
}
} // namespace
