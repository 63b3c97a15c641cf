/*
 * Wraps the Skarvel DSP as a stereo-only JUCE effect. The constructor builds nine parameters in an
 * AudioProcessorValueTreeState and caches a raw atomic pointer for each. On every block,
 * processBlock turns those atomics into one SkarvelParams record, runs the DSP on the left and
 * right channels in place, and copies the DSP's per-lane gain reduction into laneMeterDb for the
 * editor to read. prepareToPlay, releaseResources and reset also publish the meters, so a prepare
 * or reset is reflected too. The state is saved and restored as the value tree's XML.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "common/SafeParameterState.h"

#include <memory>

namespace
{
using tolvane::skarvel::SkarvelParams;

// The value tree's type, which also becomes the root tag of the XML that getStateInformation
// writes.
const juce::String kStateType { "PARAMETERS" };

// Runs from 0 to 1 with an interval of 0, so there are no steps, and a skew of 1, so the mapping
// is linear.
juce::NormalisableRange<float> unitRange()
{
    return juce::NormalisableRange<float>(0.0f, 1.0f, 0.0f, 1.0f, false);
}

std::unique_ptr<juce::AudioParameterFloat> makeFloat(const char* id, const char* name,
                                                     juce::NormalisableRange<float> range, float defaultValue)
{
    // Every parameter uses version hint 0 in its ParameterID.
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { id, 0 }, name, range, defaultValue);
}

std::unique_ptr<juce::AudioParameterBool> makeSwitch(const char* id, const char* name)
{
    // Switches default to true, so a fresh instance has every lane on.
    return std::make_unique<juce::AudioParameterBool>(juce::ParameterID { id, 0 }, name, true);
}

float loadOr(const std::atomic<float>* value, float fallback)
{
    // Relaxed loads are enough because each value is read on its own and no ordering between
    // parameters is needed. A null pointer gives the caller's default.
    return value != nullptr ? value->load(std::memory_order_relaxed) : fallback;
}

// Exactly 0.5 is on; NaN is off.
bool switchOn(const std::atomic<float>* value, bool fallback)
{
    // NaN fails the >= test, so a NaN reads as off.
    return value != nullptr ? value->load(std::memory_order_relaxed) >= 0.5f : fallback;
}
} // namespace

juce::NormalisableRange<float> TolvaneSkarvelAudioProcessor::makeInputRange()
{
    // The midpoint is fixed at 0 dB whatever start and end are. For example, proportion 0.25 gives
    // -12 + 2·12·0.25 = -6 dB, and 0.75 gives 2·24·0.25 = 12 dB. The inverse sends -6 back to
    // 0.5·6/12 = 0.25 and 12 to 0.5 + 0.5·12/24 = 0.75.
    return juce::NormalisableRange<float>(
        -12.0f, 24.0f,
        [](float start, float end, float proportion) {
            if (proportion <= 0.5f)
                return start + 2.0f * (0.0f - start) * proportion;
            return 2.0f * end * (proportion - 0.5f);
        },
        [](float start, float end, float value) {
            if (value <= 0.0f)
                return 0.5f * (value - start) / (0.0f - start);
            return 0.5f + 0.5f * value / end;
        });
}

juce::AudioProcessorValueTreeState::ParameterLayout TolvaneSkarvelAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // These ids are the keys used by getRawParameterValue in the constructor and in the saved
    // state, and the order of add calls is the order the host sees.
    layout.add(makeFloat("input", "Input", makeInputRange(), 0.0f));
    layout.add(makeFloat("clean", "Vari-Mu", unitRange(), tolvane::skarvel::kDefaultCleanAmount));
    layout.add(makeSwitch("cleanActive", "Vari-Mu Active"));
    layout.add(makeFloat("opto", "Opto", unitRange(), tolvane::skarvel::kDefaultOptoAmount));
    layout.add(makeSwitch("optoActive", "Opto Active"));
    layout.add(makeFloat("fet", "FET", unitRange(), tolvane::skarvel::kDefaultFetAmount));
    layout.add(makeSwitch("fetActive", "FET Active"));
    layout.add(makeFloat("mix", "Mix", unitRange(), 1.0f));
    // Output spans ±18 dB linearly and defaults to 0 dB.
    layout.add(makeFloat("output", "Output", juce::NormalisableRange<float>(-18.0f, 18.0f, 0.0f, 1.0f, false), 0.0f));
    return layout;
}

TolvaneSkarvelAudioProcessor::TolvaneSkarvelAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, juce::Identifier(kStateType), createParameterLayout())
{
    // getRawParameterValue returns nullptr for an unknown id. currentParams then falls back to the
    // defaults through loadOr and switchOn.
    cleanValue = apvts.getRawParameterValue("clean");
    optoValue = apvts.getRawParameterValue("opto");
    fetValue = apvts.getRawParameterValue("fet");
    cleanActiveValue = apvts.getRawParameterValue("cleanActive");
    optoActiveValue = apvts.getRawParameterValue("optoActive");
    fetActiveValue = apvts.getRawParameterValue("fetActive");
    inputValue = apvts.getRawParameterValue("input");
    mixValue = apvts.getRawParameterValue("mix");
    outputValue = apvts.getRawParameterValue("output");
}

TolvaneSkarvelAudioProcessor::~TolvaneSkarvelAudioProcessor() = default;

const juce::String TolvaneSkarvelAudioProcessor::getName() const { return "Skarvel"; }

void TolvaneSkarvelAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    tolvane::skarvel::PrepareSpec spec;
    spec.sampleRate = sampleRate;
    // A host that reports 0 or a negative block size still gives the DSP a block size of at least
    // 1.
    spec.maxBlockSize = static_cast<std::uint32_t>(juce::jmax(maximumExpectedSamplesPerBlock, 1));
    // Hard-wired to 2 because isBusesLayoutSupported accepts only stereo in and out.
    spec.numChannels = 2;
    dsp.prepare(spec);
    // Refreshes laneMeterDb from the freshly prepared DSP, so the editor does not keep showing
    // values from before.
    publishMeters_();
}

void TolvaneSkarvelAudioProcessor::releaseResources()
{
    dsp.reset();
    publishMeters_();
}

void TolvaneSkarvelAudioProcessor::reset()
{
    dsp.reset();
    publishMeters_();
}

SkarvelParams TolvaneSkarvelAudioProcessor::currentParams() const
{
    SkarvelParams p;
    p.cleanAmount = loadOr(cleanValue, tolvane::skarvel::kDefaultCleanAmount);
    p.optoAmount = loadOr(optoValue, tolvane::skarvel::kDefaultOptoAmount);
    p.fetAmount = loadOr(fetValue, tolvane::skarvel::kDefaultFetAmount);
    p.cleanEnabled = switchOn(cleanActiveValue, true);
    p.optoEnabled = switchOn(optoActiveValue, true);
    p.fetEnabled = switchOn(fetActiveValue, true);
    p.inputGainDb = loadOr(inputValue, 0.0f);
    p.mixAmount = loadOr(mixValue, 1.0f);
    p.outputGainDb = loadOr(outputValue, 0.0f);
    return p;
}

void TolvaneSkarvelAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // The plugin neither takes nor makes MIDI, so any incoming events are dropped.
    midi.clear();

    const int numSamples = buffer.getNumSamples();
    // Zeroes output channels that have no input, and jmin keeps the loop inside the buffer. With
    // the stereo-only layout both counts are 2, so the loop runs no times.
    const int clearEnd = juce::jmin(getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int ch = getTotalNumInputChannels(); ch < clearEnd; ++ch)
        buffer.clear(ch, 0, numSamples);

    // The DSP needs two channel pointers and at least one sample. A block that fails this is left
    // as it is, but the meters are still published below.
    if (buffer.getNumChannels() >= 2 && numSamples >= 1)
    {
        // The parameters are read once per block, so the whole block is processed with one
        // consistent set of values.
        const SkarvelParams params = currentParams();
        dsp.processBlock(buffer.getWritePointer(0), buffer.getWritePointer(1),
                         static_cast<unsigned int>(numSamples), params);
    }

    publishMeters_();
}

void TolvaneSkarvelAudioProcessor::publishMeters_()
{
    // Reads one value per lane, and laneMeterDb has kNumLanes entries.
    const auto& meters = dsp.getGrMeterDb();
    for (std::size_t k = 0; k < laneMeterDb.size(); ++k)
        laneMeterDb[k].store(meters[k], std::memory_order_relaxed);
}

double TolvaneSkarvelAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TolvaneSkarvelAudioProcessor::acceptsMidi() const { return false; }
bool TolvaneSkarvelAudioProcessor::producesMidi() const { return false; }
bool TolvaneSkarvelAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TolvaneSkarvelAudioProcessor::createEditor()
{
    return new TolvaneSkarvelAudioProcessorEditor(*this);
}

bool TolvaneSkarvelAudioProcessor::hasEditor() const { return true; }
int TolvaneSkarvelAudioProcessor::getNumPrograms() { return 1; }
int TolvaneSkarvelAudioProcessor::getCurrentProgram() { return 0; }
void TolvaneSkarvelAudioProcessor::setCurrentProgram(int) {}
const juce::String TolvaneSkarvelAudioProcessor::getProgramName(int) { return {}; }
void TolvaneSkarvelAudioProcessor::changeProgramName(int, const juce::String&) {}

void TolvaneSkarvelAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    // createXml can yield null, and in that case destData is left untouched.
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void TolvaneSkarvelAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Every early return keeps the current parameter values.
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr)
        return;

    // Any readable document becomes the state, whatever its root tag.
    auto tree = juce::ValueTree::fromXml(*xml);
    if (tree.isValid())
        tolvane::loadParameterState(tree, apvts);
}

bool TolvaneSkarvelAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // Any other layout, mono included, is refused.
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TolvaneSkarvelAudioProcessor();
}
