/*
 * Checks the house palette, the two font helpers and the lane panel's drawing. The panel tests run
 * Toolkit::drawLanePanel through a Recorder and inspect the list of DrawOps it captures. Each op
 * carries its path, its bounds and its fill. Each test builds its own Recorder, so no recorded ops
 * carry over from one test to the next.
 */
#include "GraphicsRecorder.h"

#include "ui/TolvaneStyle.h"

#include <gtest/gtest.h>

using tolvane::test::DrawOp;
using tolvane::test::hasTopLeftCorner;
using tolvane::test::isLinearGradient;
using tolvane::test::isSolid;
using tolvane::test::Recorder;
using tolvane::test::rectNear;
using TolvaneUI::TolvaneStyle;

namespace
{
// Draws the panel into the recorder's Graphics and returns every op captured so far. A recorder
// should therefore be used for only one panel.
std::vector<DrawOp> drawPanel(juce::Rectangle<int> area, Recorder& recorder)
{
    TolvaneUI::Toolkit::drawLanePanel(recorder.g, area);
    return recorder.ops();
}
} // namespace

TEST(Palette, HoldsTheTwelveHouseColours)
{
    // Pairs each palette constant with the ARGB word it must hold. Comparing getARGB() checks the
    // alpha byte as well as the colour.
    const std::pair<juce::Colour, juce::uint32> table[] = {
        { TolvaneStyle::kGold, 0xFFE6A532 },     { TolvaneStyle::kGoldBright, 0xFFFFD700 },
        { TolvaneStyle::kBgDark, 0xFF0D0D0D },   { TolvaneStyle::kBgDarker, 0xFF050505 },
        { TolvaneStyle::kPanelDark, 0xFF0A0A0A }, { TolvaneStyle::kPanelMid, 0xFF131313 },
        { TolvaneStyle::kMetalDark, 0xFF151515 }, { TolvaneStyle::kMetalMid, 0xFF2A2A2A },
        { TolvaneStyle::kDialDark, 0xFF222222 },  { TolvaneStyle::kDialMid, 0xFF2B2B2B },
        { TolvaneStyle::kDialDeep, 0xFF333333 },  { TolvaneStyle::kGrLow, 0xFF602020 },
    };
    // The streamed index names the failing entry, because EXPECT_EQ alone prints only the two
    // numbers.
    for (size_t i = 0; i < std::size(table); ++i)
        EXPECT_EQ(table[i].first.getARGB(), table[i].second) << "palette entry " << i;
}

TEST(Fonts, UseTheDefaultSansSerifAtTheAskedHeight)
{
    const auto bold = TolvaneUI::TolvaneFonts::bold(15.0f);
    EXPECT_TRUE(bold.isBold());
    EXPECT_FALSE(bold.isItalic());
    EXPECT_FLOAT_EQ(bold.getHeight(), 15.0f);
    EXPECT_EQ(bold.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());

    const auto regular = TolvaneUI::TolvaneFonts::regular(10.5f);
    EXPECT_FALSE(regular.isBold());
    EXPECT_FALSE(regular.isItalic());
    EXPECT_FLOAT_EQ(regular.getHeight(), 10.5f);
    EXPECT_EQ(regular.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
}

TEST(LanePanel, PaintsItsSixLayersAtTheOrigin)
{
    Recorder recorder;
    const auto ops = drawPanel({ 0, 0, 200, 100 }, recorder);
    // The ASSERTs stop the test before the ops[0..5] indexing below could read past a shorter
    // list.
    ASSERT_EQ(ops.size(), 6u);
    for (const auto& op : ops)
        ASSERT_EQ(op.kind, DrawOp::Kind::path);

    const juce::Rectangle<float> body { 0.0f, 0.0f, 200.0f, 100.0f };
    // Layer 0 is the body, filled with the kBgDark value from the palette table and given 10-px
    // rounded corners.
    EXPECT_TRUE(isSolid(ops[0], 0xFF0D0D0D));
    EXPECT_TRUE(rectNear(ops[0].bounds, body));
    EXPECT_TRUE(hasTopLeftCorner(ops[0].path, body, 10.0f));

    // The dark-to-faint gradient runs diagonally from the area's top-left corner to its
    // bottom-right corner.
    EXPECT_TRUE(isLinearGradient(ops[1].fill, { 0.0f, 0.0f }, 0x8C000000, { 200.0f, 100.0f }, 0x04FFFFFF));
    EXPECT_TRUE(rectNear(ops[1].bounds, body));
    EXPECT_TRUE(hasTopLeftCorner(ops[1].path, body, 10.0f));

    // Outline of (1, 1, 198, 98), 1 thick and centred on its edge.
    EXPECT_TRUE(isSolid(ops[2], 0x59000000));
    EXPECT_TRUE(rectNear(ops[2].bounds, { 0.5f, 0.5f, 199.0f, 99.0f }, 0.05f));

    EXPECT_TRUE(isSolid(ops[3], 0x1FFFFFFF));
    // The top highlight is inset 3 px on each side (200 - 6 = 194 wide) and straddles y = 1.
    EXPECT_TRUE(rectNear(ops[3].bounds, { 3.0f, 0.5f, 194.0f, 1.0f }));

    EXPECT_TRUE(isSolid(ops[4], 0x99000000));
    EXPECT_TRUE(rectNear(ops[4].bounds, { 3.0f, 98.4f, 194.0f, 1.2f }));

    const juce::Rectangle<float> shade { 3.0f, 85.0f, 194.0f, 12.0f };
    // The shade's gradient runs vertically at the centre x (100). It starts 3 px above the shade's
    // top (85 - 3 = 82) and ends at the area's bottom (100).
    EXPECT_TRUE(isLinearGradient(ops[5].fill, { 100.0f, 82.0f }, 0x00000000, { 100.0f, 100.0f }, 0x59000000));
    EXPECT_TRUE(rectNear(ops[5].bounds, shade));
    EXPECT_TRUE(hasTopLeftCorner(ops[5].path, shade, 8.0f));

    // Callers rely on having to set their own colour afterwards.
    EXPECT_TRUE(recorder.context.currentFill().isGradient());
}

TEST(LanePanel, AnOffsetAreaGivesTheSamePictureTranslated)
{
    // Both recorders get the same arguments, so the area is the only thing that differs between
    // the two drawings.
    Recorder atOrigin(800, 800), offset(800, 800);
    const auto reference = drawPanel({ 0, 0, 300, 200 }, atOrigin);
    const auto moved = drawPanel({ 40, 60, 300, 200 }, offset);
    ASSERT_EQ(moved.size(), reference.size());

    const juce::Point<float> delta { 40.0f, 60.0f };
    for (size_t i = 0; i < moved.size(); ++i)
    {
        SCOPED_TRACE("layer " + std::to_string(i));
        // Every layer's bounds must equal the origin version's bounds shifted by (40, 60).
        EXPECT_TRUE(rectNear(moved[i].bounds, reference[i].bounds + delta));
        // This is an ASSERT so that a mismatch stops before the gradient pointers below are
        // dereferenced on a solid fill.
        ASSERT_EQ(moved[i].fill.isGradient(), reference[i].fill.isGradient());
        if (moved[i].fill.isGradient())
        {
            EXPECT_LT(moved[i].fill.gradient->point1.getDistanceFrom(reference[i].fill.gradient->point1 + delta), 0.001f);
            EXPECT_LT(moved[i].fill.gradient->point2.getDistanceFrom(reference[i].fill.gradient->point2 + delta), 0.001f);
        }
        else
        {
            EXPECT_EQ(moved[i].colour(), reference[i].colour());
        }
    }
}

TEST(LanePanel, StaysInsideItsAreaDownToSixPixels)
{
    // The areas go down to 6 x 6 and include several heights from 10 to 18. The 0.001 expansion
    // below allows for float rounding at the edges.
    const juce::Rectangle<int> areas[] = { { 0, 0, 6, 6 },    { 10, 20, 100, 10 }, { 0, 0, 100, 14 },
                                           { 5, 5, 100, 17 }, { 0, 0, 40, 18 },    { 40, 60, 300, 200 } };
    for (auto area : areas)
    {
        Recorder recorder;
        for (const auto& op : drawPanel(area, recorder))
            EXPECT_TRUE(area.toFloat().expanded(0.001f).contains(op.bounds))
                << "area " << area.toString() << ", drawn " << op.bounds.toString();
    }

    // Too short for the 12-px shade: it covers the panel inset by 3 instead.
    Recorder recorder;
    const auto ops = drawPanel({ 0, 0, 100, 10 }, recorder);
    ASSERT_EQ(ops.size(), 6u);
    // For a height of 10, the shade becomes the area inset by 3 on every side: 100 - 6 = 94 wide
    // and 10 - 6 = 4 tall.
    EXPECT_TRUE(rectNear(ops[5].bounds, { 3.0f, 3.0f, 94.0f, 4.0f }));
}
