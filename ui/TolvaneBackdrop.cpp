/*
 * Drawing pieces for an editor's background: a noise layer of seeded random dots kept in a
 * caller-owned image, a radial vignette, a diagonal accent glow, four corner screws, a header rule
 * and a two-part shadowed title. refreshNoiseLayer redraws only when the requested size differs
 * from the cached image's size. Because the dots are reseeded on every call, a redraw reproduces
 * the same layer. Each piece sets its own colour or gradient before filling, so callers can invoke
 * them in any order. Later calls paint over earlier ones.
 */
#include "ui/TolvaneBackdrop.h"

#include "ui/TolvaneStyle.h"

#include <algorithm>

namespace TolvaneUI::Toolkit
{
namespace
{
// A fixed seed makes the dot pattern repeatable for any given size.
constexpr int kNoiseSeed = 1234;
constexpr int kNoiseDots = 3000;

// Draws a 10-px head centred on (cx, cy): a dark fill, a faint 1-px rim, then a 5-px horizontal
// slot.
void drawScrew(juce::Graphics& g, float cx, float cy)
{
    const juce::Rectangle<float> head(cx - 5.0f, cy - 5.0f, 10.0f, 10.0f);
    g.setColour(juce::Colour(0x99000000));
    g.fillEllipse(head);
    g.setColour(juce::Colour(0x1FFFFFFF));
    g.drawEllipse(head, 1.0f);
    g.setColour(juce::Colour(0x99000000));
    g.drawLine(cx - 2.5f, cy, cx + 2.5f, cy, 1.2f);
}

// A box from its left and top edges to right and bottom pixels in from the
// header's, empty rather than of negative size.
juce::Rectangle<float> titleBox(const juce::Rectangle<int>& header, int left, int top, int right, int bottom)
{
    // Widths and heights are clamped at zero. For example, a 40-px-tall header with top 10 and
    // bottom 50 would give -20, so it yields height 0.
    return juce::Rectangle<int>(header.getX() + left, header.getY() + top,
                                std::max(header.getWidth() - left - right, 0),
                                std::max(header.getHeight() - top - bottom, 0))
        .toFloat();
}
} // namespace

void drawNoiseDots(juce::Graphics& g, int width, int height)
{
    // Seeded afresh each time, so a size always gets the same layer.
    juce::Random random(kNoiseSeed);
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    // Each dot takes three random draws in a fixed order (x, y, then colour). Reordering them
    // would change the whole pattern.
    for (int i = 0; i < kNoiseDots; ++i)
    {
        const float x = random.nextFloat() * w;
        const float y = random.nextFloat() * h;
        g.setColour(random.nextBool() ? juce::Colour(0x04FFFFFF) : juce::Colour(0x0A000000));
        g.fillRect(juce::Rectangle<float>(x, y, 1.0f, 1.0f));
    }
}

void refreshNoiseLayer(juce::Image& cache, int width, int height)
{
    // An empty size releases the cached image, so the next valid size always rebuilds the layer.
    if (width < 1 || height < 1)
    {
        cache = {};
        return;
    }
    // A cache that already has this size is kept as is. Changing only the width or only the height
    // forces a rebuild.
    if (cache.isValid() && cache.getWidth() == width && cache.getHeight() == height)
        return;
    // The final true clears the new image to transparent, so only the dots show over what lies
    // beneath.
    cache = juce::Image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(cache);
    drawNoiseDots(g, width, height);
}

void drawVignette(juce::Graphics& g, int width, int height, juce::uint8 edgeAlpha)
{
    const auto cx = static_cast<float>(width) * 0.5f;
    const auto cy = static_cast<float>(height) * 0.5f;
    // The gradient is radial, centred in the area, with its edge at (0, 0). Its radius is
    // therefore half the diagonal: for 800 x 600 that is 500. Only the corners reach edgeAlpha;
    // the midpoints of the edges stay lighter.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x00000000), cx, cy,
                                           juce::Colours::black.withAlpha(edgeAlpha), 0.0f, 0.0f, true));
    g.fillRect(0, 0, width, height);
}

void drawAccentGlow(juce::Graphics& g, const juce::Rectangle<int>& panel, juce::Colour accent)
{
    const auto p = panel.toFloat();
    // Insets the panel by 1.5 px on each side and clamps at zero. A 100 x 50 panel at (10, 10)
    // becomes (11.5, 11.5, 97, 47).
    const juce::Rectangle<float> r(p.getX() + 1.5f, p.getY() + 1.5f, std::max(p.getWidth() - 3.0f, 0.0f),
                                   std::max(p.getHeight() - 3.0f, 0.0f));
    // A linear gradient runs from the bottom-left to the top-right. The accent starts at alpha
    // 0x13, passes 0x08 at 45% and fades to transparent.
    juce::ColourGradient glow(accent.withAlpha(static_cast<juce::uint8>(0x13)), r.getX(), r.getBottom(),
                              juce::Colour(0x00000000), r.getRight(), r.getY(), false);
    glow.addColour(0.45, accent.withAlpha(static_cast<juce::uint8>(0x08)));
    g.setGradientFill(glow);
    g.fillRoundedRectangle(r, 9.0f);
}

void drawCornerScrews(juce::Graphics& g, int width, int height)
{
    // Places the right column 8 px in from the right edge; a width of 400 gives x = 392. Below 16
    // px the clamp sets it to 8, so the right screws land on the left ones.
    const auto right = static_cast<float>(std::max(width - 16, 0) + 8);
    const auto bottom = static_cast<float>(std::max(height - 16, 0) + 8);
    drawScrew(g, 8.0f, 8.0f);
    drawScrew(g, right, 8.0f);
    drawScrew(g, 8.0f, bottom);
    drawScrew(g, right, bottom);
}

void drawHeaderLine(juce::Graphics& g, const juce::Rectangle<int>& header)
{
    g.setColour(juce::Colour(0x0FFFFFFF));
    // getBottom() is one past the last row, so subtracting 1 paints the header's own bottom row.
    g.fillRect(header.getX(), header.getBottom() - 1, header.getWidth(), 1);
}

void drawTitle(juce::Graphics& g, const juce::Rectangle<int>& header, const juce::String& product,
               const TitleLayout& layout, juce::Colour productColour, juce::Colour shadowColour)
{
    const juce::String name("TOLVANE");
    const juce::String productText("// " + product);
    const auto nameBox = titleBox(header, layout.left, layout.top, layout.right, layout.bottom);
    // The product box starts at productLeft with no measurement of the name, so the layout must
    // leave room for the name.
    const auto productBox = titleBox(header, layout.productLeft, layout.top, layout.right, layout.bottom);

    // A shadow's box keeps its text's width; where it ends below is the layout's.
    const auto shadow = layout.shadowOffset;
    const int shadowTop = layout.top + shadow.y;
    // Adding shadow.x to the left and subtracting it from the right keeps the width: W - (left +
    // x) - (right - x) = W - left - right.
    const auto nameShadow = titleBox(header, layout.left + shadow.x, shadowTop, layout.right - shadow.x,
                                     layout.shadowBottom);
    const auto productShadow = titleBox(header, layout.productLeft + shadow.x, shadowTop,
                                        layout.right - shadow.x, layout.shadowBottom);

    // Both shadows are drawn before the texts, so each text lands on top of its shadow.
    g.setFont(TolvaneFonts::bold(15.0f));
    g.setColour(shadowColour);
    g.drawText(name, nameShadow, juce::Justification::left, false);
    g.drawText(productText, productShadow, juce::Justification::left, false);
    g.setColour(juce::Colour(0xE6FFFFFF));
    g.drawText(name, nameBox, juce::Justification::left, false);
    g.setColour(productColour);
    g.drawText(productText, productBox, juce::Justification::left, false);
}
} // namespace TolvaneUI::Toolkit
