#include "FendroProcessorTestTools.h"

#include "BadStates.h"
#include "StateBlobs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace fendro;
using namespace fendro::test;

bool readableAsOurState(const juce::MemoryBlock& blob)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    return xml != nullptr && xml->getTagName().equalsIgnoreCase("Parameters");
}

bool insideRanges(const ParameterValues& v)
{
    const auto within = [](float x, float lo, float hi) { return std::isfinite(x) && x >= lo && x <= hi; };
    return within(v.transient, -100.0f, 100.0f) && within(v.tail, -100.0f, 100.0f) && within(v.mix, 0.0f, 100.0f)
        && within(v.inputTrim, -12.0f, 12.0f) && within(v.outputTrim, -12.0f, 12.0f);
}

// Thousands of broken and foreign blobs at one instance: nothing crashes,
// what cannot be read changes nothing, and the instance keeps working.
TEST(FendroStateFuzz, BrokenAndForeignBlobs)
{
    FendroAudioProcessor processor;
    processor.prepareToPlay(48000.0, 256);

    const ParameterValues saved { 33.3f, -66.6f, 75.0f, -2.5f, 4.0f };
    setAll(processor, saved);
    const juce::MemoryBlock valid = stateOf(processor);

    tolvane::test::StateBlobFactory blobs(valid, 4321);
    juce::MidiBuffer midi;
    int unreadable = 0;

    for (int i = 0; i < 3000; ++i)
    {
        const juce::MemoryBlock blob = blobs.next();
        const ParameterValues before = valuesOf(processor);

        processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));

        const ParameterValues after = valuesOf(processor);
        if (! readableAsOurState(blob))
        {
            ++unreadable;
            ASSERT_TRUE(sameValues(before, after)) << "blob " << i << " changed the parameters";
        }
        ASSERT_TRUE(insideRanges(after)) << "blob " << i;

        if (i % 100 == 0)
        {
            auto buffer = tolvane::test::makeProgramBuffer(2, 256, static_cast<std::uint32_t>(i));
            processor.processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < buffer.getNumSamples(); ++s)
                    ASSERT_TRUE(std::isfinite(buffer.getSample(ch, s))) << "blob " << i;
        }

        // Start each round from a known state again now and then, so that
        // truncations and flips keep working on real values.
        if (i % 250 == 0)
            processor.setStateInformation(valid.getData(), static_cast<int>(valid.getSize()));
    }

    // Most of the blobs are unreadable; the check above must have had work.
    EXPECT_GT(unreadable, 1500);

    processor.setStateInformation(valid.getData(), static_cast<int>(valid.getSize()));
    expectValues(processor, saved);
}
// Each kind of damage on its own, loaded over a state whose every value is
// away from its default: what the host then reads is finite and in range,
// the values that were not numbers are back at their defaults, and a sine
// still comes out.
TEST(FendroStateFuzz, DamagedStatesLeaveEveryParameterSafe)
{
    FendroAudioProcessor source;
    setAll(source, { -40.0f, 35.0f, 60.0f, -4.5f, 3.0f });
    const juce::MemoryBlock valid = stateOf(source);

    tolvane::test::expectDamagedStatesLeaveTheProcessorSafe<FendroAudioProcessor>(valid, 99);
}
} // namespace
