// Fendro's editor: construction, the knobs and their bindings, the layout and
// the editor's lifetime.
#include "FendroEditorTestTools.h"

#include "ui/TolvaneRotaryKnob.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fendro;
using namespace fendro::test;
using Access = fendro::FendroEditorTestAccess;
using TolvaneUI::KnobProperties;

namespace
{
// Looks the knob's parameter up in the processor's apvts by the ID that parameterOf gives for it.
// The returned pointer is dereferenced directly, so every knob's ID must exist in the tree.
juce::AudioProcessorParameter& parameter(FendroAudioProcessor& p, Knob k)
{
    return *p.apvts.getParameter(parameterOf(k).getParamID());
}

float valueOf(FendroAudioProcessor& p, Knob k) { return parameterValue(p, parameterOf(k)); }

// In knob order.
std::array<float, 5> asArray(const ParameterValues& v)
{
    // The order must match the Knob values. Later tests index these arrays with
    // static_cast<std::size_t>(k), so a reordering here would compare one knob against another
    // knob's parameter.
    return { v.transient, v.tail, v.mix, v.inputTrim, v.outputTrim };
}

// Counts every change and gesture a parameter reports.
struct ParameterWatch : juce::AudioProcessorParameter::Listener
{
    // Registers on all five knob parameters at construction, so anything that changes a parameter
    // while the watch lives is counted. The destructor removes the listener again, which is why
    // the processor reference is kept.
    explicit ParameterWatch(FendroAudioProcessor& p) : processor(p)
    {
        for (auto k : kAllKnobs)
            parameter(processor, k).addListener(this);
    }
    ~ParameterWatch() override
    {
        for (auto k : kAllKnobs)
            parameter(processor, k).removeListener(this);
    }

    // Counts every value change without looking at the parameter index, so a count of 0 means none
    // of the five parameters changed.
    void parameterValueChanged(int, float) override { ++changes; }
    // Runs for both the start and the end of a gesture. One begin/end pair therefore adds 2, which
    // is what the double-click test expects.
    void parameterGestureChanged(int, bool) override { ++gestures; }

    FendroAudioProcessor& processor;
    int changes = 0;
    int gestures = 0;
};
} // namespace

//==============================================================================
TEST_F(EditorTest, CreateEditorMakesTheFixedSizeFendroEditor)
{
    // The cast checks that createEditor built the Fendro editor and not a generic one. ASSERT
    // stops the test here, because the size checks below would mean nothing for another editor
    // type.
    ASSERT_NE(dynamic_cast<FendroAudioProcessorEditor*>(editor.get()), nullptr);
    EXPECT_EQ(editor->getWidth(), 650);
    EXPECT_EQ(editor->getHeight(), 420);
    EXPECT_FALSE(editor->isResizable());
    // The editor must be bound to the fixture's processor, not to a processor of its own.
    EXPECT_EQ(editor->getAudioProcessor(), &processor);

    // Five knobs and nothing else.
    ASSERT_EQ(editor->getNumChildComponents(), 5);
    for (auto k : kAllKnobs)
    {
        // The child index equals the Knob value, so the editor adds its knobs in knob order and
        // adds no other child before them.
        EXPECT_NE(dynamic_cast<juce::Slider*>(editor->getChildComponent(static_cast<int>(k))), nullptr) << nameOf(k);
        EXPECT_TRUE(knob(k).isVisible()) << nameOf(k);
    }
}

TEST_F(EditorTest, TheKitLookAndFeelIsTheEditorsOwnAndOnlyOnItsKnobs)
{
    // kitOf returns the editor's kit look-and-feel. The loop below checks that each of the five
    // knobs points at that one instance.
    auto* lnf = kitOf(*editor);
    ASSERT_NE(lnf, nullptr);
    for (auto k : kAllKnobs)
        EXPECT_EQ(&knob(k).getLookAndFeel(), lnf) << nameOf(k);

    // Not on the editor itself, and never JUCE's default.
    EXPECT_NE(&editor->getLookAndFeel(), lnf);
    // The editor keeps JUCE's default look-and-feel, so the kit is set on the knobs only and not
    // on the parent.
    EXPECT_EQ(&editor->getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());

    // A second editor has its own.
    FendroAudioProcessor other;
    std::unique_ptr<juce::AudioProcessorEditor> second(other.createEditor());
    // The second processor's editor holds a different kit instance, so the kit belongs to one
    // editor and is not shared between editors.
    EXPECT_NE(kitOf(*second), lnf);
}

//==============================================================================
TEST_F(EditorTest, LayoutAt650By420IsTheTable)
{
    auto& e = fendroEditor();
    // The header is the editor's full width and 50 px tall. Content starts at y 70 with an 18 px
    // side margin and ends 20 px above the bottom, so its height is 420 - 70 - 20 = 330.
    EXPECT_EQ(Access::headerArea(e), juce::Rectangle<int>(0, 0, 650, 50));
    // Panel width is (650 - 36 - 32) / 3 = 194. With 16 px gaps the panels start at x 18, 18 + 194
    // + 16 = 228 and 228 + 210 = 438, and the last one ends at 632 = 650 - 18.
    EXPECT_EQ(Access::shaperPanel(e), juce::Rectangle<int>(18, 70, 194, 330));
    EXPECT_EQ(Access::trimPanel(e), juce::Rectangle<int>(228, 70, 194, 330));
    EXPECT_EQ(Access::mixPanel(e), juce::Rectangle<int>(438, 70, 194, 330));

    // Knobs are 114 px squares centred across their panel: 18 + (194 - 114) / 2 = 58. The same
    // offset gives 268 in the trim panel and 478 in the mix panel.
    EXPECT_EQ(knob(Knob::transient).getBounds(), juce::Rectangle<int>(58, 107, 114, 114));
    EXPECT_EQ(knob(Knob::tail).getBounds(), juce::Rectangle<int>(58, 272, 114, 114));
    EXPECT_EQ(knob(Knob::inputTrim).getBounds(), juce::Rectangle<int>(268, 107, 114, 114));
    EXPECT_EQ(knob(Knob::outputTrim).getBounds(), juce::Rectangle<int>(268, 272, 114, 114));
    EXPECT_EQ(knob(Knob::mix).getBounds(), juce::Rectangle<int>(478, 190, 114, 114));
}

TEST_F(EditorTest, KnobsLieInsideTheirPanelsAndNoTwoOverlap)
{
    auto& e = fendroEditor();
    // Panels are listed in knob order: transient and tail sit in the shaper panel, mix in the mix
    // panel, and the two trims in the trim panel.
    const std::array<juce::Rectangle<int>, 5> panelOf { Access::shaperPanel(e), Access::shaperPanel(e),
                                                        Access::mixPanel(e), Access::trimPanel(e),
                                                        Access::trimPanel(e) };
    for (auto a : kAllKnobs)
    {
        EXPECT_TRUE(panelOf[static_cast<std::size_t>(a)].contains(knob(a).getBounds())) << nameOf(a);
        for (auto b : kAllKnobs)
        {
            // A knob is skipped against itself, because a non-empty rectangle intersects itself.
            if (a != b)
            {
                EXPECT_FALSE(knob(a).getBounds().intersects(knob(b).getBounds())) << nameOf(a) << " and " << nameOf(b);
            }
        }
    }
    for (const auto& panel : { Access::shaperPanel(e), Access::trimPanel(e), Access::mixPanel(e) })
        EXPECT_FALSE(panel.intersects(Access::headerArea(e)));
    // Only neighbouring panels are checked. Shaper and mix can only overlap if one of them also
    // overlaps trim, which lies between them.
    EXPECT_FALSE(Access::shaperPanel(e).intersects(Access::trimPanel(e)));
    EXPECT_FALSE(Access::trimPanel(e).intersects(Access::mixPanel(e)));
}

TEST_F(EditorTest, ResizedAgainKeepsTheLayoutAndEmptiesOnlyTheBackgroundCache)
{
    auto& e = fendroEditor();
    // Painting once fills the kit's background and noise caches. The ASSERT that follows makes the
    // later isNull check prove that resized emptied the cache, not that it was never built.
    paintOnce();
    ASSERT_TRUE(kit().backgroundCache.isValid());
    // The noise image is held from before the call, and the two are compared through pixelsOf, so
    // the check is on pixel content.
    const auto noise = kit().noiseCache;
    ASSERT_TRUE(noise.isValid());

    std::array<juce::Rectangle<int>, 5> before {};
    for (auto k : kAllKnobs)
        before[static_cast<std::size_t>(k)] = knob(k).getBounds();
    const auto header = Access::headerArea(e);
    const auto panels = std::array { Access::shaperPanel(e), Access::trimPanel(e), Access::mixPanel(e) };

    // resized is called at the unchanged size. Layout must come out the same, and only the
    // background cache is dropped so that the next paint rebuilds it.
    editor->resized();

    EXPECT_TRUE(kit().backgroundCache.isNull());
    EXPECT_EQ(pixelsOf(kit().noiseCache), pixelsOf(noise)) << "the noise layer is kept";
    EXPECT_EQ(Access::headerArea(e), header);
    EXPECT_EQ(Access::shaperPanel(e), panels[0]);
    EXPECT_EQ(Access::trimPanel(e), panels[1]);
    EXPECT_EQ(Access::mixPanel(e), panels[2]);
    for (auto k : kAllKnobs)
        EXPECT_EQ(knob(k).getBounds(), before[static_cast<std::size_t>(k)]) << nameOf(k);
}

TEST_F(EditorTest, LayoutFollowsTheRulesAtOtherSizes)
{
    auto& e = fendroEditor();

    // 800 x 600: content (18, 70, 764, 510), panels (764 - 32) / 3 = 244 wide.
    editor->setSize(800, 600);
    EXPECT_EQ(Access::headerArea(e), juce::Rectangle<int>(0, 0, 800, 50));
    EXPECT_EQ(Access::shaperPanel(e), juce::Rectangle<int>(18, 70, 244, 510));
    EXPECT_EQ(Access::trimPanel(e), juce::Rectangle<int>(278, 70, 244, 510));
    EXPECT_EQ(Access::mixPanel(e), juce::Rectangle<int>(538, 70, 244, 510));
    // The knob is centred across the wider panel: 18 + (244 - 114) / 2 = 83, and 538 + 65 = 603
    // for mix.
    EXPECT_EQ(knob(Knob::transient).getBounds(), juce::Rectangle<int>(83, 152, 114, 114));
    EXPECT_EQ(knob(Knob::tail).getBounds(), juce::Rectangle<int>(83, 407, 114, 114));
    EXPECT_EQ(knob(Knob::mix).getBounds(), juce::Rectangle<int>(603, 280, 114, 114));

    // A header taller than the editor is cut to it; nothing is left below.
    editor->setSize(300, 30);
    EXPECT_EQ(Access::headerArea(e), juce::Rectangle<int>(0, 0, 300, 30));
    // The content height here would be 30 - 70 - 20, which is negative. The panels get height 0
    // instead.
    EXPECT_EQ(Access::shaperPanel(e).getHeight(), 0);

    // Too narrow for three panels: none has a negative width.
    editor->setSize(50, 420);
    for (const auto& panel : { Access::shaperPanel(e), Access::trimPanel(e), Access::mixPanel(e) })
    {
        // The width would be (50 - 36 - 32) / 3, which is negative, so it is clamped to 0. The
        // vertical layout does not depend on width and stays at y 70 with height 420 - 90 = 330.
        EXPECT_EQ(panel.getWidth(), 0) << panel.toString();
        EXPECT_EQ(panel.getY(), 70);
        EXPECT_EQ(panel.getHeight(), 330);
    }
}

//==============================================================================
TEST_F(EditorTest, EveryKnobHasTheSameSettings)
{
    constexpr float kPi = juce::MathConstants<float>::pi;
    for (auto k : kAllKnobs)
    {
        SCOPED_TRACE(nameOf(k));
        auto& s = knob(k);
        // Each knob is checked one by one, so a single knob built with other settings fails with
        // its own name in the trace.
        EXPECT_EQ(s.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ(s.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE(s.isTextBoxEditable());
        EXPECT_EQ(s.getTextBoxWidth(), 80);
        EXPECT_EQ(s.getTextBoxHeight(), 24);
        EXPECT_EQ(s.findColour(juce::Slider::textBoxTextColourId).getARGB(), 0xB2FFFFFFu);
        // Alpha 0 makes the outline and the background transparent, so only the text shows over
        // the kit's painted face.
        EXPECT_EQ(s.findColour(juce::Slider::textBoxOutlineColourId).getARGB(), 0x00000000u);
        EXPECT_EQ(s.findColour(juce::Slider::textBoxBackgroundColourId).getARGB(), 0x00000000u);
        EXPECT_EQ(s.findColour(juce::Slider::textBoxHighlightColourId).getARGB(), 0x66E6A532u);
        // Velocity mode is off by default but can be swapped in with a modifier. The 0.35
        // sensitivity set here feeds the Shift-drag arithmetic in the drag test.
        EXPECT_FALSE(s.getVelocityBasedMode());
        EXPECT_DOUBLE_EQ(s.getVelocitySensitivity(), 0.35);
        EXPECT_EQ(s.getVelocityThreshold(), 1);
        EXPECT_DOUBLE_EQ(s.getVelocityOffset(), 0.0);
        EXPECT_TRUE(s.getVelocityModeIsSwappable());

        // JUCE's default rotary range, which the kit's face cache relies on.
        const auto rotary = s.getRotaryParameters();
        // The sweep runs from 1.2 pi to 2.8 pi, which is 1.6 pi in all, and stops at both ends.
        EXPECT_FLOAT_EQ(rotary.startAngleRadians, 1.2f * kPi);
        EXPECT_FLOAT_EQ(rotary.endAngleRadians, 2.8f * kPi);
        EXPECT_TRUE(rotary.stopAtEnd);

        // The text box shows the colours set on the knob.
        auto* box = textBoxOf(s);
        ASSERT_NE(box, nullptr);
        // The label inside the slider takes the text colour set on the slider, and it opens for
        // editing on a single click.
        EXPECT_EQ(box->findColour(juce::Label::textColourId).getARGB(), 0xB2FFFFFFu);
        EXPECT_TRUE(box->isEditableOnSingleClick());
    }
}

TEST_F(EditorTest, OnlyMixDrawsItsBandFromThePosition)
{
    for (auto k : kAllKnobs)
    {
        const auto& props = knob(k).getProperties();
        if (k == Knob::mix)
        {
            // ASSERT comes before the cast, so a missing property fails here and is not read as a
            // default false.
            ASSERT_TRUE(props.contains(KnobProperties::kBandFromPosition));
            EXPECT_TRUE(static_cast<bool>(props[KnobProperties::kBandFromPosition]));
        }
        else
        {
            EXPECT_FALSE(props.contains(KnobProperties::kBandFromPosition)) << nameOf(k);
        }
        // The inverted-band and band-amount properties are absent on all five knobs, mix included.
        EXPECT_FALSE(props.contains(KnobProperties::kBandFromPositionInverted)) << nameOf(k);
        EXPECT_FALSE(props.contains(KnobProperties::kBandAmount)) << nameOf(k);
    }
}

//==============================================================================
TEST_F(EditorTest, EachKnobIsBoundToItsParameter)
{
    struct Range
    {
        double lo, hi;
    };
    // The ranges are listed in knob order: transient and tail span ±100, mix spans 0 to 100, and
    // both trims span ±12.
    const std::array<Range, 5> ranges { Range { -100, 100 }, Range { -100, 100 }, Range { 0, 100 }, Range { -12, 12 },
                                        Range { -12, 12 } };
    for (auto k : kAllKnobs)
    {
        SCOPED_TRACE(nameOf(k));
        auto& s = knob(k);
        EXPECT_DOUBLE_EQ(s.getMinimum(), ranges[static_cast<std::size_t>(k)].lo);
        EXPECT_DOUBLE_EQ(s.getMaximum(), ranges[static_cast<std::size_t>(k)].hi);
        EXPECT_NEAR(s.getInterval(), 0.1, 1e-6);
        EXPECT_DOUBLE_EQ(s.getValue(), defaultOf(k));

        // The host moves the parameter: the knob follows.
        setParameter(processor, parameterOf(k), -7.3f);
        EXPECT_NEAR(s.getValue(), k == Knob::mix ? 0.0 : -7.3, 1e-4);

        // The knob moves: only its own parameter follows.
        const auto before = asArray(valuesOf(processor));
        // The synchronous notification makes the attachment write the parameter before the next
        // line reads it. 4.2 lies inside every range, so no clamping hides a wrong binding.
        s.setValue(4.2, juce::sendNotificationSync);
        EXPECT_NEAR(valueOf(processor, k), 4.2f, 1e-4f);
        const auto after = asArray(valuesOf(processor));
        // Every other parameter must be unchanged. This catches a knob wired to a neighbour's
        // parameter.
        for (std::size_t i = 0; i < after.size(); ++i)
        {
            if (i != static_cast<std::size_t>(k))
            {
                EXPECT_EQ(after[i], before[i]) << "parameter " << nameOf(kAllKnobs[i]) << " moved too";
            }
        }
    }
}

TEST_F(EditorInWindowTest, AFreshEditorShowsTheParametersTexts)
{
    // Transient and tail are shown with one decimal and no unit. Mix adds " %" and the trims add "
    // dB".
    EXPECT_EQ(textOf(Knob::transient), "0.0");
    EXPECT_EQ(textOf(Knob::tail), "0.0");
    EXPECT_EQ(textOf(Knob::mix), "100.0 %");
    EXPECT_EQ(textOf(Knob::inputTrim), "0.0 dB");
    EXPECT_EQ(textOf(Knob::outputTrim), "0.0 dB");

    // Values set from the host side must also reach the text boxes, not only the slider values.
    setParameter(processor, param::tail, -33.3f);
    setParameter(processor, param::outputTrim, -12.0f);
    EXPECT_EQ(textOf(Knob::tail), "-33.3");
    EXPECT_EQ(textOf(Knob::outputTrim), "-12.0 dB");
}

TEST_F(EditorInWindowTest, TypingSixIntoTheInputTrimBoxSetsSixDecibels)
{
    typeInto(Knob::inputTrim, "6");
    EXPECT_FLOAT_EQ(parameterValue(processor, param::inputTrim), 6.0f);
    EXPECT_DOUBLE_EQ(knob(Knob::inputTrim).getValue(), 6.0);
    EXPECT_EQ(textOf(Knob::inputTrim), "6.0 dB");
    // The values are given in knob order. Only input trim moved, and mix stays at its default of
    // 100.
    expectValues(processor, { 0.0f, 0.0f, 100.0f, 6.0f, 0.0f });

    // With the unit, and snapped to the 0.1 step.
    typeInto(Knob::mix, "42.26 %");
    // The text is read despite the " %" unit, and 42.26 is snapped to the 0.1 interval, which
    // gives 42.3.
    EXPECT_NEAR(parameterValue(processor, param::mix), 42.3f, 1e-4f);
    EXPECT_EQ(textOf(Knob::mix), "42.3 %");
}

TEST_F(EditorInWindowTest, TypedTextWithoutANumberReadsAsZeroAndNanChangesNothing)
{
    // As the parameters read it: text that starts with no number is 0.
    for (const char* text : { "abc", "dB", "-" })
    {
        SCOPED_TRACE(text);
        // The values are reset on each pass to non-zero ones, so a 0 result comes from this text
        // and not from the previous pass.
        setParameter(processor, param::inputTrim, 3.5f);
        setParameter(processor, param::mix, 60.0f);
        typeInto(Knob::mix, text);
        typeInto(Knob::inputTrim, text);
        EXPECT_FLOAT_EQ(parameterValue(processor, param::mix), 0.0f);
        EXPECT_FLOAT_EQ(parameterValue(processor, param::inputTrim), 0.0f);
        EXPECT_EQ(textOf(Knob::mix), "0.0 %");
        EXPECT_EQ(textOf(Knob::inputTrim), "0.0 dB");
    }

    // "nan" would read as NaN and poison the parameter: it leaves the knob.
    setParameter(processor, param::inputTrim, 3.5f);
    // The watch is created after the 3.5 is set, so that set is not counted. Any change counted
    // after this point comes from typing "nan" or "NaN".
    ParameterWatch watch(processor);
    typeInto(Knob::inputTrim, "nan");
    typeInto(Knob::mix, "NaN");
    EXPECT_EQ(watch.changes, 0);
    EXPECT_FLOAT_EQ(parameterValue(processor, param::inputTrim), 3.5f);
    // The rejected text is replaced by the unchanged value's text.
    EXPECT_EQ(textOf(Knob::inputTrim), "3.5 dB") << "the box shows the value again";
    // Only finiteness is checked for mix, because its value comes from the last loop pass.
    EXPECT_TRUE(std::isfinite(parameterValue(processor, param::mix)));
}

TEST_F(EditorInWindowTest, TypedValuesOutOfRangeStopAtTheRangesEnds)
{
    typeInto(Knob::inputTrim, "20");
    // 20 is above the +12 end, so it is clamped to 12.
    EXPECT_FLOAT_EQ(parameterValue(processor, param::inputTrim), 12.0f);
    EXPECT_EQ(textOf(Knob::inputTrim), "12.0 dB");

    typeInto(Knob::transient, "-500");
    EXPECT_FLOAT_EQ(parameterValue(processor, param::transient), -100.0f);
    EXPECT_EQ(textOf(Knob::transient), "-100.0");

    // Text beyond any float range must still land on the range's end and not on an infinity; the
    // finiteness check below covers this for all five knobs.
    typeInto(Knob::mix, "1e999");
    EXPECT_FLOAT_EQ(parameterValue(processor, param::mix), 100.0f);

    typeInto(Knob::outputTrim, "-1e999");
    EXPECT_FLOAT_EQ(parameterValue(processor, param::outputTrim), -12.0f);

    for (auto k : kAllKnobs)
        EXPECT_TRUE(std::isfinite(valueOf(processor, k))) << nameOf(k);
}

//==============================================================================
TEST_F(EditorInWindowTest, DoubleClickReturnsEachKnobToItsDefault)
{
    // setAll takes values in knob order, so every knob starts away from its default before the
    // reset.
    setAll(processor, { 55.0f, -40.0f, 20.0f, -6.5f, 9.0f });
    for (auto k : kAllKnobs)
    {
        SCOPED_TRACE(nameOf(k));
        EXPECT_TRUE(knob(k).isDoubleClickReturnEnabled());
        EXPECT_DOUBLE_EQ(knob(k).getDoubleClickReturnValue(), defaultOf(k));

        ParameterWatch watch(processor);
        // A double click on the dial area sets the value from getDoubleClickReturnValue.
        doubleClick(dialOf(k));
        EXPECT_FLOAT_EQ(valueOf(processor, k), defaultOf(k));
        // A value reset done outside a begin/end pair would count no gestures here.
        EXPECT_GE(watch.gestures, 2) << "the reset is one gesture, as a host records it";
    }
    // The defaults in knob order: transient 0, tail 0, mix 100, trims 0.
    expectValues(processor, { 0.0f, 0.0f, 100.0f, 0.0f, 0.0f });
}

TEST_F(EditorInWindowTest, AltClickAlsoReturnsAKnobToItsDefault)
{
    setParameter(processor, param::tail, 61.0f);
    // Alt-click is a second route to the same reset: 61 returns to 0.
    click(dialOf(Knob::tail), juce::ModifierKeys::altModifier);
    EXPECT_FLOAT_EQ(parameterValue(processor, param::tail), 0.0f);
}

TEST_F(EditorInWindowTest, APlainDragFollowsTheMouseAndShiftSwapsToVelocityMode)
{
    // 25 px of the 250 px that span the whole range: 2.4 dB of 24.
    drag(Knob::inputTrim, { 25.0f, 0.0f });
    EXPECT_NEAR(parameterValue(processor, param::inputTrim), 2.4f, 1e-4f);

    // Up counts like right.
    setParameter(processor, param::inputTrim, 0.0f);
    // With RotaryHorizontalVerticalDrag, moving up raises the value just as moving right does, so
    // -25 px in y also gives 2.4 dB.
    drag(Knob::inputTrim, { 0.0f, -25.0f });
    EXPECT_NEAR(parameterValue(processor, param::inputTrim), 2.4f, 1e-4f);

    // With Shift one 25 px step moves by 0.2 x 0.35 x (1 + sin(pi (1.5 + 24 / 200)))
    // of the range: 0.118 dB, snapped to 0.1 dB (with JUCE's sensitivity of 1
    // it would be 0.3 dB).
    setParameter(processor, param::inputTrim, 0.0f);
    drag(Knob::inputTrim, { 25.0f, 0.0f }, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR(parameterValue(processor, param::inputTrim), 0.1f, 1e-4f);

    // Ctrl, JUCE's own swap key, does not swap here.
    setParameter(processor, param::inputTrim, 0.0f);
    drag(Knob::inputTrim, { 25.0f, 0.0f }, juce::ModifierKeys::ctrlModifier);
    EXPECT_NEAR(parameterValue(processor, param::inputTrim), 2.4f, 1e-4f);
}

//==============================================================================
TEST(EditorLifetime, DestroyingTheEditorLeavesNoComponentWithTheKitAndTheParametersAsTheyWere)
{
    FendroAudioProcessor processor;
    // Values away from the defaults let the end of the test show that destruction neither reset
    // nor moved them.
    setAll(processor, { 12.5f, -64.0f, 37.0f, -3.0f, 4.5f });

    // createEditorIfNeeded registers the editor as the processor's active editor, which is why
    // getActiveEditor is null after the delete.
    auto* editor = processor.createEditorIfNeeded();
    ASSERT_NE(editor, nullptr);
    auto* lnf = kitOf(*editor);
    ASSERT_NE(lnf, nullptr);
    // The weak reference turns null once the look-and-feel is destroyed, which is what
    // kitGoneFirst and the later check on kitWatch test.
    juce::WeakReference<juce::LookAndFeel> kitWatch(lnf);

    // Give the look-and-feel a rendered background, so that its release can
    // be seen.
    {
        juce::Image canvas(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g(canvas);
        // A full paint builds the background cache, so freeing it later is an event that can be
        // watched.
        editor->paintEntireComponent(g, true);
    }
    ASSERT_TRUE(lnf->backgroundCache.isValid());

    // Every component of the editor, as it is at the moment of the call (a
    // knob makes a new text box when its look-and-feel changes).
    std::function<int(juce::Component&)> countWithKit = [&](juce::Component& c) {
        int n = &c.getLookAndFeel() == lnf ? 1 : 0;
        for (auto* child : c.getChildren())
            n += countWithKit(*child);
        return n;
    };
    // The knob pointers are taken before the delete, because the editor's children cannot be
    // reached from the editor once it is gone.
    std::vector<juce::Slider*> knobs;
    for (auto k : kAllKnobs)
        knobs.push_back(&knobOf(*editor, k));

    // While the look-and-feel frees its images it still exists: no component
    // may point at it any more.
    int componentsWithKit = -1;
    PixelFreeWatch cacheFreed(lnf->backgroundCache, [&] { componentsWithKit = countWithKit(*editor); });

    // Each knob goes after the look-and-feel; a paint of the editor then,
    // with no look-and-feel, fills it with opaque black. (The constructor makes
    // the look-and-feel before anything can paint, so this is the one moment
    // at which an editor is without one.)
    struct KnobDeletion : juce::ComponentListener
    {
        // This runs once per knob as it is deleted.
        void componentBeingDeleted(juce::Component&) override
        {
            ++knobsDeleted;
            // The flag stays true only if the kit's weak reference was already null at every
            // knob's deletion.
            kitGoneFirst = kitGoneFirst && kit == nullptr;
            // The editor is painted only at the first knob deletion, into a 650 x 420 recorder
            // whose ops are kept. The test expects exactly one opaque black op covering the whole
            // editor.
            if (knobsDeleted == 1)
            {
                tolvane::test::Recorder recorder(650, 420);
                editor->paint(recorder.g);
                paintOps = recorder.ops();
            }
        }
        juce::WeakReference<juce::LookAndFeel> kit;
        juce::AudioProcessorEditor* editor = nullptr;
        int knobsDeleted = 0;
        bool kitGoneFirst = true;
        std::vector<tolvane::test::DrawOp> paintOps;
    } deletion;
    deletion.kit = lnf;
    deletion.editor = editor;
    for (auto* s : knobs)
        s->addComponentListener(&deletion);

    // The watch starts just before the delete, so any parameter change or gesture during teardown
    // is counted.
    ParameterWatch watch(processor);
    delete editor;

    EXPECT_EQ(processor.getActiveEditor(), nullptr);
    EXPECT_TRUE(cacheFreed.freed);
    EXPECT_EQ(componentsWithKit, 0) << "components still held the kit look-and-feel while it was destroyed";
    EXPECT_EQ(kitWatch.get(), nullptr);
    EXPECT_EQ(deletion.knobsDeleted, 5);
    EXPECT_TRUE(deletion.kitGoneFirst) << "the look-and-feel goes before the knobs";
    // ASSERT guards the indexing into paintOps on the next line.
    ASSERT_EQ(deletion.paintOps.size(), 1u);
    EXPECT_TRUE(tolvane::test::isSolid(deletion.paintOps[0], 0xFF000000));
    EXPECT_TRUE(tolvane::test::rectNear(deletion.paintOps[0].bounds, { 0.0f, 0.0f, 650.0f, 420.0f }));

    EXPECT_EQ(watch.changes, 0);
    EXPECT_EQ(watch.gestures, 0);
    expectValues(processor, { 12.5f, -64.0f, 37.0f, -3.0f, 4.5f });

    // A new editor shows them again.
    std::unique_ptr<juce::AudioProcessorEditor> second(processor.createEditorIfNeeded());
    ASSERT_NE(second, nullptr);
    // The expected texts are in knob order and use the same formats as a fresh editor.
    const std::array<const char*, 5> texts { "12.5", "-64.0", "37.0 %", "-3.0 dB", "4.5 dB" };
    const std::array<double, 5> values { 12.5, -64.0, 37.0, -3.0, 4.5 };
    for (auto k : kAllKnobs)
    {
        auto& s = knobOf(*second, k);
        EXPECT_NEAR(s.getValue(), values[static_cast<std::size_t>(k)], 1e-4) << nameOf(k);
        auto* box = textBoxOf(s);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getText(), texts[static_cast<std::size_t>(k)]) << nameOf(k);
    }
    EXPECT_NE(kitOf(*second), nullptr);
}

TEST(EditorLifetime, AnEditorClosedAfterUseLeavesWhatTheUserSet)
{
    FendroAudioProcessor processor;
    {
        // The inner scope destroys the editor before the values are checked, so they must live in
        // the processor and not in the knobs.
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        knobOf(*editor, Knob::tail).setValue(-25.0, juce::sendNotificationSync);
        knobOf(*editor, Knob::mix).setValue(60.0, juce::sendNotificationSync);
    }
    expectValues(processor, { 0.0f, -25.0f, 60.0f, 0.0f, 0.0f });

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    EXPECT_DOUBLE_EQ(knobOf(*editor, Knob::tail).getValue(), -25.0);
    EXPECT_DOUBLE_EQ(knobOf(*editor, Knob::mix).getValue(), 60.0);
    // The text box of a new editor shows the stored value, not the default.
    EXPECT_EQ(textBoxOf(knobOf(*editor, Knob::mix))->getText(), "60.0 %");
}

TEST(EditorLifetime, TwoEditorsOfTwoProcessorsKeepToTheirOwn)
{
    FendroAudioProcessor first, second;
    std::unique_ptr<juce::AudioProcessorEditor> a(first.createEditor());
    std::unique_ptr<juce::AudioProcessorEditor> b(second.createEditor());

    ASSERT_NE(kitOf(*a), nullptr);
    ASSERT_NE(kitOf(*b), nullptr);
    // Each processor's editor has its own kit instance.
    EXPECT_NE(kitOf(*a), kitOf(*b));

    knobOf(*a, Knob::transient).setValue(80.0, juce::sendNotificationSync);
    setParameter(second, param::outputTrim, -9.0f);
    expectValues(first, { 80.0f, 0.0f, 100.0f, 0.0f, 0.0f });
    expectValues(second, { 0.0f, 0.0f, 100.0f, 0.0f, -9.0f });
    // Each editor follows only its own processor: a's change to transient does not reach b, and
    // b's output trim does not reach a.
    EXPECT_DOUBLE_EQ(knobOf(*b, Knob::transient).getValue(), 0.0);
    EXPECT_DOUBLE_EQ(knobOf(*a, Knob::outputTrim).getValue(), 0.0);
    EXPECT_DOUBLE_EQ(knobOf(*b, Knob::outputTrim).getValue(), -9.0);

    // Each renders into its own look-and-feel; painting one leaves the other's
    // images alone.
    juce::Image canvas(juce::Image::ARGB, 650, 420, true);
    {
        juce::Graphics g(canvas);
        a->paint(g);
    }
    EXPECT_TRUE(kitOf(*a)->backgroundCache.isValid());
    // Painting a left both of b's caches empty.
    EXPECT_TRUE(kitOf(*b)->backgroundCache.isNull());
    EXPECT_TRUE(kitOf(*b)->noiseCache.isNull());
    {
        juce::Graphics g(canvas);
        b->paint(g);
    }
    // Once both have painted, their background and noise images differ pixel by pixel, so no image
    // is shared between the kits.
    EXPECT_NE(pixelsOf(kitOf(*a)->backgroundCache), pixelsOf(kitOf(*b)->backgroundCache));
    EXPECT_NE(pixelsOf(kitOf(*a)->noiseCache), pixelsOf(kitOf(*b)->noiseCache));

    // Closing one leaves the other working.
    a.reset();
    knobOf(*b, Knob::mix).setValue(25.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(parameterValue(second, param::mix), 25.0f);
    EXPECT_FLOAT_EQ(parameterValue(first, param::mix), 100.0f);
    EXPECT_EQ(&knobOf(*b, Knob::mix).getLookAndFeel(), kitOf(*b));
}
