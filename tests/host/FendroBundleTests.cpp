/*
 * Host-level tests for one VST3 bundle, run through the BundleSuite fixture built on its binary
 * directory. They cover the factory's description and class info, the parameters and default texts
 * a host sees, the accepted channel layouts, state save and load, and the editor. The audio test
 * sets parameters through the host and mirrors them as plain values in Controls. It then compares
 * the plug-in's output bit for bit with ReferenceChain, which drives the DSP engine between two
 * gain stages; compareRun feeds both sides the same silence, then the same seeded program
 * material.
 */
#include "BundleHost.h"
#include "FactoryInfo.h"
#include "fendro/dsp/FendroEngine.h"

#include <juce_dsp/juce_dsp.h>
#include <gtest/gtest.h>

using namespace tolvane::test;

namespace
{
constexpr char kFendroBundleBinaryDir[] = FENDRO_BUNDLE_BINARY_DIR;
using FendroBundle = BundleSuite<kFendroBundleBinaryDir>;

// What the plug-in stores for a normalised value set through the host.
float plainFor(float lo, float hi, float normalised)
{
    // The range has a 0.1 step from lo, so this only matches what the plug-in stores if its ranges
    // are the same. For -100..100 at 0.75 it gives -100 + 0.75 * 200 = 50.0; for -12..12 at 0.3 it
    // gives -12 + 7.2 = -4.8 dB.
    const juce::NormalisableRange<float> range(lo, hi, 0.1f);
    return range.snapToLegalValue(range.convertFrom0to1(normalised));
}

struct Controls
{
    // These are the values the parameter test reads as defaults: no transient or tail change, full
    // mix, unity trims.
    float transient = 0.0f, tail = 0.0f, mix = 100.0f, inputTrimDb = 0.0f, outputTrimDb = 0.0f;
};

// The engine between two trims, driven the way the processor drives it.
class ReferenceChain
{
public:
    ReferenceChain(double rate, int block, int channels)
    {
        for (auto* gain : { &inputTrim, &outputTrim })
        {
            // Both gains are prepared for two channels whatever the layout. A 0.02 s ramp is 960
            // samples at 48 kHz, so a gain change glides over about two 512-sample blocks.
            gain->prepare({ rate, static_cast<juce::uint32>(block), 2 });
            gain->setRampDurationSeconds(0.02);
            gain->setGainLinear(1.0f);
        }
        // The engine always gets at least two channels, because mono still hands it a left and a
        // right pointer.
        engine.prepare({ rate, block, juce::jmax(channels, 2) });
    }

    void process(juce::AudioBuffer<float>& buffer, const Controls& c)
    {
        juce::ScopedNoDenormals noDenormals;
        // The engine takes both the raw percentages and their clamped fractions: transient 50
        // becomes 0.5, tail -50 becomes -0.5 and mix 80 becomes 0.8.
        fendro::ControlValues values { c.transient, c.tail, c.mix,
                                       juce::jlimit(-1.0f, 1.0f, c.transient * 0.01f),
                                       juce::jlimit(-1.0f, 1.0f, c.tail * 0.01f),
                                       juce::jlimit(0.0f, 1.0f, c.mix * 0.01f) };
        inputTrim.setGainDecibels(juce::jlimit(-12.0f, 12.0f, c.inputTrimDb));
        outputTrim.setGainDecibels(juce::jlimit(-12.0f, 12.0f, c.outputTrimDb));
        // The first block after prepare starts at the settings.
        if (first)
        {
            // Without these resets the trims would ramp from unity toward their targets, and the
            // first blocks would differ from a plug-in that starts at its settings.
            inputTrim.reset();
            outputTrim.reset();
        }
        juce::dsp::AudioBlock<float> block(buffer);
        inputTrim.process(juce::dsp::ProcessContextReplacing<float>(block));
        engine.setControls(values);
        // The reset comes after setControls, so the engine's state starts at these controls
        // instead of moving toward them.
        if (first)
            engine.reset();
        first = false;
        float* left = buffer.getWritePointer(0);
        // For mono, right aliases left, so the engine reads and writes the one channel through
        // both pointers.
        float* right = buffer.getNumChannels() >= 2 ? buffer.getWritePointer(1) : left;
        engine.process(left, right, buffer.getNumSamples());
        outputTrim.process(juce::dsp::ProcessContextReplacing<float>(block));
    }

private:
    juce::dsp::Gain<float> inputTrim, outputTrim;
    fendro::FendroEngine engine;
    bool first = true;
};

// A fatal assertion here returns only from this helper; the calling test records the failure and
// carries on.
void compareRun(juce::AudioPluginInstance& plugin, ReferenceChain& reference, const Controls& controls, int channels,
                int blocks, std::uint32_t seed)
{
    juce::MidiBuffer midi;
    // Digital silence first: both sides start at the settings and hand the
    // engine the same zeros.
    for (int b = 0; b < 8; ++b)
    {
        juce::AudioBuffer<float> quietBundle(channels, 512), quietReference(channels, 512);
        quietBundle.clear();
        quietReference.clear();
        plugin.processBlock(quietBundle, midi);
        reference.process(quietReference, controls);
        ASSERT_TRUE(sameBits(quietBundle, quietReference));
    }
    int shapedBlocks = 0;
    for (int b = 0; b < blocks; ++b)
    {
        // Each block gets its own seed, seed + b, and a gain of 3; input keeps the dry copy for
        // the check below.
        auto viaBundle = makeProgramBuffer(channels, 512, seed + static_cast<std::uint32_t>(b));
        viaBundle.applyGain(3.0f);
        const auto input = viaBundle;
        auto viaReference = viaBundle;
        plugin.processBlock(viaBundle, midi);
        reference.process(viaReference, controls);
        ASSERT_TRUE(sameBits(viaBundle, viaReference)) << "block " << b;
        shapedBlocks += sameBits(viaBundle, input) ? 0 : 1;
    }
    // Every processed block must differ from its input, which shows the chosen controls take
    // effect rather than both sides merely passing audio through.
    EXPECT_EQ(shapedBlocks, blocks) << "the controls should change every block";
}
} // namespace

TEST_F(FendroBundle, FactoryDescribesOnePluginByTolvane)
{
    ASSERT_EQ(host->descriptions().size(), 1);
    const auto& d = *host->descriptions()[0];
    EXPECT_EQ(d.name, "Fendro");
    EXPECT_EQ(d.manufacturerName, "Tolvane");
    EXPECT_EQ(d.category, "Fx");
    EXPECT_EQ(d.version, "1.0.0");
    EXPECT_EQ(d.pluginFormatName, "VST3");
    EXPECT_FALSE(d.isInstrument);

    // The two four-character codes become the last eight bytes of both expected class ids.
    expectFactoryInfo(bundleFromBinaryDir(kFendroBundleBinaryDir).toRawUTF8(), "Fendro", "Vrdq", "Hbtz");
}

TEST_F(FendroBundle, ParametersAsTheHostSeesThem)
{
    auto plugin = host->createInstance();
    ASSERT_NE(plugin, nullptr);
    expectHostParameters(*plugin, {
        { "Transient", "0.0" },        { "Tail", "0.0" },           { "Mix", "100.0 %" },
        { "Input Trim", "0.0 dB" },    { "Output Trim", "0.0 dB" }, { "Bypass", "Off" },
    });
}

TEST_F(FendroBundle, MonoAndStereoLayoutsOnly)
{
    auto plugin = host->createInstance();
    ASSERT_NE(plugin, nullptr);
    plugin->releaseResources();
    using Set = juce::AudioChannelSet;
    const std::tuple<Set, Set, bool> cases[] = {
        { Set::stereo(), Set::mono(), false },  { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::create5point1(), false }, { Set::create5point1(), Set::create5point1(), false },
        { Set::mono(), Set::mono(), true },     { Set::stereo(), Set::stereo(), true },
    };
    for (const auto& [in, out, accepted] : cases)
        EXPECT_EQ(acceptsLayout(*plugin, in, out), accepted) << in.getDescription() << " -> " << out.getDescription();
}

TEST_F(FendroBundle, AudioMatchesEngineBetweenTrimsAndFollowsHostParameters)
{
    for (int channels : { 2, 1 })
    {
        // A new instance for each layout means the mono run starts from fresh state, not from
        // where the stereo run left off.
        auto plugin = host->createInstance(48000.0, 512);
        ASSERT_NE(plugin, nullptr);
        const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        ASSERT_TRUE(acceptsLayout(*plugin, set, set));

        Controls controls;
        // The parameters are set before prepareToPlay, and ReferenceChain applies its controls
        // from its first block.
        parameterNamed(*plugin, "Transient")->setValueNotifyingHost(0.75f);
        parameterNamed(*plugin, "Tail")->setValueNotifyingHost(0.25f);
        parameterNamed(*plugin, "Mix")->setValueNotifyingHost(0.8f);
        parameterNamed(*plugin, "Input Trim")->setValueNotifyingHost(0.75f);
        parameterNamed(*plugin, "Output Trim")->setValueNotifyingHost(0.3f);
        controls.transient = plainFor(-100.0f, 100.0f, 0.75f);
        // -100..100 at 0.25 gives -50, 0..100 at 0.8 gives 80, and -12..12 at 0.75 gives 6 dB.
        controls.tail = plainFor(-100.0f, 100.0f, 0.25f);
        controls.mix = plainFor(0.0f, 100.0f, 0.8f);
        controls.inputTrimDb = plainFor(-12.0f, 12.0f, 0.75f);
        controls.outputTrimDb = plainFor(-12.0f, 12.0f, 0.3f);
        // Checks plainFor's arithmetic on one known value before the long comparison.
        ASSERT_EQ(controls.transient, 50.0f);

        plugin->prepareToPlay(48000.0, 512);
        ReferenceChain reference(48000.0, 512, channels);
        compareRun(*plugin, reference, controls, channels, 30, 7);
        plugin->releaseResources();
    }
}

// As a batch renderer runs a new instance from its first sample: at the
// defaults the audio passes bit for bit from there on, with no fade in.
TEST_F(FendroBundle, AFreshInstanceAtTheDefaultsPassesItsInputFromTheFirstSample)
{
    auto plugin = host->createInstance(48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 8; ++b)
    {
        // Stereo, seeds 40 to 47. There is no silent lead-in, so the very first block must already
        // equal its input.
        auto buffer = makeProgramBuffer(2, 512, 40 + static_cast<std::uint32_t>(b));
        const auto input = buffer;
        plugin->processBlock(buffer, midi);
        ASSERT_TRUE(sameBits(buffer, input)) << "block " << b;
    }
    plugin->releaseResources();
}

TEST_F(FendroBundle, StateRestoresInAFreshInstance)
{
    auto source = host->createInstance();
    ASSERT_NE(source, nullptr);
    parameterNamed(*source, "Transient")->setValueNotifyingHost(0.9f);
    parameterNamed(*source, "Mix")->setValueNotifyingHost(0.25f);
    // Normalised 0.0 is the bottom of the trim range and reads back as -12.0 dB below; Mix at 0.25
    // reads 25.0 %.
    parameterNamed(*source, "Output Trim")->setValueNotifyingHost(0.0f);
    const auto state = stateOf(*source);

    auto restored = host->createInstance();
    ASSERT_NE(restored, nullptr);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    // Tail and Input Trim were left at their defaults, so these checks also cover values that were
    // never touched.
    for (const char* name : { "Transient", "Tail", "Mix", "Input Trim", "Output Trim" })
        EXPECT_FLOAT_EQ(parameterNamed(*restored, name)->getValue(), parameterNamed(*source, name)->getValue()) << name;
    EXPECT_EQ(parameterNamed(*restored, "Output Trim")->getCurrentValueAsText(), "-12.0 dB");
    EXPECT_EQ(parameterNamed(*restored, "Mix")->getCurrentValueAsText(), "25.0 %");
}

TEST_F(FendroBundle, AStateLoadedOverOtherValuesReadsBackExactly)
{
    expectLoadedStatesReadBackExactly(*host);
}

TEST_F(FendroBundle, DamagedStatesLeaveEveryHostParameterSafe)
{
    expectDamagedStatesLeaveTheBundleSafe(*host);
}

TEST_F(FendroBundle, EditorOpensAtItsSizeWhileAudioRunsAndClosesCleanly)
{
    openAndCloseEditorWhileProcessing(*host, 650, 420);
}
