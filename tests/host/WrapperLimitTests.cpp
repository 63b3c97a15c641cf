#include "AllocationCounter.h"
#include "BadStates.h"
#include "BundleHost.h"
#include "MessagePump.h"
#include "StateReadBack.h"
#include "WindowSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

// What the build mends in JUCE's VST3 wrapper and message queue: the two
// sizes the wrapper used to trust (a saved state's trailer size, and a block
// longer than the host prepared) and the allocations on the audio thread.
namespace
{
using namespace tolvane::test;

class MendedWrapper : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override { host = std::make_unique<BundleHost>(bundleFromBinaryDir(GetParam())); }
    std::unique_ptr<BundleHost> host;
};

// Each forged size once: past the end, just past what fits, and sizes whose
// sums with the trailer's other words wrap around.
TEST_P(MendedWrapper, AStateWhoseTrailerClaimsAWrongSizeIsNotRead)
{
    auto source = host->createInstance();
    ASSERT_NE(source, nullptr);
    for (auto* parameter : source->getParameters())
        if (parameter != source->getBypassParameter())
            parameter->setValueNotifyingHost(parameter->getDefaultValue() > 0.5f ? 0.2f : 0.7f);
    const auto valid = stateOf(*source);
    const auto component = componentStateOf(valid);
    juce::MemoryBlock whole(component.pluginState);
    whole.append(component.wrapperTrailer.getData(), component.wrapperTrailer.getSize());

    const std::uint64_t total = whole.getSize();
    const std::uint64_t fits = total - 15 - 16; // everything before the trailer's last two words
    for (const std::uint64_t claimed : { fits + 1, fits + 8, total, total + 1000, std::uint64_t { 1 } << 31,
                                         std::uint64_t { 1 } << 63, std::numeric_limits<std::uint64_t>::max(),
                                         std::numeric_limits<std::uint64_t>::max() - 7 })
    {
        SCOPED_TRACE(testing::Message() << "claimed size " << claimed);
        juce::MemoryBlock forged(whole);
        std::memcpy(static_cast<char*>(forged.getData()) + total - 15 - 8, &claimed, 8);

        auto plugin = host->createInstance(48000.0, 512);
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(48000.0, 512);
        plugin->setStateInformation(valid.getData(), static_cast<int>(valid.getSize()));
        const auto before = normalisedValues(*plugin);
        const auto hostState = withComponentState(valid, forged);
        plugin->setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));
        EXPECT_EQ(normalisedValues(*plugin), before);
        expectSafeAndSounding(*plugin, { "forged trailer size", {} });
        plugin->releaseResources();
    }
}

// Before the mend this overran the wrapper's scratch buffers; now the long
// block comes back silent and the next ones sound again.
TEST_P(MendedWrapper, ABlockLongerThanPreparedComesBackSilent)
{
    auto plugin = host->createInstance(48000.0, 256);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 256);
    juce::MidiBuffer midi;
    const auto sine = [](juce::AudioBuffer<float>& buffer) {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample(ch, i, 0.25f * std::sin(0.0288f * static_cast<float>(i)));
    };

    for (const int length : { 257, 1024, 8192 })
    {
        SCOPED_TRACE(length);
        juce::AudioBuffer<float> longBlock(2, length);
        sine(longBlock);
        plugin->processBlock(longBlock, midi);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(longBlock.getMagnitude(ch, 0, length), 0.0f);

        juce::AudioBuffer<float> block(2, 256);
        for (int b = 0; b < 8; ++b)
        {
            sine(block);
            plugin->processBlock(block, midi);
        }
        EXPECT_GT(block.getRMSLevel(0, 0, 256), 1e-3f);
    }
    plugin->releaseResources();
}

struct AutomatedBlocks
{
    std::size_t allocations = 0; // in the blocks after the first
    int changes = 0;
};

// On an audio thread of its own, as a host's: after a first block, each
// parameter but the bypass changed in turn, `rounds` times over, with a block
// that carries the change and one that carries none. After each change the
// audio thread waits while the calling thread (the message thread) runs
// `betweenChanges`.
AutomatedBlocks runAutomatedBlocks(juce::AudioPluginInstance& plugin, int rounds,
                                   const std::function<void()>& betweenChanges)
{
    AutomatedBlocks result;
    std::atomic<bool> messageTurn { false }, done { false };
    std::thread audio([&] {
        juce::AudioBuffer<float> block(2, 512);
        juce::MidiBuffer midi;
        block.clear();
        plugin.processBlock(block, midi);
        for (int round = 0; round < rounds; ++round)
        {
            for (auto* parameter : plugin.getParameters())
            {
                if (parameter == plugin.getBypassParameter())
                    continue;
                parameter->setValue(parameter->getValue() > 0.5f ? 0.25f : 0.75f);
                ++result.changes;
                for (int b = 0; b < 2; ++b)
                {
                    ScopedAllocationCounter counter;
                    plugin.processBlock(block, midi);
                    result.allocations += counter.count();
                }
                messageTurn = true;
                while (messageTurn.load())
                    std::this_thread::yield();
            }
        }
        done = true;
    });
    while (! done.load())
    {
        if (messageTurn.load())
        {
            betweenChanges();
            messageTurn = false;
        }
        std::this_thread::yield();
    }
    audio.join();
    return result;
}

// Before the mends every block allocated its bus's channel table, and the
// first block with a change laid out the wrapper's thread-local flag.
TEST_P(MendedWrapper, BlocksAfterTheFirstAllocateNothingWithOrWithoutAutomation)
{
    auto plugin = host->createInstance(48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    const auto run = runAutomatedBlocks(*plugin, 1, [] {});
    EXPECT_GT(run.changes, 0);
    EXPECT_EQ(run.allocations, 0u);
    plugin->releaseResources();
}

// With the editor open, each change has the editor's parameter attachments
// post to the message thread from the audio thread; the message loop then
// delivers the posts and the queue drains. Before the queue's mend, a post
// that found the queue drained allocated its storage again.
TEST_P(MendedWrapper, AutomationWithTheEditorOpenAllocatesNothing)
{
    if (! windowsCanOpen())
        GTEST_SKIP() << kNoWindowsReason;
    ignoreXErrorsAsAHostDoes();
    auto plugin = host->createInstance(48000.0, 512);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    juce::Component window;
    window.setSize(1000, 600);
    window.addToDesktop(0);
    window.setVisible(true);
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    window.addAndMakeVisible(*editor);
    pumpMessagesFor(100);

    const auto run = runAutomatedBlocks(*plugin, 4, [] { pumpMessagesFor(10); });
    EXPECT_GT(run.changes, 0);
    EXPECT_EQ(run.allocations, 0u);

    window.removeAllChildren();
    editor.reset();
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Bundles, MendedWrapper, ::testing::Values(SKARVEL_BUNDLE_BINARY_DIR, FENDRO_BUNDLE_BINARY_DIR),
                         [](const auto& info) { return std::string(info.index == 0 ? "Skarvel" : "Fendro"); });
} // namespace
