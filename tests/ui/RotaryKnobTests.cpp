/*
 * Tests how TolvaneLookAndFeel draws a rotary knob. Each drawing should be a face image, then an
 * optional gold band ring, then a white pointer path, and parseKnobPaint splits recorded
 * operations into those parts. Face pixels are checked at radii derived from the knob's shorter
 * side. Band cases set slider properties, a range and a home value, and check the ring and pointer
 * alpha and thickness. Cache tests use PixelWatch, which listens on the face's pixel data, to show
 * that faces are kept per size, shared between knobs, never redrawn, and freed with the
 * look-and-feel. The last test checks the defaults setupKnob applies.
 */
#include "GraphicsRecorder.h"

#include "ui/TolvaneLookAndFeel.h"
#include "ui/TolvaneRotaryKnob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

using tolvane::test::DrawOp;
using tolvane::test::Recorder;
using tolvane::test::rectNear;
using TolvaneUI::KnobProperties;
using TolvaneUI::TolvaneStyle;

namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;
// JUCE's default rotary range, which no knob changes.
constexpr float kStart = 1.2f * kPi;
// The sweep from kStart to kEnd is 1.6 π, so position 0.5 lands at 2 π, straight up.
constexpr float kEnd = 2.8f * kPi;

// Counts writes into one image's pixels and notices when they are freed.
struct PixelWatch : juce::ImagePixelData::Listener
{
    // Only a plain pointer to the pixel data is kept, so the watch does not hold the pixels alive,
    // and their deletion can be observed.
    explicit PixelWatch(const juce::Image& image) : data(image.getPixelData()) { data->listeners.add(this); }
    // Once the pixel data has reported its deletion the pointer dangles, so the listener is
    // removed only while the data still exists.
    ~PixelWatch() override
    {
        if (! freed)
            data->listeners.remove(this);
    }

    void imageDataChanged(juce::ImagePixelData*) override { ++writes; }
    void imageDataBeingDeleted(juce::ImagePixelData*) override { freed = true; }

    juce::ImagePixelData* data;
    int writes = 0;
    bool freed = false;
};

// The three parts of one knob paint: the cached face, the band ring when
// there is one, and the pointer.
struct KnobPaint
{
    DrawOp face;
    std::optional<DrawOp> ring;
    DrawOp pointer;
};

::testing::AssertionResult parseKnobPaint(const std::vector<DrawOp>& ops, KnobPaint& paint)
{
    // Two operations mean no ring, and three mean a ring between face and pointer. An
    // AssertionResult lets callers choose between EXPECT and ASSERT and still see the reason.
    if (ops.size() != 2 && ops.size() != 3)
        return ::testing::AssertionFailure() << ops.size() << " operations, expected the face, a ring and a pointer";
    if (ops.front().kind != DrawOp::Kind::image)
        return ::testing::AssertionFailure() << "the first operation is not the face image";
    for (size_t i = 1; i < ops.size(); ++i)
        if (ops[i].kind != DrawOp::Kind::path)
            return ::testing::AssertionFailure() << "operation " << i << " is not a path";

    paint.face = ops.front();
    paint.ring = ops.size() == 3 ? std::optional<DrawOp>(ops[1]) : std::nullopt;
    paint.pointer = ops.back();
    return ::testing::AssertionSuccess();
}

class KnobTest : public ::testing::Test
{
protected:
    // The 100 x 100 size matters only to tests that paint through the component; draw passes its
    // own bounds.
    KnobTest() { slider.setSize(100, 100); }

    // A failed parse is reported but does not stop the test, and the KnobPaint is then left
    // default-constructed.
    KnobPaint draw(int x, int y, int width, int height, float position)
    {
        Recorder recorder;
        lnf.drawRotarySlider(recorder.g, x, y, width, height, position, kStart, kEnd, slider);
        KnobPaint paint;
        EXPECT_TRUE(parseKnobPaint(recorder.ops(), paint));
        return paint;
    }

    // How JUCE paints the knob: the slider's own paint through its component.
    std::vector<DrawOp> paintSlider(juce::Slider& knob)
    {
        Recorder recorder;
        knob.paintEntireComponent(recorder.g, true);
        return recorder.ops();
    }

    TolvaneUI::TolvaneLookAndFeel lnf;
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
};

// Half the shorter side divided by 1.3, so ticks out to 1.28 r stay inside the image. For example,
// 200 gives r = 76.92.
float faceRadius(float size) { return size * 0.5f / 1.3f; }
float bodyRadius(float size) { return 0.85f * faceRadius(size); }
} // namespace

//==============================================================================
TEST_F(KnobTest, FaceIsOneUnscaledImageAtTheKnobsOrigin)
{
    // Only a translation, with image size equal to the knob bounds, means the cached face is
    // placed without any resampling.
    const auto paint = draw(10, 20, 100, 100, 0.5f);
    EXPECT_EQ(paint.face.image.getWidth(), 100);
    EXPECT_EQ(paint.face.image.getHeight(), 100);
    EXPECT_EQ(paint.face.image.getFormat(), juce::Image::ARGB);
    EXPECT_TRUE(paint.face.transform.isOnlyTranslation());
    EXPECT_TRUE(rectNear(paint.face.bounds, { 10.0f, 20.0f, 100.0f, 100.0f }));
}

TEST_F(KnobTest, FaceHasHaloTicksBodyAndCap)
{
    // At 200 x 200: centre (100, 100), r = 76.92, body radius 65.38, cap 58.85.
    const auto face = draw(0, 0, 200, 200, 0.0f).face.image;
    const float r = faceRadius(200.0f);
    const float rb = bodyRadius(200.0f);
    const float rc = 0.9f * rb;
    const juce::Point<float> c { 100.0f, 100.0f };
    // Angles are measured clockwise from straight up: x grows with sin, and y shrinks with cos.
    auto at = [&](float distance, float angle) {
        const auto p = c + juce::Point<float>(distance * std::sin(angle), -distance * std::cos(angle));
        return face.getPixelAt(static_cast<int>(p.x), static_cast<int>(p.y));
    };
    // Ticks are thin and anti-aliased, so the most opaque pixel in the 3 x 3 block around the
    // point is taken.
    auto brightestNear = [&](float distance, float angle) {
        const auto p = c + juce::Point<float>(distance * std::sin(angle), -distance * std::cos(angle));
        juce::Colour best = juce::Colours::transparentBlack;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
            {
                const auto px = face.getPixelAt(static_cast<int>(p.x) + dx, static_cast<int>(p.y) + dy);
                if (px.getAlpha() > best.getAlpha())
                    best = px;
            }
        return best;
    };
    // The 24 steps across the sweep give 25 tick positions, 0 at the start and 24 at the end.
    auto tickAngle = [](int i) { return kStart + static_cast<float>(i) / 24.0f * (kEnd - kStart); };

    EXPECT_EQ(face.getPixelAt(0, 0).getAlpha(), 0) << "nothing drawn in the corners";

    // Cap: its gradient runs from 0x222222 at the top to 0x0A0A0A at the
    // bottom, and it reaches 0.9 of the body radius, past the grip lines' start.
    const auto cap = face.getPixelAt(100, 100);
    EXPECT_EQ(cap.getAlpha(), 255);
    EXPECT_NEAR(cap.getRed(), 0x16, 2);
    EXPECT_NEAR(at(0.8f * rc, 0.0f).getRed(), 0x20, 2);
    EXPECT_NEAR(at(0.8f * rc, kPi).getRed(), 0x0C, 2);
    const float betweenGrips = 7.5f / 28.0f * 2.0f * kPi;
    EXPECT_NEAR(at(0.97f * rc, betweenGrips).getRed(), 0x15, 2) << "cap, not body, near its edge";

    // Body between cap and rim, lit from the top left: about 0x25 there and
    // 0x0B at the bottom right.
    const auto bodyLit = at(0.95f * rb, -0.25f * kPi);
    const auto bodyDark = at(0.95f * rb, 0.75f * kPi);
    EXPECT_EQ(bodyLit.getAlpha(), 255);
    EXPECT_NEAR(bodyLit.getRed(), 0x25, 3);
    EXPECT_NEAR(bodyDark.getRed(), 0x0B, 3);

    // Grip lines show only between the cap and 0.92 of the body radius, the
    // even ones brighter than the odd ones.
    const float gripStep = 2.0f * kPi / 28.0f;
    // Positive when line j is brighter than the gap half a step after it.
    auto gripLift = [&](int j) {
        return at(0.91f * rb, j * gripStep).getRed() - at(0.91f * rb, (j + 0.5f) * gripStep).getRed();
    };
    EXPECT_GT(gripLift(0), 10);
    EXPECT_GT(gripLift(7), 4);
    EXPECT_GT(gripLift(0), 3 * gripLift(7) / 2) << "even grip lines are the brighter";
    EXPECT_NEAR(at(0.95f * rb, 0.0f).getRed(), 0x1D, 3) << "body, no grip line, near the rim";
    EXPECT_NEAR(at(0.99f * rb, 0.0f).getRed(), 0x31, 4) << "rim, light at the top";

    // Halo: black at alpha 0xF2 out to r, fading to nothing at 1.15 r.
    const auto plateau = at(0.93f * r, 1.5f * kPi);
    EXPECT_NEAR(plateau.getAlpha(), 0xF2, 2);
    EXPECT_EQ(plateau.getRed(), 0);
    const auto fade = at(1.075f * r, 1.5f * kPi);
    EXPECT_GT(fade.getAlpha(), 60);
    EXPECT_LT(fade.getAlpha(), 180);

    // Major ticks reach 1.28 r in opaque white, minor ones 1.23 r at alpha 0x99.
    for (int i : { 0, 4, 12, 24 })
    {
        const auto major = brightestNear(1.255f * r, tickAngle(i));
        EXPECT_GT(major.getAlpha(), 180) << "major tick " << i;
        EXPECT_EQ(major.getRed(), 255) << "major tick " << i;
    }
    for (int i : { 1, 7, 13, 23 })
    {
        // Nothing at 1.265 r shows that minor ticks stop short of the major ticks' reach.
        EXPECT_EQ(brightestNear(1.265f * r, tickAngle(i)).getAlpha(), 0) << "minor tick " << i << " too long";
        const auto minor = brightestNear(1.2f * r, tickAngle(i));
        EXPECT_GT(minor.getAlpha(), 80) << "minor tick " << i;
        EXPECT_LE(minor.getAlpha(), 0x99 + 2) << "minor tick " << i;
    }
    EXPECT_EQ(brightestNear(1.22f * r, 0.5f * (tickAngle(0) + tickAngle(1))).getAlpha(), 0) << "between ticks";
    // 1.165 r lies between the halo's end, 1.15 r, and the ticks' start, so it must be empty.
    EXPECT_EQ(at(1.165f * r, tickAngle(12)).getAlpha(), 0) << "ticks start at 1.18 r, past the halo";
}

//==============================================================================
namespace
{
// By default no band property is set, the range is 0 to 1 with home and value 0, and so no ring is
// expected and the pointer alpha is byte(0.9) = 230.
struct BandCase
{
    const char* name = "";
    bool fromPosition = false;
    bool inverted = false;
    std::optional<double> bandAmt;
    double lo = 0.0, hi = 1.0, home = 0.0;
    double value = 0.0;
    float position = 0.5f;
    // Expected: no ring when ringAlpha is 0.
    int ringAlpha = 0;
    float ringThickness = 0.0f;
    int pointerAlpha = 230;
};

// Ring alpha byte(0.06 + 0.34 a), thickness 2.4 + 1.8 a, pointer byte(0.9 + 0.1 a).
BandCase amount(BandCase c, double a)
{
    if (a == 0.25)
        c.ringAlpha = 37, c.ringThickness = 2.85f, c.pointerAlpha = 236;
    else if (a == 1.0 / 3.0)
        c.ringAlpha = 44, c.ringThickness = 3.0f, c.pointerAlpha = 238;
    else if (a == 0.5)
        c.ringAlpha = 0x3B, c.ringThickness = 3.3f, c.pointerAlpha = 242;
    else if (a == 1.0)
        c.ringAlpha = 0x66, c.ringThickness = 4.2f, c.pointerAlpha = 255;
    else
        ADD_FAILURE() << "no expectation written for amount " << a;
    return c;
}

BandCase fromPosition(const char* name, float p)
{
    BandCase c;
    c.name = name;
    c.fromPosition = true;
    c.position = p;
    return c;
}

BandCase inverted(const char* name, float p)
{
    BandCase c;
    c.name = name;
    c.inverted = true;
    c.position = p;
    return c;
}

BandCase explicitAmount(const char* name, double bandAmt)
{
    BandCase c;
    c.name = name;
    c.bandAmt = bandAmt;
    return c;
}

// Used with no property set, so the amount can only come from the value's distance to the home
// value.
BandCase homeDistance(const char* name, double lo, double hi, double home, double value)
{
    BandCase c;
    c.name = name;
    c.lo = lo, c.hi = hi, c.home = home, c.value = value;
    return c;
}
} // namespace

TEST_F(KnobTest, BandAmountRulesSetRingAndPointer)
{
    // bandAmt 0.9 is set but the expectation stays at the position's 0.25, so the position rule
    // wins.
    auto beatsAmt = amount(fromPosition("position beats bandAmt", 0.25f), 0.25);
    beatsAmt.bandAmt = 0.9;
    auto beatsInverted = amount(fromPosition("position beats inverted", 0.25f), 0.25);
    beatsInverted.inverted = true;
    // A negative bandAmt is passed over. The amount then comes from the distance to home: 12 out
    // of 24 gives 0.5.
    auto negativeAmt = amount(homeDistance("negative bandAmt falls through", -24, 24, 0, 12), 0.5);
    negativeAmt.bandAmt = -0.5;

    // Positions are clamped to 0 to 1: −0.2 gives no ring and 1.5 gives 1. Inverted uses 1 − p, so
    // 0.75 gives 0.25. Home distance is divided by the span from home to the range end on the
    // value's side: home 0.25 and value 0 give 0.25 / 0.25... no, 0.25 / 0.75 = 1/3. A range with
    // no extent gives no ring.
    const BandCase cases[] = {
        fromPosition("position 0", 0.0f),
        amount(fromPosition("position 0.5", 0.5f), 0.5),
        amount(fromPosition("position 1", 1.0f), 1.0),
        fromPosition("negative position", -0.2f),
        amount(fromPosition("position past the end", 1.5f), 1.0),
        amount(inverted("inverted at 0", 0.0f), 1.0),
        amount(inverted("inverted at 0.75", 0.75f), 0.25),
        inverted("inverted at 1", 1.0f),
        inverted("inverted past the end", 1.2f),
        beatsAmt,
        beatsInverted,
        explicitAmount("bandAmt 0", 0.0),
        amount(explicitAmount("bandAmt 0.5", 0.5), 0.5),
        amount(explicitAmount("bandAmt 3", 3.0), 1.0),
        negativeAmt,
        amount(homeDistance("-24..24 home 0 at 12", -24, 24, 0, 12), 0.5),
        amount(homeDistance("-24..24 home 0 at -12", -24, 24, 0, -12), 0.5),
        amount(homeDistance("0..1 home 0.25 at 1", 0, 1, 0.25, 1), 1.0),
        amount(homeDistance("0..1 home 0.25 at 0", 0, 1, 0.25, 0), 1.0 / 3.0),
        homeDistance("at the home value", 0, 1, 0.25, 0.25),
        homeDistance("range without extent", 5, 5, 5, 5),
    };

    // The centre is the bounds' origin (10, 20) plus half of 100 x 100.
    const float rb = bodyRadius(100.0f);
    const juce::Point<float> centre { 60.0f, 70.0f };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::Slider knob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        knob.setRange(c.lo, c.hi);
        knob.setValue(c.value, juce::dontSendNotification);
        // Disabled double-click return still names the home value.
        knob.setDoubleClickReturnValue(false, c.home);
        if (c.fromPosition)
            knob.getProperties().set(KnobProperties::kBandFromPosition, true);
        if (c.inverted)
            knob.getProperties().set(KnobProperties::kBandFromPositionInverted, true);
        if (c.bandAmt)
            knob.getProperties().set(KnobProperties::kBandAmount, *c.bandAmt);

        Recorder recorder;
        lnf.drawRotarySlider(recorder.g, 10, 20, 100, 100, c.position, kStart, kEnd, knob);
        KnobPaint paint;
        ASSERT_TRUE(parseKnobPaint(recorder.ops(), paint));

        // A ring must be drawn exactly when the case expects a nonzero alpha.
        ASSERT_EQ(paint.ring.has_value(), c.ringAlpha > 0);
        if (paint.ring)
        {
            EXPECT_EQ(paint.ring->colour().getAlpha(), c.ringAlpha);
            EXPECT_EQ(paint.ring->colour().withAlpha(1.0f), TolvaneStyle::kGold);
            // The ring's bounds are the body circle grown by half its thickness, so the stroke is
            // centred on the body radius.
            EXPECT_TRUE(rectNear(paint.ring->bounds,
                                 juce::Rectangle<float>(centre.x - rb, centre.y - rb, 2 * rb, 2 * rb)
                                     .expanded(c.ringThickness / 2.0f),
                                 0.002f));
        }
        EXPECT_EQ(paint.pointer.colour().getAlpha(), c.pointerAlpha);
        EXPECT_EQ(paint.pointer.colour().withAlpha(1.0f), juce::Colours::white);
    }
}

TEST_F(KnobTest, PointerIsARoundedBarAtTheKnobsAngle)
{
    const float rb = bodyRadius(100.0f);
    const juce::Point<float> centre { 60.0f, 70.0f };

    for (float p : { 0.0f, 0.25f, 0.5f, 1.0f })
    {
        SCOPED_TRACE("position " + std::to_string(p));
        auto pointer = draw(10, 20, 100, 100, p).pointer.path;
        // Undo the rotation about the centre: the bar then points straight up.
        pointer.applyTransform(juce::AffineTransform::translation(-centre).rotated(-(kStart + p * (kEnd - kStart))));
        // Rotated back, the bar is 3.5 wide and centred on the axis. It runs from 0.9 rb − 6 above
        // the centre for a length of 0.54 rb.
        EXPECT_TRUE(rectNear(pointer.getBounds(), { -1.75f, 6.0f - 0.9f * rb, 3.5f, 0.54f * rb }, 0.002f));
    }

    // At 100 x 100 the bar runs from 23.42 to 5.77 px above the centre.
    const auto up = draw(10, 20, 100, 100, 0.5f).pointer.bounds;
    EXPECT_NEAR(centre.y - up.getY(), 23.42f, 0.01f);
    EXPECT_NEAR(centre.y - up.getBottom(), 5.77f, 0.01f);
}

//==============================================================================
TEST_F(KnobTest, RepaintingAKnob100TimesRendersItsFaceOnce)
{
    // With the look-and-feel set on the slider, paintEntireComponent draws through it, as an
    // editor would.
    slider.setLookAndFeel(&lnf);
    slider.getProperties().set(KnobProperties::kBandFromPosition, true);

    KnobPaint first;
    ASSERT_TRUE(parseKnobPaint(paintSlider(slider), first));
    // The watch starts after the first paint, so the first rendering of the face is not counted.
    PixelWatch watch(first.face.image);

    for (int i = 0; i < 100; ++i)
    {
        // Each repaint moves the value, and with it the ring and pointer, but not the face.
        slider.setValue(i / 99.0, juce::dontSendNotification);
        KnobPaint paint;
        ASSERT_TRUE(parseKnobPaint(paintSlider(slider), paint)) << "repaint " << i;
        ASSERT_EQ(paint.face.image.getPixelData(), watch.data) << "repaint " << i;
    }
    EXPECT_EQ(watch.writes, 0) << "the face was drawn into again";
    slider.setLookAndFeel(nullptr);
}

TEST_F(KnobTest, KnobsOfOneSizeShareOneFace)
{
    juce::Slider other(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    other.setSize(100, 100);
    // A different value at the same size must still reuse the first knob's face.
    other.setValue(0.8);
    slider.setLookAndFeel(&lnf);
    other.setLookAndFeel(&lnf);

    KnobPaint a, b;
    ASSERT_TRUE(parseKnobPaint(paintSlider(slider), a));
    PixelWatch watch(a.face.image);
    ASSERT_TRUE(parseKnobPaint(paintSlider(other), b));

    EXPECT_EQ(b.face.image.getPixelData(), a.face.image.getPixelData());
    EXPECT_EQ(watch.writes, 0);
    slider.setLookAndFeel(nullptr);
    other.setLookAndFeel(nullptr);
}

TEST_F(KnobTest, ANewSizeGetsItsOwnFaceAndTheOldOneStays)
{
    slider.getProperties().set(KnobProperties::kBandFromPosition, true);
    // Size 100, then 80 x 96, then back to 100: the cache must keep both faces, not replace the
    // first.
    const auto large = draw(0, 0, 100, 100, 1.0f);
    const auto resized = draw(0, 0, 80, 96, 1.0f);
    const auto back = draw(0, 0, 100, 100, 1.0f);

    EXPECT_EQ(resized.face.image.getWidth(), 80);
    EXPECT_EQ(resized.face.image.getHeight(), 96);
    EXPECT_NE(resized.face.image.getPixelData(), large.face.image.getPixelData());
    EXPECT_EQ(back.face.image.getPixelData(), large.face.image.getPixelData());

    // The shorter side sets the radii: r = 30.77 at 80 x 96.
    ASSERT_TRUE(resized.ring.has_value());
    // The shorter side 80 gives r = 40 / 1.3 = 30.77. At position 1 the ring is 4.2 thick, so it
    // grows by 2.1 around centre (40, 48).
    const float rb = 0.85f * 30.769f;
    EXPECT_TRUE(rectNear(resized.ring->bounds, juce::Rectangle<float>(40 - rb, 48 - rb, 2 * rb, 2 * rb).expanded(2.1f),
                         0.005f));
}

TEST_F(KnobTest, SizesWithCollidingKeysAreToldApart)
{
    // (1 << 16) | 65537 has the same bits as (1 << 16) | 1.
    for (int height : { 1, 65537, 1 })
    {
        // Each draw must return an image of the requested height; a face found under a colliding
        // key would have the wrong height.
        const auto face = draw(0, 0, 1, height, 0.0f).face.image;
        EXPECT_EQ(face.getWidth(), 1);
        EXPECT_EQ(face.getHeight(), height);
    }
}

TEST_F(KnobTest, DestroyingTheLookAndFeelFreesItsFaces)
{
    // The look-and-feel is on the heap so it can be destroyed partway through the test.
    auto owner = std::make_unique<TolvaneUI::TolvaneLookAndFeel>();
    std::optional<PixelWatch> watch;
    {
        Recorder recorder;
        owner->drawRotarySlider(recorder.g, 0, 0, 64, 64, 0.5f, kStart, kEnd, slider);
        KnobPaint paint;
        ASSERT_TRUE(parseKnobPaint(recorder.ops(), paint));
        // Once the scope closes, the recorder's and the parsed paint's images are gone, so any
        // reference still keeping the pixels alive is the look-and-feel's own.
        watch.emplace(paint.face.image);
    }
    EXPECT_FALSE(watch->freed);
    owner.reset();
    EXPECT_TRUE(watch->freed);
}

TEST_F(KnobTest, SliderColoursAndStateChangeNothing)
{
    // The colours are set on a second look-and-feel, and the styled slider also gets its own
    // colours and is disabled; none of this may change a single pixel.
    TolvaneUI::TolvaneLookAndFeel recoloured;
    for (auto id : { juce::Slider::rotarySliderFillColourId, juce::Slider::rotarySliderOutlineColourId,
                     juce::Slider::thumbColourId })
        recoloured.setColour(id, juce::Colours::red);

    juce::Slider plain(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    juce::Slider styled(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    for (auto* knob : { &plain, &styled })
    {
        knob->setSize(90, 90);
        knob->setValue(0.3);
    }
    styled.setColour(juce::Slider::rotarySliderFillColourId, juce::Colours::green);
    styled.setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colours::blue);
    styled.setColour(juce::Slider::thumbColourId, juce::Colours::yellow);
    styled.setEnabled(false);

    plain.setLookAndFeel(&lnf);
    styled.setLookAndFeel(&recoloured);
    juce::Image a(juce::Image::ARGB, 90, 90, true), b(juce::Image::ARGB, 90, 90, true);
    {
        juce::Graphics ga(a), gb(b);
        plain.paintEntireComponent(ga, true);
        styled.paintEntireComponent(gb, true);
    }
    plain.setLookAndFeel(nullptr);
    styled.setLookAndFeel(nullptr);

    int differing = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 90; ++x)
            differing += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
    // Stops two empty images from passing the comparison.
    EXPECT_GT(a.getPixelAt(45, 45).getAlpha(), 0) << "the knob was drawn";
}

//==============================================================================
TEST(KnobSetup, GivesTheHouseSettingsAndLeavesTheRestToTheEditor)
{
    TolvaneUI::TolvaneLookAndFeel lnf;
    juce::Slider knob;
    // setupKnob both configures the knob and attaches the look-and-feel passed to it.
    TolvaneUI::setupKnob(knob, lnf);

    EXPECT_EQ(knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ(knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE(knob.isTextBoxEditable());
    EXPECT_EQ(knob.getTextBoxWidth(), 80);
    EXPECT_EQ(knob.getTextBoxHeight(), 24);

    // Set on the knob itself, so no look-and-feel's colour table decides them.
    const std::pair<int, juce::uint32> colours[] = { { juce::Slider::textBoxTextColourId, 0xB2FFFFFF },
                                                     { juce::Slider::textBoxOutlineColourId, 0x00000000 },
                                                     { juce::Slider::textBoxBackgroundColourId, 0x00000000 },
                                                     { juce::Slider::textBoxHighlightColourId, 0x66E6A532 } };
    for (const auto& [id, argb] : colours)
    {
        EXPECT_TRUE(knob.isColourSpecified(id)) << std::hex << id;
        EXPECT_EQ(knob.findColour(id).getARGB(), argb) << std::hex << id;
    }

    // Velocity mode starts off but can be swapped in, with the sensitivity, threshold and offset
    // shown here.
    EXPECT_FALSE(knob.getVelocityBasedMode());
    EXPECT_EQ(knob.getVelocitySensitivity(), 0.35);
    EXPECT_EQ(knob.getVelocityThreshold(), 1);
    EXPECT_EQ(knob.getVelocityOffset(), 0.0);
    EXPECT_TRUE(knob.getVelocityModeIsSwappable());
    EXPECT_EQ(&knob.getLookAndFeel(), &lnf);

    // What differs from knob to knob stays the editor's to set.
    EXPECT_TRUE(knob.getComponentID().isEmpty());
    EXPECT_FALSE(knob.isDoubleClickReturnEnabled());
    // setupKnob must add none of the band properties, so a knob shows no ring until its editor
    // asks for one.
    for (const auto& band : { KnobProperties::kBandFromPosition, KnobProperties::kBandFromPositionInverted,
                              KnobProperties::kBandAmount })
        EXPECT_FALSE(knob.getProperties().contains(band)) << band.toString();
    knob.setLookAndFeel(nullptr);
}
