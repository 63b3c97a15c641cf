/*
 * Declares the plugin's audio processor, which owns the parameter tree, two trim gains and the DSP
 * engine. Each block it reads the cached parameter values, trims the input, runs the engine on the
 * first two channels, then trims the output. prepareToPlay must come first: it prepares the trims
 * and engine and sets the flag that makes the next block start at the settings.
 */
#pragma once

#include "fendro/dsp/FendroEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace fendro
{
class FendroAudioProcessor : public juce::AudioProcessor
{
public:
    FendroAudioProcessor();
    ~FendroAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    // Clears output channels that have no input, and returns early when there are no samples or no
    // outputs. A mono layout passes one channel as both left and right.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // Accepts only a mono or stereo output that matches the input layout.
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState apvts;

    // The engine's diagnostics, readable from any thread while audio runs.
    FendroEngine::DebugSnapshot getDebugSnapshot() const noexcept;

private:
    // Set by the constructor from apvts. processBlock loads them relaxed and uses the parameter's
    // default when one is null.
    std::atomic<float>* transientValue = nullptr;
    std::atomic<float>* tailValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* inputTrimValue = nullptr;
    std::atomic<float>* outputTrimValue = nullptr;

    juce::dsp::Gain<float> inputTrimGain;
    juce::dsp::Gain<float> outputTrimGain;
    FendroEngine engine;

    // Set by prepareToPlay: the next block with samples starts at the
    // settings instead of gliding to them.
    bool startAtSettings = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FendroAudioProcessor)
};
} // namespace fendro
