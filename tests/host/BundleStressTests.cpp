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

INSTANTIATE_TEST_SUITE_P(Bundles, BundleStress, ::testing::Values(SKARVEL_BUNDLE_BINARY_DIR, FENDRO_BUNDLE_BINARY_DIR),
                         [](const auto& info) { return std::string(info.index == 0 ? "Skarvel" : "Fendro"); });
} // namespace
