/*
 * Tests TolvaneSkarvelAudioProcessor as a host sees it: its identity and parameter table, the
 * mapping of its gain ranges, the control record it builds from raw parameter values, the bus
 * layouts it accepts, and bit-for-bit agreement with a bare SkarvelDSP fed that same record.
 * Parameters are moved either through setPlain, which goes through the host-notifying path, or by
 * storing straight into the raw atomics. Most tests call prepareToPlay before processBlock. Others
 * process before any prepare, with zero, bad or repeated prepares, or with non-finite input.
 * Further tests check meter publishing, allocation-free processing and state save and load.
 */
#include "AllocationCounter.h"
#include "JuceTestEnvironment.h"
#include "BufferTestTools.h"
#include "ChainGains.h"
#include "LoudProgram.h"
#include "StateReadBack.h"
#include "skarvel/plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

TOLVANE_JUCE_TEST_ENVIRONMENT();

using tolvane::skarvel::PrepareSpec;
using tolvane::skarvel::SkarvelDSP;
using tolvane::skarvel::SkarvelParams;

namespace
{
// Always two channels, the only layout the processor accepts (see OnlyStereoInAndOutIsAccepted);
// the seed defaults to 1 when a test does not pick one.
juce::AudioBuffer<float> programBuffer(int numSamples, std::uint32_t seed = 1)
{
    return tolvane::test::makeProgramBuffer(2, numSamples, seed);
}

using tolvane::test::sameBits;

// Converts the plain value through the parameter's own range, so the stored raw value is the plain
// one; for example "input" at 12 dB goes in as 0.75. The id must name an existing parameter, since
// the returned pointer is used without a check.
void setPlain(TolvaneSkarvelAudioProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

// A bare chain prepared at the same rate and block size as the processor under test, so both start
// from a fresh state.
SkarvelDSP preparedReference(double rate, std::uint32_t maxBlock)
{
    SkarvelDSP dsp;
    PrepareSpec spec;
    spec.sampleRate = rate;
    spec.maxBlockSize = maxBlock;
    dsp.prepare(spec);
    return dsp;
}

// Processes through the processor and through a bare SkarvelDSP driven with
// the processor's own control record; both must agree bit for bit.
void expectProcessorMatchesDsp(TolvaneSkarvelAudioProcessor& processor, SkarvelDSP& reference, int blocks, int blockSize)
{
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        auto viaProcessor = programBuffer(blockSize, static_cast<std::uint32_t>(b + 1));
        // The copy is taken before processing, so both paths start from identical samples.
        auto viaDsp = viaProcessor;
        processor.processBlock(viaProcessor, midi);
        {
            // Denormals are flushed only for the reference call. The bit-exact check relies on the
            // processor processing in the same mode.
            juce::ScopedNoDenormals noDenormals;
            // The record is read after the processor's block. No parameter changes between the two
            // calls, so it is the record the processor used.
            reference.processBlock(viaDsp.getWritePointer(0), viaDsp.getWritePointer(1),
                                   static_cast<unsigned int>(blockSize), processor.currentParams());
        }
        // A fatal failure here returns only from this helper. The calling test goes on to its next
        // step, so later failures may follow the first one.
        ASSERT_TRUE(sameBits(viaProcessor, viaDsp)) << "block " << b;
    }
}
} // namespace

TEST(SkarvelProcessor, FreshInstanceIdentityAndParameterTable)
{
    TolvaneSkarvelAudioProcessor p;
    EXPECT_EQ(p.getName(), "Skarvel");
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    // Out of range program indices such as 7 also give an empty name.
    EXPECT_EQ(p.getProgramName(0), "");
    EXPECT_EQ(p.getProgramName(7), "");
    EXPECT_EQ(p.getBypassParameter(), nullptr);
    // The meters read 0 before any prepare or block.
    for (auto& m : p.laneMeterDb)
        EXPECT_EQ(m.load(), 0.0f);

    struct Expected
    {
        const char* id;
        const char* name;
        float defaultNormalised;
        float defaultPlain;
        bool isSwitch;
    };
    // The rows follow the order of getParameters, because the loop below pairs them by index.
    // Input and output default to 0.5 normalised, which is 0 dB plain.
    const Expected table[] = {
        { "input", "Input", 0.5f, 0.0f, false },       { "clean", "Vari-Mu", 0.35f, 0.35f, false },
        { "cleanActive", "Vari-Mu Active", 1.0f, 1.0f, true }, { "opto", "Opto", 0.25f, 0.25f, false },
        { "optoActive", "Opto Active", 1.0f, 1.0f, true },     { "fet", "FET", 0.15f, 0.15f, false },
        { "fetActive", "FET Active", 1.0f, 1.0f, true },        { "mix", "Mix", 1.0f, 1.0f, false },
        { "output", "Output", 0.5f, 0.0f, false },
    };
    const auto& params = p.getParameters();
    // The count is asserted first so that table[i] and params[i] stay in range for all nine.
    ASSERT_EQ(params.size(), 9);
    for (int i = 0; i < 9; ++i)
    {
        const auto& e = table[i];
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), e.id);
        // A limit of 100 characters is long enough that no name is cut short.
        EXPECT_EQ(ranged->getName(100), e.name);
        EXPECT_EQ(ranged->getVersionHint(), 0);
        EXPECT_FLOAT_EQ(ranged->getDefaultValue(), e.defaultNormalised) << e.id;
        EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue(e.id)->load(), e.defaultPlain) << e.id;
        EXPECT_TRUE(ranged->isAutomatable());
        EXPECT_FALSE(ranged->isMetaParameter());
        EXPECT_EQ(ranged->getLabel(), "");
        // Only the three Active switches are AudioParameterBool; every other parameter must be
        // continuous, with no step interval.
        EXPECT_EQ(dynamic_cast<juce::AudioParameterBool*>(params[i]) != nullptr, e.isSwitch) << e.id;
        if (!e.isSwitch)
        {
            EXPECT_EQ(ranged->getNormalisableRange().interval, 0.0f) << e.id;
        }
    }
}

TEST(SkarvelProcessor, GainRangesMapBothWays)
{
    // The input range is not linear. The first half of the control covers -12 to 0 dB (24 dB per
    // unit) and the second half covers 0 to 24 dB (48 dB per unit). So 0.25 maps to -6 dB and 0.75
    // maps to 12 dB.
    const auto input = TolvaneSkarvelAudioProcessor::makeInputRange();
    const std::pair<float, float> inputPoints[] = { { 0.0f, -12.0f }, { 0.25f, -6.0f }, { 0.5f, 0.0f }, { 0.75f, 12.0f }, { 1.0f, 24.0f } };
    for (const auto& [proportion, db] : inputPoints)
    {
        EXPECT_FLOAT_EQ(input.convertFrom0to1(proportion), db);
        EXPECT_FLOAT_EQ(input.convertTo0to1(db), proportion);
    }
    // Out of range on either side clamps.
    EXPECT_FLOAT_EQ(input.convertFrom0to1(1.5f), 24.0f);
    EXPECT_FLOAT_EQ(input.convertTo0to1(-40.0f), 0.0f);
    EXPECT_FLOAT_EQ(input.convertTo0to1(40.0f), 1.0f);

    TolvaneSkarvelAudioProcessor p;
    // The output range is read back from the value tree rather than from a static maker. It spans
    // -18 to 18 dB, with 0 dB at the centre.
    const auto& output = p.apvts.getParameterRange("output");
    const std::pair<float, float> outputPoints[] = { { 0.0f, -18.0f }, { 0.5f, 0.0f }, { 1.0f, 18.0f } };
    for (const auto& [proportion, db] : outputPoints)
    {
        EXPECT_FLOAT_EQ(output.convertFrom0to1(proportion), db);
        EXPECT_FLOAT_EQ(output.convertTo0to1(db), proportion);
    }
}

TEST(SkarvelProcessor, ControlRecordTakesPlainValuesAndHalfSwitchesOn)
{
    TolvaneSkarvelAudioProcessor p;
    setPlain(p, "input", 12.0f);
    setPlain(p, "output", -6.0f);
    setPlain(p, "opto", 0.8f);
    setPlain(p, "mix", 0.25f);
    // Storing into the raw atomic skips host notification. currentParams still sees the new value
    // on its next call.
    auto* raw = p.apvts.getRawParameterValue("cleanActive");
    // A switch is on at 0.5 and above. NaN fails the comparison and reads as off. The other fields
    // keep their plain values, and cleanAmount keeps its 0.35 default.
    const std::pair<float, bool> switchCases[] = { { 0.5f, true }, { 0.49f, false }, { 1.0f, true },
                                                   { 0.0f, false }, { std::numeric_limits<float>::quiet_NaN(), false } };
    for (const auto& [value, on] : switchCases)
    {
        raw->store(value);
        const SkarvelParams rec = p.currentParams();
        EXPECT_EQ(rec.cleanEnabled, on) << value;
        EXPECT_TRUE(rec.optoEnabled);
        EXPECT_FLOAT_EQ(rec.inputGainDb, 12.0f);
        EXPECT_FLOAT_EQ(rec.outputGainDb, -6.0f);
        EXPECT_FLOAT_EQ(rec.optoAmount, 0.8f);
        EXPECT_FLOAT_EQ(rec.mixAmount, 0.25f);
        EXPECT_FLOAT_EQ(rec.cleanAmount, 0.35f);
    }
}

TEST(SkarvelProcessor, OnlyStereoInAndOutIsAccepted)
{
    TolvaneSkarvelAudioProcessor p;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Only stereo in with stereo out is accepted. Mono, disabled, 5.1 and the three-channel LRS
    // set are all refused on either side.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },          { Set::mono(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },           { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },       { Set::stereo(), Set::create5point1(), false },
        { Set::stereo(), Set::disabled(), false },       { Set::createLRS(), Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST(SkarvelProcessor, ProcessesLikeTheLaneChainWithItsControlRecord)
{
    TolvaneSkarvelAudioProcessor p;
    p.prepareToPlay(48000.0, 512);
    SkarvelDSP reference = preparedReference(48000.0, 512);

    // The first 20 blocks run at the defaults. The parameter changes below then turn on heavy FET,
    // switch Opto off, raise the input and cut the mix, and the two paths must still agree.
    expectProcessorMatchesDsp(p, reference, 20, 512);
    setPlain(p, "fet", 0.9f);
    setPlain(p, "optoActive", 0.0f);
    setPlain(p, "input", 9.0f);
    setPlain(p, "mix", 0.6f);
    expectProcessorMatchesDsp(p, reference, 20, 512);
    // Longer than prepared.
    expectProcessorMatchesDsp(p, reference, 3, 2000);

    // After these blocks the published meters equal the reference chain's exactly. The FET meter
    // being above 0 shows that compression took place.
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(p.laneMeterDb[k].load(), reference.getGrMeterDb()[k]);
    EXPECT_GT(p.laneMeterDb[2].load(), 0.0f);
}

// The dry copy carries every input sample unchecked, and the mix weighs it
// even at 100 % (0 times NaN is NaN), so a sample that is not a finite number
// reaches the output at every mix; the other channel stays finite.
TEST(SkarvelProcessor, NonFiniteInputReachesTheOutputAtEveryMix)
{
    // Nine cases of mix and bad value, each on a fresh processor, so that no earlier non-finite
    // state carries over.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    for (float mix : { 0.0f, 0.5f, 1.0f })
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), kInf, -kInf })
        {
            SCOPED_TRACE(testing::Message() << "mix " << mix << ", input " << bad);
            TolvaneSkarvelAudioProcessor p;
            setPlain(p, "mix", mix);
            p.prepareToPlay(48000.0, 256);
            juce::MidiBuffer midi;
            // 40 blocks of 256 samples at 48 kHz is about 213 ms of program.
            for (int b = 0; b < 40; ++b) // the mix settles on its value
            {
                auto settle = programBuffer(256, static_cast<std::uint32_t>(b + 1));
                p.processBlock(settle, midi);
            }

            auto buffer = programBuffer(256, 99);
            // Only the left channel gets the bad value, at sample 100.
            buffer.setSample(0, 100, bad);
            p.processBlock(buffer, midi);
            EXPECT_FALSE(std::isfinite(buffer.getSample(0, 100))) << buffer.getSample(0, 100);
            // The whole right channel is checked, including the samples after 100.
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(1, i))) << i;
        }
}

TEST(SkarvelProcessor, ZeroBlockSizePreparesForSingleSamples)
{
    TolvaneSkarvelAudioProcessor p;
    // A block size of 0 is prepared like a block size of 1. The blocks of 256 below are then all
    // longer than prepared, and must still match the reference bit for bit.
    p.prepareToPlay(44100.0, 0);
    SkarvelDSP reference = preparedReference(44100.0, 1);
    expectProcessorMatchesDsp(p, reference, 4, 256);
}

TEST(SkarvelProcessor, BadSampleRatesAndRepeatedPrepareKeepWorking)
{
    TolvaneSkarvelAudioProcessor p;
    juce::MidiBuffer midi;
    // Fifteen prepares on one instance, with no release between them. Rates of 0, NaN and -1 come
    // before the valid ones. Only finiteness is checked, not the values.
    for (double rate : { 0.0, std::numeric_limits<double>::quiet_NaN(), -1.0, 96000.0, 22050.0 })
        for (int block : { 64, 1, 4096 })
        {
            p.prepareToPlay(rate, block);
            auto buffer = programBuffer(300);
            p.processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 300; ++i)
                    ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i))) << rate << " " << block;
        }
}

TEST(SkarvelProcessor, ProcessBeforePrepareDoesNotCrash)
{
    // No prepareToPlay is called before processing; only the left channel is checked.
    TolvaneSkarvelAudioProcessor p;
    juce::MidiBuffer midi;
    auto buffer = programBuffer(256);
    p.processBlock(buffer, midi);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(std::isfinite(buffer.getSample(0, i)));
}

TEST(SkarvelProcessor, ShortOrEmptyBuffersAreLeftAloneButMetersRepublished)
{
    TolvaneSkarvelAudioProcessor p;
    p.prepareToPlay(48000.0, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 20; ++b)
    {
        auto buffer = programBuffer(512, 3);
        buffer.applyGain(10.0f);
        p.processBlock(buffer, midi);
    }
    // A loud program, ten times the usual level, gives the FET meter a positive value to compare
    // against.
    const float fet = p.laneMeterDb[2].load();
    ASSERT_GT(fet, 0.0f);

    for (int channels : { 1, 2 })
    {
        // The sentinel shows whether the call writes the meter: it must read the earlier FET value
        // again afterwards.
        p.laneMeterDb[2].store(-99.0f);
        // A mono buffer of 64 samples and an empty stereo buffer both have to come back untouched.
        // In the stereo case the loops do nothing.
        juce::AudioBuffer<float> buffer(channels, channels == 1 ? 64 : 0);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(0, i, 0.25f);
        p.processBlock(buffer, midi);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ(buffer.getSample(0, i), 0.25f);
        EXPECT_EQ(p.laneMeterDb[2].load(), fet);
    }
}

TEST(SkarvelProcessor, MidiIsClearedOnEveryCall)
{
    TolvaneSkarvelAudioProcessor p;
    p.prepareToPlay(48000.0, 128);
    for (int channels : { 2, 1 })
    {
        juce::MidiBuffer midi;
        // The note and controller events must be removed for both the stereo and the mono buffer.
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 3);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 9);
        juce::AudioBuffer<float> buffer(channels, 128);
        buffer.clear();
        p.processBlock(buffer, midi);
        EXPECT_TRUE(midi.isEmpty()) << channels;
    }
}

TEST(SkarvelProcessor, ResetAndReleasePublishRestedMeters)
{
    TolvaneSkarvelAudioProcessor p;
    juce::MidiBuffer midi;
    for (int which = 0; which < 2; ++which)
    {
        // Each pass prepares again: pass 0 ends with reset and pass 1 with releaseResources.
        p.prepareToPlay(48000.0, 512);
        for (int b = 0; b < 20; ++b)
        {
            auto buffer = programBuffer(512, 4);
            buffer.applyGain(10.0f);
            p.processBlock(buffer, midi);
        }
        // The meters must be non-zero first, so that the zeros checked below come from reset or
        // release and not from silence.
        ASSERT_GT(p.laneMeterDb[0].load() + p.laneMeterDb[1].load() + p.laneMeterDb[2].load(), 0.0f);
        if (which == 0)
            p.reset();
        else
            p.releaseResources();
        for (auto& m : p.laneMeterDb)
            EXPECT_EQ(m.load(), 0.0f);
    }
}

// A lane stopped by its switch (Opto) or by an amount of 0 (FET) publishes
// exactly 0 once it is left out, while the lane that runs goes on metering.
TEST(SkarvelProcessor, StoppedLanesPublishExactlyZero)
{
    TolvaneSkarvelAudioProcessor p;
    p.prepareToPlay(48000.0, tolvane::test::LoudProgram::kBlock);
    tolvane::test::LoudProgram program(p, 7.0);
    // One second in, all three lanes meter above 0.5 dB.
    program.runUntil(1.0);
    for (auto& m : p.laneMeterDb)
        ASSERT_GT(m.load(), 0.5f);

    // Opto is stopped by its switch and FET by an amount of 0, so the test covers both ways of
    // stopping a lane.
    setPlain(p, "optoActive", 0.0f);
    setPlain(p, "fet", 0.0f);
    // The four seconds from 1 s to 5 s let the amounts glide down and the lanes let go before
    // counting starts.
    program.runUntil(5.0);
    int nonZero = 0;
    // Counts every block from 5 s to 7 s in which either stopped lane shows a non-zero meter;
    // Vari-Mu must keep metering throughout.
    program.runUntil(7.0, [&] {
        nonZero += p.laneMeterDb[1].load() != 0.0f || p.laneMeterDb[2].load() != 0.0f ? 1 : 0;
        EXPECT_GT(p.laneMeterDb[0].load(), 0.5f);
    });
    EXPECT_EQ(nonZero, 0) << p.laneMeterDb[1].load() << " " << p.laneMeterDb[2].load();
}

class ProcessorFirstBlock : public ::testing::TestWithParam<tolvane::test::GainSettings>
{
protected:
    // The next block of program through the processor, held against the
    // processor's settings from its first sample.
    static ::testing::AssertionResult blockIsAtSettings(TolvaneSkarvelAudioProcessor& p, int n)
    {
        auto buffer = programBuffer(n, 23);
        // The dry copy is taken before processing and serves as the reference input for the gain
        // check.
        const auto dry = buffer;
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        // The settings are read after the block; nothing changes them in between.
        const SkarvelParams s = p.currentParams();
        return tolvane::test::blockAtSettings(dry.getArrayOfReadPointers(), buffer.getArrayOfReadPointers(),
                                              static_cast<std::size_t>(n), s.inputGainDb, s.mixAmount, s.outputGainDb);
    }
};

// The host's activation (prepareToPlay) and its stop of processing (reset,
// which JUCE's VST3 wrapper calls for setProcessing(false)) both start the
// next block at the settings.
TEST_P(ProcessorFirstBlock, CarriesTheSettingsFromItsFirstSampleAfterPrepareAndAfterReset)
{
    const tolvane::test::GainSettings& c = GetParam();
    for (double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        TolvaneSkarvelAudioProcessor p;
        // With all lanes off, only the input gain, mix and output gain shape the block.
        for (const char* id : { "cleanActive", "optoActive", "fetActive" })
            setPlain(p, id, 0.0f);
        setPlain(p, "input", c.inputDb);
        setPlain(p, "mix", c.mix);
        setPlain(p, "output", c.outputDb);
        // The output's plain value must come back from the parameter close to what was set, so the
        // expected gain matches the stored one.
        ASSERT_NEAR(p.currentParams().outputGainDb, c.outputDb, 1e-5f);

        p.prepareToPlay(rate, 512);
        EXPECT_TRUE(blockIsAtSettings(p, 512)) << "after prepare";
        for (int b = 0; b < 10; ++b)
            EXPECT_TRUE(blockIsAtSettings(p, 512)) << "block " << b;
        // A reset comes between blocks without a new prepare, and the block after it must still
        // carry the settings from its first sample.
        p.reset();
        EXPECT_TRUE(blockIsAtSettings(p, 512)) << "after reset";
        p.releaseResources();
        p.prepareToPlay(rate, 512);
        EXPECT_TRUE(blockIsAtSettings(p, 512)) << "after release and prepare";
    }
}

INSTANTIATE_TEST_SUITE_P(LanesOff, ProcessorFirstBlock, ::testing::ValuesIn(tolvane::test::kGainSettings));

TEST(SkarvelProcessor, ProcessBlockAllocatesNothing)
{
    TolvaneSkarvelAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    tolvane::test::Lcg rng(5);
    juce::AudioBuffer<float> buffer(2, 1024);
    juce::MidiBuffer midi;
    std::size_t allocations = 0;
    for (int b = 0; b < 2000; ++b)
    {
        // The lengths run from 0 to 1024, so empty blocks and blocks longer than the prepared 256
        // both occur.
        const int n = rng.intRange(0, 1024);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample(ch, i, rng.range(-1.0f, 1.0f));
        // The view is built before the counter starts, so only processBlock's own allocations are
        // counted.
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
        // Raw stores change the mix and the FET switch between blocks, so the parameter-reading
        // path runs on new values each time.
        p.apvts.getRawParameterValue("mix")->store(rng.range(0.0f, 1.0f));
        p.apvts.getRawParameterValue("fetActive")->store(rng.range(0.0f, 1.0f));
        if (b % 50 == 0)
            p.apvts.getRawParameterValue("input")->store(std::numeric_limits<float>::infinity());
        tolvane::test::ScopedAllocationCounter counter;
        p.processBlock(view, midi);
        allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0u);
}

TEST(SkarvelProcessor, StateRoundTripUnderParametersRoot)
{
    TolvaneSkarvelAudioProcessor source;
    setPlain(source, "input", -7.5f);
    setPlain(source, "clean", 0.9f);
    setPlain(source, "cleanActive", 0.0f);
    setPlain(source, "opto", 0.1f);
    setPlain(source, "fetActive", 0.0f);
    setPlain(source, "fet", 0.6f);
    setPlain(source, "mix", 0.4f);
    setPlain(source, "output", 5.0f);
    juce::MemoryBlock state;
    source.getStateInformation(state);

    // The state blob is parsed with JUCE's binary XML reader. It holds a PARAMETERS root with one
    // child per parameter, nine in all.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PARAMETERS");
    EXPECT_EQ(xml->getNumChildElements(), 9);

    TolvaneSkarvelAudioProcessor restored;
    restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    // Each parameter's restored raw value is compared by id with the source's value.
    for (auto* param : source.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*>(param)->getParameterID();
        EXPECT_FLOAT_EQ(restored.apvts.getRawParameterValue(id)->load(), source.apvts.getRawParameterValue(id)->load()) << id;
    }
}

// A lane switch that a host left at 0.86 reads exactly 0 or 1 once a state
// loads, even where the state's value is the one the switch already stood for.
class SkarvelStateReadBack : public ::testing::TestWithParam<tolvane::test::ReadBackCase>
{
};

TEST_P(SkarvelStateReadBack, EveryParameterReadsWhatTheLoadedStateHolds)
{
    tolvane::test::expectLoadedStateReadsBack<TolvaneSkarvelAudioProcessor>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ValidatorSequence, SkarvelStateReadBack, ::testing::ValuesIn(tolvane::test::kReadBackCases));

TEST(SkarvelProcessor, ForeignRootTagIsAcceptedAndUnreadableDataIgnored)
{
    TolvaneSkarvelAudioProcessor p;
    juce::MemoryBlock foreign;
    // A root tag other than PARAMETERS is still read. Its PARAM child sets mix to 0.125.
    juce::XmlElement other("SomethingElse");
    auto* child = other.createNewChildElement("PARAM");
    child->setAttribute("id", "mix");
    child->setAttribute("value", 0.125);
    juce::AudioProcessor::copyXmlToBinary(other, foreign);
    p.setStateInformation(foreign.getData(), static_cast<int>(foreign.getSize()));
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("mix")->load(), 0.125f);

    setPlain(p, "opto", 0.7f);
    // Text bytes, a null pointer with a positive size, a size of 0 and a negative size must each
    // leave opto and mix as they were.
    const char garbage[] = "definitely not a state blob";
    p.setStateInformation(garbage, static_cast<int>(sizeof garbage));
    p.setStateInformation(nullptr, 100);
    p.setStateInformation(garbage, 0);
    p.setStateInformation(garbage, -5);
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("opto")->load(), 0.7f);
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("mix")->load(), 0.125f);
}
