#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace fendro
{
// Parameter IDs as hosts and saved states know them.
namespace param
{
inline const juce::ParameterID transient { "transient", 1 };
inline const juce::ParameterID tail { "tail", 1 };
inline const juce::ParameterID mix { "mix", 1 };
inline const juce::ParameterID inputTrim { "input_trim", 1 };
inline const juce::ParameterID outputTrim { "output_trim", 1 };
} // namespace param

// The five parameters in host order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace fendro
