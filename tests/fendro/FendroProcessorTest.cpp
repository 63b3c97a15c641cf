/*
 * Tests for Fendro's audio processor: its five parameters and their texts, its identity, programs
 * and bus layouts, the way parameters reach the engine, the trims' glide, how the first block
 * starts, odd block sizes and rates, saved state, bad values, and allocation in processBlock. Most
 * audio checks run the same buffer through the processor and through runReferenceEngine fed
 * recordOf(processor), then demand equal bits, so any processing beyond the recorded controls
 * shows up as a failure. Each test builds its own processors, sets parameters before
 * prepareToPlay, and feeds audio through processInBlocks at the prepared block size unless it says
 * otherwise.
 */
#include "FendroProcessorTestTools.h"

#include "AllocationCounter.h"
#include "StateReadBack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <tuple>

TOLVANE_JUCE_TEST_ENVIRONMENT();

namespace
{
using namespace fendro;
using namespace fendro::test;
using tolvane::test::makeProgramBuffer;
using tolvane::test::sameBits;

//==============================================================================
TEST(FendroParameters, LayoutRangesDefaultsAndOrder)
{
    // One row per parameter, in the order getParameters must return them.
    struct Expected
    {
        const juce::ParameterID* id;
        const char* name;
        float minimum, maximum, defaultValue;
    };
    const Expected expected[] = {
        { &param::transient, "Transient", -100.0f, 100.0f, 0.0f },
        { &param::tail, "Tail", -100.0f, 100.0f, 0.0f },
        { &param::mix, "Mix", 0.0f, 100.0f, 100.0f },
        { &param::inputTrim, "Input Trim", -12.0f, 12.0f, 0.0f },
        { &param::outputTrim, "Output Trim", -12.0f, 12.0f, 0.0f },
    };

    FendroAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ(parameters.size(), 5); // no bypass of our own

    // Index i pairs the processor's i-th parameter with the i-th row, so this loop checks order as
    // well as contents.
    for (int i = 0; i < 5; ++i)
    {
        const Expected& e = expected[i];
        // A null result means the parameter at this index is not a float parameter; ASSERT stops
        // the test before p is used.
        auto* p = dynamic_cast<juce::AudioParameterFloat*>(parameters[i]);
        ASSERT_NE(p, nullptr) << i;
        SCOPED_TRACE(e.name);
        EXPECT_EQ(p->getParameterID(), e.id->getParamID());
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_EQ(p->getName(100), e.name);
        EXPECT_EQ(p->getLabel(), "");
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_FALSE(p->isMetaParameter());
        EXPECT_EQ(p->range.start, e.minimum);
        EXPECT_EQ(p->range.end, e.maximum);
        // An interval of 0.1 puts every value on a grid of tenths; TextsAndSnapping relies on it.
        EXPECT_EQ(p->range.interval, 0.1f);
        EXPECT_EQ(p->range.skew, 1.0f);
        // A fresh processor reads each default before anything is set.
        EXPECT_EQ(p->get(), e.defaultValue);
        EXPECT_EQ(processor.apvts.getParameter(e.id->getParamID()), p);
    }
}

TEST(FendroParameters, TextsAndSnapping)
{
    struct Case
    {
        const juce::ParameterID* id;
        float value;
        const char* text;
        float snapped;
    };
    // Rows with a second decimal, such as 25.04 and 0.06, land on the 0.1 grid, and the text shows
    // the grid value, not the one that was sent.
    const Case cases[] = {
        { &param::transient, 0.0f, "0.0", 0.0f },
        { &param::transient, 25.0f, "25.0", 25.0f },
        { &param::transient, 25.04f, "25.0", 25.0f },
        { &param::tail, -33.3f, "-33.3", -33.3f },
        { &param::tail, -33.27f, "-33.3", -33.3f },
        { &param::mix, 100.0f, "100.0 %", 100.0f },
        { &param::mix, 0.1f, "0.1 %", 0.1f },
        { &param::mix, 0.06f, "0.1 %", 0.1f },
        { &param::inputTrim, -12.0f, "-12.0 dB", -12.0f },
        { &param::outputTrim, 12.0f, "12.0 dB", 12.0f },
        { &param::outputTrim, 5.55f, "5.5 dB", 5.5f },
    };

    FendroAudioProcessor processor;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.id->getParamID() << " " << c.value);
        auto* p = processor.apvts.getParameter(c.id->getParamID());
        // setValueNotifyingHost takes a normalised value, so the plain value goes through
        // convertTo0to1 first; the snapping happens on the way back.
        p->setValueNotifyingHost(p->convertTo0to1(c.value));
        EXPECT_NEAR(parameterValue(processor, *c.id), c.snapped, 1e-4f);
        EXPECT_EQ(p->getCurrentValueAsText(), c.text);
        // The default parse reads the leading number, unit or not.
        EXPECT_NEAR(p->convertFrom0to1(p->getValueForText(c.text)), c.snapped, 1e-4f);
    }
}

//==============================================================================
TEST(FendroProcessor, IdentityProgramsAndMidi)
{
    FendroAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "Fendro");
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    // There is one program: asking for program 3 leaves 0 current, any index is named "Default",
    // and a rename is ignored.
    processor.setCurrentProgram(3);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(5), "Default");
    processor.changeProgramName(0, "Other");
    EXPECT_EQ(processor.getProgramName(0), "Default");

    EXPECT_EQ(processor.getBusCount(true), 1);
    EXPECT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    // The default layout is stereo in and stereo out.
    EXPECT_EQ(processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
}

TEST(FendroProcessor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    // Only equal mono or equal stereo layouts pass; mismatched widths, surround and disabled buses
    // fail.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::disabled(), Set::stereo(), false },
    };

    FendroAudioProcessor processor;
    for (const Case& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    // A layout with an input bus and no output bus at all is rejected too.
    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add(Set::stereo());
    EXPECT_FALSE(processor.checkBusesLayoutSupported(noOutput));
}

//==============================================================================
TEST(FendroProcessor, ParametersBecomeTheEnginesControlRecord)
{
    struct Case
    {
        float transient, tail, mix;
        ControlValues expected;
    };
    // Each record holds the percents as set and their fractions: 100 becomes 1.0, -37.5 becomes
    // -0.375, and a mix of 0.1 % becomes 0.001.
    const Case cases[] = {
        { 0.0f, 0.0f, 100.0f, { 0.0f, 0.0f, 100.0f, 0.0f, 0.0f, 1.0f } },
        { 100.0f, -100.0f, 50.0f, { 100.0f, -100.0f, 50.0f, 1.0f, -1.0f, 0.5f } },
        { -37.5f, 12.3f, 0.1f, { -37.5f, 12.3f, 0.1f, -0.375f, 0.123f, 0.001f } },
    };

    // The whole table runs in stereo and then in mono, so the mapping is checked for both layouts.
    for (int channels : { 2, 1 })
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << c.transient << " / " << c.tail
                                            << " / " << c.mix);
            FendroAudioProcessor processor;
            if (channels == 1)
            {
                // The mono layout has to be in place before prepare, which sizes the processor for
                // its channel count.
                ASSERT_TRUE(processor.setBusesLayout(monoLayout()));
            }
            setParameter(processor, param::transient, c.transient);
            setParameter(processor, param::tail, c.tail);
            setParameter(processor, param::mix, c.mix);
            prepareSettled(processor, 48000.0, 256);

            const ControlValues record = recordOf(processor);
            // Transient percent is compared exactly; the other fields allow float rounding.
            EXPECT_EQ(record.transientPercent, c.expected.transientPercent);
            EXPECT_NEAR(record.tailPercent, c.expected.tailPercent, 1e-4f);
            EXPECT_NEAR(record.mixPercent, c.expected.mixPercent, 1e-4f);
            EXPECT_NEAR(record.transient, c.expected.transient, 1e-6f);
            EXPECT_NEAR(record.tail, c.expected.tail, 1e-6f);
            EXPECT_NEAR(record.mix, c.expected.mix, 1e-6f);

            auto actual = makeProgramBuffer(channels, 256 * 12, 3);
            auto expected = actual;
            processInBlocks(processor, actual, 256);
            // The reference run fed the same record must match bit for bit, so the processor
            // applies nothing beyond the record while the trims stay at 0 dB.
            runReferenceEngine(expected, 48000.0, 256, record);
            EXPECT_TRUE(sameBits(actual, expected));
        }
    }
}

//==============================================================================
TEST(FendroProcessor, TrimsReachTheirGainAfterTwentyMilliseconds)
{
    struct Case
    {
        const juce::ParameterID* id;
        float db, gain;
        // The last row prepares at rate 0 and expects the 44100 ramp length, 882 samples.
        double fs; // 0 stands for 44100
        int rampSamples;
    };
    // Ramp lengths are 20 ms of samples: 0.02 × 44100 = 882 and 0.02 × 48000 = 960; ±12 dB is a
    // gain of about 3.98 or 0.251.
    const Case cases[] = {
        { &param::inputTrim, -12.0f, 0.251189f, 44100.0, 882 },
        { &param::inputTrim, 12.0f, 3.981072f, 48000.0, 960 },
        { &param::outputTrim, -12.0f, 0.251189f, 48000.0, 960 },
        { &param::outputTrim, 12.0f, 3.981072f, 44100.0, 882 },
        { &param::inputTrim, -12.0f, 0.251189f, 0.0, 882 },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.id->getParamID() << " " << c.db << " dB at " << c.fs);
        FendroAudioProcessor processor;
        prepareSettled(processor, c.fs, 512);

        // The engine at its defaults passes audio through untouched, so
        // what comes out of a constant 1 is the trim's gain itself. The
        // first block starts at the settings; a change after it glides.
        juce::AudioBuffer<float> buffer(2, 512 + 2048);
        fill(buffer, 1.0f);
        // Both views share the buffer's memory with no copy: first covers samples 0 to 511, later
        // the 2048 samples from 512 on.
        juce::AudioBuffer<float> first(buffer.getArrayOfWritePointers(), 2, 512);
        processInBlocks(processor, first, 512);
        setParameter(processor, *c.id, c.db);
        juce::AudioBuffer<float> later(buffer.getArrayOfWritePointers(), 2, 512, 2048);
        processInBlocks(processor, later, 512);

        const float target = juce::Decibels::decibelsToGain(c.db);
        EXPECT_NEAR(target, c.gain, 1e-6f);
        const float* out = later.getReadPointer(1);
        // The sample before the last ramp sample still differs from the target, and from
        // rampSamples - 1 every sample equals it, so the glide takes exactly rampSamples samples.
        EXPECT_NE(out[c.rampSamples - 2], target);
        for (int i = c.rampSamples - 1; i < later.getNumSamples(); ++i)
            ASSERT_EQ(out[i], target) << i;
        // A straight line from 1 to the target.
        const int middle = c.rampSamples / 2 - 1;
        // At 960 samples, middle is 479 and the expected value is 1 + (target - 1) × 480 / 960,
        // halfway between 1 and the target.
        EXPECT_NEAR(out[middle], 1.0f + (target - 1.0f) * static_cast<float>(middle + 1) / static_cast<float>(c.rampSamples), 1e-4f);
    }
}

TEST(FendroProcessor, RateZeroRunsTheEngineAt44100)
{
    FendroAudioProcessor processor;
    setParameter(processor, param::transient, 80.0f);
    setParameter(processor, param::tail, -60.0f);
    // A rate of zero is passed straight to prepareToPlay, with no rate set anywhere before it.
    processor.prepareToPlay(0.0, 512);

    auto actual = makeProgramBuffer(2, 4096, 5);
    auto at44100 = actual;
    auto at48000 = actual;
    processInBlocks(processor, actual, 512);
    runReferenceEngine(at44100, 44100.0, 512, recordOf(processor));
    runReferenceEngine(at48000, 48000.0, 512, recordOf(processor));
    EXPECT_TRUE(sameBits(actual, at44100));
    // Matching the 44100 run and differing from the 48000 run shows which rate the engine used,
    // not just that it ran.
    EXPECT_FALSE(sameBits(actual, at48000));
}

//==============================================================================
struct StartCase
{
    const char* name;
    ParameterValues settings;
    // Whether the hit must come out as on a fresh instance that heard
    // 100 ms of silence first; otherwise as the dry hit times the trims.
    bool likeAfterSilence;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// Settings are in the order transient, tail, mix, input trim, output trim. Only the Transient -50
// row changes the audio in the engine; the others leave it to the trims.
const StartCase kStartCases[] = {
    { "defaults", { 0.0f, 0.0f, 100.0f, 0.0f, 0.0f }, false },
    { "trims -6 and +6 dB", { 0.0f, 0.0f, 100.0f, -6.0f, 6.0f }, false },
    { "mix 0, transient and tail +100, trims +3 and -9 dB", { 100.0f, 100.0f, 0.0f, 3.0f, -9.0f }, false },
    { "transient -50", { -50.0f, 0.0f, 100.0f, 0.0f, 0.0f }, true },
};

// Runs every start case at 44100 and at 96000 Hz, eight runs in all.
class FendroFirstBlock : public testing::TestWithParam<std::tuple<double, StartCase>>
{
};

// Prepared from fresh, or prepared again after other settings ran and the
// host released the processor, the first block starts at the settings from
// its first sample: the trims stand at their gains (no fade in from
// silence) and the engine's ramps at the controls. At the defaults the
// input passes bit for bit.
TEST_P(FendroFirstBlock, StartsAtTheSettings)
{
    const auto [fs, c] = GetParam();
    constexpr int kBlock = 512;
    // The hit is 100 ms long: 4410 samples at 44100 Hz, 9600 at 96000 Hz.
    const int length = static_cast<int>(0.1 * fs);
    const auto mono = makeDrumHit(fs, length);
    juce::AudioBuffer<float> hit(2, length);
    hit.copyFrom(0, 0, mono.data(), length);
    hit.copyFrom(1, 0, mono.data(), length, 0.8f); // a little quieter on the right

    juce::AudioBuffer<float> expected;
    if (c.likeAfterSilence)
    {
        // Silence at Tail 0 leaves the engine at rest.
        FendroAudioProcessor heardSilence;
        setAll(heardSilence, c.settings);
        heardSilence.prepareToPlay(fs, kBlock);
        // The silence lasts as long as the hit, 100 ms.
        const int silence = length;
        juce::AudioBuffer<float> run(2, silence + length);
        run.clear();
        for (int ch = 0; ch < 2; ++ch)
            run.copyFrom(ch, silence, hit, ch, 0, length);
        processInBlocks(heardSilence, run, kBlock);
        // Only the part after the silence is kept, the hit as shaped by an engine that heard
        // silence first.
        expected.makeCopyOf(juce::AudioBuffer<float>(run.getArrayOfWritePointers(), 2, silence, length));
    }
    else
    {
        // The engine passes its input unchanged at Mix 0, and at Transient 0
        // and Tail 0; the trims multiply.
        const float in = juce::Decibels::decibelsToGain(c.settings.inputTrim);
        const float out = juce::Decibels::decibelsToGain(c.settings.outputTrim);
        expected.makeCopyOf(hit);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                expected.setSample(ch, i, expected.getSample(ch, i) * in * out);
    }

    FendroAudioProcessor processor;
    setAll(processor, c.settings);
    processor.prepareToPlay(fs, kBlock);
    auto first = hit;
    processInBlocks(processor, first, kBlock);
    EXPECT_TRUE(sameBits(first, expected)) << "after the first prepare";

    // Different settings and a run of other audio come before the release, so the second check
    // fails if any of that survives releaseResources and the next prepare.
    setAll(processor, { 40.0f, -40.0f, 60.0f, 5.0f, -5.0f });
    auto other = makeProgramBuffer(2, 4096, 3);
    processInBlocks(processor, other, kBlock);
    processor.releaseResources();
    setAll(processor, c.settings);
    processor.prepareToPlay(fs, kBlock);
    auto again = hit;
    processInBlocks(processor, again, kBlock);
    EXPECT_TRUE(sameBits(again, expected)) << "after release and prepare";
}

INSTANTIATE_TEST_SUITE_P(Settings, FendroFirstBlock,
                         testing::Combine(testing::Values(44100.0, 96000.0), testing::ValuesIn(kStartCases)));

TEST(FendroProcessor, BlockSizeZeroPreparesForSingleSamples)
{
    FendroAudioProcessor processor;
    setParameter(processor, param::transient, 50.0f);
    processor.prepareToPlay(48000.0, 0);
    processor.releaseResources();

    auto actual = makeProgramBuffer(2, 3000, 2);
    auto expected = actual;
    processInBlocks(processor, actual, 1000); // longer than prepared: cut inside
    // The reference engine at block size 1 stands for a preparation for single samples; equal bits
    // show that 1000-sample blocks are cut into pieces that fit what was prepared.
    runReferenceEngine(expected, 48000.0, 1, recordOf(processor));
    EXPECT_TRUE(sameBits(actual, expected));
}

TEST(FendroProcessor, EmptyBlocksAndChannelLessBuffersChangeNothing)
{
    // Two processors prepared alike; only one gets the empty buffers, so any state they change
    // would show as a difference.
    FendroAudioProcessor touched, untouched;
    for (auto* p : { &touched, &untouched })
    {
        setParameter(*p, param::tail, 70.0f);
        p->prepareToPlay(48000.0, 256); // the next block with samples starts at the settings
    }

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> noSamples(2, 0);
    juce::AudioBuffer<float> noChannels(0, 256);
    // One buffer has channels but no samples, the other samples but no channels.
    touched.processBlock(noSamples, midi);
    touched.processBlock(noChannels, midi);

    auto a = makeProgramBuffer(2, 1024, 8);
    auto b = a;
    processInBlocks(touched, a, 256);
    processInBlocks(untouched, b, 256);
    // Equal output shows that neither empty call moved the engine or the trims.
    EXPECT_TRUE(sameBits(a, b));
}

TEST(FendroProcessor, ReleaseResourcesRestartsTheEngineAndSettlesTheTrims)
{
    FendroAudioProcessor processor;
    setParameter(processor, param::transient, -40.0f);
    setParameter(processor, param::inputTrim, -6.0f);
    processor.prepareToPlay(44100.0, 128);

    // The warm-up leaves the engine with history and the input trim mid-glide or settled, which
    // the release has to clear.
    auto warmUp = makeProgramBuffer(2, 2000, 4);
    processInBlocks(processor, warmUp, 128);
    processor.releaseResources();

    // Afterwards: input trim settled at -6 dB, engine from rest.
    auto actual = makeProgramBuffer(2, 2048, 6);
    auto expected = actual;
    processInBlocks(processor, actual, 128);
    // The input trim's gain is applied before the reference engine runs, matching its place ahead
    // of the engine; the output trim stays at 0 dB.
    expected.applyGain(juce::Decibels::decibelsToGain(parameterValue(processor, param::inputTrim)));
    runReferenceEngine(expected, 44100.0, 128, recordOf(processor));
    EXPECT_TRUE(sameBits(actual, expected));
}

//==============================================================================
TEST(FendroProcessor, StateRoundTrip)
{
    FendroAudioProcessor fresh;
    const juce::MemoryBlock freshState = stateOf(fresh);
    // getXmlFromBinary unwraps the saved block; it returns null when the data is not in that form,
    // which the ASSERT catches.
    const auto freshXml = juce::AudioProcessor::getXmlFromBinary(freshState.getData(),
                                                                 static_cast<int>(freshState.getSize()));
    ASSERT_NE(freshXml, nullptr);
    EXPECT_EQ(freshXml->getTagName(), "Parameters");
    EXPECT_EQ(freshXml->getNumChildElements(), 5);
    // The tag name, five PARAM children and their ids and values are what a saved session holds;
    // loading state depends on this layout.
    for (const auto& [id, value] : { std::pair { "transient", 0.0 }, std::pair { "tail", 0.0 },
                                     std::pair { "mix", 100.0 }, std::pair { "input_trim", 0.0 },
                                     std::pair { "output_trim", 0.0 } })
    {
        const auto* child = freshXml->getChildByAttribute("id", id);
        ASSERT_NE(child, nullptr) << id;
        EXPECT_EQ(child->getTagName(), "PARAM");
        EXPECT_EQ(child->getDoubleAttribute("value", -1.0), value) << id;
    }

    FendroAudioProcessor source;
    // Every value sits on the 0.1 grid, so snapping cannot change it and the read-back can be
    // compared against the values as set.
    const ParameterValues set { 42.5f, -17.3f, 63.1f, -4.2f, 9.9f };
    setAll(source, set);
    const juce::MemoryBlock state = stateOf(source);

    FendroAudioProcessor target;
    target.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    expectValues(target, set);
}

// Fendro has no switch; the same host check guards the same promise.
class FendroStateReadBack : public ::testing::TestWithParam<tolvane::test::ReadBackCase>
{
};

TEST_P(FendroStateReadBack, EveryParameterReadsWhatTheLoadedStateHolds)
{
    tolvane::test::expectLoadedStateReadsBack<FendroAudioProcessor>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ValidatorSequence, FendroStateReadBack, ::testing::ValuesIn(tolvane::test::kReadBackCases));

TEST(FendroProcessor, StateRootTagIsComparedIgnoringCase)
{
    const ParameterValues saved { -80.0f, 55.5f, 20.0f, 3.0f, -3.0f };
    const ParameterValues before { 10.0f, 10.0f, 10.0f, 1.0f, 1.0f };

    struct Case
    {
        const char* tag;
        bool accepted;
    };
    // The root tag must match "Parameters" in full, in any case; a shorter name, a longer name and
    // an unrelated one are all refused.
    for (const Case& c : { Case { "Parameters", true }, Case { "parameters", true }, Case { "PARAMETERS", true },
                           Case { "Parameter", false }, Case { "ParametersX", false }, Case { "Skarvel", false } })
    {
        SCOPED_TRACE(c.tag);
        FendroAudioProcessor source;
        setAll(source, saved);
        const juce::MemoryBlock state = withRootTag(stateOf(source), c.tag);

        FendroAudioProcessor target;
        // Different values before loading show whether a refused state changed anything.
        setAll(target, before);
        target.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        expectValues(target, c.accepted ? saved : before);
    }
}

TEST(FendroProcessor, UnreadableStateLeavesParametersAlone)
{
    const ParameterValues before { 10.0f, -20.0f, 30.0f, -1.5f, 2.5f };
    FendroAudioProcessor processor;
    setAll(processor, before);

    const juce::MemoryBlock valid = stateOf(processor);
    juce::MemoryBlock plainXml;
    // 13 is the length of "<Parameters/>", plain XML with no binary wrapper around it.
    plainXml.append("<Parameters/>", 13); // XML without the binary wrapper
    // The first half of a valid state, cut off in the middle.
    juce::MemoryBlock truncated(valid.getData(), valid.getSize() / 2);
    juce::MemoryBlock noise(200);
    juce::Random(7).fillBitsRandomly(noise.getData(), noise.getSize());

    // Null data, zero sizes and a negative size each have to be turned away before anything is
    // read.
    processor.setStateInformation(nullptr, 0);
    processor.setStateInformation(nullptr, 100);
    processor.setStateInformation(valid.getData(), 0);
    processor.setStateInformation(valid.getData(), -5);
    for (const auto* blob : { &plainXml, &truncated, &noise })
        processor.setStateInformation(blob->getData(), static_cast<int>(blob->getSize()));

    // After all of these calls the parameters still hold their values from before.
    expectValues(processor, before);
}

// A host may hand a parameter NaN: a trim then passes audio at 0 dB, as if it
// sat at its default, where decibelsToGain would have made it silent.
TEST(FendroProcessor, ANanTrimIsNoTrim)
{
    for (const auto* id : { &param::inputTrim, &param::outputTrim })
    {
        SCOPED_TRACE(id->getParamID());
        FendroAudioProcessor nanTrim, noTrim;
        for (auto* p : { &nanTrim, &noTrim })
        {
            setParameter(*p, param::transient, 60.0f);
            prepareSettled(*p, 48000.0, 256);
        }
        // NaN goes in as the normalised value; the next line checks that the parameter reads NaN
        // as well.
        nanTrim.apvts.getParameter(id->getParamID())->setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
        ASSERT_TRUE(std::isnan(parameterValue(nanTrim, *id)));

        auto a = makeProgramBuffer(2, 2048, 12);
        auto b = a;
        processInBlocks(nanTrim, a, 256);
        processInBlocks(noTrim, b, 256);
        EXPECT_TRUE(sameBits(a, b));
        // Some level in the second half proves both outputs carry audio, so their equality is not
        // just two silences.
        EXPECT_GT(a.getRMSLevel(0, 1024, 1024), 0.01f);
    }
}

// The engine writes a sample that is not a finite number as 0; the output
// trim multiplies after it, so a huge finite sample can still leave the
// processor as infinity.
TEST(FendroProcessor, BadInputSamplesLeaveTheEngineAsZeroButTheOutputTrimCanOverflow)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    enum class Out { Zero, Finite, Infinite };
    struct Case { float input; float outputTrimDb; Out expected; };
    // 1e38 at +12 dB is about 3.98e38, beyond the largest float, about 3.4e38, so it becomes
    // infinity; at 0 dB it stays finite.
    const Case cases[] = { { kNaN, 0.0f, Out::Zero },     { kInf, 12.0f, Out::Zero },
                           { -kInf, 0.0f, Out::Zero },    { 1e38f, 0.0f, Out::Finite },
                           { 1e38f, 12.0f, Out::Infinite }, { -1e38f, 12.0f, Out::Infinite } };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.input << " at " << c.outputTrimDb << " dB");
        FendroAudioProcessor processor;
        setAll(processor, { 50.0f, -50.0f, 100.0f, 0.0f, c.outputTrimDb });
        prepareSettled(processor, 48000.0, 256);

        auto buffer = makeProgramBuffer(2, 1024, 5);
        // The bad value goes into the left channel only, mid-block at sample 700.
        buffer.setSample(0, 700, c.input);
        processInBlocks(processor, buffer, 256);

        const float out = buffer.getSample(0, 700);
        switch (c.expected)
        {
            case Out::Zero: EXPECT_EQ(out, 0.0f); break;
            case Out::Finite: EXPECT_TRUE(std::isfinite(out)) << out; break;
            case Out::Infinite: EXPECT_TRUE(std::isinf(out)) << out; break;
        }
        // The right channel never got a bad sample and has to stay finite throughout, so nothing
        // spreads from left to right.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(buffer.getSample(1, i))) << i;
    }
}

//==============================================================================
TEST(FendroProcessor, ProcessBlockNeverAllocates)
{
    FendroAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);

    // A fixed seed makes the random settings and lengths the same in every run.
    tolvane::test::Lcg rng(17);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, 3 * 512 + 9);
    const auto source = makeProgramBuffer(2, buffer.getNumSamples(), 9);

    std::size_t allocations = 0;
    for (int block = 0; block < 2000; ++block)
    {
        // Every seventh block draws new settings across the full ranges, so ramps and control
        // changes also run under the counter.
        if (block % 7 == 0)
            setAll(processor, { rng.range(-100.0f, 100.0f), rng.range(-100.0f, 100.0f), rng.range(0.0f, 100.0f),
                                rng.range(-12.0f, 12.0f), rng.range(-12.0f, 12.0f) });
        // Block lengths vary at random up to the buffer's size, which is longer than the 512
        // prepared, so blocks are cut inside too.
        const int n = rng.intRange(0, buffer.getNumSamples());
        // Processing writes in place, so the buffer is refilled from source before each block.
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, source, ch, 0, buffer.getNumSamples());
        // Every fiftieth block, starting with block 0, carries a NaN so the path for non-finite
        // samples is counted too.
        if (block % 50 == 0)
            buffer.setSample(0, 0, std::numeric_limits<float>::quiet_NaN());

        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
        // The counter covers only processBlock; the setting and copying around it fall outside its
        // scope.
        tolvane::test::ScopedAllocationCounter counter;
        processor.processBlock(view, midi);
        allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0u);
}
} // namespace
