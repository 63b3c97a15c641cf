/*
 * Builds the plug-in's five float parameters through one shared factory that gives each its range,
 * default and display text, and returns them together as a single layout.
 */
#include "ParameterLayout.h"

#include <memory>

namespace fendro
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // Every value snaps to a 0.1 step and reads with one decimal, plus its unit.
    const auto makeParameter = [](const juce::ParameterID& id, const char* name,
                                  juce::NormalisableRange<float> range, float defaultValue, const char* unit) {
        const juce::String unitText(unit);
        const auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction(
            [unitText](float value, int) {
                // The second argument sets one decimal place, so the Mix default shows as 100.0.
                const juce::String text(value, 1);
                // Transient and Tail pass an empty unit and show the bare number with no trailing
                // space; Mix shows "100.0 %".
                return unitText.isEmpty() ? text : text + " " + unitText;
            });

        return std::make_unique<juce::AudioParameterFloat>(id, name, range, defaultValue, attributes);
    };

    // This is the range interval, so host values snap to multiples of 0.1 counted from each
    // range's start.
    constexpr float kStep = 0.1f;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Mix starts at its top, 100; the other four start at 0, the middle of their ranges.
    layout.add(makeParameter(param::transient, "Transient", { -100.0f, 100.0f, kStep }, 0.0f, ""),
               makeParameter(param::tail, "Tail", { -100.0f, 100.0f, kStep }, 0.0f, ""),
               makeParameter(param::mix, "Mix", { 0.0f, 100.0f, kStep }, 100.0f, "%"),
               makeParameter(param::inputTrim, "Input Trim", { -12.0f, 12.0f, kStep }, 0.0f, "dB"),
               makeParameter(param::outputTrim, "Output Trim", { -12.0f, 12.0f, kStep }, 0.0f, "dB"));
    return layout;
}
} // namespace fendro
