/*
 * Tests for the engine, led by a per-sample reference built from the same detector, envelope,
 * feature, tracker, gain and smoothing stages, run side by side with the engine in random block
 * lengths and compared bit for bit, telemetry included. The other tests pin down exact
 * pass-through at neutral settings and at zero mix, non-finite input being zeroed, splitting of
 * long calls, aliased mono buffers, argument guards, control sanitising, ramps that resent
 * controls must not restart, telemetry bookkeeping and allocation-free processing. Each test
 * builds its engines through prepareEngine, so controls are set before prepare and ramps start
 * settled.
 */
#include "fendro/dsp/FendroEngine.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using namespace fendro;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Fills the percent fields and the unit fields from one value, so transient 0.3 gives
// transientPercent 30 and transient 0.3, keeping both forms of a control in agreement.
ControlValues makeControls(float transient, float tail, float mix)
{
    ControlValues c;
    c.transientPercent = transient * 100.0f;
    c.tailPercent = tail * 100.0f;
    c.mixPercent = mix * 100.0f;
    c.transient = transient;
    c.tail = tail;
    c.mix = mix;
    return c;
}

// Decaying noise bursts over a quiet tone: plenty of attacks and tails.
struct StereoSignal
{
    std::vector<float> left, right;

    // Deterministic for a given seed. Every 1500 samples a new burst level in [0.5, 1] is drawn
    // and then decays by 0.9985 per sample, about a tenth of its start after 1500 samples. The
    // right channel takes its own noise draws and the inverted tone, so the channels differ. right
    // is sized from left, which relies on left being declared first.
    StereoSignal(int numSamples, unsigned seed) : left(static_cast<size_t>(numSamples)), right(left.size())
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        float burst = 0.0f;
        for (int i = 0; i < numSamples; ++i)
        {
            if (i % 1500 == 0)
                burst = 0.5f + 0.5f * std::abs(noise(rng));
            burst *= 0.9985f;
            const float tone = 0.05f * std::sin(0.031f * static_cast<float>(i));
            left[static_cast<size_t>(i)] = burst * noise(rng) + tone;
            right[static_cast<size_t>(i)] = burst * noise(rng) - tone;
        }
    }

    int size() const { return static_cast<int>(left.size()); }
};

void prepareEngine(FendroEngine& engine, double fs, int blockSize, const ControlValues& controls)
{
    // Controls set before prepare are where the ramps start, settled.
    engine.setControls(controls);
    // Two channels, with blockSize as the largest block the engine is told to expect.
    engine.prepare({ fs, blockSize, 2 });
}

// The last call takes what is left: 3000 samples in blocks of 256 are eleven full calls and one of
// 184.
void processInBlocks(FendroEngine& engine, StereoSignal& signal, int blockSize)
{
    for (int offset = 0; offset < signal.size(); offset += blockSize)
    {
        const int n = std::min(blockSize, signal.size() - offset);
        engine.process(signal.left.data() + offset, signal.right.data() + offset, n);
    }
}

// Exact equality: the reference computes the same floats in the same order, so its maxima match
// the engine's to the bit.
void expectTelemetry(const FendroEngine::DebugSnapshot& snap, float maxAbsOutput, int nanInfResets,
                     float maxGainDelta)
{
    EXPECT_EQ(snap.maxAbsOutput, maxAbsOutput);
    EXPECT_EQ(snap.nanInfResets, nanInfResets);
    EXPECT_EQ(snap.maxGainDeltaDbPerBlock, maxGainDelta);
}

// Compares bit patterns, so -0.0 differs from 0.0 and a NaN matches a NaN with the same bits; the
// pass-through tests rely on this for their signed zeros.
bool bitEqual(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

// ASSERT inside the loop returns at the first differing sample, so one divergence reports once
// instead of for every sample after it.
void expectBitEqual(const std::vector<float>& actual, const std::vector<float>& expected, const char* what)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_TRUE(bitEqual(actual[i], expected[i]))
            << what << " sample " << i << ": " << actual[i] << " vs " << expected[i];
}

//==============================================================================
// The signal path written out sample by sample from the stages, with the ramp
// lengths as literal step counts, and the telemetry kept alongside.
class ReferenceEngine
{
public:
    // The detector filter is prepared for single samples because it is fed one at a time. Ramps
    // get literal step counts and are snapped to the starting controls, as prepareEngine does for
    // the engine.
    ReferenceEngine(double fs, int shapeSteps, int mixSteps, const ControlValues& c)
    {
        hpf.prepare({ fs, 1, 2 });
        fast.prepare(fs, 0.0012f, 0.03f);
        slow.prepare(fs, 0.012f, 0.18f);
        tracker.prepare(fs);
        smoother.prepare(fs);
        transient.reset(shapeSteps);
        tail.reset(shapeSteps);
        mix.reset(mixSteps);
        transient.setCurrentAndTargetValue(c.transient);
        tail.setCurrentAndTargetValue(c.tail);
        mix.setCurrentAndTargetValue(c.mix);
    }

    void setControls(const ControlValues& c)
    {
        transient.setTargetValue(c.transient);
        tail.setTargetValue(c.tail);
        mix.setTargetValue(c.mix);
    }

    // One pass per sample: detector, envelopes, features, tracker, advanced shaping ramps, gain in
    // dB, guard, smoothing, then the mix blend and output guard. The mix ramp advances once per
    // sample after the gain is computed.
    void process(float* left, float* right, int n)
    {
        // The gain step is measured only within one call: the first sample of a call is not
        // compared with the previous call's last, so the recorded step is the largest one inside
        // any single block.
        float previousGain = 0.0f, gainStep = 0.0f, peak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const float l = left[i], r = right[i];
            // The louder of the two channels drives the detector; negative filter output is
            // clamped to zero before the envelopes see it.
            const float h = std::max(hpf.process(std::max(std::abs(l), std::abs(r))), 0.0f);
            const float f = fast.process(h);
            const float s = slow.process(h);
            const Features w = extractor.process(f, s);
            const float k = tracker.process(s, w.sustainWeight);
            // Only transient and tail are filled in; the gain computer gets no mix value.
            ControlValues c;
            c.transient = transient.getNextValue();
            c.tail = tail.getNextValue();
            float g = computer.process(w.transientWeight, w.sustainWeight, k, c);
            // A non-finite gain is counted before the smoother sees it, and replaced by 0 dB so
            // the smoother's state stays finite.
            nanInfResets += std::isfinite(g) ? 0 : 1;
            g = smoother.process(std::isfinite(g) ? g : 0.0f);
            if (i > 0)
                gainStep = std::max(gainStep, std::abs(g - previousGain));
            previousGain = g;
            // Gain is in dB: g = 6 gives a factor of about 1.995.
            const float a = std::pow(10.0f, g / 20.0f);
            const float m = mix.getNextValue();
            // The blend is written in exactly this form; any regrouping of the arithmetic changes
            // rounding and breaks the bit-for-bit comparison with the engine.
            const float outL = (1.0f - m) * l + m * (l * a);
            const float outR = (1.0f - m) * r + m * (r * a);
            // Output that overflows, such as a huge input times a gain above 0 dB, is written as
            // zero.
            left[i] = std::isfinite(outL) ? outL : 0.0f;
            right[i] = std::isfinite(outR) ? outR : 0.0f;
            peak = std::max({ peak, std::abs(left[i]), std::abs(right[i]) });
        }
        // Telemetry is kept as running maxima across calls.
        maxAbsOutput = std::max(maxAbsOutput, peak);
        maxGainStep = std::max(maxGainStep, gainStep);
    }

    void expectSameTelemetry(const FendroEngine& engine) const
    {
        expectTelemetry(engine.getDebugSnapshot(), maxAbsOutput, nanInfResets, maxGainStep);
    }

    int nanInfResets = 0;

private:
    DetectorHPF hpf;
    EnvelopeFollower fast, slow;
    FeatureExtractor extractor;
    TailDecayTracker tracker;
    GainComputer computer;
    GainSmoother smoother;
    juce::SmoothedValue<float> transient, tail, mix;
    float maxAbsOutput = 0.0f, maxGainStep = 0.0f;
};

// Ramp lengths per rate as step counts: 384 steps at 48 kHz span 8 ms, and 719 just under 15 ms.
struct ReferenceCase
{
    double fs;
    int shapeSteps, mixSteps;
};

// Runs engine and reference side by side in random block lengths, with
// controls on a 0.1 grid changed now and then, so ramps start, finish and
// restart mid-ramp, and sit at rest between. Returns the engine's telemetry.
FendroEngine::DebugSnapshot expectMatchesReference(const ReferenceCase& c, const StereoSignal& input)
{
    // Random block lengths run from one sample to past three prepared blocks, so calls both
    // shorter and longer than the prepared size occur.
    const int blockSize = 256;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> step(-10, 10);
    std::uniform_int_distribution<int> length(1, 3 * blockSize + 5);

    const ControlValues initial = makeControls(0.3f, -0.4f, 0.8f);
    FendroEngine engine;
    prepareEngine(engine, c.fs, blockSize, initial);
    ReferenceEngine reference(c.fs, c.shapeSteps, c.mixSteps, initial);

    StereoSignal actual = input;
    StereoSignal expected = input;

    for (int offset = 0; offset < actual.size();)
    {
        // Transient and tail land on a 0.1 grid in [-1, 1], mix on a 0.05 grid in [0, 1]. New
        // controls are drawn every iteration even when not applied, which keeps the random
        // sequence, and so the test, fixed.
        const ControlValues controls = makeControls(0.1f * static_cast<float>(step(rng)),
                                                    0.1f * static_cast<float>(step(rng)),
                                                    0.05f * static_cast<float>(step(rng) + 10));
        // Draws of 5 to 10 out of -10 to 10 apply the change, so about 6 calls in 21 change the
        // controls.
        const bool change = step(rng) > 4;
        const int n = std::min(length(rng), actual.size() - offset);
        if (change)
        {
            engine.setControls(controls);
            reference.setControls(controls);
        }
        engine.process(actual.left.data() + offset, actual.right.data() + offset, n);
        reference.process(expected.left.data() + offset, expected.right.data() + offset, n);
        offset += n;
    }

    // Tags any failure below with the sample rate.
    SCOPED_TRACE(c.fs);
    expectBitEqual(actual.left, expected.left, "left");
    expectBitEqual(actual.right, expected.right, "right");
    reference.expectSameTelemetry(engine);
    return engine.getDebugSnapshot();
}

TEST(FendroEngine, MatchesThePerSampleReferenceBitForBit)
{
    // One second of the same seeded signal at each rate.
    for (const ReferenceCase& c : { ReferenceCase { 44100.0, 352, 661 }, ReferenceCase { 48000.0, 384, 719 },
                                    ReferenceCase { 96000.0, 768, 1439 } })
        expectMatchesReference(c, StereoSignal(static_cast<int>(c.fs), 3));
}

TEST(FendroEngine, MatchesTheReferenceOnHugeAndNonFiniteInput)
{
    // Stretches near the float limit drive the envelopes and the filter to
    // their limits; single non-finite samples hit the input guards.
    StereoSignal input(48000, 5);
    // Eight bursts of 300 samples, starting at 1000 and every 6000 after: the left is scaled by a
    // value near the float limit, the right is overwritten on every seventh sample.
    const float huge[] = { 3.0e38f, std::numeric_limits<float>::max(), -3.0e38f, 1.0e30f };
    for (int burst = 0; burst < 8; ++burst)
        for (int i = 0; i < 300; ++i)
        {
            const auto at = static_cast<size_t>(burst * 6000 + 1000 + i);
            input.left[at] *= huge[burst % 4];
            input.right[at] = (i % 7) == 0 ? huge[(burst + 1) % 4] : input.right[at];
        }
    const float specials[] = { kNaN, kInf, -kInf, std::numeric_limits<float>::denorm_min() };
    // At i = 500 the left gets NaN (500 % 4 = 0) and right[503] gets +inf; the pattern steps every
    // 1777 samples.
    for (size_t i = 500; i < input.left.size(); i += 1777)
    {
        input.left[i] = specials[i % 4];
        input.right[i + 3] = specials[(i + 1) % 4];
    }

    // The huge values must reach the output rather than being silenced wholesale.
    EXPECT_GT(expectMatchesReference({ 48000.0, 384, 719 }, input).maxAbsOutput, 1.0e37f);
}

// The ramped engine starts fully wet and is sent mix 0, so its output must slide from the wet
// engine's to the dry engine's.
TEST(FendroEngine, MixRampsLinearlyOverItsFullLength)
{
    struct Case
    {
        double fs;
        int steps;
    };
    for (const Case& c : { Case { 44100.0, 661 }, Case { 48000.0, 719 } })
    {
        SCOPED_TRACE(c.fs);
        const int blockSize = 128;
        const StereoSignal input(2000, 11);

        // Mix does not feed the detector, so a ramped engine must meet a
        // settled one exactly when its ramp lands.
        FendroEngine ramped, settledDry, settledWet;
        prepareEngine(ramped, c.fs, blockSize, makeControls(0.0f, 1.0f, 1.0f));
        prepareEngine(settledDry, c.fs, blockSize, makeControls(0.0f, 1.0f, 0.0f));
        prepareEngine(settledWet, c.fs, blockSize, makeControls(0.0f, 1.0f, 1.0f));
        ramped.setControls(makeControls(0.0f, 1.0f, 0.0f));

        StereoSignal a = input, dry = input, wet = input;
        processInBlocks(ramped, a, blockSize);
        processInBlocks(settledDry, dry, blockSize);
        processInBlocks(settledWet, wet, blockSize);

        // The share is 1 - (i + 1) / steps, which first reaches zero at i = steps - 1; at 48 kHz
        // that is sample 718, and sample 717 still holds 1/719 of the wet signal.
        const auto landed = static_cast<size_t>(c.steps - 1);
        EXPECT_NE(a.left[landed - 1], dry.left[landed - 1]);
        for (size_t i = landed; i < a.left.size(); ++i)
            ASSERT_TRUE(bitEqual(a.left[i], dry.left[i]) && bitEqual(a.right[i], dry.right[i])) << i;

        // In between, the wet share falls on a straight line.
        for (size_t i = 0; i < landed; ++i)
        {
            const float span = wet.left[i] - dry.left[i];
            // Where wet and dry nearly agree, dividing by their difference would magnify rounding,
            // so those samples are skipped.
            if (std::abs(span) < 0.05f)
                continue;
            const float share = (a.left[i] - dry.left[i]) / span;
            ASSERT_NEAR(share, 1.0f - static_cast<float>(i + 1) / static_cast<float>(c.steps), 1e-3f) << i;
        }
    }
}

//==============================================================================
TEST(FendroEngine, NeutralSettingsPassFiniteInputBitForBit)
{
    std::vector<float> input;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> exponent(-40.0f, 6.0f);
    for (int i = 0; i < 6000; ++i)
        input.push_back(((i % 2) != 0 ? -1.0f : 1.0f) * std::pow(10.0f, exponent(rng)) * static_cast<float>(i % 9 != 0));
    // A negative zero and the smallest denormal placed directly, checked through bitEqual.
    input[100] = -0.0f;
    input[101] = std::numeric_limits<float>::denorm_min();

    for (double fs : { 44100.0, 48000.0 })
        for (int blockSize : { 1, 64, 480 })
        {
            FendroEngine engine;
            prepareEngine(engine, fs, blockSize, ControlValues {});
            // The right channel is the input reversed, so the two channels carry different
            // material.
            std::vector<float> left = input, right(input.rbegin(), input.rend());
            for (size_t offset = 0; offset < input.size(); offset += static_cast<size_t>(blockSize))
            {
                const int n = std::min(blockSize, static_cast<int>(input.size() - offset));
                // Resending the default controls on every block must not disturb the exact
                // pass-through.
                engine.setControls(ControlValues {});
                engine.process(left.data() + offset, right.data() + offset, n);
            }
            SCOPED_TRACE(testing::Message() << fs << " Hz, blocks of " << blockSize);
            expectBitEqual(left, input, "left");
            expectBitEqual(right, std::vector<float>(input.rbegin(), input.rend()), "right");
        }
}

TEST(FendroEngine, MixZeroPassesFiniteInputWhateverTheShaping)
{
    // Extreme and mixed shaping with mix at 0 must leave the signal bit for bit as it came in.
    for (const ControlValues& controls : { makeControls(1.0f, 1.0f, 0.0f), makeControls(-1.0f, -1.0f, 0.0f),
                                           makeControls(1.0f, -0.5f, 0.0f) })
    {
        FendroEngine engine;
        prepareEngine(engine, 48000.0, 512, controls);
        const StereoSignal input(20000, 2);
        StereoSignal output = input;
        processInBlocks(engine, output, 512);
        expectBitEqual(output.left, input.left, "left");
        expectBitEqual(output.right, input.right, "right");
    }
}

TEST(FendroEngine, NonFiniteInputBecomesZeroAndLeavesTheRestAlone)
{
    for (float bad : { kNaN, kInf, -kInf })
    {
        FendroEngine engine, reference;
        const ControlValues controls = makeControls(0.7f, -0.6f, 0.9f);
        prepareEngine(engine, 44100.0, 256, controls);
        prepareEngine(reference, 44100.0, 256, controls);

        StereoSignal a(3000, 4);
        StereoSignal b = a;
        for (size_t i : { 700u, 701u, 1900u })
        {
            // The reference gets zeros where the engine gets the bad value, which the test expects
            // to be what the engine's detector works on.
            a.left[i] = a.right[i] = bad;
            b.left[i] = b.right[i] = 0.0f; // what the detector sees instead
        }
        // Only the left is bad here, so from this sample on the two runs see different detector
        // input; the comparison below stops before it.
        a.left[2500] = bad; // one side only: that side is silenced

        processInBlocks(engine, a, 256);
        processInBlocks(reference, b, 256);

        for (size_t i : { 700u, 701u, 1900u, 2500u })
            EXPECT_EQ(a.left[i], 0.0f) << i;
        // The bad left sample must not spill into the right channel of the same frame.
        EXPECT_TRUE(std::isfinite(a.right[2500]));

        a.right.resize(2500);
        b.right.resize(2500);
        a.left.resize(2500);
        b.left.resize(2500);
        expectBitEqual(a.left, b.left, "left");
        expectBitEqual(a.right, b.right, "right");
    }
}

TEST(FendroEngine, LongBlocksAreCutWithoutChangingTheResult)
{
    const int blockSize = 64;
    // 197 samples per call against a prepared block of 64; 1970 samples make ten such calls versus
    // thirty calls of 64 and one of 50.
    const int total = 3 * blockSize + 5;
    const ControlValues controls = makeControls(0.5f, -0.5f, 1.0f);

    for (int round = 0; round < 20; ++round)
    {
        FendroEngine whole, pieces;
        prepareEngine(whole, 48000.0, blockSize, controls);
        prepareEngine(pieces, 48000.0, blockSize, controls);
        // Start both mid-ramp, the hardest case for carrying state.
        whole.setControls(makeControls(-0.5f, 0.5f, 0.3f));
        pieces.setControls(makeControls(-0.5f, 0.5f, 0.3f));

        // Each round uses a different seed.
        StereoSignal a(total * 10, static_cast<unsigned>(round));
        StereoSignal b = a;
        processInBlocks(whole, a, total);
        processInBlocks(pieces, b, blockSize);
        expectBitEqual(a.left, b.left, "left");
        expectBitEqual(a.right, b.right, "right");
    }
}

TEST(FendroEngine, MonoIsTheSameBufferTwice)
{
    const ControlValues controls = makeControls(0.8f, -0.8f, 0.75f);
    FendroEngine mono, stereo;
    prepareEngine(mono, 44100.0, 128, controls);
    prepareEngine(stereo, 44100.0, 128, controls);

    StereoSignal a(5000, 9);
    a.right = a.left;
    std::vector<float> single = a.left;

    // Chunks of 100 against a prepared block of 128, with both channel pointers naming the same
    // buffer.
    for (int offset = 0; offset < a.size(); offset += 100)
    {
        const int n = std::min(100, a.size() - offset);
        mono.process(single.data() + offset, single.data() + offset, n);
        stereo.process(a.left.data() + offset, a.right.data() + offset, n);
    }
    expectBitEqual(single, a.left, "mono");
    // The stereo run must also keep its two identical channels identical.
    expectBitEqual(a.right, a.left, "right");
}

TEST(FendroEngine, CallsOutsideTheGuardsLeaveBuffersUntouched)
{
    const StereoSignal input(64, 1);

    // An engine never prepared must leave buffers as given even with strong controls.
    FendroEngine unprepared;
    StereoSignal a = input;
    unprepared.setControls(makeControls(1.0f, 1.0f, 1.0f));
    unprepared.process(a.left.data(), a.right.data(), a.size());
    expectBitEqual(a.left, input.left, "unprepared");

    FendroEngine engine;
    prepareEngine(engine, 44100.0, 32, makeControls(1.0f, 1.0f, 1.0f));
    // Null pointers and non-positive counts must each leave both buffers as given.
    engine.process(nullptr, a.right.data(), a.size());
    engine.process(a.left.data(), nullptr, a.size());
    engine.process(nullptr, nullptr, a.size());
    engine.process(a.left.data(), a.right.data(), 0);
    engine.process(a.left.data(), a.right.data(), -7);
    expectBitEqual(a.left, input.left, "left");
    expectBitEqual(a.right, input.right, "right");

    // None of these advanced the engine.
    FendroEngine fresh;
    prepareEngine(fresh, 44100.0, 32, makeControls(1.0f, 1.0f, 1.0f));
    StereoSignal b = input;
    // a still equals the input here, so the guarded engine and the fresh one start from the same
    // data.
    engine.process(a.left.data(), a.right.data(), a.size());
    fresh.process(b.left.data(), b.right.data(), b.size());
    expectBitEqual(a.left, b.left, "after guards");
}

TEST(FendroEngine, PrepareWithBadValuesFallsBackToUsableOnes)
{
    // Rate 0 means 44.1 kHz; block size 0 and channel count 0 mean 1.
    const ControlValues controls = makeControls(0.4f, 0.4f, 1.0f);
    FendroEngine fallback, reference;
    fallback.setControls(controls);
    // A zero rate, block size and channel count fall back to 44.1 kHz, 1 and 1.
    fallback.prepare({ 0.0, 0, 0 });
    prepareEngine(reference, 44100.0, 1, controls);

    StereoSignal a(3000, 8);
    StereoSignal b = a;
    // All 3000 samples in one call against a prepared block of 1: the engine must cut them into
    // single samples and match the one-sample-per-call reference. Only the left is compared.
    fallback.process(a.left.data(), a.right.data(), a.size());
    processInBlocks(reference, b, 1);
    expectBitEqual(a.left, b.left, "left");
}

//==============================================================================
TEST(FendroEngine, ControlsAreSanitisedBeforeUse)
{
    struct Case
    {
        ControlValues given, meant;
    };
    // NaN or inf shaping becomes 0, NaN mix becomes 1, and out-of-range values clamp to [-1, 1]
    // for shaping and [0, 1] for mix.
    const Case cases[] = {
        { makeControls(kNaN, 0.5f, 1.0f), makeControls(0.0f, 0.5f, 1.0f) },
        { makeControls(0.5f, kInf, 1.0f), makeControls(0.5f, 0.0f, 1.0f) },
        { makeControls(0.5f, 0.5f, kNaN), makeControls(0.5f, 0.5f, 1.0f) },
        { makeControls(5.0f, -7.0f, 3.0f), makeControls(1.0f, -1.0f, 1.0f) },
        { makeControls(-2.0f, 9.0f, -2.0f), makeControls(-1.0f, 1.0f, 0.0f) },
    };

    for (const Case& c : cases)
    {
        FendroEngine given, meant;
        // Both engines start settled at the same controls, so any output difference comes from the
        // sanitised target alone.
        prepareEngine(given, 48000.0, 256, makeControls(0.1f, 0.1f, 0.5f));
        prepareEngine(meant, 48000.0, 256, makeControls(0.1f, 0.1f, 0.5f));
        given.setControls(c.given);
        meant.setControls(c.meant);

        StereoSignal a(4000, 6);
        StereoSignal b = a;
        processInBlocks(given, a, 256);
        processInBlocks(meant, b, 256);
        expectBitEqual(a.left, b.left, "left");
        expectBitEqual(a.right, b.right, "right");
    }
}

TEST(FendroEngine, RepeatedOrNearlyEqualControlsDoNotRestartRamps)
{
    const ControlValues start = makeControls(0.0f, 0.0f, 1.0f);
    const ControlValues target = makeControls(0.9f, -0.9f, 0.2f);
    ControlValues nearly = target;
    // Each nearly value is one float step away from its target.
    nearly.transient = std::nextafter(target.transient, 2.0f);
    nearly.tail = std::nextafter(target.tail, -2.0f);
    nearly.mix = std::nextafter(target.mix, 0.0f);

    FendroEngine once, resent;
    prepareEngine(once, 44100.0, 64, start);
    prepareEngine(resent, 44100.0, 64, start);
    once.setControls(target);

    StereoSignal a(3000, 12);
    StereoSignal b = a;
    processInBlocks(once, a, 64);
    for (int offset = 0, block = 0; offset < b.size(); offset += 64, ++block)
    {
        // Resending the target, or alternately its one-step neighbour, on every block must give
        // the same output as a single change.
        resent.setControls((block % 2) != 0 ? nearly : target);
        resent.process(b.left.data() + offset, b.right.data() + offset, std::min(64, b.size() - offset));
    }
    expectBitEqual(a.left, b.left, "left");
    expectBitEqual(a.right, b.right, "right");
}

//==============================================================================
TEST(FendroEngine, TelemetryRecordsOutputPeakAndGainSteps)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE(fs);
        FendroEngine engine;
        prepareEngine(engine, fs, 512, makeControls(1.0f, -1.0f, 1.0f));

        expectTelemetry(engine.getDebugSnapshot(), 0.0f, 0, 0.0f);

        StereoSignal signal(static_cast<int>(fs), 10);
        // Loud bursts and controls flipping between extremes drive the gain
        // as hard as it can go.
        float peak = 0.0f;
        for (int offset = 0, block = 0; offset < signal.size(); offset += 512, ++block)
        {
            // Controls flip between the extremes every four blocks: blocks 0 to 3 at +1, 4 to 7 at
            // -1, and so on.
            const float sign = (block % 8) < 4 ? 1.0f : -1.0f;
            engine.setControls(makeControls(sign, -sign, 1.0f));
            const int n = std::min(512, signal.size() - offset);
            for (int i = 0; i < n; ++i)
                signal.left[static_cast<size_t>(offset + i)] *= 4.0f;
            engine.process(signal.left.data() + offset, signal.right.data() + offset, n);
            for (int i = 0; i < n; ++i)
                peak = std::max({ peak, std::abs(signal.left[static_cast<size_t>(offset + i)]),
                                  std::abs(signal.right[static_cast<size_t>(offset + i)]) });
        }

        const FendroEngine::DebugSnapshot snap = engine.getDebugSnapshot();
        EXPECT_EQ(snap.maxAbsOutput, peak);
        EXPECT_EQ(snap.nanInfResets, 0);
        // The limit scales inversely with rate: 0.0375 at 48 kHz, about 0.0408 at 44.1 kHz. The
        // recorded step must come above half of it and not exceed it beyond a relative 1e-5.
        const float limit = static_cast<float>(1800.0 / fs);
        EXPECT_GT(snap.maxGainDeltaDbPerBlock, 0.5f * limit);
        EXPECT_LE(snap.maxGainDeltaDbPerBlock, limit * 1.00001f);

        // reset must clear all three telemetry values.
        engine.reset();
        expectTelemetry(engine.getDebugSnapshot(), 0.0f, 0, 0.0f);
    }
}

TEST(FendroEngine, TelemetryStaysZeroForSilenceAtRest)
{
    FendroEngine engine;
    prepareEngine(engine, 48000.0, 256, ControlValues {});
    std::vector<float> left(1000, 0.0f), right(1000, 0.0f);
    // One call of 1000 samples, longer than the prepared 256.
    engine.process(left.data(), right.data(), 1000);

    expectTelemetry(engine.getDebugSnapshot(), 0.0f, 0, 0.0f);
}

TEST(FendroEngine, TelemetryAtomicMaxOnlyRaises)
{
    std::atomic<float> value { 2.0f };
    // A smaller value leaves the stored maximum unchanged; a larger one replaces it.
    FendroEngine::DebugTelemetryState::atomicMax(value, 1.0f);
    EXPECT_EQ(value.load(), 2.0f);
    FendroEngine::DebugTelemetryState::atomicMax(value, 3.5f);
    EXPECT_EQ(value.load(), 3.5f);

    FendroEngine::DebugTelemetryState state;
    // NaN, negative and infinite values and zero or negative counts must each leave the state at
    // zero.
    state.updateMaxAbsOutput(kNaN);
    state.updateMaxAbsOutput(-1.0f);
    state.updateMaxGainDeltaDbPerBlock(kInf);
    state.addNanInfResets(0);
    state.addNanInfResets(-3);
    expectTelemetry(state.snapshot(), 0.0f, 0, 0.0f);

    state.updateMaxAbsOutput(0.5f);
    // Counts add up, 2 + 3 = 5, while the other fields keep maxima.
    state.addNanInfResets(2);
    state.addNanInfResets(3);
    state.updateMaxGainDeltaDbPerBlock(0.01f);
    expectTelemetry(state.snapshot(), 0.5f, 5, 0.01f);

    state.clear();
    expectTelemetry(state.snapshot(), 0.0f, 0, 0.0f);
}

//==============================================================================
TEST(FendroEngine, ProcessNeverAllocates)
{
    const int blockSize = 256;
    FendroEngine engine;
    prepareEngine(engine, 48000.0, blockSize, ControlValues {});

    std::mt19937 rng(99);
    // Lengths reach past three prepared blocks, so long calls are cut inside process.
    std::uniform_int_distribution<int> length(1, 3 * blockSize + 7);
    std::uniform_real_distribution<float> control(-1.5f, 1.5f);
    std::uniform_int_distribution<int> pick(0, 19);
    const float specials[] = { kNaN, kInf, -kInf, std::numeric_limits<float>::max(), 0.0f };

    StereoSignal source(3 * blockSize + 7, 1);
    // Every 97th left sample is a special value, cycling through NaN, infinities, the float
    // maximum and zero.
    for (size_t i = 0; i < source.left.size(); i += 97)
        source.left[i] = specials[i % 5];
    StereoSignal signal = source;

    // One draw in 20 gives a special value; the rest fall in [-1.5, 1.5], outside the valid
    // control range at both ends.
    auto anyValue = [&] { return pick(rng) == 0 ? specials[static_cast<size_t>(pick(rng)) % 5] : control(rng); };

    tolvane::test::ScopedAllocationCounter counter;
    for (int block = 0; block < 4000; ++block)
    {
        engine.setControls(makeControls(anyValue(), anyValue(), anyValue()));
        const int n = length(rng);
        // The signal is restored before each block so the special values recur instead of being
        // worn away by earlier passes.
        std::copy(source.left.begin(), source.left.end(), signal.left.begin());
        std::copy(source.right.begin(), source.right.end(), signal.right.begin());
        // Every third block runs mono, both pointers naming the left buffer.
        engine.process(signal.left.data(), (block % 3) == 0 ? signal.left.data() : signal.right.data(), n);
        engine.getDebugSnapshot();
    }
    // Everything after the counter's creation, snapshot reads included, is expected to allocate
    // nothing.
    EXPECT_EQ(counter.count(), 0u);
}
} // namespace
