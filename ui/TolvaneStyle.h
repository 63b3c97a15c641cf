#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TolvaneUI
{
// The house palette. Inline constants: one instance per plug-in, initialised
// while the bundle loads and never written again, so any thread may read them.
struct TolvaneStyle
{
    TolvaneStyle() = delete;

    static inline const juce::Colour kGold { 0xFFE6A532 };
    static inline const juce::Colour kGoldBright { 0xFFFFD700 };
    static inline const juce::Colour kBgDark { 0xFF0D0D0D };
    static inline const juce::Colour kBgDarker { 0xFF050505 };
    static inline const juce::Colour kPanelDark { 0xFF0A0A0A };
    static inline const juce::Colour kPanelMid { 0xFF131313 };
    static inline const juce::Colour kMetalDark { 0xFF151515 };
    static inline const juce::Colour kMetalMid { 0xFF2A2A2A };
    static inline const juce::Colour kDialDark { 0xFF222222 };
    static inline const juce::Colour kDialMid { 0xFF2B2B2B };
    static inline const juce::Colour kDialDeep { 0xFF333333 };
    static inline const juce::Colour kGrLow { 0xFF602020 };
};

// Fonts of the default sans-serif typeface. They name no typeface: JUCE
// resolves the default name through its default look-and-feel when drawing.
namespace TolvaneFonts
{
juce::Font bold(float height);
juce::Font regular(float height);
} // namespace TolvaneFonts

namespace Toolkit
{
// Paints one rounded lane panel into area. Leaves the bottom-shade gradient as
// g's fill, so callers set their own colour before drawing anything else.
void drawLanePanel(juce::Graphics& g, const juce::Rectangle<int>& area);

// The first three of the panel's six layers: body, diagonal sheen and inner
// outline, for backgrounds that draw a panel without its edges and shade.
void drawPanelBase(juce::Graphics& g, const juce::Rectangle<int>& area);
} // namespace Toolkit
} // namespace TolvaneUI
