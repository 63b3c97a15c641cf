/*
 * Tests the Skarvel editor: its fixed layout and child order, its knob settings, and how typed
 * text is parsed and shown. Further tests put the editor in a headless window, where mouse events,
 * repaints and meter timers are real. Meters are fed by storing into the processor's laneMeterDb
 * atomics and running the message loop for whole meter periods. Switch drawing is captured by a
 * Recorder and compared as ARGB, and background pixels are sampled from the look-and-feel's cache.
 * Ownership tests follow the shared lane looks and each editor's own kit through WeakReference.
 */
#include "GraphicsRecorder.h"
#include "HeadlessWindow.h"
#include "LoudProgram.h"
#include "MessagePump.h"
#include "TestSignals.h"

#include "skarvel/plugin/PluginEditor.h"
#include "skarvel/plugin/PluginProcessor.h"
#include "skarvel/plugin/SkarvelGrMeter.h"
#include "ui/TolvaneBackdrop.h"
#include "ui/TolvaneLookAndFeel.h"
#include "ui/TolvaneRotaryKnob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using tolvane::test::DrawOp;
using tolvane::test::HeadlessWindow;
using tolvane::test::Recorder;

namespace
{
constexpr const char* kButtonIds[] = { "cleanActiveButton", "optoActiveButton", "fetActiveButton" };
constexpr const char* kMeterIds[] = { "cleanMeter", "optoMeter", "fetMeter" };

// Returns the address of an image's pixel data so tests can tell whether two images share one
// buffer; an invalid image gives null.
const void* pixelsOf(const juce::Image& image)
{
    return image.isValid() ? juce::Image::BitmapData(image, juce::Image::BitmapData::readOnly).data : nullptr;
}

class SkarvelEditorTest : public ::testing::Test
{
protected:
    template <typename T>
    T& child(const char* id)
    {
        // A missing child, or one of another type, throws. gtest reports that as a failure of the
        // running test, naming the ID.
        auto* c = dynamic_cast<T*>(editor->findChildWithID(id));
        if (c == nullptr)
            throw std::runtime_error(std::string("no child ") + id);
        return *c;
    }

    juce::Slider& knob(const char* id) { return child<juce::Slider>(id); }
    juce::TextButton& button(const char* id) { return child<juce::TextButton>(id); }
    SkarvelGrMeter& meter(const char* id) { return child<SkarvelGrMeter>(id); }

    TolvaneUI::TolvaneLookAndFeel& kit()
    {
        // The kit is the look-and-feel set on the knobs, read from cleanKnob. KnobSettings checks
        // that every knob points at the same one.
        return dynamic_cast<TolvaneUI::TolvaneLookAndFeel&>(knob("cleanKnob").getLookAndFeel());
    }

    // Reads the raw value in the parameter's own units, e.g. dB for input, not the normalised 0..1
    // value.
    float param(const char* id) { return processor.apvts.getRawParameterValue(id)->load(); }

    void setParam(const char* id, float value)
    {
        auto* p = processor.apvts.getParameter(id);
        // convertTo0to1 maps from the parameter's units. Notifying the host also updates the
        // attached controls.
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }

    static juce::Label& textBox(juce::Slider& slider)
    {
        // The slider's first Label child is taken as its text box. If there is none, this throws.
        for (auto* c : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(c))
                return *label;
        throw std::runtime_error("no text box");
    }

    // As a user does: type into the text box and confirm.
    static void type(juce::Slider& slider, const juce::String& text)
    {
        // Synchronous notification makes the slider parse the text and set its parameter before
        // this returns.
        textBox(slider).setText(text, juce::sendNotificationSync);
    }

    // The background as the editor renders it into its cache.
    const juce::Image& renderedBackground()
    {
        // Painting onto a throwaway canvas fills the kit's backgroundCache, which is what the
        // tests read. The returned reference points into the kit's cache, not at the canvas.
        juce::Image canvas(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g(canvas);
        editor->paint(g);
        return kit().backgroundCache;
    }

    TolvaneSkarvelAudioProcessor processor;
    // Declared after processor, so it is destroyed first and the editor never outlives its
    // processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditor() };
};

struct Bounds
{
    const char* id;
    juce::Rectangle<int> bounds;
};
} // namespace

TEST_F(SkarvelEditorTest, FixedSizeLayoutWithoutOverlaps)
{
    ASSERT_NE(dynamic_cast<TolvaneSkarvelAudioProcessorEditor*>(editor.get()), nullptr);
    // A fixed 920 × 420 at the origin, not resizable.
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 920, 420));
    EXPECT_FALSE(editor->isResizable());

    const Bounds table[] = {
        { "cleanKnob", { 33, 154, 126, 148 } },  { "cleanActiveButton", { 55, 371, 82, 22 } },
        { "cleanMeter", { 176, 108, 36, 270 } }, { "optoKnob", { 259, 154, 126, 148 } },
        { "optoActiveButton", { 281, 371, 82, 22 } }, { "optoMeter", { 402, 108, 36, 270 } },
        { "fetKnob", { 485, 154, 126, 148 } },   { "fetActiveButton", { 507, 371, 82, 22 } },
        { "fetMeter", { 628, 108, 36, 270 } },   { "mixKnob", { 743, 85, 112, 130 } },
        { "inputKnob", { 703, 275, 90, 108 } },  { "outputKnob", { 806, 275, 90, 108 } },
    };
    for (const auto& row : table)
        EXPECT_EQ(editor->findChildWithID(row.id)->getBounds(), row.bounds) << row.id;

    // Back to front in the order they were added.
    const char* order[] = { "cleanKnob", "cleanMeter", "cleanActiveButton", "optoKnob", "optoMeter",
                            "optoActiveButton", "fetKnob", "fetMeter", "fetActiveButton", "inputKnob",
                            "mixKnob", "outputKnob" };
    // Twelve children; index 0 is the back-most.
    ASSERT_EQ(editor->getNumChildComponents(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(editor->getChildComponent(i)->getComponentID(), order[i]) << i;

    // Checks all 66 pairs of controls for intersecting bounds.
    for (int i = 0; i < 12; ++i)
        for (int j = i + 1; j < 12; ++j)
            EXPECT_FALSE(editor->getChildComponent(i)->getBounds().intersects(editor->getChildComponent(j)->getBounds()))
                << order[i] << " overlaps " << order[j];
}

TEST_F(SkarvelEditorTest, FreshEditorShowsPositionsAndEverySwitchOn)
{
    const std::pair<const char*, const char*> table[] = {
        { "cleanKnob", "35.00" }, { "optoKnob", "25.00" },   { "fetKnob", "15.00" },
        { "inputKnob", "50.00" }, { "mixKnob", "100.00%" }, { "outputKnob", "50.00" },
    };
    // Knobs show a position from 0 to 100 with two decimals, not dB. Input and output at 0 dB show
    // 50.00, and mix adds a percent sign.
    for (const auto& [id, text] : table)
        EXPECT_EQ(textBox(knob(id)).getText(), text) << id;

    for (const char* id : kButtonIds)
    {
        EXPECT_TRUE(button(id).getToggleState()) << id;
        EXPECT_TRUE(button(id).getClickingTogglesState()) << id;
        EXPECT_EQ(button(id).getButtonText(), "ACTIVE") << id;
    }
}

TEST_F(SkarvelEditorTest, KnobSettings)
{
    // Lane defaults go through static_cast<double> from float, because the slider's double holds
    // the float default exactly, not the decimal 0.35.
    const std::pair<const char*, double> doubleClick[] = {
        { "cleanKnob", static_cast<double>(0.35f) }, { "optoKnob", static_cast<double>(0.25f) },
        { "fetKnob", static_cast<double>(0.15f) },   { "inputKnob", 0.0 },
        { "mixKnob", 1.0 },                          { "outputKnob", 0.0 },
    };
    for (const auto& [id, value] : doubleClick)
    {
        auto& k = knob(id);
        EXPECT_EQ(k.getDoubleClickReturnValue(), value) << id;
        EXPECT_TRUE(k.isDoubleClickReturnEnabled()) << id;
        EXPECT_EQ(k.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag) << id;
        EXPECT_EQ(k.getTextBoxPosition(), juce::Slider::TextBoxBelow) << id;
        EXPECT_TRUE(k.isTextBoxEditable()) << id;
        EXPECT_EQ(k.getTextBoxWidth(), 80) << id;
        EXPECT_EQ(k.getTextBoxHeight(), 24) << id;
        EXPECT_FALSE(k.getVelocityBasedMode()) << id;
        EXPECT_EQ(k.getVelocitySensitivity(), 0.35) << id;
        EXPECT_EQ(k.getVelocityThreshold(), 1) << id;
        EXPECT_TRUE(k.getVelocityModeIsSwappable()) << id;
        EXPECT_EQ(k.findColour(juce::Slider::textBoxTextColourId).getARGB(), 0xB2FFFFFFu) << id;
        EXPECT_EQ(k.findColour(juce::Slider::textBoxHighlightColourId).getARGB(), 0x66E6A532u) << id;
        EXPECT_EQ(&k.getLookAndFeel(), &kit()) << id;

        // Only the three lane knobs and mix carry the band-from-position property; the two gain
        // knobs do not.
        const bool bandFromPosition = std::string(id) != "inputKnob" && std::string(id) != "outputKnob";
        EXPECT_EQ(k.getProperties().contains(TolvaneUI::KnobProperties::kBandFromPosition), bandFromPosition) << id;
    }
    // The kit is set on the controls, not on the editor and not as the global default.
    EXPECT_NE(&editor->getLookAndFeel(), &kit());
    EXPECT_NE(&juce::LookAndFeel::getDefaultLookAndFeel(), &kit());
}

namespace
{
struct TypedCase
{
    const char* knob;
    const char* parameter;
    const char* typed;
    float value;
    const char* shown;
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.knob << " <- \"" << c.typed << "\""; }

class TypedText : public SkarvelEditorTest, public ::testing::WithParamInterface<TypedCase>
{
};
} // namespace

TEST_P(TypedText, SetsTheParameterAndShowsItBack)
{
    const auto& c = GetParam();
    type(knob(c.knob), c.typed);
    EXPECT_NEAR(param(c.parameter), c.value, 1.0e-5f);
    EXPECT_EQ(textBox(knob(c.knob)).getText(), c.shown);
}

// Input positions map piecewise: 0..50 to -12..0 dB and 50..100 to 0..24 dB, so 25 gives -6 and 75
// gives 12. Output maps 0..100 to -18..18 dB linearly. Text that does not begin with a number
// (abc, nan, %40) lands on position 0. Values past either end clamp. Text after a number, as in
// 12.5 % more, and spaces around it are ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, TypedText,
    ::testing::Values(TypedCase { "inputKnob", "input", "75", 12.0f, "75.00" },
                      TypedCase { "inputKnob", "input", "25%", -6.0f, "25.00" },
                      TypedCase { "inputKnob", "input", "50", 0.0f, "50.00" },
                      TypedCase { "inputKnob", "input", "0", -12.0f, "0.00" },
                      TypedCase { "inputKnob", "input", "abc", -12.0f, "0.00" },
                      TypedCase { "inputKnob", "input", "250", 24.0f, "100.00" },
                      TypedCase { "outputKnob", "output", "75", 9.0f, "75.00" },
                      TypedCase { "outputKnob", "output", "abc", -18.0f, "0.00" },
                      TypedCase { "outputKnob", "output", "-5", -18.0f, "0.00" },
                      TypedCase { "cleanKnob", "clean", "12.5 % more", 0.125f, "12.50" },
                      TypedCase { "optoKnob", "opto", "150", 1.0f, "100.00" },
                      TypedCase { "fetKnob", "fet", "-20", 0.0f, "0.00" },
                      TypedCase { "fetKnob", "fet", "abc", 0.0f, "0.00" },
                      TypedCase { "fetKnob", "fet", "%40", 0.0f, "0.00" },
                      TypedCase { "cleanKnob", "clean", "nan", 0.0f, "0.00" },
                      TypedCase { "mixKnob", "mix", "50", 0.5f, "50.00%" },
                      TypedCase { "mixKnob", "mix", " 20 % ", 0.2f, "20.00%" }));

TEST_F(SkarvelEditorTest, GainsShowTheirKnobPositionAndTypeBackToTheSameValue)
{
    const std::pair<float, const char*> input[] = {
        { -12.0f, "0.00" }, { -6.0f, "25.00" }, { 0.0f, "50.00" }, { 12.0f, "75.00" }, { 24.0f, "100.00" },
    };
    for (const auto& [db, text] : input)
    {
        setParam("input", db);
        EXPECT_EQ(textBox(knob("inputKnob")).getText(), text) << db;
    }
    const std::pair<float, const char*> output[] = { { -18.0f, "0.00" }, { 0.0f, "50.00" }, { 18.0f, "100.00" } };
    for (const auto& [db, text] : output)
    {
        setParam("output", db);
        EXPECT_EQ(textBox(knob("outputKnob")).getText(), text) << db;
    }

    // What is shown, typed back in, lands where it was to within two decimals.
    for (float db : { -11.3f, -2.5f, 0.7f, 9.9f, 23.1f })
    {
        setParam("input", db);
        const auto shown = textBox(knob("inputKnob")).getText();
        type(knob("inputKnob"), shown);
        // Two decimals of position means a step of 0.01. On output's 36 dB span that step is
        // 0.0036 dB. Input's upper half spans 24 dB over 50 positions, which is 0.0048 dB per
        // step, so its bound is doubled.
        EXPECT_NEAR(param("input"), db, 0.36f * 0.01f * 2.0f) << shown;
    }
    for (float db : { -17.2f, -0.4f, 12.6f })
    {
        setParam("output", db);
        const auto shown = textBox(knob("outputKnob")).getText();
        type(knob("outputKnob"), shown);
        EXPECT_NEAR(param("output"), db, 0.36f * 0.01f) << shown;
    }
}

//==============================================================================
namespace
{
// The editor in a headless window, so that the mouse and repaints are real.
class EditorOnScreen : public SkarvelEditorTest
{
protected:
    void SetUp() override
    {
        // The window matches the editor's fixed size. Since the editor sits at the window's
        // origin, control bounds are also positions in the window.
        window.setBounds(0, 0, 920, 420);
        window.addAndMakeVisible(*editor);
        // Adding the window to the desktop gives it the peer that records repaints and receives
        // the mouse events below.
        window.addToDesktop(0);
        window.setVisible(true);
    }

    // The window is a member of this derived fixture, so it is destroyed before the base fixture's
    // editor. Detaching here runs while both still exist.
    void TearDown() override { window.removeChildComponent(editor.get()); }

    // Mouse events read held keys from the global modifier state.
    void click(juce::Component& c, juce::ModifierKeys held = {})
    {
        press(c, held);
        release(c, held);
    }

    void press(juce::Component& c, juce::ModifierKeys held = {})
    {
        juce::ModifierKeys::currentModifiers = held;
        // Adding the left-button flag makes this a mouse-down at the control's centre. release
        // sends the same point without the flag, which makes it the mouse-up.
        send_(c.getBounds().getCentre().toFloat(), held.withFlags(juce::ModifierKeys::leftButtonModifier));
    }

    void release(juce::Component& c, juce::ModifierKeys held = {})
    {
        send_(c.getBounds().getCentre().toFloat(), held);
        // Cleared so that no later event sees a stale button or key.
        juce::ModifierKeys::currentModifiers = {};
    }

    // Repaints that touch a meter; the mouse's hover over the window may
    // repaint other controls as the message loop runs.
    std::vector<juce::Rectangle<int>> meterRepaints()
    {
        std::vector<juce::Rectangle<int>> result;
        for (const auto& r : window.headlessPeer()->repaints)
            for (const char* id : kMeterIds)
                if (r.intersects(meter(id).getBounds()))
                {
                    result.push_back(r);
                    // A repaint that touches several meters is counted once.
                    break;
                }
        return result;
    }

    void forgetRepaints() { window.headlessPeer()->repaints.clear(); }

    static void runTimersFor(int periods)
    {
        tolvane::test::pumpMessagesFor(periods * TolvaneSkarvelAudioProcessorEditor::kMeterPeriodMs);
    }

    template <typename Condition>
    static bool runTimersUntil(Condition&& done)
    {
        // Waits at most 100 meter periods. The last call reports whether the condition came true
        // within them.
        for (int i = 0; i < 100 && ! done(); ++i)
            runTimersFor(1);
        return done();
    }

    HeadlessWindow window;

private:
    void send_(juce::Point<float> at, juce::ModifierKeys mods)
    {
        // Each event is stamped 20 ms after the previous one. Two clicks in a row therefore fall
        // close enough together to count as a double-click.
        time += 20;
        window.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                           juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation, time);
    }

    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace

TEST_F(EditorOnScreen, DoubleAndAltClicksReturnKnobsToTheirDefaults)
{
    setParam("opto", 0.8f);
    click(knob("optoKnob"));
    // The second click makes a double-click, which returns opto to its 0.25 default.
    click(knob("optoKnob"));
    EXPECT_FLOAT_EQ(param("opto"), 0.25f);

    setParam("mix", 0.3f);
    // An alt-click also returns a knob to its default, here mix to 1.
    click(knob("mixKnob"), juce::ModifierKeys::altModifier);
    EXPECT_FLOAT_EQ(param("mix"), 1.0f);

    setParam("input", 7.0f);
    click(knob("inputKnob"));
    // The input knob's double-click value is 0 dB, which sets the parameter straight back to 0.
    click(knob("inputKnob"));
    EXPECT_FLOAT_EQ(param("input"), 0.0f);
}

TEST_F(EditorOnScreen, ClickingASwitchTogglesItsLane)
{
    click(button("optoActiveButton"));
    EXPECT_FALSE(button("optoActiveButton").getToggleState());
    EXPECT_EQ(param("optoActive"), 0.0f);
    // The click reaches the processor: its current params drop the opto lane.
    EXPECT_FALSE(processor.currentParams().optoEnabled);

    setParam("optoActive", 1.0f);
    // The attachment works both ways: setting the parameter turns the switch back on.
    EXPECT_TRUE(button("optoActiveButton").getToggleState());
}

TEST_F(EditorOnScreen, MetersFollowTheProcessorAndASteadyMeterCostsNoRepaint)
{
    const float values[] = { 6.0f, std::numeric_limits<float>::quiet_NaN(), 30.0f };
    for (std::size_t i = 0; i < 3; ++i)
        processor.laneMeterDb[i].store(values[i]);
    forgetRepaints();
    ASSERT_TRUE(runTimersUntil([&] { return meter("fetMeter").getLitSegments() == 35; }));

    // 6 dB shows as 60 tenths with 9 segments lit. NaN reads as 0 dB. 30 dB is held at 24 dB, the
    // top of the meter, with all 35 segments lit.
    EXPECT_EQ(meter("cleanMeter").getDisplayTenths(), 60);
    EXPECT_EQ(meter("cleanMeter").getLitSegments(), 9);
    EXPECT_EQ(meter("optoMeter").getGainReductionDb(), 0.0f);
    EXPECT_EQ(meter("fetMeter").getGainReductionDb(), 24.0f);
    EXPECT_EQ(meter("fetMeter").getLitSegments(), 35);
    // Two meters changed; each repaints its own bounds and nothing else.
    const auto changed = meterRepaints();
    // Only two meters changed: opto reads NaN as 0 dB, which it was already showing.
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0], meter("cleanMeter").getBounds());
    EXPECT_EQ(changed[1], meter("fetMeter").getBounds());

    forgetRepaints();
    // The new value is taken up, but because the tenth (60) and the segment count (9) stay the
    // same, no repaint follows.
    processor.laneMeterDb[0].store(6.02f); // the same tenth and lit count
    runTimersFor(4);
    EXPECT_EQ(meter("cleanMeter").getGainReductionDb(), 6.02f);
    EXPECT_TRUE(meterRepaints().empty());

    processor.laneMeterDb[0].store(-3.0f);
    // -3 dB lights nothing and costs the clean meter exactly one repaint.
    ASSERT_TRUE(runTimersUntil([&] { return meter("cleanMeter").getLitSegments() == 0; }));
    EXPECT_EQ(meterRepaints().size(), 1u);
}

// A lane stopped during loud program lights no segment once the processor
// leaves it out, while the smallest reduction a running lane publishes,
// 0.01 dB, still lights one.
TEST_F(EditorOnScreen, AStoppedLaneLightsNoSegmentAndTheSmallestReductionLightsOne)
{
    processor.prepareToPlay(48000.0, tolvane::test::LoudProgram::kBlock);
    tolvane::test::LoudProgram program(processor, 6.0);
    // The clean lane must light under loud program before it is switched off, so the later zero
    // reading comes from the switch.
    program.runUntil(1.0);
    ASSERT_TRUE(runTimersUntil([&] { return meter("cleanMeter").getLitSegments() > 0; }));

    setParam("cleanActive", 0.0f);
    program.runUntil(6.0);
    // 0.01 dB is written straight into the opto meter's slot; the processor is not involved.
    processor.laneMeterDb[1].store(0.01f);
    ASSERT_TRUE(runTimersUntil([&] { return meter("optoMeter").getLitSegments() == 1; }));
    EXPECT_EQ(meter("cleanMeter").getGainReductionDb(), 0.0f);
    EXPECT_EQ(meter("cleanMeter").getLitSegments(), 0);
}

//==============================================================================
namespace
{
struct SwitchLook
{
    juce::uint32 outline;
    juce::uint32 text;
};

// Draws a switch's background, with red passed as its colour, and then its text into a Recorder.
// Returns the single outline op's colour and the first glyph's colour. Any other op count gives
// {0, 0}, which matches no expected colour.
SwitchLook drawSwitch(juce::TextButton& b, bool highlighted, bool down)
{
    Recorder recorder(120, 40);
    auto& look = b.getLookAndFeel();
    look.drawButtonBackground(recorder.g, b, juce::Colours::red, highlighted, down);
    const auto outline = recorder.ops();
    recorder.clear();
    look.drawButtonText(recorder.g, b, highlighted, down);
    const auto glyphs = recorder.opsOfKind(DrawOp::Kind::glyph);
    if (outline.size() != 1 || glyphs.empty())
        return { 0, 0 };
    return { outline[0].colour().getARGB(), glyphs[0].colour().getARGB() };
}
} // namespace

TEST_F(SkarvelEditorTest, SwitchesDrawInTheirLaneAccentOnlyWhileOn)
{
    const juce::uint32 accents[] = { 0xEB69C7AE, 0xEBE07A63, 0xEB7FA3F2 };
    for (std::size_t i = 0; i < 3; ++i)
    {
        auto& b = button(kButtonIds[i]);
        // Each switch has its own lane look, not the knobs' kit.
        EXPECT_NE(&b.getLookAndFeel(), &kit());
        b.setColour(juce::TextButton::buttonColourId, juce::Colours::red);
        // Red and green are set so that a switch drawing in its button colours would fail; the
        // lane look draws in its accent instead.
        b.setColour(juce::TextButton::buttonOnColourId, juce::Colours::green);
        for (bool on : { true, false })
        {
            b.setToggleState(on, juce::dontSendNotification);
            for (const auto& [highlighted, down] : { std::pair { false, false }, std::pair { true, false },
                                                    std::pair { true, true } })
            {
                const auto look = drawSwitch(b, highlighted, down);
                // When on, outline and text both take the lane accent whether idle, hovered or
                // pressed. When off, each takes one fixed faint colour.
                EXPECT_EQ(look.outline, on ? accents[i] : 0x40FFFFFFu) << kButtonIds[i] << on << highlighted << down;
                EXPECT_EQ(look.text, on ? accents[i] : 0x59FFFFFFu) << kButtonIds[i] << on << highlighted << down;
            }
        }
    }
}

TEST_F(EditorOnScreen, ASwitchHeldDownOrHoveredLooksTheSame)
{
    auto& fet = button("fetActiveButton");
    const auto idle = drawSwitch(fet, false, false);
    press(fet);
    ASSERT_TRUE(fet.isDown());
    // While the mouse is down, the pressed and hovered drawing must match the idle one.
    const auto held = drawSwitch(fet, true, true);
    release(fet);
    EXPECT_EQ(held.outline, idle.outline);
    EXPECT_EQ(held.text, idle.text);
    ASSERT_FALSE(fet.getToggleState()); // the click turned it off
    // Once off, the switch draws the faint outline even while hovered.
    EXPECT_EQ(drawSwitch(fet, true, false).outline, 0x40FFFFFFu);
}

TEST(SkarvelEditors, ShareTheThreeLaneLooksAndOutliveEachOther)
{
    TolvaneSkarvelAudioProcessor first, second;
    auto a = std::unique_ptr<juce::AudioProcessorEditor>(first.createEditor());
    auto b = std::unique_ptr<juce::AudioProcessorEditor>(second.createEditor());

    // The weak reference to the first editor's kit becomes null once that look is deleted.
    juce::WeakReference<juce::LookAndFeel> kitOfA(&a->findChildWithID("cleanKnob")->getLookAndFeel());
    std::vector<juce::WeakReference<juce::LookAndFeel>> laneLooks;
    for (const char* id : kButtonIds)
    {
        auto& look = a->findChildWithID(id)->getLookAndFeel();
        // Each lane look is one object, shared by the matching switch in both editors.
        EXPECT_EQ(&look, &b->findChildWithID(id)->getLookAndFeel()) << id;
        laneLooks.emplace_back(&look);
    }
    // Knob kits, unlike lane looks, are one per editor.
    EXPECT_NE(kitOfA.get(), &b->findChildWithID("cleanKnob")->getLookAndFeel());

    // The first editor's own look goes with it; the shared ones stay.
    a.reset();
    EXPECT_EQ(kitOfA.get(), nullptr);
    for (auto& look : laneLooks)
        EXPECT_NE(look.get(), nullptr);

    auto* fet = dynamic_cast<juce::TextButton*>(b->findChildWithID("fetActiveButton"));
    ASSERT_NE(fet, nullptr);
    EXPECT_EQ(drawSwitch(*fet, false, false).outline, 0xEB7FA3F2u);

    b.reset();
    auto c = std::unique_ptr<juce::AudioProcessorEditor>(first.createEditor());
    // After both editors are gone, a new editor still gets the very same opto look object.
    EXPECT_EQ(&c->findChildWithID("optoActiveButton")->getLookAndFeel(), laneLooks[1].get());
}

TEST(SkarvelEditors, CloseWhileTheAudioThreadKeepsWritingMeters)
{
    TolvaneSkarvelAudioProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    // The audio thread processes 0.9-peak sine blocks, shifted in phase by the seed on each block,
    // writing the meter atomics until told to stop.
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        std::uint32_t seed = 1;
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < 256; ++n)
                    buffer.setSample(ch, n, 0.9f * std::sin(0.05f * static_cast<float>(n + ch) + static_cast<float>(seed)));
            ++seed;
            processor.processBlock(buffer, midi);
            blocks.fetch_add(1);
        }
    });

    // Twenty rounds of opening, fully painting and pumping messages for 40 ms. Each editor is then
    // destroyed at the end of its round while the audio thread keeps running.
    for (int round = 0; round < 20; ++round)
    {
        auto editor = std::unique_ptr<juce::AudioProcessorEditor>(processor.createEditor());
        juce::Image canvas(juce::Image::ARGB, 920, 420, true);
        juce::Graphics g(canvas);
        editor->paintEntireComponent(g, true);
        tolvane::test::pumpMessagesFor(40);
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    // Every lane meter value must still be finite.
    for (auto& m : processor.laneMeterDb)
        EXPECT_TRUE(std::isfinite(m.load()));
}

//==============================================================================
namespace
{
juce::Rectangle<int> box(int x, int y, int w, int h) { return { x, y, w, h }; }

template <typename Predicate>
int countPixels(const juce::Image& image, juce::Rectangle<int> area, Predicate&& p)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (p(image.getPixelAt(x, y)))
                ++n;
    return n;
}

float maxBrightness(const juce::Image& image, juce::Rectangle<int> area)
{
    float m = 0.0f;
    // The predicate is used only for its side effect and returns false, so the count it returns is
    // discarded.
    countPixels(image, area, [&](juce::Colour c) { m = std::max(m, c.getBrightness()); return false; });
    return m;
}

float meanBrightness(const juce::Image& image, juce::Rectangle<int> area)
{
    float sum = 0.0f;
    countPixels(image, area, [&](juce::Colour c) { sum += c.getBrightness(); return false; });
    // Divides by the area's pixel count to give a mean.
    return sum / static_cast<float>(area.getWidth() * area.getHeight());
}

// How much more one channel is than another, on average over the area.
float meanTint(const juce::Image& image, juce::Rectangle<int> area, int more, int less)
{
    float sum = 0.0f;
    countPixels(image, area, [&](juce::Colour c) {
        // kRed, kGreen and kBlue index into this array.
        const int channel[] = { c.getRed(), c.getGreen(), c.getBlue() };
        sum += static_cast<float>(channel[more] - channel[less]);
        return false;
    });
    return sum / static_cast<float>(area.getWidth() * area.getHeight());
}

constexpr int kRed = 0, kGreen = 1, kBlue = 2;
} // namespace

TEST_F(SkarvelEditorTest, BackgroundPlacesItsPiecesWhereTheLayoutSays)
{
    const auto& bg = renderedBackground();
    ASSERT_TRUE(bg.isValid());
    ASSERT_EQ(bg.getBounds(), juce::Rectangle<int>(0, 0, 920, 420));

    // The header's bottom row is a faint light line.
    const float line = meanBrightness(bg, box(300, 43, 580, 1));
    // Row 43 must be at least 0.02 brighter on average than rows 42 and 44, across x = 300 to 879.
    EXPECT_GT(line, meanBrightness(bg, box(300, 42, 580, 1)) + 0.02f);
    EXPECT_GT(line, meanBrightness(bg, box(300, 44, 580, 1)) + 0.02f);

    // "TOLVANE" in white, then "// SKARVEL" in the header accent from x = 89.
    auto orange = [](juce::Colour c) { return c.getRed() > c.getBlue() + 50 && c.getRed() > 90; };
    // Orange here means red above blue by more than 50 and red above 90. The wordmark box holds
    // none of it, and the box from x = 89 holds more than 20 such pixels.
    EXPECT_GT(maxBrightness(bg, box(17, 12, 70, 23)), 0.7f);
    EXPECT_EQ(countPixels(bg, box(17, 12, 70, 23), orange), 0);
    EXPECT_GT(countPixels(bg, box(89, 12, 110, 23), orange), 20);
    EXPECT_LT(maxBrightness(bg, box(0, 36, 300, 6)), 0.15f); // nothing below the title's line

    // Lane titles in their lane's accent, centred in the title row.
    EXPECT_GT(countPixels(bg, box(30, 68, 182, 16), [](juce::Colour c) { return c.getGreen() > c.getRed() + 40; }), 10);
    // Lane title rows start at x = 30, 256 and 482, 226 px apart. Each needs more than 10 pixels
    // where its accent's channel leads by over 40.
    EXPECT_GT(countPixels(bg, box(256, 68, 182, 16), [](juce::Colour c) { return c.getRed() > c.getGreen() + 40; }), 10);
    EXPECT_GT(countPixels(bg, box(482, 68, 182, 16), [](juce::Colour c) { return c.getBlue() > c.getRed() + 40; }), 10);
    // The left 60 px of the clean title row hold nothing bright, as centred text leaves the row's
    // edges empty.
    EXPECT_EQ(countPixels(bg, box(30, 68, 60, 16), [](juce::Colour c) { return c.getBrightness() > 0.2f; }), 0);

    // Each lane glows faintly in its accent from its bottom-left corner; the
    // fourth column's panels do not glow.
    EXPECT_GT(meanTint(bg, box(20, 340, 8, 8), kGreen, kRed), 2.0f);
    // Each tint is averaged over an 8 × 8 patch near a lane's bottom-left corner. The fourth
    // column's patch at 698, 380 must stay within ±1 in both tints.
    EXPECT_GT(meanTint(bg, box(246, 340, 8, 8), kRed, kGreen), 2.0f);
    EXPECT_GT(meanTint(bg, box(472, 340, 8, 8), kBlue, kRed), 2.0f);
    EXPECT_LT(std::abs(meanTint(bg, box(698, 380, 8, 8), kGreen, kRed)), 1.0f);
    EXPECT_LT(std::abs(meanTint(bg, box(698, 380, 8, 8), kBlue, kRed)), 1.0f);

    // Screw heads: a dark head with a faint light rim, 5 px around each centre.
    for (const auto centre : { juce::Point<int>(8, 8), { 912, 8 }, { 8, 412 }, { 912, 412 } })
    {
        // Screws sit 8 px in from each corner. The points 5 and 3 px above a centre sample the rim
        // and the head, and the centre itself, the slot, must be no brighter than the head.
        const float rim = bg.getPixelAt(centre.x, centre.y - 5).getBrightness();
        const float head = bg.getPixelAt(centre.x, centre.y - 3).getBrightness();
        const float slot = bg.getPixelAt(centre.x, centre.y).getBrightness();
        EXPECT_GT(rim, head + 0.02f) << centre.toString();
        EXPECT_LE(slot, head) << centre.toString();
    }

    // Captions in grey, each in the 14 px band ending 4 px above its control.
    const juce::Rectangle<int> captions[] = { box(176, 90, 36, 14), box(402, 90, 36, 14), box(628, 90, 36, 14),
                                              box(703, 257, 90, 14), box(743, 67, 112, 14), box(806, 257, 90, 14) };
    // Each caption box is 14 px high and ends 4 px above its control. For example, the clean meter
    // starts at y = 108, so its caption spans 90 to 103. The 4 px gap must stay dark, and a
    // near-zero red-blue tint means grey.
    for (const auto& c : captions)
    {
        EXPECT_GT(maxBrightness(bg, c), 0.35f) << c.toString();
        EXPECT_LT(maxBrightness(bg, box(c.getX(), c.getBottom(), c.getWidth(), 4)), 0.2f) << c.toString();
        EXPECT_LT(std::abs(meanTint(bg, c, kRed, kBlue)), 1.0f) << c.toString();
    }

    // The noise layer is the kit's, at the editor's size.
    juce::Image noise;
    // A fresh noise layer at 920 × 420 must match the kit's cache byte for byte over all 420 rows,
    // so the layer depends only on its size.
    TolvaneUI::Toolkit::refreshNoiseLayer(noise, 920, 420);
    const auto& cached = kit().noiseCache;
    ASSERT_EQ(cached.getBounds(), noise.getBounds());
    const juce::Image::BitmapData a(cached, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b(noise, juce::Image::BitmapData::readOnly);
    EXPECT_EQ(std::memcmp(a.data, b.data, static_cast<std::size_t>(a.lineStride * 420)), 0);
}

TEST_F(SkarvelEditorTest, BackgroundIsRenderedOncePerSizeAndEveryPaintIsOneImageDraw)
{
    // The cache stays empty until the first paint.
    EXPECT_TRUE(kit().backgroundCache.isNull()); // nothing rendered before the first paint

    Recorder first(920, 420);
    editor->paint(first.g);
    const juce::Image rendered = kit().backgroundCache;
    const juce::Image noise = kit().noiseCache;
    ASSERT_EQ(first.ops().size(), 1u);
    EXPECT_EQ(first.ops()[0].kind, DrawOp::Kind::image);
    // The single image op draws the cache's own pixel buffer, not a copy of it.
    EXPECT_EQ(pixelsOf(first.ops()[0].image), pixelsOf(rendered));

    // Later paints, including the clipped ones behind a meter that repaints.
    for (const char* id : { "", "cleanMeter", "mixKnob" })
    {
        Recorder again(920, 420);
        // An empty ID means an unclipped paint.
        if (*id != 0)
            again.g.reduceClipRegion(editor->findChildWithID(id)->getBounds());
        editor->paint(again.g);
        ASSERT_EQ(again.ops().size(), 1u) << id;
        EXPECT_EQ(pixelsOf(again.ops()[0].image), pixelsOf(rendered)) << id;
    }

    // A layout empties the cache; the same size keeps the noise layer.
    editor->resized();
    // resized() drops the cached background. The next paint builds a new buffer, while the noise
    // layer, at the same size, keeps its old one.
    EXPECT_TRUE(kit().backgroundCache.isNull());
    Recorder relaid(920, 420);
    editor->paint(relaid.g);
    EXPECT_NE(pixelsOf(kit().backgroundCache), pixelsOf(rendered));
    EXPECT_EQ(pixelsOf(kit().noiseCache), pixelsOf(noise));

    // A new size rebuilds both layers at 900 × 400.
    editor->setSize(900, 400);
    Recorder smaller(900, 400);
    editor->paint(smaller.g);
    EXPECT_EQ(kit().backgroundCache.getBounds(), juce::Rectangle<int>(0, 0, 900, 400));
    EXPECT_EQ(kit().noiseCache.getBounds(), juce::Rectangle<int>(0, 0, 900, 400));
}

TEST_F(SkarvelEditorTest, DestroyingTheEditorLeavesTheParametersAsTheyAre)
{
    setParam("fet", 0.6f);
    setParam("output", -4.0f);
    setParam("cleanActive", 0.0f);
    editor.reset();
    // Destroying the editor writes nothing back to the parameters.
    EXPECT_FLOAT_EQ(param("fet"), 0.6f);
    EXPECT_FLOAT_EQ(param("output"), -4.0f);
    EXPECT_EQ(param("cleanActive"), 0.0f);

    editor.reset(processor.createEditor());
    // A new editor reads the current state: fet at 0.6 shows 60.00 and the clean switch is off.
    EXPECT_EQ(textBox(knob("fetKnob")).getText(), "60.00");
    EXPECT_FALSE(button("cleanActiveButton").getToggleState());
}

TEST_F(EditorOnScreen, ClosingTakesEveryLookOffItsControlBeforeTheControlsGo)
{
    struct Control
    {
        const char* id;
        juce::Rectangle<int> bounds;
    };
    std::vector<Control> controls;
    // This list is also the order in which the looks must come off: the three lane knobs, the
    // three switches, then input, mix and output.
    for (const char* id : { "cleanKnob", "optoKnob", "fetKnob", "cleanActiveButton", "optoActiveButton",
                            "fetActiveButton", "inputKnob", "mixKnob", "outputKnob" })
        controls.push_back({ id, editor->findChildWithID(id)->getBounds() });
    juce::WeakReference<juce::LookAndFeel> kitLook(&kit());

    // A control repaints when its look changes; the first repaint of each
    // control's area shows the order in which the looks were taken off.
    forgetRepaints();
    editor.reset();
    // Destroying the editor also deletes its kit.
    EXPECT_EQ(kitLook.get(), nullptr);

    // (A knob's text box repaints inside it too; only whole controls count.)
    auto isControl = [&](const juce::Rectangle<int>& r) {
        // Only repaints exactly equal to a control's whole bounds count.
        return std::any_of(controls.begin(), controls.end(), [&](const Control& c) { return c.bounds == r; });
    };
    std::vector<juce::Rectangle<int>> firstTouches;
    // Keeps the first repaint of each control, in the order they arrived.
    for (const auto& r : window.headlessPeer()->repaints)
        if (isControl(r) && std::find(firstTouches.begin(), firstTouches.end(), r) == firstTouches.end())
            firstTouches.push_back(r);
    // There must be at least nine distinct whole-control repaints before their order is compared.
    ASSERT_GE(firstTouches.size(), controls.size());
    for (std::size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ(firstTouches[i], controls[i].bounds) << controls[i].id;
}
