#pragma once

#include "fendro/dsp/FendroEngine.h"
#include "fendro/plugin/FendroAudioProcessor.h"
#include "fendro/plugin/ParameterLayout.h"

#include "BufferTestTools.h"
#include "JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace fendro::test
{
struct ParameterValues
{
    float transient, tail, mix, inputTrim, outputTrim;
};

inline float parameterValue(FendroAudioProcessor& processor, const juce::ParameterID& id)
{
    return processor.apvts.getRawParameterValue(id.getParamID())->load();
}

// As a host sets a parameter: normalised, then snapped by the range.
inline void setParameter(FendroAudioProcessor& processor, const juce::ParameterID& id, float value)
{
    auto* parameter = processor.apvts.getParameter(id.getParamID());
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

inline void setAll(FendroAudioProcessor& processor, const ParameterValues& v)
{
    setParameter(processor, param::transient, v.transient);
    setParameter(processor, param::tail, v.tail);
    setParameter(processor, param::mix, v.mix);
    setParameter(processor, param::inputTrim, v.inputTrim);
    setParameter(processor, param::outputTrim, v.outputTrim);
}

inline ParameterValues valuesOf(FendroAudioProcessor& processor)
{
    return { parameterValue(processor, param::transient), parameterValue(processor, param::tail),
             parameterValue(processor, param::mix), parameterValue(processor, param::inputTrim),
             parameterValue(processor, param::outputTrim) };
}

// The record the processor hands the engine for its current parameter values:
// each value times 0.01 in single precision (in range, so nothing to clamp).
inline ControlValues recordOf(FendroAudioProcessor& processor)
{
    const ParameterValues v = valuesOf(processor);
    return { v.transient, v.tail, v.mix, v.transient * 0.01f, v.tail * 0.01f, v.mix * 0.01f };
}

inline bool sameValues(const ParameterValues& a, const ParameterValues& b)
{
    return a.transient == b.transient && a.tail == b.tail && a.mix == b.mix && a.inputTrim == b.inputTrim
        && a.outputTrim == b.outputTrim;
}

// Expected values are given unsnapped; they must land on the same 0.1 step.
inline void expectValues(FendroAudioProcessor& processor, const ParameterValues& expected)
{
    const ParameterValues actual = valuesOf(processor);
    EXPECT_NEAR(actual.transient, expected.transient, 1e-3f);
    EXPECT_NEAR(actual.tail, expected.tail, 1e-3f);
    EXPECT_NEAR(actual.mix, expected.mix, 1e-3f);
    EXPECT_NEAR(actual.inputTrim, expected.inputTrim, 1e-3f);
    EXPECT_NEAR(actual.outputTrim, expected.outputTrim, 1e-3f);
}

inline juce::AudioProcessor::BusesLayout monoLayout()
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::mono());
    return layout;
}

// Prepared, then released: the trims sit on their targets and the engine is
// at rest, and the first block still starts at the settings, so the output
// can be compared with a bare engine.
inline void prepareSettled(FendroAudioProcessor& processor, double sampleRate, int blockSize)
{
    processor.prepareToPlay(sampleRate, blockSize);
    processor.releaseResources();
}

inline void processInBlocks(FendroAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int offset = 0; offset < buffer.getNumSamples(); offset += blockSize)
    {
        const int n = std::min(blockSize, buffer.getNumSamples() - offset);
        float* channels[2] = { buffer.getWritePointer(0) + offset,
                               buffer.getWritePointer(buffer.getNumChannels() > 1 ? 1 : 0) + offset };
        juce::AudioBuffer<float> view(channels, buffer.getNumChannels(), n);
        processor.processBlock(view, midi);
    }
}

// What the processor should do between settled 0 dB trims: the engine alone,
// fed the given record every block, starting at rest with its ramps at
// `start`; with denormals flushed, as in processBlock.
inline void runReferenceEngine(juce::AudioBuffer<float>& buffer, double sampleRate, int blockSize,
                               const ControlValues& controls, const ControlValues& start)
{
    const juce::ScopedNoDenormals noDenormals;
    FendroEngine engine;
    engine.setControls(start);
    engine.prepare({ sampleRate, blockSize, 2 });
    float* left = buffer.getWritePointer(0);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer(1) : left;
    for (int offset = 0; offset < buffer.getNumSamples(); offset += blockSize)
    {
        engine.setControls(controls);
        engine.process(left + offset, right + offset, std::min(blockSize, buffer.getNumSamples() - offset));
    }
}

// The same from the first block after prepare, whose ramps start at the record.
inline void runReferenceEngine(juce::AudioBuffer<float>& buffer, double sampleRate, int blockSize,
                               const ControlValues& controls)
{
    runReferenceEngine(buffer, sampleRate, blockSize, controls, controls);
}

// A drum hit from its first sample: a noise click over a 200 Hz body. The
// click dies within a few ms (1 ms time constant), the body rings for a
// couple of hundred (50 ms). The detector high-passes the rectified peak at
// 180 Hz: the body's ripple, at 400 Hz, reaches it, where a sub-bass body's
// would barely.
inline std::vector<float> makeDrumHit(double sampleRate, int numSamples)
{
    constexpr double kTwoPi = 6.283185307179586;
    tolvane::test::Lcg noise(1201);
    std::vector<float> hit(static_cast<std::size_t>(numSamples));
    for (std::size_t i = 0; i < hit.size(); ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        const double click = 0.45 * std::exp(-t / 0.001) * noise.range(-1.0f, 1.0f);
        const double body = 0.5 * std::exp(-t / 0.05) * std::sin(kTwoPi * 200.0 * t);
        hit[i] = static_cast<float>(click + body);
    }
    return hit;
}

inline void fill(juce::AudioBuffer<float>& buffer, float value)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), value, buffer.getNumSamples());
}

inline juce::MemoryBlock stateOf(FendroAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return state;
}

// The same state with its root element renamed.
inline juce::MemoryBlock withRootTag(const juce::MemoryBlock& state, const juce::String& tag)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    xml->setTagName(tag);
    juce::MemoryBlock renamed;
    juce::AudioProcessor::copyXmlToBinary(*xml, renamed);
    return renamed;
}
} // namespace fendro::test
