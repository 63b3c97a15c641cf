/*
 * Declares Skarvel's fixed-size editor, which holds three lanes of knob, on/off button and
 * gain-reduction meter plus the Input, Mix and Output knobs. Each knob and button is tied to a
 * processor parameter through an attachment, while the meters are plain components with no
 * attachment. The editor is also a private juce::Timer, and its timerCallback is the periodic hook
 * beside syncMeters_.
 */
#pragma once

#include "PluginProcessor.h"
#include "SkarvelGrMeter.h"
#include "ui/TolvaneLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// Skarvel's window: three lanes (amount knob, ACTIVE switch, gain-reduction
// meter) and a column with Mix above Input and Output, at a fixed 920 x 420.
class TolvaneSkarvelAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int kWidth = 920;
    static constexpr int kHeight = 420;
    // A period of 33 ms comes to about 30 ticks per second (1000 / 33 ≈ 30.3).
    static constexpr int kMeterPeriodMs = 33;

    explicit TolvaneSkarvelAudioProcessorEditor(TolvaneSkarvelAudioProcessor& owner);
    ~TolvaneSkarvelAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void timerCallback() override;

    void setupKnob_(juce::Slider& knob, const char* componentId, double doubleClickValue, bool bandShowsPosition);
    void setupButton_(juce::TextButton& button, const char* componentId);
    void installDisplayFunctions_(juce::Slider& knob);
    void applyDisplayFormatters_();
    void syncMeters_(bool force);
    void renderBackground_(juce::Graphics& g);

    // Declaration order matters: each attachment goes before its control, and
    // the controls before the look-and-feel member.
    TolvaneSkarvelAudioProcessor& processorRef;
    // Declared before the controls, so C++ destroys it after them and no control outlives the
    // look-and-feel it may still be using.
    std::unique_ptr<TolvaneUI::TolvaneLookAndFeel> kitLookAndFeel;

    // Index k of laneKnobs, laneActiveButtons, laneMeters and laneAreas all belong to the same
    // lane.
    std::array<juce::Slider, 3> laneKnobs;
    std::array<juce::TextButton, 3> laneActiveButtons;
    juce::Slider inputKnob;
    juce::Slider mixKnob;
    juce::Slider outputKnob;
    std::array<SkarvelGrMeter, 3> laneMeters;

    // Declared after the controls, so these are destroyed first: each attachment lets go of its
    // control while that control still exists.
    std::array<std::unique_ptr<SliderAttachment>, 3> laneKnobAttachments;
    std::array<std::unique_ptr<ButtonAttachment>, 3> laneActiveAttachments;
    std::unique_ptr<SliderAttachment> inputAttachment;
    std::unique_ptr<SliderAttachment> mixAttachment;
    std::unique_ptr<SliderAttachment> outputAttachment;

    // Rectangles kept as members, so layout and painting can share the same areas.
    std::array<juce::Rectangle<int>, 3> laneAreas;
    juce::Rectangle<int> ioArea;
    juce::Rectangle<int> headerArea;
    juce::Rectangle<int> mixArea;
    juce::Rectangle<int> inOutArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TolvaneSkarvelAudioProcessorEditor)
};
