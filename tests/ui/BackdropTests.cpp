/*
 * Checks the backdrop drawing helpers by recording the operations they issue into a Recorder and
 * comparing bounds, fills, paths and text runs with exact expected values. The noise tests check
 * that the dots are seeded per size, and that the cached noise image is reused at the same size
 * and rebuilt or cleared otherwise. The remaining tests each pin the geometry of one layer: the
 * vignette, accent glow, corner screws, header line, panel base and title.
 */
#include "GraphicsRecorder.h"

#include "ui/TolvaneBackdrop.h"
#include "ui/TolvaneStyle.h"

#include <gtest/gtest.h>

using tolvane::test::DrawOp;
using tolvane::test::hasTopLeftCorner;
using tolvane::test::isSolid;
using tolvane::test::nextTextRunIs;
using tolvane::test::Recorder;
using tolvane::test::rectNear;
namespace Toolkit = TolvaneUI::Toolkit;

namespace
{
// One editor size with the expected positions of the first three noise dots drawn at that size.
struct NoiseCase
{
    int width;
    int height;
    juce::Point<float> firstDots[3];
};

// Names each parameterised case by its size in test output.
void PrintTo(const NoiseCase& c, std::ostream* os) { *os << c.width << " x " << c.height; }

class NoiseLayer : public ::testing::TestWithParam<NoiseCase>
{
};
} // namespace

TEST_P(NoiseLayer, IsTheSameSeededDotsForASize)
{
    const auto& c = GetParam();
    Recorder recorder(c.width, c.height);
    Toolkit::drawNoiseDots(recorder.g, c.width, c.height);

    const auto& ops = recorder.ops();
    // Both sizes draw 3000 dots, so the dot count does not depend on the size.
    ASSERT_EQ(ops.size(), 3000u);
    const juce::uint32 firstColours[] = { 0x04FFFFFF, 0x0A000000, 0x0A000000 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(rectNear(ops[i].bounds, { c.firstDots[i].x, c.firstDots[i].y, 1.0f, 1.0f }, 0.0001f)) << i;
        EXPECT_TRUE(isSolid(ops[i], firstColours[i])) << i;
    }
    const auto white = std::count_if(ops.begin(), ops.end(), [](const DrawOp& op) { return isSolid(op, 0x04FFFFFF); });
    const auto black = std::count_if(ops.begin(), ops.end(), [](const DrawOp& op) { return isSolid(op, 0x0A000000); });
    // 1530 + 1470 = 3000, so every dot is one of the two colours.
    EXPECT_EQ(white, 1530);
    EXPECT_EQ(black, 1470);

    juce::Image first, second;
    Toolkit::refreshNoiseLayer(first, c.width, c.height);
    Toolkit::refreshNoiseLayer(second, c.width, c.height);
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(first.getBounds(), juce::Rectangle<int>(0, 0, c.width, c.height));
    const juce::Image::BitmapData a(first, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b(second, juce::Image::BitmapData::readOnly);
    // Compares every byte of both images, lineStride × height, so two refreshes into empty images
    // must give identical pixels.
    EXPECT_EQ(std::memcmp(a.data, b.data, static_cast<std::size_t>(a.lineStride * c.height)), 0);
}

INSTANTIATE_TEST_SUITE_P(EditorSizes, NoiseLayer,
                         ::testing::Values(NoiseCase { 920, 420, { { 101.69989f, 6.396152f },
                                                                   { 575.85498f, 259.38535f },
                                                                   { 698.03168f, 349.10324f } } },
                                           NoiseCase { 650, 420, { { 71.85319f, 6.396152f },
                                                                   { 406.85410f, 259.38535f },
                                                                   { 493.17456f, 349.10324f } } }));

TEST(NoiseLayerCache, IsKeptAtItsSizeAndRemadeAtAnother)
{
    juce::Image cache;
    Toolkit::refreshNoiseLayer(cache, 920, 420);
    const auto* pixels = juce::Image::BitmapData(cache, juce::Image::BitmapData::readOnly).data;

    Toolkit::refreshNoiseLayer(cache, 920, 420);
    // At an unchanged size the image keeps the same pixel buffer, so the layer is not redrawn.
    EXPECT_EQ(juce::Image::BitmapData(cache, juce::Image::BitmapData::readOnly).data, pixels);

    Toolkit::refreshNoiseLayer(cache, 650, 420);
    EXPECT_EQ(cache.getWidth(), 650);

    Toolkit::refreshNoiseLayer(cache, 0, 420);
    // A zero width leaves the cache as a null image rather than an empty one.
    EXPECT_TRUE(cache.isNull());
}

TEST(Vignette, IsRadialFromTheCentreToTheCorners)
{
    for (const auto [w, h, alpha] : { std::tuple { 920, 420, 0x99 }, std::tuple { 650, 420, 0xA6 } })
    {
        Recorder recorder(w, h);
        Toolkit::drawVignette(recorder.g, w, h, static_cast<juce::uint8>(alpha));
        ASSERT_EQ(recorder.ops().size(), 1u);
        const auto& op = recorder.ops()[0];
        EXPECT_TRUE(rectNear(op.bounds, { 0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h) }));
        ASSERT_TRUE(op.fill.isGradient());
        const auto& gr = *op.fill.gradient;
        EXPECT_TRUE(gr.isRadial);
        EXPECT_EQ(gr.point1, juce::Point<float>(static_cast<float>(w) / 2.0f, static_cast<float>(h) / 2.0f));
        // The radius reaches the corners: for 920 × 420 it is hypot(460, 210), about 505.67.
        EXPECT_NEAR(gr.point1.getDistanceFrom(gr.point2), std::hypot(w / 2.0, h / 2.0), 0.001);
        ASSERT_EQ(gr.getNumColours(), 2);
        // Transparent at the centre, darkening to black at the given alpha at the corners.
        EXPECT_EQ(gr.getColour(0).getARGB(), 0x00000000u);
        EXPECT_EQ(gr.getColour(1).getARGB(), juce::Colours::black.withAlpha(static_cast<juce::uint8>(alpha)).getARGB());
    }
}

TEST(AccentGlow, RisesFromTheBottomLeftOfThePanelShrunkByOneAndAHalf)
{
    Recorder recorder(920, 420);
    Toolkit::drawAccentGlow(recorder.g, { 14, 54, 214, 356 }, juce::Colour(0xFF69C7AE));
    ASSERT_EQ(recorder.ops().size(), 1u);
    const auto& op = recorder.ops()[0];

    // The panel {14, 54, 214, 356} inset by 1.5 on every side, so its bottom is 55.5 + 353 = 408.5
    // and its right is 226.5.
    const juce::Rectangle<float> r { 15.5f, 55.5f, 211.0f, 353.0f };
    EXPECT_TRUE(rectNear(op.bounds, r));
    EXPECT_TRUE(hasTopLeftCorner(op.path, r, 9.0f));
    ASSERT_TRUE(op.fill.isGradient());
    const auto& gr = *op.fill.gradient;
    EXPECT_FALSE(gr.isRadial);
    // The linear gradient runs from the bottom-left corner to the top-right one.
    EXPECT_EQ(gr.point1, juce::Point<float>(15.5f, 408.5f));
    EXPECT_EQ(gr.point2, juce::Point<float>(226.5f, 55.5f));
    ASSERT_EQ(gr.getNumColours(), 3);
    EXPECT_EQ(gr.getColour(0).getARGB(), 0x1369C7AEu);
    EXPECT_DOUBLE_EQ(gr.getColourPosition(1), 0.45);
    EXPECT_EQ(gr.getColour(1).getARGB(), 0x0869C7AEu);
    EXPECT_EQ(gr.getColour(2).getARGB(), 0x00000000u);
}

TEST(AccentGlow, ShrinksToNothingOnATinyPanel)
{
    Recorder recorder(50, 50);
    // Inset by 1.5, a 2 × 2 panel has negative size. The loop also passes if nothing is drawn at
    // all.
    Toolkit::drawAccentGlow(recorder.g, { 10, 10, 2, 2 }, juce::Colour(0xFF69C7AE));
    for (const auto& op : recorder.ops())
        EXPECT_TRUE(op.bounds.isEmpty()) << op.bounds.toString();
}

TEST(CornerScrews, SitEightPixelsInFromEachCorner)
{
    for (const auto [w, h] : { std::pair { 920, 420 }, std::pair { 650, 420 }, std::pair { 10, 10 } })
    {
        SCOPED_TRACE(juce::String(w) + " x " + juce::String(h));
        // The recorder is at least 20 × 20, so the 10 × 10 case still has room to draw.
        Recorder recorder(std::max(w, 20), std::max(h, 20));
        Toolkit::drawCornerScrews(recorder.g, w, h);
        const auto& ops = recorder.ops();
        ASSERT_EQ(ops.size(), 12u);

        // For w = 920 the right centre is 904 + 8 = 912. For w = 10 the clamp gives 8, so all four
        // screws sit at (8, 8).
        const float right = static_cast<float>(std::max(w - 16, 0) + 8);
        const float bottom = static_cast<float>(std::max(h - 16, 0) + 8);
        const juce::Point<float> centres[] = { { 8.0f, 8.0f }, { right, 8.0f }, { 8.0f, bottom }, { right, bottom } };
        for (int s = 0; s < 4; ++s)
            EXPECT_TRUE(tolvane::test::isScrewAt(&ops[static_cast<std::size_t>(3 * s)], centres[s])) << s;
    }
}

TEST(HeaderLine, IsTheHeadersBottomRow)
{
    Recorder recorder(920, 420);
    Toolkit::drawHeaderLine(recorder.g, { 0, 0, 920, 44 });
    ASSERT_EQ(recorder.ops().size(), 1u);
    EXPECT_TRUE(isSolid(recorder.ops()[0], 0x0FFFFFFF));
    // A one-pixel row at y = 43, the last row of a 44-high header.
    EXPECT_TRUE(rectNear(recorder.ops()[0].bounds, { 0.0f, 43.0f, 920.0f, 1.0f }));
}

TEST(PanelBase, IsTheLanePanelsFirstThreeLayers)
{
    const juce::Rectangle<int> area { 18, 70, 194, 330 };
    Recorder base(700, 420), full(700, 420);
    Toolkit::drawPanelBase(base.g, area);
    Toolkit::drawLanePanel(full.g, area);

    ASSERT_EQ(base.ops().size(), 3u);
    ASSERT_GT(full.ops().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        // drawLanePanel must begin with exactly the operations of drawPanelBase before drawing
        // more on top.
        EXPECT_TRUE(rectNear(base.ops()[i].bounds, full.ops()[i].bounds)) << i;
        EXPECT_TRUE(base.ops()[i].fill == full.ops()[i].fill) << i;
    }
    // The area inset by half a pixel: 18.5, 70.5, 193 × 329.
    EXPECT_TRUE(rectNear(base.ops()[2].bounds, { 18.5f, 70.5f, 193.0f, 329.0f }, 0.01f));
}

TEST(Title, DrawsEachTextOverItsShadowInTheBoxesTheLayoutGives)
{
    // A header away from the origin, and a layout whose every field moves a box.
    const juce::Rectangle<int> header { 30, 40, 400, 44 };
    const Toolkit::TitleLayout layout { 17, 12, 19, 9, 89, { 1, 2 }, 8 };
    Recorder recorder(500, 120);
    Toolkit::drawTitle(recorder.g, header, "SKARVEL", layout, juce::Colour(0xFFD08B5E), juce::Colour(0x6B000000));

    // Shadows first. Each text is centred vertically in its box, so a box one
    // pixel short moves its glyphs by half a pixel.
    const auto bold = TolvaneUI::TolvaneFonts::bold(15.0f);
    const auto left = juce::Justification::left;
    // Each shadow box sits one pixel right of and two pixels below its text's box, and is one
    // pixel shorter. The name is drawn as "// SKARVEL" in the accent colour.
    const tolvane::test::TextRun runs[] = {
        { "TOLVANE", { 48.0f, 54.0f, 364.0f, 22.0f }, bold, left, 0x6B000000 },
        { "// SKARVEL", { 120.0f, 54.0f, 292.0f, 22.0f }, bold, left, 0x6B000000 },
        { "TOLVANE", { 47.0f, 52.0f, 364.0f, 23.0f }, bold, left, 0xE6FFFFFF },
        { "// SKARVEL", { 119.0f, 52.0f, 292.0f, 23.0f }, bold, left, 0xFFD08B5E },
    };

    const auto& ops = recorder.ops();
    std::size_t at = 0;
    for (const auto& run : runs)
        EXPECT_TRUE(nextTextRunIs(ops, at, run));
    EXPECT_EQ(at, ops.size()) << "only the four texts are drawn";
}
