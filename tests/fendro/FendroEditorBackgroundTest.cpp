// Fendro's editor background: what the renderer draws, the cached picture and
// when it is rendered.
#include "FendroEditorTestTools.h"
#include "SamePixels.h"

#include "ui/TolvaneBackdrop.h"
#include "ui/TolvaneStyle.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fendro;
using namespace fendro::test;
using Access = fendro::FendroEditorTestAccess;
using tolvane::test::DrawOp;
using tolvane::test::hasTopLeftCorner;
using tolvane::test::isLinearGradient;
using tolvane::test::isSolid;
using tolvane::test::nextTextRunIs;
using tolvane::test::Recorder;
using tolvane::test::rectNear;
using tolvane::test::samePixels;
namespace TolvaneFonts = TolvaneUI::TolvaneFonts;

namespace
{
// The operations before the title: base, noise, vignette, header line, three
// panels of three layers, three glows and four screws of three strokes.
constexpr std::size_t kShapeOps = 4 + 9 + 3 + 12;

// An expected panel: a name for the trace, its rectangle at the 650 × 420 size, and its accent
// colour without alpha.
struct Panel
{
    const char* name;
    juce::Rectangle<float> area;
    juce::uint32 accent; // RGB
};

// The three panels at 650 x 420.
const std::array<Panel, 3> kPanels { Panel { "shaper", { 18.0f, 70.0f, 194.0f, 330.0f }, 0xFC5C65 },
                                     Panel { "trim", { 228.0f, 70.0f, 194.0f, 330.0f }, 0xD1A64F },
                                     Panel { "mix", { 438.0f, 70.0f, 194.0f, 330.0f }, 0x45AAF2 } };

// Puts alpha in the top byte of an ARGB value. For example, 0xFC5C65 with alpha 0x13 gives
// 0x13FC5C65.
juce::uint32 withAlpha(juce::uint32 rgb, juce::uint32 alpha) { return (alpha << 24) | (rgb & 0xFFFFFFu); }

// An expected text run. The centred flag separates a caption from the title and chooses the font
// and justification in runOf.
struct Text
{
    const char* text;
    juce::Rectangle<float> box;
    juce::uint32 colour;
    bool centred;
};

// The title, shadows first, and the captions, where they belong.
const std::array<Text, 4> kTitle { Text { "TOLVANE", { 16.0f, 17.0f, 618.0f, 33.0f }, 0x66000000, false },
                                   Text { "// FENDRO", { 90.0f, 17.0f, 544.0f, 33.0f }, 0x66000000, false },
                                   Text { "TOLVANE", { 15.0f, 16.0f, 618.0f, 33.0f }, 0xE6FFFFFF, false },
                                   Text { "// FENDRO", { 89.0f, 16.0f, 544.0f, 33.0f }, 0xFFE6A532, false } };
// Each caption box starts 40 px inside its panel (18 + 40 = 58, 228 + 40 = 268, 438 + 40 = 478),
// and its colour is the panel accent at alpha 0xB2.
const std::array<Text, 5> kCaptions { Text { "TRANSIENT", { 58.0f, 82.0f, 114.0f, 16.0f }, 0xB2FC5C65, true },
                                      Text { "TAIL", { 58.0f, 247.0f, 114.0f, 16.0f }, 0xB2FC5C65, true },
                                      Text { "INPUT", { 268.0f, 82.0f, 114.0f, 16.0f }, 0xB2D1A64F, true },
                                      Text { "OUTPUT", { 268.0f, 247.0f, 114.0f, 16.0f }, 0xB2D1A64F, true },
                                      Text { "MIX", { 478.0f, 165.0f, 114.0f, 16.0f }, 0xB245AAF2, true } };

// Builds the TextRun that nextTextRunIs matches: captions are regular 10.5 centred, the title bold
// 15 left-aligned.
tolvane::test::TextRun runOf(const Text& t)
{
    return { t.text, t.box, t.centred ? TolvaneFonts::regular(10.5f) : TolvaneFonts::bold(15.0f),
             t.centred ? juce::Justification::centred : juce::Justification::left, t.colour };
}

// The mean of the three channels, from 0 to 255.
int brightness(juce::Colour c) { return (c.getRed() + c.getGreen() + c.getBlue()) / 3; }

// Largest value of f over the pixels of a box.
template <typename F>
int largest(const juce::Image& image, juce::Rectangle<int> box, F f)
{
    // Starts at -1000, below any channel difference (the lowest is -255), so an empty box returns
    // -1000.
    int best = -1000;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            best = std::max(best, f(image.getPixelAt(x, y)));
    return best;
}

// These are positive where a pixel leans toward the named channel. The shaper accent 0xFC5C65 has
// red above green, trim 0xD1A64F has red above blue, and mix 0x45AAF2 has blue above red.
int redOverGreen(juce::Colour c) { return c.getRed() - c.getGreen(); }
int redOverBlue(juce::Colour c) { return c.getRed() - c.getBlue(); }
int blueOverRed(juce::Colour c) { return c.getBlue() - c.getRed(); }

class BackgroundTest : public EditorTest
{
protected:
    // The renderer's operations for a fresh cache at the editor's size.
    std::vector<DrawOp> render()
    {
        Recorder recorder(editor->getWidth(), editor->getHeight());
        // Calls the renderer directly, so it records the operations without touching the editor's
        // cache, as the fresh-editor test checks.
        Access::renderBackground(fendroEditor(), recorder.g);
        return recorder.ops();
    }
};
} // namespace

//==============================================================================
TEST_F(BackgroundTest, BaseNoiseVignetteAndHeaderLineComeFirst)
{
    const auto ops = render();
    // Ensures every index up to kShapeOps - 1 exists and that at least one glyph follows.
    ASSERT_GT(ops.size(), kShapeOps);

    EXPECT_EQ(ops[0].kind, DrawOp::Kind::rect);
    EXPECT_TRUE(isSolid(ops[0], 0xFF0D0D0D));
    EXPECT_TRUE(rectNear(ops[0].bounds, { 0.0f, 0.0f, 650.0f, 420.0f }));

    // The noise layer is the look-and-feel's noiseCache, drawn at the origin.
    ASSERT_EQ(ops[1].kind, DrawOp::Kind::image);
    EXPECT_EQ(pixelsOf(ops[1].image), pixelsOf(kit().noiseCache));
    EXPECT_TRUE(ops[1].transform.isIdentity());
    EXPECT_TRUE(rectNear(ops[1].bounds, { 0.0f, 0.0f, 650.0f, 420.0f }));

    // Vignette: centred on (325, 210), full strength at the corners.
    EXPECT_EQ(ops[2].kind, DrawOp::Kind::rect);
    EXPECT_TRUE(rectNear(ops[2].bounds, { 0.0f, 0.0f, 650.0f, 420.0f }));
    ASSERT_TRUE(ops[2].fill.isGradient());
    const auto& vignette = *ops[2].fill.gradient;
    EXPECT_TRUE(vignette.isRadial);
    EXPECT_EQ(vignette.point1, juce::Point<float>(325.0f, 210.0f));
    // The radius is the distance from the centre to a corner: sqrt(325² + 210²) = sqrt(149725) ≈
    // 386.94.
    EXPECT_NEAR(vignette.point1.getDistanceFrom(vignette.point2), 386.94, 0.01);
    ASSERT_EQ(vignette.getNumColours(), 2);
    EXPECT_EQ(vignette.getColour(0).getARGB(), 0x00000000u);
    EXPECT_EQ(vignette.getColour(1).getARGB(), 0xA6000000u);
    EXPECT_EQ(vignette.getColourPosition(0), 0.0);
    EXPECT_EQ(vignette.getColourPosition(1), 1.0);

    // The header line is the row (0, 49, 650, 1).
    EXPECT_EQ(ops[3].kind, DrawOp::Kind::rect);
    EXPECT_TRUE(isSolid(ops[3], 0x0FFFFFFF));
    EXPECT_TRUE(rectNear(ops[3].bounds, { 0.0f, 49.0f, 650.0f, 1.0f }));
}

TEST_F(BackgroundTest, ThreePanelsAreTheLanePanelsBaseOnly)
{
    const auto ops = render();
    ASSERT_GT(ops.size(), kShapeOps);
    for (std::size_t p = 0; p < 3; ++p)
    {
        SCOPED_TRACE(kPanels[p].name);
        const auto r = kPanels[p].area;
        // Each panel takes three operations, so panel p uses 4 + 3p to 6 + 3p: 4–6 for shaper and
        // 10–12 for mix.
        const auto& body = ops[4 + 3 * p];
        const auto& sheen = ops[5 + 3 * p];
        const auto& outline = ops[6 + 3 * p];

        ASSERT_EQ(body.kind, DrawOp::Kind::path);
        EXPECT_TRUE(isSolid(body, 0xFF0D0D0D));
        EXPECT_TRUE(rectNear(body.bounds, r));
        EXPECT_TRUE(hasTopLeftCorner(body.path, r, 10.0f));

        ASSERT_EQ(sheen.kind, DrawOp::Kind::path);
        EXPECT_TRUE(isLinearGradient(sheen.fill, r.getTopLeft(), 0x8C000000, r.getBottomRight(), 0x04FFFFFF));
        EXPECT_TRUE(rectNear(sheen.bounds, r));
        EXPECT_TRUE(hasTopLeftCorner(sheen.path, r, 10.0f));

        // The outline of (x + 1, y + 1, w - 2, h - 2), 1 px thick.
        ASSERT_EQ(outline.kind, DrawOp::Kind::path);
        EXPECT_TRUE(isSolid(outline, 0x59000000));
        // A 1 px stroke around the rectangle inset by 1 reaches half a pixel outward, so its
        // bounds are the panel reduced by 0.5.
        EXPECT_TRUE(rectNear(outline.bounds, r.reduced(0.5f), 0.01f));
        EXPECT_FALSE(outline.path.contains(r.getCentre())) << "an outline, not a fill";
    }

    // The left panel's own numbers.
    EXPECT_TRUE(rectNear(ops[6].bounds, { 18.5f, 70.5f, 193.0f, 329.0f }, 0.01f)) << "outline of (19, 71, 192, 328)";
    // The sheen runs along the diagonal from the panel's top left (18, 70) to its bottom right (18
    // + 194, 70 + 330).
    EXPECT_TRUE(isLinearGradient(ops[5].fill, { 18.0f, 70.0f }, 0x8C000000, { 212.0f, 400.0f }, 0x04FFFFFF));
}

TEST_F(BackgroundTest, EachPanelHasAGlowOfItsAccentFromTheBottomLeft)
{
    const auto ops = render();
    ASSERT_GT(ops.size(), kShapeOps);
    for (std::size_t p = 0; p < 3; ++p)
    {
        SCOPED_TRACE(kPanels[p].name);
        // The glows come right after the nine panel operations, at 13, 14 and 15.
        const auto& glow = ops[13 + p];
        const auto r = kPanels[p].area.reduced(1.5f);
        ASSERT_EQ(glow.kind, DrawOp::Kind::path);
        EXPECT_TRUE(rectNear(glow.bounds, r));
        EXPECT_TRUE(hasTopLeftCorner(glow.path, r, 9.0f));
        ASSERT_TRUE(glow.fill.isGradient());
        const auto& gr = *glow.fill.gradient;
        EXPECT_FALSE(gr.isRadial);
        EXPECT_EQ(gr.point1, r.getBottomLeft());
        EXPECT_EQ(gr.point2, r.getTopRight());
        ASSERT_EQ(gr.getNumColours(), 3);
        EXPECT_EQ(gr.getColourPosition(0), 0.0);
        // Each glow fades from the accent at alpha 0x13 at the bottom left, through 0x08 at 0.45,
        // to fully transparent at the top right.
        EXPECT_EQ(gr.getColour(0).getARGB(), withAlpha(kPanels[p].accent, 0x13));
        EXPECT_DOUBLE_EQ(gr.getColourPosition(1), 0.45);
        EXPECT_EQ(gr.getColour(1).getARGB(), withAlpha(kPanels[p].accent, 0x08));
        EXPECT_EQ(gr.getColourPosition(2), 1.0);
        EXPECT_EQ(gr.getColour(2).getARGB(), 0x00000000u);
    }

    // The left panel's glow fills (19.5, 71.5, 191, 327) from (19.5, 398.5) to (210.5, 71.5).
    EXPECT_TRUE(rectNear(ops[13].bounds, { 19.5f, 71.5f, 191.0f, 327.0f }));
    // 71.5 + 327 = 398.5 and 19.5 + 191 = 210.5.
    EXPECT_EQ(ops[13].fill.gradient->point1, juce::Point<float>(19.5f, 398.5f));
    EXPECT_EQ(ops[13].fill.gradient->point2, juce::Point<float>(210.5f, 71.5f));
}

TEST_F(BackgroundTest, FourScrewsSitInTheCorners)
{
    const auto ops = render();
    ASSERT_GT(ops.size(), kShapeOps);
    // Each screw sits 8 px in from its corner: 650 - 8 = 642 and 420 - 8 = 412.
    const juce::Point<float> centres[] = { { 8.0f, 8.0f }, { 642.0f, 8.0f }, { 8.0f, 412.0f }, { 642.0f, 412.0f } };
    for (std::size_t s = 0; s < 4; ++s)
        EXPECT_TRUE(tolvane::test::isScrewAt(&ops[16 + 3 * s], centres[s])) << centres[s].toString();
}

TEST_F(BackgroundTest, TitleAndCaptionsAreTheTextsInTheirBoxesAndColours)
{
    const auto ops = render();
    ASSERT_GT(ops.size(), kShapeOps);
    // Everything after the 28 shape operations should be glyphs.
    const std::vector<DrawOp> glyphs(ops.begin() + static_cast<std::ptrdiff_t>(kShapeOps), ops.end());
    for (const auto& op : glyphs)
        ASSERT_EQ(op.kind, DrawOp::Kind::glyph) << "after the screws only text is drawn";

    // at is a cursor that nextTextRunIs moves forward. This fixes the order: title shadows, then
    // title fronts, then the five captions.
    std::size_t at = 0;
    for (const auto& t : kTitle)
        EXPECT_TRUE(nextTextRunIs(glyphs, at, runOf(t)));
    for (const auto& t : kCaptions)
        EXPECT_TRUE(nextTextRunIs(glyphs, at, runOf(t)));
    EXPECT_EQ(at, glyphs.size()) << "nothing is drawn after the captions";

    // The title is bold 15, the captions plain 10.5.
    EXPECT_FLOAT_EQ(glyphs.front().font.getHeight(), 15.0f);
    EXPECT_TRUE(glyphs.front().font.isBold());
    EXPECT_FLOAT_EQ(glyphs.back().font.getHeight(), 10.5f);
    EXPECT_FALSE(glyphs.back().font.isBold());
}

TEST_F(BackgroundTest, AFreshEditorHasNoImagesAndTheRendererMakesOnlyTheNoiseLayer)
{
    // Nothing has been painted yet, so neither image exists.
    EXPECT_TRUE(kit().backgroundCache.isNull());
    EXPECT_TRUE(kit().noiseCache.isNull());
    render();
    EXPECT_TRUE(kit().backgroundCache.isNull()) << "the renderer draws where it is told, not into the cache";
    ASSERT_TRUE(kit().noiseCache.isValid());
    // The noise layer is made at the editor's full size.
    EXPECT_EQ(kit().noiseCache.getBounds(), juce::Rectangle<int>(0, 0, 650, 420));
    EXPECT_EQ(kit().noiseCache.getFormat(), juce::Image::ARGB);
}

//==============================================================================
TEST_F(BackgroundTest, PaintRendersThePictureIntoTheCacheOnce)
{
    Recorder recorder(650, 420);
    editor->paint(recorder.g);

    const auto& cache = kit().backgroundCache;
    ASSERT_TRUE(cache.isValid());
    EXPECT_EQ(cache.getFormat(), juce::Image::ARGB);
    EXPECT_EQ(cache.getBounds(), juce::Rectangle<int>(0, 0, 650, 420));

    // One image draw at the origin, of the cache itself.
    ASSERT_EQ(recorder.ops().size(), 1u);
    const auto& op = recorder.ops()[0];
    EXPECT_EQ(op.kind, DrawOp::Kind::image);
    EXPECT_EQ(pixelsOf(op.image), pixelsOf(cache));
    EXPECT_TRUE(op.transform.isIdentity());

    // The cache is the renderer's picture.
    juce::Image reference(juce::Image::ARGB, 650, 420, true);
    {
        juce::Graphics g(reference);
        Access::renderBackground(fendroEditor(), g);
    }
    EXPECT_TRUE(samePixels(cache, reference));

    // The noise layer is the kit's for this size.
    juce::Image noise;
    // Making the noise layer again at the same size gives the same pixels, so the noise depends
    // only on the size.
    TolvaneUI::Toolkit::refreshNoiseLayer(noise, 650, 420);
    EXPECT_TRUE(samePixels(kit().noiseCache, noise));
}

TEST_F(BackgroundTest, ThePictureShowsEachPieceWhereTheLayoutPutsIt)
{
    paintOnce();
    const auto& px = kit().backgroundCache;
    ASSERT_TRUE(px.isValid());

    // Header line: the row y = 49 is brighter than its neighbours.
    auto rowBrightness = [&](int y) {
        int sum = 0;
        // The average uses 450 pixels in the middle of the width, away from the screws near the
        // edges.
        for (int x = 100; x < 550; ++x)
            sum += brightness(px.getPixelAt(x, y));
        return sum / 450;
    };
    EXPECT_GE(rowBrightness(49) - rowBrightness(48), 8);
    EXPECT_GE(rowBrightness(49) - rowBrightness(50), 8);

    // Panels: the sheen darkens the top left, and the glow tints the bottom
    // left with the accent while the top right stays grey.
    EXPECT_GE(brightness(px.getPixelAt(200, 388)) - brightness(px.getPixelAt(30, 82)), 5);
    EXPECT_GE(redOverGreen(px.getPixelAt(30, 385)), 6) << "shaper glow";
    // The top right of a panel, away from the glow, stays within 2 of neutral grey.
    EXPECT_LE(std::abs(redOverGreen(px.getPixelAt(200, 80))), 2);
    EXPECT_GE(redOverBlue(px.getPixelAt(240, 385)), 6) << "trim glow";
    EXPECT_GE(blueOverRed(px.getPixelAt(450, 385)), 6) << "mix glow";
    EXPECT_LE(std::abs(blueOverRed(px.getPixelAt(620, 80))), 2);

    // Screws: the rim is lighter than the plate beside the screw.
    for (const auto c : { juce::Point<int>(8, 8), { 642, 8 }, { 8, 412 }, { 642, 412 } })
        EXPECT_GE(brightness(px.getPixelAt(c.x, c.y - 5)) - brightness(px.getPixelAt(c.x + 7, c.y)), 6)
            << c.toString();

    // Title: white letters from x = 15 and gold ones from x = 89.
    EXPECT_GE(largest(px, { 15, 16, 70, 33 }, brightness), 150);
    EXPECT_LE(largest(px, { 15, 16, 70, 33 }, redOverBlue), 10) << "white, not gold";
    EXPECT_GE(largest(px, { 89, 16, 100, 33 }, redOverBlue), 80);
    EXPECT_LE(largest(px, { 200, 16, 430, 33 }, brightness), 40) << "nothing past the title";

    // Captions in their accents, inside their boxes only.
    EXPECT_GE(largest(px, { 58, 82, 114, 16 }, redOverGreen), 40) << "TRANSIENT";
    EXPECT_GE(largest(px, { 58, 247, 114, 16 }, redOverGreen), 40) << "TAIL";
    EXPECT_GE(largest(px, { 268, 82, 114, 16 }, redOverBlue), 40) << "INPUT";
    EXPECT_GE(largest(px, { 268, 247, 114, 16 }, redOverBlue), 40) << "OUTPUT";
    EXPECT_GE(largest(px, { 478, 165, 114, 16 }, blueOverRed), 40) << "MIX";
    // The strips above the captions stay untinted, so each caption is drawn only inside its box.
    EXPECT_LE(largest(px, { 58, 72, 114, 8 }, redOverGreen), 10) << "above TRANSIENT";
    EXPECT_LE(largest(px, { 478, 150, 114, 12 }, blueOverRed), 10) << "above MIX";
}

//==============================================================================
TEST_F(EditorInWindowTest, TheBackgroundIsRenderedOncePerSize)
{
    paintOnce();
    auto& lnf = *kitOf(*editor);
    const juce::Image firstCache = lnf.backgroundCache; // kept, so its memory is not reused
    const juce::Image firstNoise = lnf.noiseCache;
    ASSERT_TRUE(firstCache.isValid());
    ASSERT_TRUE(firstNoise.isValid());

    // An intact cache: one image draw and no new rendering.
    {
        Recorder recorder(650, 420);
        editor->paint(recorder.g);
        ASSERT_EQ(recorder.ops().size(), 1u);
        EXPECT_EQ(pixelsOf(recorder.ops()[0].image), pixelsOf(firstCache));
        EXPECT_EQ(pixelsOf(lnf.backgroundCache), pixelsOf(firstCache));
    }

    // The paint JUCE runs behind a knob that repaints.
    {
        auto* peer = window.headlessPeer();
        ASSERT_NE(peer, nullptr);
        // The repaint log is cleared so that only the repaints caused by the knob change are
        // collected.
        peer->repaints.clear();
        knob(Knob::mix).setValue(50.0, juce::sendNotificationSync);
        ASSERT_FALSE(peer->repaints.empty());
        juce::Rectangle<int> area;
        for (const auto& r : peer->repaints)
            area = area.isEmpty() ? r : area.getUnion(r);
        EXPECT_TRUE(knob(Knob::mix).getBounds().contains(area)) << area.toString();

        Recorder recorder(650, 420);
        // Clipping to that area mimics the partial paint JUCE runs for a region.
        recorder.context.clipToRectangle(area);
        peer->handlePaint(recorder.context);
        ASSERT_FALSE(recorder.ops().empty());
        EXPECT_EQ(pixelsOf(recorder.ops()[0].image), pixelsOf(firstCache)) << "the editor paints first";
        int backgroundDraws = 0;
        for (const auto& op : recorder.ops())
        {
            // Counts draws of the cached picture. Any other non-glyph operation must lie within
            // the knob, widened by 1 px.
            if (op.kind == DrawOp::Kind::image && pixelsOf(op.image) == pixelsOf(firstCache))
                ++backgroundDraws;
            else if (op.kind != DrawOp::Kind::glyph)
            {
                EXPECT_TRUE(knob(Knob::mix).getBounds().toFloat().expanded(1.0f).contains(op.bounds))
                    << "only the knob draws besides the background: " << op.bounds.toString();
            }
        }
        EXPECT_EQ(backgroundDraws, 1);
        EXPECT_EQ(pixelsOf(lnf.backgroundCache), pixelsOf(firstCache));
    }

    // resized() at the same size: rendered again, the noise layer reused.
    editor->resized();
    paintOnce();
    EXPECT_TRUE(lnf.backgroundCache.isValid());
    // pixelsOf tells images apart by their storage and samePixels by content, so this is a new
    // image holding the same picture.
    EXPECT_NE(pixelsOf(lnf.backgroundCache), pixelsOf(firstCache));
    EXPECT_EQ(pixelsOf(lnf.noiseCache), pixelsOf(firstNoise));
    EXPECT_TRUE(samePixels(lnf.backgroundCache, firstCache)) << "the same picture";

    // Another size: both anew, at that size.
    const juce::Image secondCache = lnf.backgroundCache;
    // A new size has to replace both the background and the noise layer.
    editor->setSize(700, 500);
    paintOnce();
    EXPECT_EQ(lnf.backgroundCache.getBounds(), juce::Rectangle<int>(0, 0, 700, 500));
    EXPECT_EQ(lnf.noiseCache.getBounds(), juce::Rectangle<int>(0, 0, 700, 500));
    EXPECT_NE(pixelsOf(lnf.backgroundCache), pixelsOf(secondCache));
    EXPECT_NE(pixelsOf(lnf.noiseCache), pixelsOf(firstNoise));
    juce::Image noise;
    TolvaneUI::Toolkit::refreshNoiseLayer(noise, 700, 500);
    EXPECT_TRUE(samePixels(lnf.noiseCache, noise));
}

TEST_F(BackgroundTest, PaintDrawsNothingWhenNoCacheImageCanBeMade)
{
    // A zero width or zero height leaves no image to make, so paint must draw nothing and leave
    // the cache null.
    for (const auto& [w, h] : { std::pair { 0, 0 }, std::pair { 650, 0 }, std::pair { 0, 420 } })
    {
        SCOPED_TRACE(juce::String(w) + " x " + juce::String(h));
        editor->setSize(w, h);
        Recorder recorder(650, 420);
        editor->paint(recorder.g);
        EXPECT_TRUE(recorder.ops().empty());
        EXPECT_TRUE(kit().backgroundCache.isNull());
    }

    // Back at a real size it draws again.
    editor->setSize(650, 420);
    Recorder recorder(650, 420);
    editor->paint(recorder.g);
    EXPECT_EQ(recorder.ops().size(), 1u);
}
