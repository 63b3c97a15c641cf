#pragma once

#include "FendroAudioProcessor.h"
#include "ui/TolvaneLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace fendro
{
// Fendro's window: Transient above Tail, Input trim above Output trim and Mix,
// in three panels under a title strip, at a fixed 650 x 420. Every knob is
// bound to its parameter; the editor has no timer and reads no engine state.
class FendroAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int kWidth = 650;
    static constexpr int kHeight = 420;

    FendroAudioProcessorEditor(FendroAudioProcessor& owner, juce::AudioProcessorValueTreeState& state);
    ~FendroAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    void renderBackground_(juce::Graphics& g, int width, int height);

    // Lets the editor's tests reach the layout and the background renderer.
    friend struct FendroEditorTestAccess;

    // Declaration order matters: members are destroyed in reverse, so each
    // attachment goes before the knobs and the knobs before the look-and-feel.
    std::unique_ptr<TolvaneUI::TolvaneLookAndFeel> kitLookAndFeel;

    juce::Slider transientSlider;
    juce::Slider tailSlider;
    juce::Slider mixSlider;
    juce::Slider inputTrimSlider;
    juce::Slider outputTrimSlider;

    std::unique_ptr<SliderAttachment> transientAttachment;
    std::unique_ptr<SliderAttachment> tailAttachment;
    std::unique_ptr<SliderAttachment> mixAttachment;
    std::unique_ptr<SliderAttachment> inputTrimAttachment;
    std::unique_ptr<SliderAttachment> outputTrimAttachment;

    juce::Rectangle<int> headerArea;
    juce::Rectangle<int> shaperPanel;
    juce::Rectangle<int> trimPanel;
    juce::Rectangle<int> mixPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FendroAudioProcessorEditor)
};
} // namespace fendro
