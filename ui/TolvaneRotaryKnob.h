#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TolvaneUI
{
class TolvaneLookAndFeel;

// Slider properties that choose what a knob's gold band shows, the first
// that applies winning. Without any of them the band shows how far the value
// lies from the slider's double-click value.
struct KnobProperties
{
    KnobProperties() = delete;

    // bool: the band follows the knob's position.
    static inline const juce::Identifier kBandFromPosition { "qk_band_from_pos" };
    // bool: the band shows 1 minus the position.
    static inline const juce::Identifier kBandFromPositionInverted { "qk_band_from_pos_inverted" };
    // double: the band's amount itself; a negative one counts as not set.
    static inline const juce::Identifier kBandAmount { "bandAmt" };
};

// The settings every knob of the house has: a rotary knob dragged in any
// direction, an editable 80 x 24 text box below it in the house colours,
// Shift held for fine adjustment in velocity mode, drawn by lookAndFeel.
// Range, double-click value and band are left to the caller.
void setupKnob(juce::Slider& knob, TolvaneLookAndFeel& lookAndFeel);
} // namespace TolvaneUI
