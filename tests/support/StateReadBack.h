#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace tolvane::test
{
// One run of a host validator's state check: every parameter set to a random
// normalised value, the state saved, every parameter set to other random
// values, the saved state (edited as the case says) loaded.
struct ReadBackCase
{
    const char* name;
    std::uint32_t seed;
    enum class Edit { none, valuesRemoved, everyOtherParameterRemoved };
    Edit edit = Edit::none;
    // The second values are set inside a gesture on every parameter that is
    // still open while the state loads.
    bool midGesture = false;
};

inline void PrintTo(const ReadBackCase& c, std::ostream* os) { *os << c.name; }

inline const ReadBackCase kReadBackCases[] = {
    { "random values, seed 1", 1 },
    { "random values, seed 2", 2 },
    { "random values, seed 3", 3 },
    { "random values, seed 4", 4 },
    { "no values in the state: every parameter at its default", 5, ReadBackCase::Edit::valuesRemoved },
    { "every other parameter missing from the state: those at their defaults", 6,
      ReadBackCase::Edit::everyOtherParameterRemoved },
    { "loaded while every parameter is mid-gesture", 7, ReadBackCase::Edit::none, true },
};

// What a host hears of the parameters while a state loads.
class ParameterReports : public juce::AudioProcessorListener
{
public:
    explicit ParameterReports(int parameters) : lastValue(static_cast<std::size_t>(parameters), -1.0f) {}

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        lastValue[static_cast<std::size_t>(index)] = value;
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestureChanges; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++gestureChanges; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<float> lastValue; // -1 where nothing was reported
    int gestureChanges = 0;
};

inline std::vector<float> normalisedValues(juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

inline void setRandomValues(juce::AudioProcessor& processor, juce::Random& random)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost(random.nextFloat());
}

// After the load every parameter reads exactly what the state holds, or its
// default where the state holds no value for it or leaves it out (as JUCE's
// value tree state loads it), and the host has been told every value that
// changed, with no gesture begun or ended for it.
template <typename Processor>
void expectLoadedStateReadsBack(const ReadBackCase& c)
{
    Processor processor;
    juce::Random random(static_cast<juce::int64>(c.seed));
    setRandomValues(processor, random);
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);

    auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_NE(xml, nullptr);
    if (c.edit == ReadBackCase::Edit::valuesRemoved)
        for (auto* child : xml->getChildIterator())
            child->removeAttribute("value");
    if (c.edit == ReadBackCase::Edit::everyOtherParameterRemoved)
        for (int i = xml->getNumChildElements() - 1; i >= 0; i -= 2)
            xml->removeChildElement(xml->getChildElement(i), true);
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary(*xml, state);

    const auto& parameters = processor.getParameters();
    if (c.midGesture)
        for (auto* parameter : parameters)
            parameter->beginChangeGesture();
    setRandomValues(processor, random);
    const auto before = normalisedValues(processor);

    ParameterReports reports(parameters.size());
    processor.addListener(&reports);
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    processor.removeListener(&reports);
    const auto after = normalisedValues(processor);

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        ASSERT_NE(parameter, nullptr);
        const auto k = static_cast<std::size_t>(i);
        SCOPED_TRACE(testing::Message() << parameter->getParameterID() << " read " << before[k] << " before the load");
        const float plainDefault = parameter->convertFrom0to1(parameter->getDefaultValue());
        const auto* child = xml->getChildByAttribute("id", parameter->getParameterID());
        const auto plain = child != nullptr ? static_cast<float>(child->getDoubleAttribute("value", plainDefault)) : plainDefault;
        EXPECT_EQ(after[k], parameter->convertTo0to1(plain));
        if (after[k] != before[k])
            EXPECT_EQ(reports.lastValue[k], after[k]) << "the host was not told";
    }
    EXPECT_EQ(reports.gestureChanges, 0);

    if (c.midGesture)
        for (auto* parameter : parameters)
            parameter->endChangeGesture();
}
} // namespace tolvane::test
