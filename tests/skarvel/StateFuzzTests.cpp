#include "BadStates.h"
#include "StateBlobs.h"
#include "skarvel/plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::String stateText(TolvaneSkarvelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block.toBase64Encoding();
}
} // namespace

TEST(SkarvelStateFuzz, MalformedBlobsNeverCrashAndUnreadableOnesChangeNothing)
{
    TolvaneSkarvelAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    p.apvts.getParameter("mix")->setValueNotifyingHost(0.3f);
    juce::MemoryBlock valid;
    p.getStateInformation(valid);

    tolvane::test::StateBlobFactory blobs(valid, 1234);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    int unreadable = 0;
    for (int i = 0; i < 3000; ++i)
    {
        const auto blob = blobs.next();
        const auto before = stateText(p);
        const bool readable = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize())) != nullptr;
        p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        if (!readable)
        {
            ++unreadable;
            ASSERT_EQ(stateText(p), before) << "blob " << i;
        }

        if (i % 100 == 0)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < 256; ++s)
                    buffer.setSample(ch, s, 0.5f * std::sin(0.01f * static_cast<float>(s + i)));
            p.processBlock(buffer, midi);
            for (int s = 0; s < 256; ++s)
                ASSERT_TRUE(std::isfinite(buffer.getSample(0, s)));
            // Back to a known state so later unreadable blobs are checked against it.
            p.setStateInformation(valid.getData(), static_cast<int>(valid.getSize()));
        }
    }
    EXPECT_GT(unreadable, 1000);
}

// Each kind of damage on its own, loaded over a state whose every value is
// away from its default: what the host then reads is finite and in range,
// the values that were not numbers are back at their defaults, and a sine
// still comes out.
TEST(SkarvelStateFuzz, DamagedStatesLeaveEveryParameterSafe)
{
    TolvaneSkarvelAudioProcessor source;
    for (auto* parameter : source.getParameters())
        parameter->setValueNotifyingHost(parameter->getDefaultValue() > 0.5f ? 0.2f : 0.7f);
    juce::MemoryBlock valid;
    source.getStateInformation(valid);

    tolvane::test::expectDamagedStatesLeaveTheProcessorSafe<TolvaneSkarvelAudioProcessor>(valid, 98);
}
