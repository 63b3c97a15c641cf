// Writes pictures of the kit for a person to look at:
//   knob-000.png ... knob-100.png  one knob at five positions
//   lane-panel.png                 one lane panel
//   kit-preview.png                a lane panel holding a row of knobs
// Usage: tolvane_kit_preview [output folder]   (default: the current folder)

#include "PictureFiles.h"

#include "ui/TolvaneLookAndFeel.h"
#include "ui/TolvaneRotaryKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>


namespace
{
using tolvane::test::writePng;
using TolvaneUI::TolvaneStyle;

constexpr double kPositions[] = { 0.0, 0.25, 0.5, 0.75, 1.0 };

// A knob as the editors set it up: its band follows its position.
struct PreviewKnob
{
    PreviewKnob(TolvaneUI::TolvaneLookAndFeel& lnf, int size, double position)
    {
        slider.setLookAndFeel(&lnf);
        slider.getProperties().set(TolvaneUI::KnobProperties::kBandFromPosition, true);
        slider.setRange(0.0, 1.0);
        slider.setValue(position, juce::dontSendNotification);
        slider.setSize(size, size);
    }

    ~PreviewKnob() { slider.setLookAndFeel(nullptr); }

    void paintAt(juce::Graphics& g, int x, int y)
    {
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(x, y);
        slider.paintEntireComponent(g, true);
    }

    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
};

juce::Image knobPicture(TolvaneUI::TolvaneLookAndFeel& lnf, double position)
{
    constexpr int kSize = 160;
    juce::Image image(juce::Image::ARGB, kSize, kSize, true);
    juce::Graphics g(image);
    g.fillAll(TolvaneStyle::kBgDarker);
    PreviewKnob(lnf, kSize, position).paintAt(g, 0, 0);
    return image;
}

juce::Image panelPicture()
{
    juce::Image image(juce::Image::ARGB, 220, 120, true);
    juce::Graphics g(image);
    g.fillAll(TolvaneStyle::kBgDarker);
    TolvaneUI::Toolkit::drawLanePanel(g, { 10, 10, 200, 100 });
    return image;
}

juce::Image previewPicture(TolvaneUI::TolvaneLookAndFeel& lnf)
{
    constexpr int kKnob = 96;
    constexpr int kGap = 12;
    const int count = static_cast<int>(std::size(kPositions));
    const juce::Rectangle<int> panel(12, 12, count * kKnob + (count + 1) * kGap, kKnob + 2 * kGap);

    juce::Image image(juce::Image::ARGB, panel.getRight() + 12, panel.getBottom() + 12, true);
    juce::Graphics g(image);
    g.fillAll(TolvaneStyle::kBgDarker);
    TolvaneUI::Toolkit::drawLanePanel(g, panel);

    for (int i = 0; i < count; ++i)
        PreviewKnob(lnf, kKnob, kPositions[i]).paintAt(g, panel.getX() + kGap + i * (kKnob + kGap), panel.getY() + kGap);
    return image;
}
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = tolvane::test::pictureFolder(argc, argv);
    if (! folder)
        return 1;

    TolvaneUI::TolvaneLookAndFeel lnf;
    bool ok = true;
    for (double position : kPositions)
    {
        const auto name = "knob-" + juce::String(juce::roundToInt(position * 100.0)).paddedLeft('0', 3) + ".png";
        ok = writePng(knobPicture(lnf, position), folder->getChildFile(name)) && ok;
    }
    ok = writePng(panelPicture(), folder->getChildFile("lane-panel.png")) && ok;
    ok = writePng(previewPicture(lnf), folder->getChildFile("kit-preview.png")) && ok;
    return ok ? 0 : 1;
}
