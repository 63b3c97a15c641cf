/*
 * Puts the shared program signal into JUCE buffers and compares two buffers bit for bit.
 */
#pragma once

#include "TestSignals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

namespace tolvane::test
{
// The program signal of TestSignals.h in a JUCE buffer (even channels left, odd right).
inline juce::AudioBuffer<float> makeProgramBuffer(int numChannels, int numSamples, std::uint32_t seed = 1)
{
    // The signal is made at 48000 Hz whatever the buffer is later used for.
    const auto signal = makeProgramSignal(static_cast<std::size_t>(numSamples), 48000.0, false, seed);
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(ch, i, (ch % 2 == 0 ? signal.left : signal.right)[static_cast<std::size_t>(i)]);
    return buffer;
}

inline bool sameBits(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Buffers of different shape are never the same, and their samples are not compared.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp(a.getReadPointer(ch), b.getReadPointer(ch), sizeof(float) * static_cast<size_t>(a.getNumSamples())) != 0)
            return false;
    return true;
}
} // namespace tolvane::test
