#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The pieces that both editors' backgrounds are drawn from. Like the rest of
// the kit they neither save nor restore the state of the Graphics they get.
namespace TolvaneUI::Toolkit
{
// Makes cache a width x height noise layer unless it already is one (an
// empty size leaves it empty); the layer is the same for the same size.
void refreshNoiseLayer(juce::Image& cache, int width, int height);

// The noise layer's 3000 dots, drawn straight into g.
void drawNoiseDots(juce::Graphics& g, int width, int height);

// Dark corners: transparent at the centre, black at edgeAlpha at the corners.
void drawVignette(juce::Graphics& g, int width, int height, juce::uint8 edgeAlpha);

// A faint glow of accent rising from the panel's bottom-left corner.
void drawAccentGlow(juce::Graphics& g, const juce::Rectangle<int>& panel, juce::Colour accent);

// Four screw heads, 8 px in from each corner of a width x height editor.
void drawCornerScrews(juce::Graphics& g, int width, int height);

// The faint line along the header's bottom pixel row.
void drawHeaderLine(juce::Graphics& g, const juce::Rectangle<int>& header);

// Where the two-part title stands in its header, in pixels in from the
// header's edges. The two texts' boxes share top, right and bottom; the
// product's starts at productLeft whatever the house name's width. Each
// shadow's box is its text's moved by shadowOffset, and ends shadowBottom
// pixels above the header's bottom edge.
struct TitleLayout
{
    int left;
    int top;
    int right;
    int bottom;
    int productLeft;
    juce::Point<int> shadowOffset;
    int shadowBottom;
};

// "TOLVANE // product" in bold 15: the house name in white, the product in
// productColour, each over its shadow.
void drawTitle(juce::Graphics& g, const juce::Rectangle<int>& header, const juce::String& product,
               const TitleLayout& layout, juce::Colour productColour, juce::Colour shadowColour);
} // namespace TolvaneUI::Toolkit
