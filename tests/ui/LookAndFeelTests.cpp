/*
 * Tests TolvaneLookAndFeel's drawing of buttons, popup menus and combo boxes by painting into a
 * Recorder's Graphics and checking each recorded operation in order: its colour, bounds and corner
 * radius. LookAndFeelTest gives every test a fresh look-and-feel and recorder. ButtonLookTest puts
 * a TextButton inside a HeadlessWindow on the desktop, so a mouse press sent through the window's
 * peer really sets isMouseButtonDown. Expected text is not written out by hand: glyphsDrawnBy
 * records a reference drawing, and sameGlyphs compares the two, which checks font, size and
 * position together.
 */
#include "GraphicsRecorder.h"
#include "HeadlessWindow.h"

#include "ui/TolvaneLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

using tolvane::test::DrawOp;
using tolvane::test::glyphsDrawnBy;
using tolvane::test::HeadlessWindow;
using tolvane::test::hasTopLeftCorner;
using tolvane::test::pathHasCorners;
using tolvane::test::Recorder;
using tolvane::test::rectNear;
using tolvane::test::sameGlyphs;
namespace TolvaneFonts = TolvaneUI::TolvaneFonts;
using TolvaneUI::TolvaneStyle;

namespace
{
// Each TEST_F builds its own copy, so colours set and operations recorded never carry over from
// one test to the next.
class LookAndFeelTest : public ::testing::Test
{
protected:
    TolvaneUI::TolvaneLookAndFeel lnf;
    Recorder recorder;
};
} // namespace

TEST_F(LookAndFeelTest, RegistersItsColoursAndResolvesTheSansSerifToInter)
{
    // The look-and-feel answers these three colour IDs with its own values, and the third is
    // opaque white.
    EXPECT_EQ(lnf.findColour(0x2000100), TolvaneStyle::kBgDarker);
    EXPECT_EQ(lnf.findColour(0x2000101), TolvaneStyle::kGold);
    EXPECT_EQ(lnf.findColour(0x2000102).getARGB(), 0xFFFFFFFFu);

    // getTypefaceForFont must resolve the regular house font to the Inter typeface rather than to
    // a system sans-serif.
    const auto typeface = lnf.getTypefaceForFont(TolvaneFonts::regular(10.5f));
    ASSERT_NE(typeface, nullptr);
    EXPECT_EQ(typeface->getName(), "Inter");

    // Building a TolvaneLookAndFeel must not make it the application-wide default; components use
    // it only when it is set on them.
    EXPECT_NE(&juce::LookAndFeel::getDefaultLookAndFeel(), &lnf);
}

//==============================================================================
namespace
{
// A text button on the desktop, so that a mouse button can really be held
// down on it.
class ButtonLookTest : public LookAndFeelTest
{
protected:
    // The window must be on the desktop before a mouse event is sent, because sendMouse_ needs the
    // window's peer, and a window gets a peer only through addToDesktop.
    void SetUp() override
    {
        button.setButtonText("FET");
        button.setLookAndFeel(&lnf);
        window.setBounds(0, 0, 120, 40);
        button.setBounds(10, 5, 100, 30);
        window.addAndMakeVisible(button);
        window.addToDesktop(0);
        window.setVisible(true);
    }

    // Any held press is let go first, so no test leaves the mouse down on the peer; the
    // look-and-feel is then detached before the button is destroyed.
    void TearDown() override
    {
        releaseMouse();
        button.setLookAndFeel(nullptr);
    }

    // The held state is recorded so that releaseMouse sends a button-up event only when a press is
    // actually outstanding.
    void holdMouse()
    {
        sendMouse_(juce::ModifierKeys::leftButtonModifier);
        mouseHeld = true;
    }

    void releaseMouse()
    {
        if (mouseHeld)
            sendMouse_({});
        mouseHeld = false;
    }

    // The recorder is cleared so the returned operations come from this call alone. Red is passed
    // as the button colour, and the expectations show that it is ignored.
    std::vector<DrawOp> background(bool highlighted, bool down)
    {
        recorder.clear();
        lnf.drawButtonBackground(recorder.g, button, juce::Colours::red, highlighted, down);
        return recorder.ops();
    }

    // Only glyph operations are kept, so any background drawing cannot shift the glyph comparison.
    std::vector<DrawOp> text(bool highlighted, bool down)
    {
        recorder.clear();
        lnf.drawButtonText(recorder.g, button, highlighted, down);
        return recorder.opsOfKind(DrawOp::Kind::glyph);
    }

    juce::TextButton button;

private:
    // Point (30, 20) in the window falls inside the button, which spans x 10 to 110 and y 5 to 35.
    // Empty modifiers are read as the button being released.
    void sendMouse_(juce::ModifierKeys mods)
    {
        window.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, { 30.0f, 20.0f }, mods,
                                           juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

    HeadlessWindow window;
    bool mouseHeld = false;
};

// The first two flags set the button's real state, the next two are the arguments passed to the
// draw call, and lit is the expected result.
struct ButtonCase
{
    const char* name;
    bool toggledOn;
    bool mouseHeld;
    bool highlightedFlag;
    bool downFlag;
    bool lit;
};
} // namespace

TEST_F(ButtonLookTest, LightsWhenOnOrPressedAndIgnoresTheFlagsAndColour)
{
    // The third case passes the down flag while no mouse is pressed and expects no light, so only
    // the button's real press state or toggle state can light it.
    const ButtonCase cases[] = {
        { "idle", false, false, false, false, false },
        { "hovered", false, false, true, false, false },
        { "down flag without a mouse press", false, false, true, true, false },
        { "toggled on", true, false, false, false, true },
        { "pressed", false, true, true, true, true },
        { "toggled on and hovered", true, false, true, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        button.setToggleState(c.toggledOn, juce::dontSendNotification);
        // Each case starts with the mouse released, so a press from the previous case cannot leak
        // into this one.
        releaseMouse();
        if (c.mouseHeld)
            holdMouse();
        // Guards the setup: if the sent event did not reach the button, the lighting checks below
        // would be testing the wrong state.
        ASSERT_EQ(button.isMouseButtonDown(), c.mouseHeld);

        const auto ops = background(c.highlightedFlag, c.downFlag);
        // A lit button adds two operations to the unlit three: a gold wash and a gold outline.
        ASSERT_EQ(ops.size(), c.lit ? 5u : 3u);

        // The body fills the button's local bounds, 100 x 30 at the origin, with 4-pixel corners.
        const juce::Rectangle<float> bounds { 0.0f, 0.0f, 100.0f, 30.0f };
        EXPECT_EQ(ops[0].colour(), TolvaneStyle::kPanelDark);
        EXPECT_TRUE(rectNear(ops[0].bounds, bounds));
        EXPECT_TRUE(hasTopLeftCorner(ops[0].path, bounds, 4.0f));

        // Dark edge down-right, faint light edge up-left, each 1 thick.
        EXPECT_EQ(ops[1].colour().getARGB(), 0xCC000000u);
        // Each edge's bounds are the body shifted one pixel, down-right for the dark edge and
        // up-left for the light one, so each shows as a one-pixel rim on its side.
        EXPECT_TRUE(rectNear(ops[1].bounds, { 0.0f, 0.0f, 101.0f, 31.0f }, 0.05f));
        EXPECT_EQ(ops[2].colour().getARGB(), 0x14FFFFFFu);
        EXPECT_TRUE(rectNear(ops[2].bounds, { -1.0f, -1.0f, 101.0f, 31.0f }, 0.05f));

        if (c.lit)
        {
            // The wash is inset 2 pixels on every side (100 − 4 = 96, 30 − 4 = 26) and uses a
            // 3-pixel corner, one pixel less than the body's.
            const juce::Rectangle<float> wash { 2.0f, 2.0f, 96.0f, 26.0f };
            EXPECT_EQ(ops[3].colour().getARGB(), 0x33E6A532u);
            EXPECT_TRUE(rectNear(ops[3].bounds, wash));
            EXPECT_TRUE(hasTopLeftCorner(ops[3].path, wash, 3.0f));
            EXPECT_EQ(ops[4].colour(), TolvaneStyle::kGold);
            // Bounds running from −0.5 to 100.5 mean a one-thick stroke centred on the body's
            // edge.
            EXPECT_TRUE(rectNear(ops[4].bounds, { -0.5f, -0.5f, 101.0f, 31.0f }, 0.05f));
        }
    }
}

TEST_F(ButtonLookTest, TextIsTwelvePixelsCentredGoldOnlyWhenOn)
{
    // The typeface and style in force stay; only the height changes.
    recorder.g.setFont(TolvaneFonts::bold(20.0f));
    // The reference is drawn centred in the full 100 x 30 button, so matching glyphs fix the
    // text's position as well as its size.
    const auto expected = glyphsDrawnBy([](juce::Graphics& g) {
        g.setFont(TolvaneFonts::bold(12.0f));
        g.drawText("FET", juce::Rectangle<float>(0.0f, 0.0f, 100.0f, 30.0f), juce::Justification::centred, false);
    });

    const auto off = text(true, false);
    EXPECT_TRUE(sameGlyphs(off, expected));
    for (const auto& glyph : off)
        EXPECT_EQ(glyph.colour().getARGB(), 0x66FFFFFFu);

    // Holding the mouse on a button that is switched off must leave the text at the dim colour;
    // only the toggle state turns it gold.
    holdMouse();
    for (const auto& glyph : text(true, true))
        EXPECT_EQ(glyph.colour().getARGB(), 0x66FFFFFFu) << "pressed but off";

    // Once toggled on, the text is gold even with both flags false, so the flags play no part in
    // choosing the colour.
    button.setToggleState(true, juce::dontSendNotification);
    const auto on = text(false, false);
    EXPECT_TRUE(sameGlyphs(on, expected));
    for (const auto& glyph : on)
        EXPECT_EQ(glyph.colour(), TolvaneStyle::kGold);
}

//==============================================================================
namespace
{
// Fixture with helpers that draw one menu item and build the glyphs expected for it.
class PopupMenuTest : public LookAndFeelTest
{
protected:
    // The parameters are in a different order from drawPopupMenuItem, and the separator flag is
    // always false. By default the item is active, not highlighted and not ticked.
    std::vector<DrawOp> item(juce::Rectangle<int> area, const juce::String& text, const juce::String& shortcut,
                             bool active = true, bool highlighted = false, bool ticked = false,
                             bool subMenu = false, const juce::Colour* colour = nullptr,
                             const juce::Drawable* icon = nullptr)
    {
        recorder.clear();
        lnf.drawPopupMenuItem(recorder.g, area, false, active, highlighted, ticked, subMenu, text, shortcut, icon,
                              colour);
        return recorder.ops();
    }

    // The reference uses a 17-pixel font fitted onto one line, so text too wide for the area is
    // squeezed to that area's width.
    static std::vector<DrawOp> menuText(const juce::String& text, juce::Rectangle<int> area,
                                        juce::Justification justification)
    {
        return glyphsDrawnBy([&](juce::Graphics& g) {
            g.setFont(juce::Font(17.0f));
            g.drawFittedText(text, area, justification, 1);
        });
    }

    // The first vector is taken by value and extended, so neither input is changed.
    static std::vector<DrawOp> concat(std::vector<DrawOp> a, const std::vector<DrawOp>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};
} // namespace

TEST_F(PopupMenuTest, BackgroundIsDarkWithAFaintFrameInside)
{
    lnf.drawPopupMenuBackground(recorder.g, 150, 80);
    const auto& ops = recorder.ops();
    ASSERT_EQ(ops.size(), 5u);
    EXPECT_EQ(ops[0].colour(), TolvaneStyle::kBgDarker);
    // contains rather than equality: the fill must cover at least the whole 150 x 80 menu.
    EXPECT_TRUE(ops[0].bounds.contains(juce::Rectangle<float>(0.0f, 0.0f, 150.0f, 80.0f)));

    // The frame is four one-pixel strips: the top and bottom span the full width, and the sides
    // cover only y 1 to 79 between them.
    const juce::Rectangle<float> frame[] = { { 0, 0, 150, 1 }, { 0, 79, 150, 1 }, { 0, 1, 1, 78 }, { 149, 1, 1, 78 } };
    for (size_t i = 0; i < std::size(frame); ++i)
    {
        EXPECT_EQ(ops[i + 1].colour().getARGB(), 0x33FFFFFFu);
        EXPECT_TRUE(rectNear(ops[i + 1].bounds, frame[i]));
    }
}

TEST_F(PopupMenuTest, ItemPlacesTextShortcutAndSubMenuArrow)
{
    const juce::String text = "Opto lane with a rather long menu name";
    // Both texts are too wide for their rectangles, so their squeeze shows
    // the rectangles' widths as well as their positions.
    const juce::String shortcut = "Ctrl+Shift+Alt+K";
    const auto ops = item({ 0, 0, 200, 24 }, text, shortcut, true, true, false, true);

    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.front().kind, DrawOp::Kind::rect);
    // A highlighted item is first washed with translucent gold over its whole rectangle, before
    // any text is drawn.
    EXPECT_EQ(ops.front().colour().getARGB(), 0x1FE6A532u);
    EXPECT_TRUE(rectNear(ops.front().bounds, { 0.0f, 0.0f, 200.0f, 24.0f }));

    // For a 200-wide item the text area runs from x 10 to 164 and the shortcut area from x 100 to
    // 190, right-aligned.
    const auto expected = concat(menuText(text, { 10, 0, 154, 24 }, juce::Justification::centredLeft),
                                 menuText(shortcut, { 100, 0, 90, 24 }, juce::Justification::centredRight));
    std::vector<DrawOp> glyphs;
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(glyphs),
                 [](const DrawOp& op) { return op.kind == DrawOp::Kind::glyph; });
    EXPECT_TRUE(sameGlyphs(glyphs, expected));

    const auto& arrow = ops.back();
    ASSERT_EQ(arrow.kind, DrawOp::Kind::path);
    // The sub-menu arrow is a right-pointing triangle 6 wide and 8 tall, centred on the item's
    // middle, y = 12.
    EXPECT_TRUE(pathHasCorners(arrow.path, { { 185.0f, 8.0f }, { 185.0f, 16.0f }, { 191.0f, 12.0f } }));
    EXPECT_EQ(arrow.colour().getARGB(), 0xB2FFFFFFu);
}

TEST_F(PopupMenuTest, SeparatorIsOneThinLineThroughTheMiddle)
{
    // With the separator flag set, every other flag and both strings are ignored, and exactly one
    // operation is drawn.
    lnf.drawPopupMenuItem(recorder.g, { 0, 10, 120, 9 }, true, true, true, true, true, "ignored", "K", nullptr,
                          nullptr);
    const auto& ops = recorder.ops();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].colour().getARGB(), 0x2EFFFFFFu);
    // A 1-thick line centred on y = 10 + 9 / 2 = 14.
    EXPECT_TRUE(rectNear(ops[0].bounds, { 0.0f, 13.5f, 120.0f, 1.0f }));
}

TEST_F(PopupMenuTest, NarrowItemHasNoRoomForTextButKeepsItsShortcut)
{
    // In an item 30 wide the main text gets no room and draws nothing, while the shortcut still
    // fits in x 10 to 20.
    const auto ops = item({ 0, 5, 30, 20 }, "Clean", "K");
    EXPECT_TRUE(sameGlyphs(ops, menuText("K", { 10, 5, 10, 20 }, juce::Justification::centredRight)));
}

TEST_F(PopupMenuTest, TextColourFollowsTheItemsOwnColourAndActivity)
{
    const juce::Colour own { 0xFF3366CC };
    struct Case
    {
        const char* name;
        bool active;
        bool highlighted;
        const juce::Colour* colour;
        juce::uint32 expected;
    };
    // Highlighting leaves the text colour unchanged. An item's own colour replaces the default
    // white, and an inactive item keeps its hue but drops its alpha to 0x59.
    const Case cases[] = {
        { "plain", true, false, nullptr, 0xB2FFFFFF },
        { "highlighted", true, true, nullptr, 0xB2FFFFFF },
        { "own colour", true, false, &own, 0xFF3366CC },
        { "inactive", false, false, nullptr, 0x59FFFFFF },
        { "inactive with own colour", false, true, &own, 0x593366CC },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto ops = item({ 0, 0, 200, 24 }, "Mix", "M", c.active, c.highlighted, false, true, c.colour);
        int glyphs = 0, arrows = 0;
        for (const auto& op : ops)
        {
            // The only rectangle is the highlight wash, which has its own colour, so it is
            // skipped.
            if (op.kind == DrawOp::Kind::rect)
                continue;
            EXPECT_EQ(op.colour().getARGB(), c.expected);
            glyphs += op.kind == DrawOp::Kind::glyph ? 1 : 0;
            arrows += op.kind == DrawOp::Kind::path ? 1 : 0;
        }
        // One glyph op per letter: the three of the text plus the one of the shortcut.
        EXPECT_EQ(glyphs, 4) << "three of the text and one of the shortcut";
        EXPECT_EQ(arrows, 1);
    }
}

TEST_F(PopupMenuTest, TickAndIconAreNotDrawn)
{
    juce::DrawableRectangle icon;
    icon.setRectangle(juce::Parallelogram<float>(juce::Rectangle<float>(0.0f, 0.0f, 16.0f, 16.0f)));
    icon.setFill(juce::Colours::red);

    const auto plain = item({ 0, 0, 200, 24 }, "Opto", "O");
    // A ticked item with an icon must record the same operations, with the same bounds, as the
    // plain item.
    const auto decorated = item({ 0, 0, 200, 24 }, "Opto", "O", true, false, true, false, nullptr, &icon);
    ASSERT_EQ(decorated.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i)
    {
        EXPECT_EQ(decorated[i].kind, plain[i].kind);
        EXPECT_TRUE(rectNear(decorated[i].bounds, plain[i].bounds));
    }
}

TEST_F(PopupMenuTest, IdealSizes)
{
    juce::GlyphArrangement opto;
    opto.addLineOfText(juce::Font(17.0f), "Opto", 0.0f, 0.0f);
    // The expected width is the text's pixel width rounded up, plus 80.
    const int optoWidth = static_cast<int>(std::ceil(opto.getBoundingBox(0, -1, true).getWidth())) + 80;

    struct Case
    {
        const char* text;
        bool separator;
        int standardHeight;
        int width;
        int height;
    };
    // A separator is always 50 x 10. Other items are 24 tall unless the standard height is
    // positive, and they are 80 plus the text width wide, which gives exactly 80 for empty text.
    const Case cases[] = {
        { "", true, 0, 50, 10 },  { "", true, 30, 50, 10 },     { "", false, 0, 80, 24 },
        { "", false, 30, 80, 30 }, { "Opto", false, 0, optoWidth, 24 }, { "Opto", false, -5, optoWidth, 24 },
    };

    for (const auto& c : cases)
    {
        int width = -1, height = -1;
        lnf.getIdealPopupMenuItemSize(c.text, c.separator, c.standardHeight, width, height);
        EXPECT_EQ(width, c.width) << "'" << c.text << "' separator " << c.separator << " height " << c.standardHeight;
        EXPECT_EQ(height, c.height) << "'" << c.text << "' separator " << c.separator << " height "
                                    << c.standardHeight;
    }
    // Makes sure "Opto" adds real width, so the text cases cannot pass on the empty-text width
    // alone.
    EXPECT_GT(optoWidth, 100);
}

//==============================================================================
TEST_F(LookAndFeelTest, ComboBoxBodyAndArrow)
{
    // The box is needed only as an argument; the expected geometry depends on width and height
    // alone.
    juce::ComboBox box;
    struct Case
    {
        int width, height;
        juce::Point<float> a, b, tip;
    };
    // The arrow's top edge runs from width − 20 to width − 12, at the middle height minus 3, with
    // its tip 6 below. For 120 x 25 that gives x 100 to 108, y 9.5, and the tip at (104, 15.5).
    const Case cases[] = {
        { 200, 30, { 180, 12 }, { 188, 12 }, { 184, 18 } },
        { 120, 25, { 100, 9.5f }, { 108, 9.5f }, { 104, 15.5f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        recorder.clear();
        // The button-area arguments 3, 4, 5, 6 do not appear in any expectation; the body and the
        // arrow follow width and height only.
        lnf.drawComboBox(recorder.g, c.width, c.height, true, 3, 4, 5, 6, box);
        const auto& ops = recorder.ops();
        ASSERT_EQ(ops.size(), 3u);

        const auto body = juce::Rectangle<int>(c.width, c.height).toFloat();
        EXPECT_EQ(ops[0].colour(), TolvaneStyle::kBgDark);
        EXPECT_TRUE(rectNear(ops[0].bounds, body));
        EXPECT_TRUE(hasTopLeftCorner(ops[0].path, body, 4.0f));
        EXPECT_EQ(ops[1].colour().getARGB(), 0x33FFFFFFu);
        // Bounds grown by 0.5 on every side mean a one-thick outline centred on the body's edge.
        EXPECT_TRUE(rectNear(ops[1].bounds, body.expanded(0.5f), 0.05f));
        EXPECT_EQ(ops[2].colour(), TolvaneStyle::kGold);
        EXPECT_TRUE(pathHasCorners(ops[2].path, { c.a, c.b, c.tip }));
    }
}

TEST_F(LookAndFeelTest, ComboBoxLabelSitsLeftOfTheArrowInBoldWhite)
{
    // The label is inset 2 pixels and leaves 22 on the right for the arrow, so its width is box
    // width − 24, never below 0. For example, 20 − 24 = −4 gives 0, and 30 − 24 gives 6.
    const std::pair<juce::Rectangle<int>, juce::Rectangle<int>> cases[] = {
        { { 0, 0, 200, 30 }, { 2, 2, 176, 26 } },
        { { 0, 0, 20, 10 }, { 2, 2, 0, 6 } },
        { { 0, 0, 23, 11 }, { 2, 2, 0, 7 } },
        { { 0, 0, 30, 40 }, { 2, 2, 6, 36 } },
    };

    for (const auto& [boxBounds, labelBounds] : cases)
    {
        SCOPED_TRACE(boxBounds.toString());
        juce::ComboBox box;
        box.setLookAndFeel(&lnf);
        box.setBounds(boxBounds);

        // Resizing the box makes it lay out its own label through the look-and-feel, so that label
        // must already carry the expected bounds and style.
        auto* label = dynamic_cast<juce::Label*>(box.getChildComponent(0));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getBounds(), labelBounds);
        EXPECT_EQ(label->getJustificationType(), juce::Justification::centred);
        EXPECT_EQ(label->findColour(juce::Label::textColourId).getARGB(), 0xB2FFFFFFu);
        // The box's own text colour must match its label's, so both report the same white.
        EXPECT_EQ(box.findColour(juce::ComboBox::textColourId).getARGB(), 0xB2FFFFFFu);
        EXPECT_TRUE(label->getFont().isBold());
        EXPECT_FLOAT_EQ(label->getFont().getHeight(), 12.0f);
        box.setLookAndFeel(nullptr);
    }
}

TEST_F(LookAndFeelTest, ComboBoxLabelIsSetUpEvenWhenTheBoxRebuildsItsOwn)
{
    // Setting the box's text colour makes it replace its own label; a label
    // handed in from elsewhere survives that and must still be set up.
    juce::ComboBox box;
    box.setBounds(0, 0, 200, 30);
    juce::Label label;
    // A label passed in directly, never owned by the box, must get the same bounds, justification,
    // colour and bold font.
    lnf.positionComboBoxText(box, label);

    EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(2, 2, 176, 26));
    EXPECT_EQ(label.getJustificationType(), juce::Justification::centred);
    EXPECT_EQ(label.findColour(juce::Label::textColourId).getARGB(), 0xB2FFFFFFu);
    EXPECT_TRUE(label.getFont().isBold());
}
