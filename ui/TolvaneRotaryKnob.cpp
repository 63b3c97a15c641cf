#include "ui/TolvaneRotaryKnob.h"

#include "ui/TolvaneLookAndFeel.h"

#include <algorithm>
#include <cmath>

// Rotary knobs: the settings each knob gets, a static face rendered once per
// size and cached in the look-and-feel, and an overlay (gold amount band and
// pointer) drawn on every paint.
namespace TolvaneUI
{
namespace
{
constexpr float kBandThreshold = 0.000001f;

struct KnobRadii
{
    float face; // r: the face image reaches 1.3 r along its shorter side
    float body; // rb: body, rim and band ring
};

KnobRadii knobRadii(float width, float height)
{
    const float face = (std::min(width, height) * 0.5f) / 1.3f;
    return { face, 0.85f * face };
}

juce::Rectangle<float> circle(juce::Point<float> centre, float radius)
{
    return { centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius };
}

// Angles run clockwise from 12 o'clock.
juce::Point<float> pointAt(juce::Point<float> centre, float distance, float angle)
{
    return { centre.x + distance * std::sin(angle), centre.y - distance * std::cos(angle) };
}

void drawSpoke(juce::Graphics& g, juce::Point<float> centre, float angle, float from, float to, float thickness)
{
    g.drawLine(juce::Line<float>(pointAt(centre, from, angle), pointAt(centre, to, angle)), thickness);
}

juce::Image renderKnobFace(int width, int height, float startAngle, float endAngle)
{
    juce::Image face(juce::Image::ARGB, width, height, true);
    juce::Graphics g(face);

    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const juce::Point<float> c(w / 2.0f, h / 2.0f);
    const auto [r, rb] = knobRadii(w, h);
    const float haloRadius = 1.15f * r;
    const juce::Colour shadow = juce::Colours::black.withAlpha(static_cast<juce::uint8>(0xF2));

    // Near-opaque shadow out to r that fades to nothing at 1.15 r.
    juce::ColourGradient halo(shadow, c.x, c.y, juce::Colours::transparentBlack, c.x, c.y + haloRadius, true);
    halo.addColour(r / haloRadius, shadow);
    g.setGradientFill(halo);
    g.fillEllipse(circle(c, haloRadius));

    constexpr int kTickCount = 25;
    for (int i = 0; i < kTickCount; ++i)
    {
        const float angle = startAngle + (static_cast<float>(i) / 24.0f) * (endAngle - startAngle);
        const bool major = i % 4 == 0;
        g.setColour(major ? juce::Colours::white : juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x99)));
        drawSpoke(g, c, angle, 1.18f * r, (major ? 1.28f : 1.23f) * r, major ? 1.5f : 1.0f);
    }

    // Lit from the top left.
    g.setGradientFill(juce::ColourGradient(TolvaneStyle::kDialMid, c.x - rb, c.y - rb, TolvaneStyle::kBgDarker,
                                           c.x + rb, c.y + rb, true));
    g.fillEllipse(circle(c, rb));

    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x4C)), c.x - rb,
                                           c.y - rb, juce::Colours::black, c.x + rb, c.y + rb, true));
    g.drawEllipse(circle(c, rb), 2.0f);

    constexpr int kGripCount = 28;
    for (int j = 0; j < kGripCount; ++j)
    {
        const float angle = (static_cast<float>(j) / 28.0f) * juce::MathConstants<float>::twoPi;
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(j % 2 == 0 ? 0x2E : 0x14)));
        drawSpoke(g, c, angle, 0.82f * rb, 0.92f * rb, 1.0f);
    }

    // The cap covers the grip lines' inner part.
    const float rc = 0.9f * rb;
    g.setGradientFill(juce::ColourGradient(TolvaneStyle::kDialDark, c.x, c.y - rc, TolvaneStyle::kPanelDark, c.x,
                                           c.y + rc, false));
    g.fillEllipse(circle(c, rc));

    return face;
}

// What the gold band shows, from 0 to 1: the knob's position when the editor
// asks for it, an explicit amount, or else the value's distance from its
// double-click value relative to the longer side of the range.
float bandAmount(const juce::Slider& slider, float position)
{
    const auto& properties = slider.getProperties();

    if (static_cast<bool>(properties.getWithDefault(KnobProperties::kBandFromPosition, false)))
        return position < 0.0f ? 0.0f : std::min(position, 1.0f);

    if (static_cast<bool>(properties.getWithDefault(KnobProperties::kBandFromPositionInverted, false)))
    {
        const float inverted = 1.0f - position;
        return inverted < 0.0f ? 0.0f : std::min(inverted, 1.0f);
    }

    const auto explicitAmount =
        static_cast<float>(static_cast<double>(properties.getWithDefault(KnobProperties::kBandAmount, -1.0)));
    if (explicitAmount >= 0.0f)
        return std::min(explicitAmount, 1.0f);

    // Counts whether or not double-click return is enabled on the slider.
    const double value = slider.getValue();
    const double home = slider.getDoubleClickReturnValue();
    const double lo = slider.getMinimum();
    const double hi = std::max(lo, slider.getMaximum());
    const double span = std::max(std::abs(home - lo), std::abs(hi - home));
    if (span <= 0.0)
        return 0.0f;
    return static_cast<float>(std::min(std::abs(value - home) / span, 1.0));
}
} // namespace

void setupKnob(juce::Slider& knob, TolvaneLookAndFeel& lookAndFeel)
{
    knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 80, 24);
    knob.setColour(juce::Slider::textBoxTextColourId, juce::Colour(0xB2FFFFFF));
    knob.setColour(juce::Slider::textBoxOutlineColourId, juce::Colour(0x00000000));
    knob.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0x00000000));
    knob.setColour(juce::Slider::textBoxHighlightColourId,
                   TolvaneStyle::kGold.withAlpha(static_cast<juce::uint8>(0x66)));
    // A plain drag follows the mouse; with Shift held it moves in velocity mode.
    knob.setVelocityBasedMode(false);
    knob.setVelocityModeParameters(0.35, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    knob.setLookAndFeel(&lookAndFeel);
}

void TolvaneLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                          juce::Slider& slider)
{
    // Built in unsigned arithmetic: the same bits as (width << 16) | height
    // without shifting into the sign bit.
    const auto key = static_cast<int>((static_cast<juce::uint32>(width) << 16) | static_cast<juce::uint32>(height));

    // Keys of sizes whose height needs more than 16 bits can coincide, so the
    // stored image's size decides whether it is the face asked for.
    auto& face = knobFaceCache[key];
    if (! face.isValid() || face.getWidth() != width || face.getHeight() != height)
        face = renderKnobFace(width, height, rotaryStartAngle, rotaryEndAngle);

    g.drawImageAt(face, x, y, false);

    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const juce::Point<float> centre(static_cast<float>(x) + w / 2.0f, static_cast<float>(y) + h / 2.0f);
    const float rb = knobRadii(w, h).body;
    const float amount = bandAmount(slider, sliderPosProportional);

    if (amount > kBandThreshold)
    {
        g.setColour(TolvaneStyle::kGold.withAlpha(0.06f + 0.34f * amount));
        g.drawEllipse(circle(centre, rb), 2.4f + 1.8f * amount);
    }

    // Pointing straight up from the centre at angle 0.
    juce::Path pointer;
    pointer.addRoundedRectangle(-1.75f, 6.0f - 0.9f * rb, 3.5f, 0.54f * rb, 1.0f);
    const float angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    g.setColour(juce::Colours::white.withAlpha(0.9f + 0.1f * amount));
    g.fillPath(pointer, juce::AffineTransform::rotation(angle).translated(centre));
}
} // namespace TolvaneUI
