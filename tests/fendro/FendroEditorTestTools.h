#pragma once

#include "fendro/plugin/FendroAudioProcessor.h"
#include "fendro/plugin/FendroAudioProcessorEditor.h"
#include "fendro/plugin/ParameterLayout.h"

#include "FendroProcessorTestTools.h"
#include "GraphicsRecorder.h"
#include "HeadlessWindow.h"

#include "ui/TolvaneLookAndFeel.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>

namespace fendro
{
// The editor's layout and background renderer, which nothing outside it
// reaches otherwise.
struct FendroEditorTestAccess
{
    static juce::Rectangle<int> headerArea(const FendroAudioProcessorEditor& e) { return e.headerArea; }
    static juce::Rectangle<int> shaperPanel(const FendroAudioProcessorEditor& e) { return e.shaperPanel; }
    static juce::Rectangle<int> trimPanel(const FendroAudioProcessorEditor& e) { return e.trimPanel; }
    static juce::Rectangle<int> mixPanel(const FendroAudioProcessorEditor& e) { return e.mixPanel; }

    // What paint runs into a fresh cache image, here into any Graphics.
    static void renderBackground(FendroAudioProcessorEditor& e, juce::Graphics& g)
    {
        e.renderBackground_(g, e.getWidth(), e.getHeight());
    }
};
} // namespace fendro

namespace fendro::test
{
// The knobs in the order the editor adds them as children.
enum class Knob
{
    transient,
    tail,
    mix,
    inputTrim,
    outputTrim
};

constexpr std::array<Knob, 5> kAllKnobs { Knob::transient, Knob::tail, Knob::mix, Knob::inputTrim, Knob::outputTrim };

inline const char* nameOf(Knob k)
{
    switch (k)
    {
        case Knob::transient: return "transient";
        case Knob::tail: return "tail";
        case Knob::mix: return "mix";
        case Knob::inputTrim: return "input trim";
        case Knob::outputTrim: return "output trim";
    }
    return "?";
}

inline const juce::ParameterID& parameterOf(Knob k)
{
    switch (k)
    {
        case Knob::transient: return param::transient;
        case Knob::tail: return param::tail;
        case Knob::mix: return param::mix;
        case Knob::inputTrim: return param::inputTrim;
        case Knob::outputTrim: return param::outputTrim;
    }
    return param::transient;
}

inline float defaultOf(Knob k) { return k == Knob::mix ? 100.0f : 0.0f; }

inline juce::Slider& knobOf(juce::Component& editor, Knob k)
{
    auto* slider = dynamic_cast<juce::Slider*>(editor.getChildComponent(static_cast<int>(k)));
    if (slider == nullptr)
        throw std::runtime_error("the editor has no knob at that child index");
    return *slider;
}

// The slider's text box.
inline juce::Label* textBoxOf(juce::Slider& knob)
{
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

inline TolvaneUI::TolvaneLookAndFeel* kitOf(juce::Component& editor)
{
    return dynamic_cast<TolvaneUI::TolvaneLookAndFeel*>(&knobOf(editor, Knob::transient).getLookAndFeel());
}

inline const void* pixelsOf(const juce::Image& image)
{
    return image.isValid() ? static_cast<const void*>(image.getPixelData()) : nullptr;
}

// Calls back when an image's pixels are freed.
struct PixelFreeWatch : juce::ImagePixelData::Listener
{
    PixelFreeWatch(const juce::Image& image, std::function<void()> onFree)
        : data(image.getPixelData()), callback(std::move(onFree))
    {
        data->listeners.add(this);
    }
    ~PixelFreeWatch() override
    {
        if (! freed)
            data->listeners.remove(this);
    }

    void imageDataChanged(juce::ImagePixelData*) override {}
    void imageDataBeingDeleted(juce::ImagePixelData*) override
    {
        freed = true;
        callback();
    }

    juce::ImagePixelData* data;
    std::function<void()> callback;
    bool freed = false;
};

// A processor with the editor its createEditor makes, as a host holds them.
class EditorTest : public ::testing::Test
{
protected:
    EditorTest() : editor(processor.createEditor()) {}

    FendroAudioProcessorEditor& fendroEditor() { return dynamic_cast<FendroAudioProcessorEditor&>(*editor); }
    juce::Slider& knob(Knob k) { return knobOf(*editor, k); }
    TolvaneUI::TolvaneLookAndFeel& kit() { return *kitOf(*editor); }

    // Paints the editor as JUCE does into an image of its size.
    void paintOnce()
    {
        juce::Image canvas(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g(canvas);
        editor->paint(g);
    }

    FendroAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// The editor in a desktop window without a display, so that the mouse and the
// keyboard reach its knobs as a user's would.
class EditorInWindowTest : public EditorTest
{
protected:
    void SetUp() override
    {
        window.setBounds(0, 0, editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible(*editor);
        window.addToDesktop(0);
        window.setVisible(true);
    }

    void TearDown() override
    {
        window.removeFromDesktop();
        window.removeChildComponent(editor.get());
    }

    juce::Point<float> inWindow(juce::Component& c, juce::Point<int> local)
    {
        return window.getLocalPoint(&c, local).toFloat();
    }

    juce::Point<float> centreOf(juce::Component& c) { return inWindow(c, c.getLocalBounds().getCentre()); }

    // The middle of the knob's rotary part, above its text box.
    juce::Point<float> dialOf(Knob k)
    {
        auto& slider = knob(k);
        return inWindow(slider, { slider.getWidth() / 2, (slider.getHeight() - slider.getTextBoxHeight()) / 2 });
    }

    void mouse(juce::Point<float> position, juce::ModifierKeys mods)
    {
        window.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                           juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation, clock);
    }

    // A press and release; clicks further apart than the double-click time
    // unless `soon` is set.
    // JUCE takes the keys held from its global modifier state, which the
    // platform layer keeps; the test holds them there for the click.
    void click(juce::Point<float> position, juce::ModifierKeys held = {}, bool soon = false)
    {
        const auto before = juce::ModifierKeys::currentModifiers;
        juce::ModifierKeys::currentModifiers = held.withoutMouseButtons();
        clock += soon ? 80 : 2000;
        mouse(position, held.withFlags(juce::ModifierKeys::leftButtonModifier));
        clock += 20;
        mouse(position, held.withoutMouseButtons());
        juce::ModifierKeys::currentModifiers = before;
    }

    void doubleClick(juce::Point<float> position)
    {
        click(position);
        click(position, {}, true);
    }

    // A drag on a knob, handed to the knob as JUCE hands it a drag. (Through
    // the peer, Shift's velocity mode would hide the cursor in a window that
    // does not exist.)
    void drag(Knob k, juce::Point<float> by, juce::ModifierKeys held = {})
    {
        auto& s = knob(k);
        const juce::Point<float> from { static_cast<float>(s.getWidth()) * 0.5f,
                                        static_cast<float>(s.getHeight() - s.getTextBoxHeight()) * 0.5f };
        const auto to = from + by;
        const auto down = held.withFlags(juce::ModifierKeys::leftButtonModifier);
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Time pressed(clock += 2000);
        auto event = [&](juce::Point<float> at, juce::ModifierKeys mods, juce::int64 t) {
            return juce::MouseEvent(source, at, mods, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation,
                                    juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                    juce::MouseInputSource::defaultTiltY, &s, &s, juce::Time(t), from, pressed, 1,
                                    at != from);
        };
        s.mouseDown(event(from, down, clock));
        s.mouseDrag(event(to, down, clock += 30));
        s.mouseUp(event(to, held.withoutMouseButtons(), clock += 30));
    }

    // As a user does it: open the text box (what a click on it does), type,
    // and click somewhere else in the editor, which commits the text.
    void typeInto(Knob k, const juce::String& text)
    {
        auto* box = textBoxOf(knob(k));
        ASSERT_NE(box, nullptr);
        knob(k).showTextBox();
        auto* field = box->getCurrentTextEditor();
        ASSERT_NE(field, nullptr) << "the text box opens for typing";
        EXPECT_EQ(field->getHighlightedText(), box->getText()) << "typing replaces the shown text";
        for (auto c : text)
            field->keyPressed(juce::KeyPress(static_cast<int>(c), {}, c));
        click({ 325.0f, 25.0f }); // the title strip
        ASSERT_EQ(box->getCurrentTextEditor(), nullptr) << "the click away closes the text box";
    }

    juce::String textOf(Knob k)
    {
        auto* box = textBoxOf(knob(k));
        return box != nullptr ? box->getText() : juce::String("<no text box>");
    }

    tolvane::test::HeadlessWindow window;
    juce::int64 clock = juce::Time::currentTimeMillis();
};
} // namespace fendro::test
