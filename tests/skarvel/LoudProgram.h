#pragma once

#include "BufferTestTools.h"
#include "skarvel/plugin/PluginProcessor.h"

namespace tolvane::test
{
// Loud program at 48 kHz through a processor in blocks, cut from one long
// buffer so that the music runs on from block to block.
class LoudProgram
{
public:
    static constexpr int kBlock = 512;

    LoudProgram(TolvaneSkarvelAudioProcessor& p, double seconds)
        : processor(p), buffer(makeProgramBuffer(2, static_cast<int>(seconds * 48000.0), 7))
    {
        buffer.applyGain(2.0f);
    }

    // The blocks up to the given time, with afterBlock called after each.
    template <typename AfterBlock>
    void runUntil(double seconds, AfterBlock&& afterBlock)
    {
        const int end = juce::jmin(static_cast<int>(seconds * 48000.0), buffer.getNumSamples());
        for (; start < end; start += kBlock)
        {
            juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), 2, start, juce::jmin(kBlock, end - start));
            processor.processBlock(block, midi);
            afterBlock();
        }
    }

    void runUntil(double seconds)
    {
        runUntil(seconds, [] {});
    }

private:
    TolvaneSkarvelAudioProcessor& processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int start = 0;
};
} // namespace tolvane::test
