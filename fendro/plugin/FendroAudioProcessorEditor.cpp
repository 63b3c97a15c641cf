#include "FendroAudioProcessorEditor.h"

#include "ParameterLayout.h"

#include "ui/TolvaneBackdrop.h"
#include "ui/TolvaneRotaryKnob.h"
#include "ui/TolvaneStyle.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace fendro
{
namespace
{
namespace TolvaneFonts = TolvaneUI::TolvaneFonts;
namespace Toolkit = TolvaneUI::Toolkit;
using TolvaneUI::TolvaneStyle;

constexpr int kHeaderHeight = 50;
constexpr int kContentMarginX = 18;
constexpr int kContentMarginY = 20;
constexpr int kPanelGap = 16;
constexpr int kKnobSize = 114;
constexpr int kKnobDrop = 12;

const juce::Colour kShaperAccent { 0xFFFC5C65 };
const juce::Colour kTrimAccent { 0xFFD1A64F };
const juce::Colour kMixAccent { 0xFF45AAF2 };
constexpr juce::uint8 kCaptionAlpha = 0xB2;
constexpr juce::uint8 kVignetteEdgeAlpha = 0xA6;

// Each shadow lies 1 px right of and below its text.
constexpr Toolkit::TitleLayout kTitleLayout { 15, 16, 17, 1, 89, { 1, 1 }, 0 };

// A knob's 114 x 114 box centred in area, then moved 12 px down.
juce::Rectangle<int> knobBoxIn(const juce::Rectangle<int>& area)
{
    return { area.getX() + (area.getWidth() - kKnobSize) / 2,
             area.getY() + (area.getHeight() - kKnobSize) / 2 + kKnobDrop, kKnobSize, kKnobSize };
}

juce::Rectangle<int> topHalf(const juce::Rectangle<int>& panel)
{
    return panel.withHeight(panel.getHeight() / 2);
}

juce::Rectangle<int> bottomHalf(const juce::Rectangle<int>& panel)
{
    const int top = panel.getHeight() / 2;
    return { panel.getX(), panel.getY() + top, panel.getWidth(), panel.getHeight() - top };
}

// Takes up to width pixels (never fewer than 0) from the left of what is left.
juce::Rectangle<int> takeLeft(juce::Rectangle<int>& rest, int width)
{
    return rest.removeFromLeft(std::clamp(width, 0, rest.getWidth()));
}

juce::Rectangle<float> floatRect(int x, int y, int w, int h)
{
    return juce::Rectangle<int>(x, y, w, h).toFloat();
}

void drawCaption(juce::Graphics& g, const char* text, const juce::Rectangle<int>& knobBox, juce::Colour accent)
{
    g.setColour(accent.withAlpha(kCaptionAlpha));
    g.drawText(text, floatRect(knobBox.getX(), knobBox.getY() - 25, kKnobSize, 16), juce::Justification::centred,
               false);
}
} // namespace

FendroAudioProcessorEditor::FendroAudioProcessorEditor(FendroAudioProcessor& owner,
                                                       juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor(owner)
{
    // Calls resized() while there is no look-and-feel yet.
    setSize(kWidth, kHeight);

    kitLookAndFeel = std::make_unique<TolvaneUI::TolvaneLookAndFeel>();

    for (auto* knob : { &transientSlider, &tailSlider, &mixSlider, &inputTrimSlider, &outputTrimSlider })
    {
        TolvaneUI::setupKnob(*knob, *kitLookAndFeel);
        addAndMakeVisible(*knob);
    }

    // Only Mix shows its position in the band; the others show the distance
    // from their default.
    mixSlider.getProperties().set(TolvaneUI::KnobProperties::kBandFromPosition, true);

    transientAttachment = std::make_unique<SliderAttachment>(state, param::transient.getParamID(), transientSlider);
    tailAttachment = std::make_unique<SliderAttachment>(state, param::tail.getParamID(), tailSlider);
    mixAttachment = std::make_unique<SliderAttachment>(state, param::mix.getParamID(), mixSlider);
    inputTrimAttachment = std::make_unique<SliderAttachment>(state, param::inputTrim.getParamID(), inputTrimSlider);
    outputTrimAttachment = std::make_unique<SliderAttachment>(state, param::outputTrim.getParamID(), outputTrimSlider);

    // The parameters' parse reads "nan" as NaN, which would make the parameter
    // NaN; such text leaves the knob where it is.
    for (auto* knob : { &transientSlider, &tailSlider, &mixSlider, &inputTrimSlider, &outputTrimSlider })
    {
        auto parameterParse = knob->valueFromTextFunction;
        knob->valueFromTextFunction = [knob, parameterParse](const juce::String& text) {
            const double value = parameterParse != nullptr ? parameterParse(text) : text.getDoubleValue();
            return std::isnan(value) ? knob->getValue() : value;
        };
    }

    resized();
}

FendroAudioProcessorEditor::~FendroAudioProcessorEditor()
{
    for (auto* knob : { &transientSlider, &tailSlider, &mixSlider, &inputTrimSlider, &outputTrimSlider })
        knob->setLookAndFeel(nullptr);

    // No component refers to it any more; the attachments and knobs go after it.
    kitLookAndFeel.reset();
}

void FendroAudioProcessorEditor::resized()
{
    const int W = getWidth();
    const int H = getHeight();

    headerArea = { 0, 0, W, std::min(H, kHeaderHeight) };
    const int hh = headerArea.getHeight();

    juce::Rectangle<int> content { kContentMarginX, hh + kContentMarginY, std::max(W - 2 * kContentMarginX, 0),
                                   std::max(H - hh - 2 * kContentMarginY, 0) };

    // (c - 32) / 3 is negative for a content box under 32 px wide: then the
    // panels are empty rather than of negative width.
    const int panelWidth = (content.getWidth() - 2 * kPanelGap) / 3;
    shaperPanel = takeLeft(content, panelWidth);
    takeLeft(content, kPanelGap);
    trimPanel = takeLeft(content, panelWidth);
    takeLeft(content, kPanelGap);
    mixPanel = takeLeft(content, panelWidth);

    transientSlider.setBounds(knobBoxIn(topHalf(shaperPanel)));
    tailSlider.setBounds(knobBoxIn(bottomHalf(shaperPanel)));
    inputTrimSlider.setBounds(knobBoxIn(topHalf(trimPanel)));
    outputTrimSlider.setBounds(knobBoxIn(bottomHalf(trimPanel)));
    mixSlider.setBounds(knobBoxIn(mixPanel));

    if (kitLookAndFeel != nullptr)
        kitLookAndFeel->backgroundCache = {};
}

void FendroAudioProcessorEditor::paint(juce::Graphics& g)
{
    if (kitLookAndFeel == nullptr)
    {
        g.fillAll(juce::Colour(0xFF000000));
        return;
    }

    const int W = getWidth();
    const int H = getHeight();
    const auto renderer = [this, W, H](juce::Graphics& cacheGraphics) { renderBackground_(cacheGraphics, W, H); };

    auto& cache = kitLookAndFeel->backgroundCache;
    if (! (cache.isValid() && cache.getWidth() == W && cache.getHeight() == H))
    {
        // An image of no pixels cannot be made: nothing is drawn.
        cache = W > 0 && H > 0 ? juce::Image(juce::Image::ARGB, W, H, true) : juce::Image();
        if (cache.isValid())
        {
            juce::Graphics cacheGraphics(cache);
            renderer(cacheGraphics);
        }
    }

    if (cache.isValid())
        g.drawImageAt(cache, 0, 0);
}

void FendroAudioProcessorEditor::renderBackground_(juce::Graphics& g, int width, int height)
{
    g.fillAll(TolvaneStyle::kBgDark);

    Toolkit::refreshNoiseLayer(kitLookAndFeel->noiseCache, width, height);
    g.drawImageAt(kitLookAndFeel->noiseCache, 0, 0);

    Toolkit::drawVignette(g, width, height, kVignetteEdgeAlpha);
    Toolkit::drawHeaderLine(g, headerArea);

    const std::array<const juce::Rectangle<int>*, 3> panels { &shaperPanel, &trimPanel, &mixPanel };
    const std::array<juce::Colour, 3> accents { kShaperAccent, kTrimAccent, kMixAccent };
    for (const auto* panel : panels)
        Toolkit::drawPanelBase(g, *panel);
    for (std::size_t i = 0; i < panels.size(); ++i)
        Toolkit::drawAccentGlow(g, *panels[i], accents[i]);

    Toolkit::drawCornerScrews(g, width, height);

    Toolkit::drawTitle(g, headerArea, "FENDRO", kTitleLayout, TolvaneStyle::kGold, juce::Colour(0x66000000));

    // Each caption is a 16 px band ending 9 px above its knob's box.
    g.setFont(TolvaneFonts::regular(10.5f));
    drawCaption(g, "TRANSIENT", knobBoxIn(topHalf(shaperPanel)), kShaperAccent);
    drawCaption(g, "TAIL", knobBoxIn(bottomHalf(shaperPanel)), kShaperAccent);
    drawCaption(g, "INPUT", knobBoxIn(topHalf(trimPanel)), kTrimAccent);
    drawCaption(g, "OUTPUT", knobBoxIn(bottomHalf(trimPanel)), kTrimAccent);
    drawCaption(g, "MIX", knobBoxIn(mixPanel), kMixAccent);
}
} // namespace fendro
