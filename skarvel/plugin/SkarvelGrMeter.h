#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// One lane's gain-reduction meter: 0 to 24 dB in segments lit from the bottom.
// Everything it draws is rendered once per size; a paint draws at most two
// images, and a new value repaints only when what it shows changes.
class SkarvelGrMeter : public juce::Component
{
public:
    static constexpr float kMaxDb = 24.0f;
    static constexpr int kMaxSegments = 40;

    SkarvelGrMeter() = default;
    ~SkarvelGrMeter() override;

    // Message thread. A value that is not finite or not above 0 shows as 0 dB.
    void setGainReductionDb(float db, bool forceRepaint);

    float getGainReductionDb() const noexcept { return gainReductionDb; }
    int getDisplayTenths() const noexcept { return displayTenths; }
    int getLitSegments() const noexcept { return litSegments; }
    int getNumSegments() const noexcept { return static_cast<int>(bars.size()); }
    juce::Rectangle<float> getSegmentBounds(int index) const { return bars[static_cast<std::size_t>(index)].bounds; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    struct BarVisual
    {
        juce::Rectangle<float> bounds;
        juce::Colour litColour;
        juce::Colour unlitColour;
    };

    void rebuildCaches_();
    int litCountFor_(float db) const noexcept;

    float gainReductionDb = 0.0f;
    int displayTenths = 0;
    int litSegments = 0;
    std::vector<BarVisual> bars;
    juce::Image backgroundImage;
    std::vector<juce::Image> litFrames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SkarvelGrMeter)
};
