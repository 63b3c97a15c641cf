#include "FendroAudioProcessor.h"

#include "FendroAudioProcessorEditor.h"
#include "ParameterLayout.h"

#include "common/SafeParameterState.h"

#include <algorithm>
#include <cmath>

namespace fendro
{
// Lets a NaN through; the engine sanitises its controls itself.
using detail::clampValue;

namespace
{
constexpr double kFallbackSampleRate = 44100.0;
constexpr double kTrimRampSeconds = 0.02;
constexpr float kTrimRangeDb = 12.0f;

// The gain stage keeps a per-sample gain list on the stack; longer host
// blocks are trimmed in pieces of this size to keep that list small.
constexpr int kMaxTrimPiece = 4096;

float loadOr(const std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? value->load(std::memory_order_relaxed) : fallback;
}

// A NaN trim would make decibelsToGain give 0, silence until the control
// moves; it counts as no trim. Every other value is clamped as before.
float trimDecibels(float value) noexcept
{
    return std::isnan(value) ? 0.0f : clampValue(value, -kTrimRangeDb, kTrimRangeDb);
}

void applyTrim(juce::dsp::Gain<float>& trim, juce::dsp::AudioBlock<float> block) noexcept
{
    const auto total = block.getNumSamples();
    for (size_t offset = 0; offset < total; offset += static_cast<size_t>(kMaxTrimPiece))
    {
        auto piece = block.getSubBlock(offset, std::min(static_cast<size_t>(kMaxTrimPiece), total - offset));
        trim.process(juce::dsp::ProcessContextReplacing<float>(piece));
    }
}
} // namespace

FendroAudioProcessor::FendroAudioProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "Parameters", createParameterLayout())
{
    transientValue = apvts.getRawParameterValue(param::transient.getParamID());
    tailValue = apvts.getRawParameterValue(param::tail.getParamID());
    mixValue = apvts.getRawParameterValue(param::mix.getParamID());
    inputTrimValue = apvts.getRawParameterValue(param::inputTrim.getParamID());
    outputTrimValue = apvts.getRawParameterValue(param::outputTrim.getParamID());
}

FendroAudioProcessor::~FendroAudioProcessor() = default;

const juce::String FendroAudioProcessor::getName() const
{
    return "Fendro";
}

void FendroAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    const double fs = sampleRate > 0.0 ? sampleRate : kFallbackSampleRate;
    const PrepareSpec spec { fs, std::max(samplesPerBlock, 1), std::max(getTotalNumOutputChannels(), 2) };

    for (auto* trim : { &inputTrimGain, &outputTrimGain })
    {
        juce::dsp::ProcessSpec trimSpec;
        trimSpec.sampleRate = fs;
        trimSpec.maximumBlockSize = static_cast<juce::uint32>(spec.maxBlockSize);
        trimSpec.numChannels = static_cast<juce::uint32>(spec.numChannels);
        trim->prepare(trimSpec);
        trim->setRampDurationSeconds(kTrimRampSeconds);
        trim->setGainLinear(1.0f);
    }

    engine.prepare(spec);
    startAtSettings = true;
}

void FendroAudioProcessor::releaseResources()
{
    engine.reset();
    inputTrimGain.reset();
    outputTrimGain.reset();
}

void FendroAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // A buffer with fewer channels than the layout is never touched beyond
    // its last channel.
    const int channels = buffer.getNumChannels();
    const int ins = std::min(getTotalNumInputChannels(), channels);
    const int outs = std::min(getTotalNumOutputChannels(), channels);
    const int n = buffer.getNumSamples();

    for (int c = ins; c < outs; ++c)
        buffer.clear(c, 0, n);

    if (outs < 1 || n < 1)
        return;

    const float transient = loadOr(transientValue, 0.0f);
    const float tail = loadOr(tailValue, 0.0f);
    const float mix = loadOr(mixValue, 100.0f);
    const float inputTrimDb = loadOr(inputTrimValue, 0.0f);
    const float outputTrimDb = loadOr(outputTrimValue, 0.0f);

    const ControlValues controls { transient,
                                   tail,
                                   mix,
                                   clampValue(transient * 0.01f, -1.0f, 1.0f),
                                   clampValue(tail * 0.01f, -1.0f, 1.0f),
                                   clampValue(mix * 0.01f, 0.0f, 1.0f) };

    inputTrimGain.setGainDecibels(trimDecibels(inputTrimDb));
    outputTrimGain.setGainDecibels(trimDecibels(outputTrimDb));

    // Prepare leaves the trims ramping from where it put them (gain 0 on
    // the first prepare, so audio would fade in): start at their gains.
    if (startAtSettings)
    {
        inputTrimGain.reset();
        outputTrimGain.reset();
    }

    const juce::dsp::AudioBlock<float> block(buffer.getArrayOfWritePointers(), static_cast<size_t>(channels),
                                             static_cast<size_t>(n));
    applyTrim(inputTrimGain, block);

    float* left = buffer.getWritePointer(0);
    float* right = outs >= 2 ? buffer.getWritePointer(1) : left;
    engine.setControls(controls);

    // The engine is still at rest from prepare, so its reset only snaps the
    // ramps to the controls just set.
    if (startAtSettings)
    {
        engine.reset();
        startAtSettings = false;
    }

    engine.process(left, right, n);

    applyTrim(outputTrimGain, block);
}

FendroEngine::DebugSnapshot FendroAudioProcessor::getDebugSnapshot() const noexcept
{
    return engine.getDebugSnapshot();
}

double FendroAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool FendroAudioProcessor::acceptsMidi() const
{
    return false;
}

bool FendroAudioProcessor::producesMidi() const
{
    return false;
}

bool FendroAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* FendroAudioProcessor::createEditor()
{
    return new FendroAudioProcessorEditor(*this, apvts);
}

bool FendroAudioProcessor::hasEditor() const
{
    return true;
}

int FendroAudioProcessor::getNumPrograms()
{
    return 1;
}

int FendroAudioProcessor::getCurrentProgram()
{
    return 0;
}

void FendroAudioProcessor::setCurrentProgram(int) {}

const juce::String FendroAudioProcessor::getProgramName(int)
{
    return "Default";
}

void FendroAudioProcessor::changeProgramName(int, const juce::String&) {}

void FendroAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    if (const auto xml = apvts.copyState().createXml())
        copyXmlToBinary(*xml, destData);
}

void FendroAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = getXmlFromBinary(data, sizeInBytes);

    // Anything that is not our parameter tree leaves the parameters as they are.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase(apvts.state.getType().toString()))
        return;

    tolvane::loadParameterState(juce::ValueTree::fromXml(*xml), apvts);
}

bool FendroAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return out == layouts.getMainInputChannelSet();
}
} // namespace fendro

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new fendro::FendroAudioProcessor();
}
