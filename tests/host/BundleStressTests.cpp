#include "BadStates.h"
#include "BundleHost.h"
#include "HostStress.h"

#include <gtest/gtest.h>

// Each bundle as a host runs it: host automation reaches the plug-in on the
// audio thread, through the wrapper, while the message thread opens and
// closes the hosted editor (the plug-in's drawn editor, its attachments and
// timers) in a window, and a third thread reads the host's parameter values.
// After the first block, the audio thread allocates nothing, editor open or
// not (see HostStressPlan::throughBundle for the first block).
namespace
{
using namespace tolvane::test;

class BundleStress : public ::testing::TestWithParam<const char*>
{
};

TEST_P(BundleStress, AudioStaysFiniteWhileTheHostAutomatesAndOpensTheEditor)
{
    ignoreXErrorsAsAHostDoes();
    BundleHost host(bundleFromBinaryDir(GetParam()));
    auto plugin = host.createInstance(48000.0, 512);
    ASSERT_NE(plugin, nullptr);

    HostStressPlan plan;
    plan.rounds = 80;
    plan.minimumBlocks = 2000;
    plan.throughBundle = true;
    plan.editorInWindow = true;
    const auto result = runHostStress(*plugin, plan, [] { return true; });
    expectHostStressHeld(result, plan);
}

// A host that builds, uses and tears down one instance after another from
// its own thread, beside the plug-in's message thread: each fresh instance
// saves every parameter with its value, and sounds.
TEST_P(BundleStress, InstancesBuiltUsedAndTornDownInTurnFromTheHostsThread)
{
    BundleHost host(bundleFromBinaryDir(GetParam()));
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(testing::Message() << "instance " << round);
        auto plugin = host.createInstance(48000.0, 512);
        ASSERT_NE(plugin, nullptr);

        const auto state = componentStateOf(stateOf(*plugin)).pluginState;
        const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
        ASSERT_NE(xml, nullptr);
        int saved = 0;
        for (const auto* parameter : xml->getChildIterator())
        {
            EXPECT_TRUE(parameter->hasAttribute("value")) << parameter->getStringAttribute("id");
            ++saved;
        }
        EXPECT_EQ(saved, plugin->getParameters().size() - 1) << "every parameter but the host's bypass";

        plugin->prepareToPlay(48000.0, 512);
        expectSafeAndSounding(*plugin, { "fresh instance", {} });
        plugin->releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, BundleStress, ::testing::Values(SKARVEL_BUNDLE_BINARY_DIR, FENDRO_BUNDLE_BINARY_DIR),
                         [](const auto& info) { return std::string(info.index == 0 ? "Skarvel" : "Fendro"); });
} // namespace
