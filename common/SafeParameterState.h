#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <utility>
#include <vector>

namespace tolvane
{
// The value tree state reads these two properties of every child, whatever
// the child's type.
inline const juce::Identifier kParameterIdProperty { "id" }, kParameterValueProperty { "value" };

// JUCE's value tree state clamps a finite number read from a state into its
// parameter's range, but hands "nan" through to the parameter, the audio
// thread and the host. Called on a loaded tree before it replaces the state:
// a value that reads as no finite number becomes the parameter's default, one
// beyond the range becomes the range's nearer end (what JUCE's clamp would
// make of it, without a double-to-float overflow on the way). A value inside
// its range is left as written, so a valid state loads exactly as before.
inline void makeParameterValuesSafe(juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
{
    for (auto child : state)
    {
        auto* parameter = parameters.getParameter(child.getProperty(kParameterIdProperty).toString());
        if (parameter == nullptr || ! child.hasProperty(kParameterValueProperty))
            continue;

        const double value = child.getProperty(kParameterValueProperty);
        const auto& range = parameter->getNormalisableRange();

        if (! std::isfinite(value))
            child.setProperty(kParameterValueProperty, parameter->convertFrom0to1(parameter->getDefaultValue()), nullptr);
        else if (value < range.start)
            child.setProperty(kParameterValueProperty, range.start, nullptr);
        else if (value > range.end)
            child.setProperty(kParameterValueProperty, range.end, nullptr);
    }
}

// A loaded tree, made safe, replaces the value tree state's own. The value
// tree state loads each of its parameters from the last child naming it (at
// its default where that child holds no value), leaves one that no child
// names as it was, and sets none whose plain value already equals the one it
// loads; and a switch keeps the in-between value a host gave it (0.86 stands
// for plain 1), so it would go on reading 0.86 after loading a 1. Each
// parameter that does not read its loaded value (its default where no child
// names it) is set here afterwards, telling the host as JUCE's load does, so
// that every parameter reads exactly what the tree holds for it.
inline void loadParameterState(juce::ValueTree state, juce::AudioProcessorValueTreeState& parameters)
{
    makeParameterValuesSafe(state, parameters);

    const auto plainDefault = [](const juce::RangedAudioParameter& parameter) {
        return parameter.convertFrom0to1(parameter.getDefaultValue());
    };

    // Each parameter with the plain value the load gives it.
    std::vector<std::pair<juce::RangedAudioParameter*, float>> loaded;
    for (auto* processorParameter : parameters.processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(processorParameter);
            parameter != nullptr && parameters.getParameter(parameter->getParameterID()) == parameter)
            loaded.emplace_back(parameter, plainDefault(*parameter));
    for (const auto& child : state)
    {
        const auto id = child.getProperty(kParameterIdProperty).toString();
        for (auto& [parameter, plain] : loaded)
            if (id == parameter->getParameterID())
                plain = child.getProperty(kParameterValueProperty, plainDefault(*parameter));
    }

    parameters.replaceState(state);

    for (const auto& [parameter, plain] : loaded)
    {
        const float normalised = parameter->convertTo0to1(plain);
        if (parameter->getValue() != normalised)
            parameter->setValueNotifyingHost(normalised);
    }
}
} // namespace tolvane
