/*
 * Builds the plugin's editor. It has three lane columns, each with an amount knob, a
 * gain-reduction meter and an ACTIVE toggle, plus an I/O column with mix, input and output knobs,
 * all attached to parameters in the processor's apvts. The constructor sets up the controls and
 * attaches them, then reinstalls its own text conversions over the ones the attachments put in. A
 * timer copies the processor's lane meter values into the meters. resized lays out the areas and
 * drops the cached background, which paint then rebuilds once through renderBackground_. The
 * destructor stops the timer and detaches every look-and-feel before the kit's is released.
 */
#include "PluginEditor.h"

#include "ui/TolvaneBackdrop.h"
#include "ui/TolvaneRotaryKnob.h"
#include "ui/TolvaneStyle.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace TolvaneFonts = TolvaneUI::TolvaneFonts;
using TolvaneUI::TolvaneStyle;

// Entry i of this and of each lane array below belongs to the lane whose amount parameter is
// kLaneAmountParams[i].
const std::array<juce::Colour, 3> kLaneAccentColours { juce::Colour(0xFF69C7AE), juce::Colour(0xFFE07A63),
                                                       juce::Colour(0xFF7FA3F2) };
const juce::Colour kHeaderAccentColour { 0xFFD08B5E };

// Each shadow lies 1 px right of and 2 px below its text.
constexpr TolvaneUI::Toolkit::TitleLayout kTitleLayout { 17, 12, 19, 9, 89, { 1, 2 }, 8 };

constexpr std::array<const char*, 3> kLaneKnobIds { "cleanKnob", "optoKnob", "fetKnob" };
constexpr std::array<const char*, 3> kLaneButtonIds { "cleanActiveButton", "optoActiveButton", "fetActiveButton" };
constexpr std::array<const char*, 3> kLaneMeterIds { "cleanMeter", "optoMeter", "fetMeter" };
constexpr std::array<const char*, 3> kLaneAmountParams { "clean", "opto", "fet" };
constexpr std::array<const char*, 3> kLaneActiveParams { "cleanActive", "optoActive", "fetActive" };
constexpr std::array<const char*, 3> kLaneTitles { "VARI-MU", "OPTO", "FET" };
// Alpha applied to each lane's accent colour when its title is drawn in renderBackground_.
constexpr std::array<juce::uint8, 3> kLaneTitleAlphas { 0xA3, 0xB2, 0xA3 };

// The parameters' defaults, as single-precision constants widened to double.
constexpr std::array<double, 3> kLaneDoubleClickValues { static_cast<double>(tolvane::skarvel::kDefaultCleanAmount),
                                                         static_cast<double>(tolvane::skarvel::kDefaultOptoAmount),
                                                         static_cast<double>(tolvane::skarvel::kDefaultFetAmount) };

// Outline and caption in the lane's accent while on, faint white while off;
// no hover or pressed look.
class OutlineButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit OutlineButtonLookAndFeel(juce::Colour accentColour) : accent(accentColour) {}
    ~OutlineButtonLookAndFeel() override = default;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool) override
    {
        // The outline is inset half a pixel and shrunk by one, so the 1 px stroke falls inside the
        // button; max keeps a zero-size button from giving negative sizes.
        const auto w = static_cast<float>(button.getWidth());
        const auto h = static_cast<float>(button.getHeight());
        g.setColour(button.getToggleState() ? accent.withAlpha(static_cast<juce::uint8>(0xEB))
                                            : juce::Colour(0x40FFFFFF));
        g.drawRoundedRectangle(0.5f, 0.5f, std::max(0.0f, w - 1.0f), std::max(0.0f, h - 1.0f), 4.0f, 1.0f);
    }

    // The highlighted and down flags are ignored, so the text changes only with the toggle state.
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool) override
    {
        g.setFont(11.0f);
        g.setColour(button.getToggleState() ? accent.withAlpha(static_cast<juce::uint8>(0xEB))
                                            : juce::Colour(0x59FFFFFF));
        g.drawText(button.getButtonText(), button.getLocalBounds().toFloat(), juce::Justification::centred, false);
    }

private:
    const juce::Colour accent;
};

double clamp01(double t) { return std::clamp(t, 0.0, 1.0); }

juce::String amountText(double value) { return juce::String(clamp01(value) * 100.0, 2); }

juce::String mixText(double value) { return amountText(value) + "%"; }

// The number before any "%", as a fraction of 100 limited to 0..1; text that
// starts with no number reads 0.
double parseDisplayPercent(const juce::String& text)
{
    const auto number = text.upToFirstOccurrenceOf("%", false, false).trim();
    // Example: "50%" leaves "50", giving 0.5; "150" gives 1.5, which is clamped to 1.
    const double fraction = static_cast<double>(number.getFloatValue()) / 100.0;
    // A NaN fraction becomes 0 rather than passing through the clamp.
    return std::isnan(fraction) ? 0.0 : clamp01(fraction);
}

struct KnobRange
{
    double lo;
    double hi;
    // True only when the range lies strictly on both sides of 0; a range starting at 0 takes the
    // proportional path.
    bool spansZero() const { return lo < 0.0 && hi > 0.0; }
};

KnobRange rangeOf(const juce::Slider& knob)
{
    // hi is never below lo, so an inverted range gets zero width.
    return { knob.getMinimum(), std::max(knob.getMaximum(), knob.getMinimum()) };
}

double proportionalPosition(const KnobRange& r, double value)
{
    // A zero-width range shows 0 instead of dividing by zero. Example: range -24..24 and value 12
    // give 100 * 36 / 48 = 75.
    return r.hi - r.lo <= 0.0 ? 0.0 : 100.0 * clamp01((value - r.lo) / (r.hi - r.lo));
}

// The input gain's travel is two linear halves around 0 dB, so the text
// shows the knob's position whatever the sizes of the halves.
juce::String inputDisplay(const juce::Slider& knob, double value)
{
    const auto r = rangeOf(knob);
    if (! r.spansZero())
        return juce::String(proportionalPosition(r, value), 2);
    // Example for range -36..12: value -18 gives 50 * 18 / 36 = 25, value 0 gives 50, and value 6
    // gives 50 + 50 * 0.5 = 75.
    const double x = value > 0.0 ? 50.0 + 50.0 * clamp01(value / r.hi) : 50.0 * clamp01((value - r.lo) / (0.0 - r.lo));
    return juce::String(x, 2);
}

double inputParse(const juce::Slider& knob, const juce::String& text)
{
    const auto r = rangeOf(knob);
    const double p = parseDisplayPercent(text);
    if (! r.spansZero())
        return r.lo + p * (r.hi - r.lo);
    const double q = std::clamp(100.0 * p, 0.0, 100.0);
    // The inverse of inputDisplay. With range -36..12, "75" gives (75 - 50) / 50 * 12 = 6, and
    // "25" gives -36 + 0.5 * 36 = -18.
    return q > 50.0 ? (q - 50.0) / 50.0 * r.hi : r.lo + (q / 50.0) * (0.0 - r.lo);
}

juce::String outputDisplay(const juce::Slider& knob, double value)
{
    return juce::String(proportionalPosition(rangeOf(knob), value), 2);
}

double outputParse(const juce::Slider& knob, const juce::String& text)
{
    const auto r = rangeOf(knob);
    // The inverse of outputDisplay: the parsed fraction maps linearly back into the knob's range.
    return r.lo + parseDisplayPercent(text) * (r.hi - r.lo);
}

void drawCaption(juce::Graphics& g, const juce::String& text, const juce::Rectangle<int>& area, float alpha)
{
    g.setFont(TolvaneFonts::regular(10.5f));
    g.setColour(juce::Colours::white.withAlpha(alpha));
    g.drawText(text, area.toFloat(), juce::Justification::centred, false);
}

// A 14 px band whose bottom lies 4 px above the component.
juce::Rectangle<int> captionBoxAbove(const juce::Component& c)
{
    // The band's top is 18 px above the component, and 18 is the 14 px height plus the 4 px gap.
    return { c.getX(), c.getY() - 18, c.getWidth(), 14 };
}

juce::Rectangle<float> floatRect(int x, int y, int w, int h)
{
    return juce::Rectangle<int>(x, y, w, h).toFloat();
}
} // namespace

TolvaneSkarvelAudioProcessorEditor::TolvaneSkarvelAudioProcessorEditor(TolvaneSkarvelAudioProcessor& owner)
    : juce::AudioProcessorEditor(&owner), processorRef(owner)
{
    setSize(kWidth, kHeight);

    // Created before the controls are set up, because setupKnob_ and setupButton_ dereference it.
    kitLookAndFeel = std::make_unique<TolvaneUI::TolvaneLookAndFeel>();

    // Shared by every editor of the process, for as long as the library is loaded.
    static OutlineButtonLookAndFeel cleanButtonLnf { kLaneAccentColours[0] };
    static OutlineButtonLookAndFeel optoButtonLnf { kLaneAccentColours[1] };
    static OutlineButtonLookAndFeel fetButtonLnf { kLaneAccentColours[2] };
    const std::array<juce::LookAndFeel*, 3> laneLooks { &cleanButtonLnf, &optoButtonLnf, &fetButtonLnf };

    for (std::size_t i = 0; i < 3; ++i)
    {
        // Double-clicking a lane knob returns it to the parameter's default; lane knobs and mix
        // ask for the band drawn from the knob's position.
        setupKnob_(laneKnobs[i], kLaneKnobIds[i], kLaneDoubleClickValues[i], true);
        installDisplayFunctions_(laneKnobs[i]);
        addAndMakeVisible(laneKnobs[i]);

        laneMeters[i].setComponentID(kLaneMeterIds[i]);
        addAndMakeVisible(laneMeters[i]);

        setupButton_(laneActiveButtons[i], kLaneButtonIds[i]);
        laneActiveButtons[i].setLookAndFeel(laneLooks[i]);
        addAndMakeVisible(laneActiveButtons[i]);
    }

    setupKnob_(inputKnob, "inputKnob", 0.0, false);
    installDisplayFunctions_(inputKnob);
    addAndMakeVisible(inputKnob);

    setupKnob_(mixKnob, "mixKnob", 1.0, true);
    installDisplayFunctions_(mixKnob);
    addAndMakeVisible(mixKnob);

    setupKnob_(outputKnob, "outputKnob", 0.0, false);
    installDisplayFunctions_(outputKnob);
    addAndMakeVisible(outputKnob);

    // Attachments are made after setup, so each control is bound to its parameter with its ids and
    // looks already in place.
    auto& apvts = processorRef.apvts;
    for (std::size_t i = 0; i < 3; ++i)
    {
        laneKnobAttachments[i] = std::make_unique<SliderAttachment>(apvts, kLaneAmountParams[i], laneKnobs[i]);
        laneActiveAttachments[i] = std::make_unique<ButtonAttachment>(apvts, kLaneActiveParams[i], laneActiveButtons[i]);
    }
    inputAttachment = std::make_unique<SliderAttachment>(apvts, "input", inputKnob);
    mixAttachment = std::make_unique<SliderAttachment>(apvts, "mix", mixKnob);
    outputAttachment = std::make_unique<SliderAttachment>(apvts, "output", outputKnob);

    // The attachments installed the parameters' own text conversions.
    applyDisplayFormatters_();

    // Forces the meters to show the processor's current values before the first timer tick.
    syncMeters_(true);
    startTimer(kMeterPeriodMs);
}

TolvaneSkarvelAudioProcessorEditor::~TolvaneSkarvelAudioProcessorEditor()
{
    // Stopped first, so no meter callback runs while the controls are being detached.
    stopTimer();

    for (auto& knob : laneKnobs)
        knob.setLookAndFeel(nullptr);
    for (auto& button : laneActiveButtons)
        button.setLookAndFeel(nullptr);
    inputKnob.setLookAndFeel(nullptr);
    mixKnob.setLookAndFeel(nullptr);
    outputKnob.setLookAndFeel(nullptr);

    // Destroyed while the controls exist but none refers to it any more.
    kitLookAndFeel.reset();
}

void TolvaneSkarvelAudioProcessorEditor::setupKnob_(juce::Slider& knob, const char* componentId,
                                                    double doubleClickValue, bool bandShowsPosition)
{
    // The kit look-and-feel must already exist here, because the knob is set up with it.
    TolvaneUI::setupKnob(knob, *kitLookAndFeel);
    knob.setComponentID(componentId);
    knob.setDoubleClickReturnValue(true, doubleClickValue);
    knob.setNumDecimalPlacesToDisplay(2);
    if (bandShowsPosition)
        knob.getProperties().set(TolvaneUI::KnobProperties::kBandFromPosition, true);
}

void TolvaneSkarvelAudioProcessorEditor::setupButton_(juce::TextButton& button, const char* componentId)
{
    button.setButtonText("ACTIVE");
    button.setClickingTogglesState(true);
    button.setLookAndFeel(kitLookAndFeel.get());
    button.setComponentID(componentId);
}

void TolvaneSkarvelAudioProcessorEditor::installDisplayFunctions_(juce::Slider& knob)
{
    // Identified by address. The input and output lambdas capture this and read the knob's range
    // on every call, so they follow the range that is current at that moment.
    if (&knob == &inputKnob)
    {
        knob.textFromValueFunction = [this](double v) { return inputDisplay(inputKnob, v); };
        knob.valueFromTextFunction = [this](const juce::String& t) { return inputParse(inputKnob, t); };
    }
    else if (&knob == &outputKnob)
    {
        knob.textFromValueFunction = [this](double v) { return outputDisplay(outputKnob, v); };
        knob.valueFromTextFunction = [this](const juce::String& t) { return outputParse(outputKnob, t); };
    }
    else
    {
        // Lane knobs and mix share the percent parser; only mix adds a "%" sign to its text.
        knob.textFromValueFunction = &knob == &mixKnob ? mixText : amountText;
        knob.valueFromTextFunction = parseDisplayPercent;
    }
}

void TolvaneSkarvelAudioProcessorEditor::applyDisplayFormatters_()
{
    for (juce::Slider* knob : { &laneKnobs[0], &laneKnobs[1], &laneKnobs[2], &mixKnob, &inputKnob, &outputKnob })
    {
        // Reinstalls the editor's conversions over the attachments' ones, and updateText redraws
        // the shown text with them.
        installDisplayFunctions_(*knob);
        knob->updateText();
    }
}

void TolvaneSkarvelAudioProcessorEditor::resized()
{
    auto body = getLocalBounds();
    headerArea = body.removeFromTop(44);
    body = body.reduced(14, 10);

    // Four equal columns with three 12 px gaps: a body 900 px wide gives (900 - 36) / 4 = 216 px
    // per column.
    const int column = (body.getWidth() - 3 * 12) / 4;
    for (std::size_t i = 0; i < 3; ++i)
    {
        laneAreas[i] = body.removeFromLeft(column);
        body.removeFromLeft(12);
    }
    ioArea = body.removeFromLeft(column);

    for (std::size_t i = 0; i < 3; ++i)
    {
        auto r = laneAreas[i].reduced(16, 14);
        r.removeFromTop(22); // the lane's title
        const auto meterStrip = r.removeFromRight(36);
        r.removeFromRight(14);
        const auto switchRow = r.removeFromBottom(28);
        r.removeFromBottom(2);

        laneActiveButtons[i].setBounds(switchRow.withSizeKeepingCentre(82, 22));
        laneMeters[i].setBounds(meterStrip.reduced(0, 18));
        laneKnobs[i].setBounds(r.withSizeKeepingCentre(126, 148));
    }

    auto r = ioArea.reduced(1, 1);
    // The I/O column splits into two equal halves with a 4 px gap, centred vertically, and each
    // half is at least 1 px high.
    const int half = std::max(1, (r.getHeight() - 4) / 2);
    auto stack = r.withSizeKeepingCentre(r.getWidth(), 2 * half + 4);
    mixArea = stack.removeFromTop(half);
    stack.removeFromTop(4);
    inOutArea = stack.removeFromTop(half);

    auto a = mixArea.reduced(10, 10);
    a.removeFromTop(16); // caption
    mixKnob.setBounds(a.withSizeKeepingCentre(112, 130));

    auto b = inOutArea.reduced(10, 10);
    b.removeFromTop(16); // captions
    // Input takes the left half of what remains after a 14 px gap, and output takes the rest.
    const auto left = b.removeFromLeft((b.getWidth() - 14) / 2);
    b.removeFromLeft(14);
    inputKnob.setBounds(left.withSizeKeepingCentre(90, 108));
    outputKnob.setBounds(b.withSizeKeepingCentre(90, 108));

    // Dropping the cache makes the next paint rebuild the background at the new size and layout.
    if (kitLookAndFeel != nullptr)
        kitLookAndFeel->backgroundCache = {};
}

void TolvaneSkarvelAudioProcessorEditor::timerCallback() { syncMeters_(false); }

void TolvaneSkarvelAudioProcessorEditor::syncMeters_(bool force)
{
    // All three read before any meter is touched.
    std::array<float, 3> values {};
    for (std::size_t i = 0; i < 3; ++i)
        values[i] = processorRef.laneMeterDb[i].load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < 3; ++i)
        laneMeters[i].setGainReductionDb(values[i], force);
}

void TolvaneSkarvelAudioProcessorEditor::paint(juce::Graphics& g)
{
    if (kitLookAndFeel == nullptr)
    {
        g.fillAll(juce::Colour(0xFF000000));
        return;
    }

    auto& cache = kitLookAndFeel->backgroundCache;
    // Rebuilt when the cache is invalid or its size differs from the editor's; a zero-size editor
    // draws nothing.
    if (! (cache.isValid() && cache.getWidth() == getWidth() && cache.getHeight() == getHeight()))
    {
        if (getWidth() < 1 || getHeight() < 1)
            return;
        cache = juce::Image(juce::Image::ARGB, getWidth(), getHeight(), true);
        juce::Graphics cacheGraphics(cache);
        renderBackground_(cacheGraphics);
    }

    g.drawImageAt(cache, 0, 0);
}

void TolvaneSkarvelAudioProcessorEditor::renderBackground_(juce::Graphics& g)
{
    namespace Toolkit = TolvaneUI::Toolkit;
    const int W = getWidth();
    const int H = getHeight();

    // Later layers are painted over earlier ones: base fill, noise, vignette, panels, glows,
    // screws, header line, title, lane titles, captions.
    g.fillAll(TolvaneStyle::kBgDark);

    Toolkit::refreshNoiseLayer(kitLookAndFeel->noiseCache, W, H);
    g.drawImageAt(kitLookAndFeel->noiseCache, 0, 0);

    Toolkit::drawVignette(g, W, H, 0x99);

    for (const auto& lane : laneAreas)
        Toolkit::drawLanePanel(g, lane);
    for (std::size_t i = 0; i < 3; ++i)
        Toolkit::drawAccentGlow(g, laneAreas[i], kLaneAccentColours[i]);

    Toolkit::drawLanePanel(g, mixArea);
    Toolkit::drawLanePanel(g, inOutArea);

    Toolkit::drawCornerScrews(g, W, H);
    Toolkit::drawHeaderLine(g, headerArea);

    Toolkit::drawTitle(g, headerArea, "SKARVEL", kTitleLayout, kHeaderAccentColour, juce::Colour(0x6B000000));

    g.setFont(TolvaneFonts::regular(10.5f));
    for (std::size_t i = 0; i < 3; ++i)
    {
        const auto& lane = laneAreas[i];
        g.setColour(kLaneAccentColours[i].withAlpha(kLaneTitleAlphas[i]));
        // The title box is inset 16 px on each side and is at most 16 px high; max keeps its sizes
        // from going negative in small lanes.
        g.drawText(kLaneTitles[i],
                   floatRect(lane.getX() + 16, lane.getY() + 14, std::max(lane.getWidth() - 32, 0),
                             std::min(std::max(lane.getHeight() - 28, 0), 16)),
                   juce::Justification::centred, false);
    }

    // Each caption sits in the band just above its control, so these follow the bounds set in
    // resized.
    for (const auto& meter : laneMeters)
        drawCaption(g, "GR", captionBoxAbove(meter), 0.55f);
    drawCaption(g, "INPUT", captionBoxAbove(inputKnob), 0.6f);
    drawCaption(g, "MIX", captionBoxAbove(mixKnob), 0.6f);
    drawCaption(g, "OUTPUT", captionBoxAbove(outputKnob), 0.6f);
}
