/*
 * Tests a vertical segmented gain-reduction meter: how it clamps and rounds the dB value it is
 * given, how many segments that value lights, when it asks for a repaint, where its segments sit
 * at various sizes and what its paint draws. The MeterOnScreen fixture places the meter in a
 * headless window whose peer records every repaint rectangle, so a test can count repaints after
 * each setGainReductionDb call. Pixel checks paint the meter into a private image. Draw-call
 * checks paint into a Recorder that lists each operation with its kind, bounds and image.
 */
#include "GraphicsRecorder.h"
#include "HeadlessWindow.h"

#include "skarvel/plugin/SkarvelGrMeter.h"
#include "ui/TolvaneStyle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using tolvane::test::DrawOp;
using tolvane::test::HeadlessWindow;
using tolvane::test::Recorder;
using tolvane::test::rectNear;
using TolvaneUI::TolvaneStyle;

namespace
{
// Gives the plus and minus infinity rows of the value table.
constexpr float kInf = std::numeric_limits<float>::infinity();

// One table row: the input in dB, the value expected back after clamping, the rounded tenths
// shown, and the lit count at the fixture's size.
struct ValueCase
{
    const char* name;
    float db;
    float stored;
    int tenths;
    int lit; // of the 35 segments at 36 x 270
};

// Lets gtest label each instantiated case by its name rather than printing the struct's bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// A meter at its size in the editor, on a desktop peer that counts repaints.
class MeterOnScreen : public ::testing::Test
{
protected:
    // The repaint list is cleared last, so repaints caused by showing the window do not count and
    // every test starts from an empty list.
    void SetUp() override
    {
        window.setBounds(0, 0, 60, 300);
        meter.setBounds(10, 10, 36, 270);
        window.addAndMakeVisible(meter);
        window.addToDesktop(0);
        window.setVisible(true);
        repaints().clear();
    }

    // Returns the peer's own list by reference, so a test sees repaints as they build up.
    std::vector<juce::Rectangle<int>>& repaints() { return window.headlessPeer()->repaints; }

    // Members are destroyed in reverse order, so the window, which holds the meter as a child,
    // goes first.
    SkarvelGrMeter meter;
    HeadlessWindow window;
};

// Calls paint directly, outside the window, into a cleared ARGB image of the meter's size. The
// point is therefore in meter-local coordinates.
juce::Colour pixelOf(SkarvelGrMeter& meter, juce::Point<int> p)
{
    juce::Image image(juce::Image::ARGB, meter.getWidth(), meter.getHeight(), true);
    juce::Graphics g(image);
    meter.paint(g);
    return image.getPixelAt(p.x, p.y);
}
} // namespace

class MeterValues : public MeterOnScreen, public ::testing::WithParamInterface<ValueCase>
{
};

// The meter starts at 0 with nothing lit. A row whose tenths and lit count stay 0 must cause no
// repaint, and any other row must cause exactly one.
TEST_P(MeterValues, AreClampedKeyedInTenthsAndLightByCeiling)
{
    const auto& c = GetParam();
    meter.setGainReductionDb(c.db, false);
    EXPECT_EQ(meter.getGainReductionDb(), c.stored);
    EXPECT_EQ(meter.getDisplayTenths(), c.tenths);
    EXPECT_EQ(meter.getLitSegments(), c.lit);
    // A change of what is shown repaints the whole meter, nothing else does.
    const bool changed = c.tenths != 0 || c.lit != 0;
    ASSERT_EQ(repaints().size(), changed ? 1u : 0u);
    if (changed)
    {
        // The repaint rectangle is in window coordinates, so it equals the meter's bounds (10, 10,
        // 36, 270).
        EXPECT_EQ(repaints()[0], meter.getBounds());
    }
}

// The rows agree with a 24 dB scale over 35 segments, rounded up. For example, 6 dB gives 6 / 24 *
// 35 = 8.75, so 9 segments light, and 0.01 dB gives 0.0146, so 1 lights while the tenths stay 0.
// Inputs above 24 are stored as 24. Non-finite and negative inputs are stored as 0.
INSTANTIATE_TEST_SUITE_P(
    Table, MeterValues,
    ::testing::Values(ValueCase { "nan", std::numeric_limits<float>::quiet_NaN(), 0.0f, 0, 0 },
                      ValueCase { "plus infinity", kInf, 0.0f, 0, 0 },
                      ValueCase { "minus infinity", -kInf, 0.0f, 0, 0 },
                      ValueCase { "zero", 0.0f, 0.0f, 0, 0 }, ValueCase { "negative", -3.0f, 0.0f, 0, 0 },
                      ValueCase { "a hundredth lights one", 0.01f, 0.01f, 0, 1 },
                      ValueCase { "six dB", 6.0f, 6.0f, 60, 9 },
                      ValueCase { "above the top", 30.0f, 24.0f, 240, 35 },
                      ValueCase { "largest float", std::numeric_limits<float>::max(), 24.0f, 240, 35 }));

// A value of 6.04 still rounds to 60 tenths and gives 8.81, so it still lights 9 segments. The
// true flag repaints even when nothing shown has changed.
TEST_F(MeterOnScreen, RepaintsOnlyWhenTheTenthOrTheLitCountChanges)
{
    meter.setGainReductionDb(6.0f, false);
    ASSERT_EQ(repaints().size(), 1u);

    // 6.04 rounds to the same tenth and lights the same 9 segments.
    meter.setGainReductionDb(6.04f, false);
    meter.setGainReductionDb(6.0f, false);
    EXPECT_EQ(repaints().size(), 1u);

    meter.setGainReductionDb(6.0f, true);
    EXPECT_EQ(repaints().size(), 2u);

    meter.setGainReductionDb(6.1f, false); // next tenth
    EXPECT_EQ(repaints().size(), 3u);
}

TEST_F(MeterOnScreen, SegmentsAtTheEditorsSize)
{
    // At 36 x 270 the segments are 16 x 4 and start at x 10. Their pitch is 7, so segment 0 is at
    // y 255 and segment 34 is at y 17.
    ASSERT_EQ(meter.getNumSegments(), 35);
    for (int i = 0; i < 35; ++i)
        EXPECT_TRUE(rectNear(meter.getSegmentBounds(i), { 10.0f, 255.0f - 7.0f * static_cast<float>(i), 16.0f, 4.0f }))
            << i;

    // Lit segments are drawn over the background, unlit ones are not; the
    // bottom one glows in the palette's low red and the top one in gold.
    meter.setGainReductionDb(6.0f, false);
    // Each pass reads the centre pixel at 6 dB and at 0 dB, then restores 6 dB so that the next
    // pass starts from the lit state.
    for (int i = 0; i < 35; ++i)
    {
        const auto centre = meter.getSegmentBounds(i).getCentre().toInt();
        const auto lit = pixelOf(meter, centre);
        meter.setGainReductionDb(0.0f, false);
        const auto dark = pixelOf(meter, centre);
        meter.setGainReductionDb(6.0f, false);
        if (i < 9)
            EXPECT_GT(lit.getBrightness(), dark.getBrightness() + 0.1f) << i;
        else
            EXPECT_EQ(lit, dark) << i;
    }

    // At 24 dB every segment is lit. (18, 257) falls inside the bottom segment (y 255 to 259), and
    // (18, 19) falls inside the top one (y 17 to 21).
    meter.setGainReductionDb(24.0f, false);
    const auto bottom = pixelOf(meter, { 18, 257 });
    const auto top = pixelOf(meter, { 18, 19 });
    EXPECT_GT(bottom.getRed(), bottom.getGreen() + 40);
    EXPECT_GT(top.getGreen(), 150);
    EXPECT_GT(top.getRed(), 200);
}

// The recorder expects one image draw when nothing is lit and two otherwise, each covering the
// full 36 x 270 area.
TEST_F(MeterOnScreen, PaintIsAtMostTwoImageDraws)
{
    for (float db : { 0.0f, 3.0f, 24.0f })
    {
        meter.setGainReductionDb(db, false);
        Recorder recorder(36, 270);
        meter.paint(recorder.g);
        const auto& ops = recorder.ops();
        ASSERT_EQ(ops.size(), db > 0.0f ? 2u : 1u) << db;
        for (const auto& op : ops)
        {
            EXPECT_EQ(op.kind, DrawOp::Kind::image);
            EXPECT_TRUE(rectNear(op.bounds, { 0.0f, 0.0f, 36.0f, 270.0f }));
        }
    }
}

// Equal bitmap data pointers before and after the value changes show that both draws reuse the
// same image buffers.
TEST_F(MeterOnScreen, ANewValueRebuildsNoImage)
{
    Recorder before(36, 270), after(36, 270);
    meter.setGainReductionDb(12.0f, false);
    meter.paint(before.g);
    meter.setGainReductionDb(3.0f, false);
    meter.setGainReductionDb(12.0f, false);
    meter.paint(after.g);
    ASSERT_EQ(before.ops().size(), 2u);
    ASSERT_EQ(after.ops().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(juce::Image::BitmapData(before.ops()[i].image, juce::Image::BitmapData::readOnly).data,
                  juce::Image::BitmapData(after.ops()[i].image, juce::Image::BitmapData::readOnly).data);
}

namespace
{
// Expected layout for one size: the segment count, the y of the bottom segment, and the width,
// height and pitch shared by all segments.
struct SizeCase
{
    int width;
    int height;
    int segments;
    float bottomY;
    float segmentWidth;
    float segmentHeight;
    float pitch;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.width << " x " << c.height; }

class MeterSizes : public ::testing::TestWithParam<SizeCase>
{
};
} // namespace

// The meter is not placed in a window here, so setSize alone drives the layout.
TEST_P(MeterSizes, SegmentCountHeightAndPitchFollowTheWell)
{
    const auto& c = GetParam();
    SkarvelGrMeter meter;
    meter.setSize(c.width, c.height);
    ASSERT_EQ(meter.getNumSegments(), c.segments);
    for (int i = 0; i < c.segments; ++i)
        EXPECT_TRUE(rectNear(meter.getSegmentBounds(i),
                             { 10.0f, c.bottomY - c.pitch * static_cast<float>(i), c.segmentWidth, c.segmentHeight }))
            << i;
}

// In these rows the count stops at 40. Extra height then makes segments taller, from 4 to 9 with
// pitch 12 at a height of 500. A width of 20 leaves segments 0 wide.
INSTANTIATE_TEST_SUITE_P(Heights, MeterSizes,
                         ::testing::Values(SizeCase { 36, 270, 35, 255.0f, 16.0f, 4.0f, 7.0f },
                                           // No well: one 4 px segment above where the well would be.
                                           SizeCase { 36, 22, 1, 7.0f, 16.0f, 4.0f, 7.0f },
                                           SizeCase { 36, 29, 1, 11.0f, 16.0f, 7.0f, 10.0f },
                                           SizeCase { 36, 300, 40, 285.0f, 16.0f, 4.0f, 7.0f },
                                           SizeCase { 36, 500, 40, 480.0f, 16.0f, 9.0f, 12.0f },
                                           SizeCase { 20, 270, 35, 255.0f, 0.0f, 4.0f, 7.0f }));

// Before any layout there are no segments, but the tenths are already computed (12 dB gives 120)
// and paint draws nothing. The first layout then lights 12 / 24 * 40 = 20 segments. At five
// segments it lights 2.5, rounded up to 3.
TEST(SkarvelGrMeter, BeforeLayoutAValueLightsNothingUntilTheFirstLayout)
{
    SkarvelGrMeter meter;
    meter.setGainReductionDb(12.0f, false);
    EXPECT_EQ(meter.getNumSegments(), 0);
    EXPECT_EQ(meter.getLitSegments(), 0);
    EXPECT_EQ(meter.getDisplayTenths(), 120);

    Recorder recorder(10, 10);
    meter.paint(recorder.g);
    EXPECT_TRUE(recorder.ops().empty());

    meter.setSize(36, 300);
    EXPECT_EQ(meter.getLitSegments(), 20);
    meter.setSize(36, 57); // five segments
    ASSERT_EQ(meter.getNumSegments(), 5);
    EXPECT_EQ(meter.getLitSegments(), 3);
}

// Even with zero-width segments, paint still issues both image draws, and the first one holds a
// valid image.
TEST(SkarvelGrMeter, ANarrowMeterStillDrawsItsBackground)
{
    SkarvelGrMeter meter;
    meter.setSize(20, 270);
    meter.setGainReductionDb(24.0f, false);
    Recorder recorder(20, 270);
    meter.paint(recorder.g);
    ASSERT_EQ(recorder.ops().size(), 2u);
    EXPECT_TRUE(recorder.ops()[0].image.isValid());
}
