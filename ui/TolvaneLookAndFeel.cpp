/*
 * Draws TolvaneLookAndFeel's buttons, popup menus, combo box and labels; its rotary knobs are
 * drawn in TolvaneRotaryKnob.cpp. The constructor registers the class's own background, accent and
 * text colour ids and names Inter as its default sans-serif typeface. Menu layout and menu drawing
 * share getPopupMenuFont(), so measured widths match what gets painted. positionComboBoxText must
 * cope with ComboBox replacing its label while the text colour is being set.
 */
#include "ui/TolvaneLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace TolvaneUI
{
namespace
{
const juce::Colour kDimText { 0x66FFFFFF };
const juce::Colour kMenuText { 0xB2FFFFFF };
// Applied as an alpha over a menu item's text colour when the item is inactive, keeping the hue
// and dimming the text.
constexpr juce::uint8 kInactiveAlpha = 0x59;

// Measures the text's advance width. JUCE 8 uses the static bounds helper; older JUCE lays out one
// line and reads its bounding box, with whitespace included.
float stringWidth(const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringBounds(font, text).getWidth();
#else
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox(0, -1, true).getWidth();
#endif
}

// The triangle takes whatever colour or fill the caller last set on g.
void fillTriangle(juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    juce::Path triangle;
    triangle.addTriangle(a, b, c);
    g.fillPath(triangle);
}
} // namespace

TolvaneLookAndFeel::TolvaneLookAndFeel()
{
    knobFaceCache.max_load_factor(1.0f);
    setDefaultSansSerifTypefaceName("Inter");

    // These are the class's own colour ids, not JUCE's. Stored here, they are readable through
    // findColour.
    setColour(backgroundColourId, TolvaneStyle::kBgDarker);
    setColour(accentColourId, TolvaneStyle::kGold);
    setColour(textColourId, juce::Colour(0xFFFFFFFF));
}

TolvaneLookAndFeel::~TolvaneLookAndFeel() = default;

void TolvaneLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&, bool,
                                              bool)
{
    // The pressed look follows the button's own mouse state, not the flags,
    // so hovering alone never lights a button.
    const auto bounds = button.getLocalBounds().toFloat();
    const bool lit = button.getToggleState() || button.isMouseButtonDown();

    g.setColour(TolvaneStyle::kPanelDark);
    g.fillRoundedRectangle(bounds, 4.0f);

    // A dark stroke nudged down-right under a light stroke nudged up-left gives the button a
    // bevelled edge.
    g.setColour(juce::Colour(0xCC000000));
    g.drawRoundedRectangle(bounds.translated(0.5f, 0.5f), 4.0f, 1.0f);
    g.setColour(juce::Colour(0x14FFFFFF));
    g.drawRoundedRectangle(bounds.translated(-0.5f, -0.5f), 4.0f, 1.0f);

    if (lit)
    {
        g.setColour(TolvaneStyle::kGold.withAlpha(static_cast<juce::uint8>(0x33)));
        // The lit state adds a translucent gold fill inset by 2 px, plus a full gold border over
        // the bevel.
        g.fillRoundedRectangle(bounds.reduced(2.0f), 3.0f);
        g.setColour(TolvaneStyle::kGold);
        g.drawRoundedRectangle(bounds, 4.0f, 1.0f);
    }
}

void TolvaneLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont(12.0f);
    // Only the toggle state colours the text gold; a held mouse button lights the background but
    // leaves the text dim.
    g.setColour(button.getToggleState() ? TolvaneStyle::kGold : kDimText);
    g.drawText(button.getButtonText(), button.getLocalBounds().toFloat(), juce::Justification::centred, false);
}

void TolvaneLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(TolvaneStyle::kBgDarker);
    g.setColour(juce::Colour(0x33FFFFFF));
    g.drawRect(0, 0, width, height, 1);
}

void TolvaneLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                           bool isActive, bool isHighlighted, bool, bool hasSubMenu,
                                           const juce::String& text, const juce::String& shortcutKeyText,
                                           const juce::Drawable*, const juce::Colour* textColour)
{
    // Integer division rounds down, so an item at y 24 with height 25 centres at 36.
    const int midY = area.getY() + area.getHeight() / 2;

    if (isSeparator)
    {
        g.setColour(juce::Colour(0x2EFFFFFF));
        g.drawLine(static_cast<float>(area.getX()), static_cast<float>(midY), static_cast<float>(area.getRight()),
                   static_cast<float>(midY), 1.0f);
        return;
    }

    if (isHighlighted)
    {
        g.setColour(TolvaneStyle::kGold.withAlpha(static_cast<juce::uint8>(0x1F)));
        g.fillRect(area);
    }

    g.setFont(getPopupMenuFont());

    // A colour supplied by the caller overrides kMenuText; inactive items keep that colour's hue
    // at alpha 0x59.
    auto colour = textColour != nullptr ? *textColour : kMenuText;
    if (! isActive)
        colour = colour.withAlpha(kInactiveAlpha);
    g.setColour(colour);

    // The text area is inset 10 px on each side and clamped at zero. A further 26 px is trimmed on
    // the right below, which the submenu arrow uses.
    const juce::Rectangle<int> inner(area.getX() + 10, area.getY(), std::max(area.getWidth() - 20, 0),
                                     std::max(area.getHeight(), 0));
    g.drawFittedText(text, inner.withTrimmedRight(26), juce::Justification::centredLeft, 1);

    // Cut from the inner area, not from the text's, so the two may overlap.
    if (shortcutKeyText.isNotEmpty())
    {
        // The shortcut gets at most 90 px at the right of the inner area, or the whole inner width
        // when that is narrower.
        const int stripWidth = std::min(90, inner.getWidth());
        g.drawFittedText(shortcutKeyText, inner.withLeft(inner.getRight() - stripWidth),
                         juce::Justification::centredRight, 1);
    }

    if (hasSubMenu)
    {
        // The submenu arrow points right, is 6 px wide and 8 px tall, and is centred 12 px in from
        // the item's right edge. It is drawn in the text colour set above.
        const auto tx = static_cast<float>(area.getRight() - 12);
        const auto ty = static_cast<float>(midY);
        fillTriangle(g, { tx - 3.0f, ty - 4.0f }, { tx - 3.0f, ty + 4.0f }, { tx + 3.0f, ty });
    }
}

void TolvaneLookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator,
                                                   int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        // Separators get a fixed 50 x 10 whatever the text and standard height.
        idealWidth = 50;
        idealHeight = 10;
        return;
    }

    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight : 24;
    // Rounds the measured width up and adds 80. A text 53.2 px wide gives 54 + 80 = 134.
    idealWidth = static_cast<int>(std::ceil(stringWidth(getPopupMenuFont(), text))) + 80;
}

void TolvaneLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                      juce::ComboBox&)
{
    // The box's whole area is the body; the button position arguments are ignored.
    const juce::Rectangle<float> body(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));

    g.setColour(TolvaneStyle::kBgDark);
    g.fillRoundedRectangle(body, 4.0f);
    g.setColour(juce::Colour(0x33FFFFFF));
    g.drawRoundedRectangle(body, 4.0f, 1.0f);

    // The downward gold arrow sits centred 16 px in from the right, 8 px wide and 6 px tall.
    const float cx = static_cast<float>(width) - 16.0f;
    const float cy = static_cast<float>(height) / 2.0f;
    g.setColour(TolvaneStyle::kGold);
    fillTriangle(g, { cx - 4.0f, cy - 3.0f }, { cx + 4.0f, cy - 3.0f }, { cx, cy + 3.0f });
}

void TolvaneLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    const auto inner = box.getLocalBounds().toFloat().reduced(2.0f);
    const auto textArea = inner.withTrimmedRight(std::min(inner.getWidth(), 20.0f));
    // For a 120 x 30 box, the inner area is 116 x 26 and the label gets 96 x 26 at (2, 2), leaving
    // 20 px for the arrow.
    label.setBounds(2, 2, juce::roundToInt(textArea.getWidth()), juce::roundToInt(textArea.getHeight()));

    // A new text colour makes the box replace its label and lay out the new
    // one through this very function, so the label we were handed may be gone
    // once the colour is set.
    juce::Component::SafePointer<juce::Label> stillThere(&label);
    box.setColour(juce::ComboBox::textColourId, kMenuText);
    // A SafePointer goes null when its component is deleted, which shows whether the label was
    // replaced during setColour.
    if (stillThere == nullptr)
        return;

    label.setJustificationType(juce::Justification::centred);
    label.setColour(juce::Label::textColourId, kMenuText);
    label.setFont(TolvaneFonts::bold(12.0f));
}

void TolvaneLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    // Calls LookAndFeel_V2's drawLabel directly by qualified name.
    juce::LookAndFeel_V2::drawLabel(g, label);
}
} // namespace TolvaneUI
