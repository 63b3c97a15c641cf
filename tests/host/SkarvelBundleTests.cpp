/*
 * Host-level tests for a stereo-only VST3 bundle through BundleSuite. They cover its description
 * and factory class info, parameter names and default texts, accepted layouts, state save and
 * load, and the editor. The audio tests hold the plug-in's output bit for bit against a SkarvelDSP
 * prepared at the same rate and block size. That reference is driven with a SkarvelParams
 * mirroring what was set through the host. Another test checks that, after activation and after a
 * reset, the first block is already at the settings.
 */
#include "BundleHost.h"
#include "FactoryInfo.h"
#include "skarvel/dsp/SkarvelDSP.h"
#include "tests/skarvel/ChainGains.h"

#include <gtest/gtest.h>

using namespace tolvane::test;
using tolvane::skarvel::PrepareSpec;
using tolvane::skarvel::SkarvelDSP;
using tolvane::skarvel::SkarvelParams;

namespace
{
constexpr char kSkarvelBundleBinaryDir[] = SKARVEL_BUNDLE_BINARY_DIR;
using SkarvelBundle = BundleSuite<kSkarvelBundleBinaryDir>;

// Feeds both sides the same stereo blocks, seeds seed to seed + blocks - 1 at a gain of 4, and
// stops at the first block whose output differs. Neither side is reset here, so state carries
// across calls.
void processBoth(juce::AudioPluginInstance& plugin, SkarvelDSP& reference, const SkarvelParams& params, int blocks,
                 std::uint32_t seed)
{
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        auto viaBundle = makeProgramBuffer(2, 512, seed + static_cast<std::uint32_t>(b));
        viaBundle.applyGain(4.0f);
        auto viaDsp = viaBundle;
        plugin.processBlock(viaBundle, midi);
        {
            // The reference runs with denormals flushed, as ReferenceChain also does around its
            // engine.
            juce::ScopedNoDenormals noDenormals;
            reference.processBlock(viaDsp.getWritePointer(0), viaDsp.getWritePointer(1), 512, params);
        }
        ASSERT_TRUE(sameBits(viaBundle, viaDsp)) << "block " << b;
    }
}
} // namespace

TEST_F(SkarvelBundle, FactoryDescribesOnePluginByTolvane)
{
    ASSERT_EQ(host->descriptions().size(), 1);
    const auto& d = *host->descriptions()[0];
    EXPECT_EQ(d.name, "Skarvel");
    EXPECT_EQ(d.manufacturerName, "Tolvane");
    EXPECT_EQ(d.category, "Fx");
    EXPECT_EQ(d.version, "1.0.0");
    EXPECT_EQ(d.pluginFormatName, "VST3");
    EXPECT_FALSE(d.isInstrument);
    // This description must also report stereo in and out.
    EXPECT_EQ(d.numInputChannels, 2);
    EXPECT_EQ(d.numOutputChannels, 2);

    expectFactoryInfo(bundleFromBinaryDir(kSkarvelBundleBinaryDir).toRawUTF8(), "Skarvel", "Vrdx", "Hwkn");
}

TEST_F(SkarvelBundle, ParametersAsTheHostSeesThem)
{
    auto plugin = host->createInstance();
    ASSERT_NE(plugin, nullptr);
    // Continuous values read as plain numbers with seven decimals, and switches read as On and
    // Off.
    expectHostParameters(*plugin, {
        { "Input", "0.0000000" },  { "Vari-Mu", "0.3500000" }, { "Vari-Mu Active", "On" },
        { "Opto", "0.2500000" },   { "Opto Active", "On" },    { "FET", "0.1500000" },
        { "FET Active", "On" },    { "Mix", "1.0000000" },     { "Output", "0.0000000" },
        { "Bypass", "Off" },
    });
}

TEST_F(SkarvelBundle, OnlyStereoInAndOutIsAccepted)
{
    auto plugin = host->createInstance();
    ASSERT_NE(plugin, nullptr);
    plugin->releaseResources();
    using Set = juce::AudioChannelSet;
    const std::tuple<Set, Set, bool> cases[] = {
        { Set::mono(), Set::mono(), false },       { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },     { Set::stereo(), Set::create5point1(), false },
        { Set::stereo(), Set::stereo(), true },
    };
    for (const auto& [in, out, accepted] : cases)
        EXPECT_EQ(acceptsLayout(*plugin, in, out), accepted) << in.getDescription() << " -> " << out.getDescription();
    // After the rejected requests the main bus must still be stereo in and out.
    EXPECT_EQ(plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ(plugin->getMainBusNumOutputChannels(), 2);
}

TEST_F(SkarvelBundle, AudioMatchesTheLaneChainAndFollowsHostParameters)
{
    auto plugin = host->createInstance(48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    SkarvelDSP reference;
    PrepareSpec spec;
    spec.sampleRate = 48000.0;
    spec.maxBlockSize = 512;
    reference.prepare(spec);

    SkarvelParams params; // the parameter defaults
    // The first 30 blocks use seeds 1 to 30, at the defaults on both sides.
    processBoth(*plugin, reference, params, 30, 1);

    // Moved through the host: the bundle's processor must follow.
    parameterNamed(*plugin, "Opto")->setValueNotifyingHost(0.75f);
    parameterNamed(*plugin, "Mix")->setValueNotifyingHost(0.5f);
    parameterNamed(*plugin, "Input")->setValueNotifyingHost(0.75f); // +12 dB
    parameterNamed(*plugin, "FET Active")->setValueNotifyingHost(0.0f);
    // Each host change is mirrored by hand in plain units: Opto 0.75, Mix 0.5, Input +12 dB, FET
    // off.
    params.optoAmount = 0.75f;
    params.mixAmount = 0.5f;
    params.inputGainDb = 12.0f;
    params.fetEnabled = false;
    // Seeds 100 to 129, continuing from the state the first run left on both sides.
    processBoth(*plugin, reference, params, 30, 100);
    plugin->releaseResources();
}

// JUCE's hosting resets a plug-in by switching its processing off, its
// component off and on, and its processing on again: after that, as after
// the first activation, the next block is at the settings from its first
// sample (here the output at -18 dB, the lanes off).
TEST_F(SkarvelBundle, TheFirstBlockAfterActivationOrAResetIsAtTheSettings)
{
    auto plugin = host->createInstance(48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    // All three lanes are switched off and Output is set to normalised 0, which reads -18 as
    // checked below.
    for (const char* name : { "Vari-Mu Active", "Opto Active", "FET Active" })
        parameterNamed(*plugin, name)->setValueNotifyingHost(0.0f);
    parameterNamed(*plugin, "Output")->setValueNotifyingHost(0.0f);
    ASSERT_EQ(parameterNamed(*plugin, "Output")->getCurrentValueAsText(), "-18.0000000");
    plugin->prepareToPlay(48000.0, 512);

    juce::MidiBuffer midi;
    // Each call processes the same seed-9 block and passes the dry and processed channels to
    // blockAtSettings, which checks that the block is at the settings from its first sample.
    const auto nextBlockAtSettings = [&] {
        auto buffer = makeProgramBuffer(2, 512, 9);
        const auto dry = buffer;
        plugin->processBlock(buffer, midi);
        return tolvane::test::blockAtSettings(dry.getArrayOfReadPointers(), buffer.getArrayOfReadPointers(), 512,
                                              0.0f, 1.0f, -18.0f);
    };
    EXPECT_TRUE(nextBlockAtSettings()) << "after activation";
    // Ten more blocks move the plug-in past its first block; their results are not checked.
    for (int b = 0; b < 10; ++b)
        nextBlockAtSettings();
    // reset() goes through the switch-off and switch-on sequence described above, so the next
    // block counts as a first block again.
    plugin->reset();
    EXPECT_TRUE(nextBlockAtSettings()) << "after a reset";
    plugin->releaseResources();
}

TEST_F(SkarvelBundle, StateRestoresInAFreshInstance)
{
    auto source = host->createInstance();
    ASSERT_NE(source, nullptr);
    parameterNamed(*source, "Vari-Mu")->setValueNotifyingHost(0.9f);
    parameterNamed(*source, "Opto Active")->setValueNotifyingHost(0.0f);
    // Output at 0.25 reads back as -9.0; Mix is left at its default but is compared too.
    parameterNamed(*source, "Output")->setValueNotifyingHost(0.25f);
    const auto state = stateOf(*source);

    auto restored = host->createInstance();
    ASSERT_NE(restored, nullptr);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    for (const char* name : { "Vari-Mu", "Opto Active", "Output", "Mix" })
        EXPECT_FLOAT_EQ(parameterNamed(*restored, name)->getValue(), parameterNamed(*source, name)->getValue()) << name;
    EXPECT_EQ(parameterNamed(*restored, "Output")->getCurrentValueAsText(), "-9.0000000");
}

TEST_F(SkarvelBundle, AStateLoadedOverOtherValuesReadsBackExactly)
{
    expectLoadedStatesReadBackExactly(*host);
}

TEST_F(SkarvelBundle, DamagedStatesLeaveEveryHostParameterSafe)
{
    expectDamagedStatesLeaveTheBundleSafe(*host);
}

TEST_F(SkarvelBundle, EditorOpensAtItsSizeWhileAudioRunsAndClosesCleanly)
{
    openAndCloseEditorWhileProcessing(*host, 920, 420);
}
