/*
 * Declares Skarvel's audio processor. It owns the DSP and the parameter tree, and keeps raw
 * pointers into that tree for reads on the audio thread. Two members are public for the editor:
 * apvts, for binding controls, and laneMeterDb, which the processor fills after preparing,
 * resetting and every block. currentParams builds the same record processBlock hands to the DSP,
 * and falls back to the layout's defaults for any pointer that is null.
 */
#pragma once

#include "skarvel/dsp/SkarvelDSP.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class TolvaneSkarvelAudioProcessor : public juce::AudioProcessor
{
public:
    TolvaneSkarvelAudioProcessor();
    ~TolvaneSkarvelAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // "input": two linear halves around 0 dB at the middle of the travel,
    // 12 dB below and 24 dB above.
    static juce::NormalisableRange<float> makeInputRange();
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

private:
    tolvane::skarvel::SkarvelDSP dsp;

public:
    // Public, so code outside the class can reach and attach to the parameters.
    juce::AudioProcessorValueTreeState apvts;

private:
    // These nine pointers point into apvts and are set once in the constructor. apvts owns the
    // atomics, so the pointers are valid for the processor's lifetime.
    std::atomic<float>* cleanValue = nullptr;
    std::atomic<float>* optoValue = nullptr;
    std::atomic<float>* fetValue = nullptr;
    std::atomic<float>* cleanActiveValue = nullptr;
    std::atomic<float>* optoActiveValue = nullptr;
    std::atomic<float>* fetActiveValue = nullptr;
    std::atomic<float>* inputValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* outputValue = nullptr;

public:
    // Gain reduction per lane (Clean, Opto, FET) in dB, for the editor.
    std::array<std::atomic<float>, tolvane::skarvel::SkarvelDSP::kNumLanes> laneMeterDb{};

    // The per-block control record as processBlock would build it now.
    tolvane::skarvel::SkarvelParams currentParams() const;

private:
    // Copies the DSP's per-lane gain reduction into laneMeterDb with relaxed stores.
    void publishMeters_();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TolvaneSkarvelAudioProcessor)
};
