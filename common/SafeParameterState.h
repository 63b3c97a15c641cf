#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace tolvane
{
// JUCE's value tree state clamps a finite number read from a state into its
// parameter's range, but hands "nan" through to the parameter, the audio
// thread and the host. Called on a loaded tree before it replaces the state:
// a value that reads as no finite number becomes the parameter's default, one
// beyond the range becomes the range's nearer end (what JUCE's clamp would
// make of it, without a double-to-float overflow on the way). A value inside
// its range is left as written, so a valid state loads exactly as before.
inline void makeParameterValuesSafe(juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
{
    // The value tree state reads these two properties of every child,
    // whatever the child's type.
    static const juce::Identifier idKey { "id" }, valueKey { "value" };

    for (auto child : state)
    {
        auto* parameter = parameters.getParameter(child.getProperty(idKey).toString());
        if (parameter == nullptr || ! child.hasProperty(valueKey))
            continue;

        const double value = child.getProperty(valueKey);
        const auto& range = parameter->getNormalisableRange();

        if (! std::isfinite(value))
            child.setProperty(valueKey, parameter->convertFrom0to1(parameter->getDefaultValue()), nullptr);
        else if (value < range.start)
            child.setProperty(valueKey, range.start, nullptr);
        else if (value > range.end)
            child.setProperty(valueKey, range.end, nullptr);
    }
}
} // namespace tolvane
