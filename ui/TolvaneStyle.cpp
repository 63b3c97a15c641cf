/*
 * Builds the house fonts and paints the shared panel backgrounds. drawLanePanel first paints
 * drawPanelBase's body, sheen and outline, then lays its own edge lines and bottom shade over
 * them, so the order of layers is fixed. Each call reads only its area and the palette and keeps
 * no state between calls.
 */
#include "ui/TolvaneStyle.h"

#include <algorithm>

namespace TolvaneUI
{
namespace
{
// Picks the Font constructor by JUCE major version: from 8 on, a font is built from FontOptions,
// before that straight from height and style flags.
juce::Font makeFont(float height, int styleFlags)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font(juce::FontOptions(height, styleFlags));
#else
    return juce::Font(height, styleFlags);
#endif
}
} // namespace

juce::Font TolvaneFonts::bold(float height) { return makeFont(height, juce::Font::bold); }

juce::Font TolvaneFonts::regular(float height) { return makeFont(height, juce::Font::plain); }

void Toolkit::drawPanelBase(juce::Graphics& g, const juce::Rectangle<int>& area)
{
    const auto x = static_cast<float>(area.getX());
    const auto y = static_cast<float>(area.getY());
    const auto w = static_cast<float>(area.getWidth());
    const auto h = static_cast<float>(area.getHeight());

    g.setColour(TolvaneStyle::kBgDark);
    g.fillRoundedRectangle(x, y, w, h, 10.0f);

    // Darkens the top left and fades out towards the bottom right.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x8C000000), x, y,
                                           juce::Colour(0x04FFFFFF), x + w, y + h, false));
    g.fillRoundedRectangle(x, y, w, h, 10.0f);

    g.setColour(juce::Colour(0x59000000));
    // Inset by 1 px on each side, with width and height clamped at zero so an area under 2 px
    // never gets a negative size.
    g.drawRoundedRectangle(x + 1.0f, y + 1.0f, std::max(w - 2.0f, 0.0f), std::max(h - 2.0f, 0.0f), 10.0f, 1.0f);
}

void Toolkit::drawLanePanel(juce::Graphics& g, const juce::Rectangle<int>& area)
{
    const auto x = static_cast<float>(area.getX());
    const auto y = static_cast<float>(area.getY());
    const auto w = static_cast<float>(area.getWidth());
    const auto h = static_cast<float>(area.getHeight());

    drawPanelBase(g, area);

    g.setColour(juce::Colour(0x1FFFFFFF));
    // A light line one pixel below the top edge, stopping 3 px short of each end, with a darker,
    // thicker one above the bottom edge.
    g.drawLine(x + 3.0f, y + 1.0f, x + w - 3.0f, y + 1.0f, 1.0f);

    g.setColour(juce::Colour(0x99000000));
    g.drawLine(x + 3.0f, y + h - 1.0f, x + w - 3.0f, y + h - 1.0f, 1.2f);

    // The bottom 12 px of the panel inset by 3. On a panel too short for that
    // band the inset panel's top bounds it, so nothing lands above the area.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x00000000), x + w / 2.0f, y + h - 18.0f,
                                           juce::Colour(0x59000000), x + w / 2.0f, y + h, false));
    const float insetTop = y + 3.0f;
    const float insetBottom = insetTop + std::max(h - 6.0f, 0.0f);
    // For a 40 px panel at y 0 the shade spans 25 to 37, 12 px; at 10 px high shadeTop clamps to 3
    // and the height to 4.
    const float shadeTop = std::max(y + h - 15.0f, insetTop);
    g.fillRoundedRectangle(x + 3.0f, shadeTop, std::max(w - 6.0f, 0.0f), std::max(insetBottom - shadeTop, 0.0f), 8.0f);
}
} // namespace TolvaneUI
