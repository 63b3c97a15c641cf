#pragma once

#include "ui/TolvaneStyle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <unordered_map>

namespace TolvaneUI
{
// The house look-and-feel. Each editor owns one and hands it to its own
// controls only; it is never JUCE's default look-and-feel.
class TolvaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    enum ColourIds
    {
        backgroundColourId = 0x2000100,
        accentColourId = 0x2000101,
        textColourId = 0x2000102
    };

    TolvaneLookAndFeel();
    ~TolvaneLookAndFeel() override;

    // Slots where an editor keeps its rendered noise layer and background;
    // the kit itself never touches them.
    juce::Image noiseCache;
    juce::Image backgroundCache;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;

    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;

    void drawLabel(juce::Graphics&, juce::Label&) override;

    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    // Rendered knob faces keyed by (width << 16) | height. A face depends on
    // the size alone because no knob changes JUCE's default rotary range.
    std::unordered_map<int, juce::Image> knobFaceCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TolvaneLookAndFeel)
};
} // namespace TolvaneUI
