/*
 * Draws one lane's gain-reduction meter from cached images. setGainReductionDb clamps its input to
 * 0–24 dB, works out the value in tenths and the number of lit segments, and repaints only when
 * either changes or a repaint is forced. rebuildCaches_ runs on resize, or from paint when no
 * background exists. It renders a background with the recessed well, inner shadows, unlit segments
 * and a top sheen, plus one overlay image for every possible lit count. paint then draws the
 * background and, when any segment is lit, the overlay for the current count.
 */
#include "SkarvelGrMeter.h"

#include "ui/TolvaneStyle.h"

#include <algorithm>
#include <cmath>

namespace
{
using TolvaneUI::TolvaneStyle;

// 240 tenths is kMaxDb (24 dB) × 10.
constexpr int kMaxTenths = 240;
// The well is inset 10 px on each side (width - 20) and 11 px at top and bottom (height - 22).
constexpr float kWellX = 10.0f;
constexpr float kWellY = 11.0f;
constexpr float kSegmentGap = 3.0f;

// std::round sends halves away from zero, so 2.5 becomes 3.
float roundAway(float x) { return std::round(x); }

float segmentCorner(const juce::Rectangle<float>& segment)
{
    // The corner radius is at most 2 px and never more than half a side, so a thin segment stays a
    // valid rounded rectangle.
    return std::min({ 2.0f, segment.getWidth() / 2.0f, segment.getHeight() / 2.0f });
}
} // namespace

SkarvelGrMeter::~SkarvelGrMeter() = default;

int SkarvelGrMeter::litCountFor_(float db) const noexcept
{
    const int n = static_cast<int>(bars.size());
    // Written as !(db > 0) so that NaN, zero and negative values all light nothing.
    if (! (db > 0.0f) || n == 0)
        return 0;
    // The ceiling lights a segment for any part of its step. With 40 segments, 3 dB gives 3/24·40
    // = 5, and 0.1 dB gives 0.17, which rounds up to 1.
    const auto lit = static_cast<int>(std::ceil(db / kMaxDb * static_cast<float>(n)));
    return std::clamp(lit, 0, n);
}

void SkarvelGrMeter::setGainReductionDb(float db, bool forceRepaint)
{
    // A value that is not finite or not positive becomes 0, and anything above 24 dB is capped at
    // 24.
    const float v = std::min(std::isfinite(db) && db > 0.0f ? db : 0.0f, kMaxDb);
    gainReductionDb = v;

    // Rounds to the nearest tenth, so 3.14 dB becomes 31 and 3.16 dB becomes 32.
    const int tenths = std::clamp(static_cast<int>(std::lround(v * 10.0f)), 0, kMaxTenths);
    const int lit = litCountFor_(v);

    if (tenths != displayTenths || lit != litSegments)
    {
        displayTenths = tenths;
        litSegments = lit;
        repaint();
    }
    else if (forceRepaint)
    {
        repaint();
    }
}

void SkarvelGrMeter::resized() { rebuildCaches_(); }

void SkarvelGrMeter::rebuildCaches_()
{
    // The caches are cleared before the size check, so a zero-sized meter keeps empty caches and
    // paint tries to rebuild them on every call.
    backgroundImage = {};
    litFrames.clear();
    bars.clear();

    const int width = getWidth();
    const int height = getHeight();
    if (width < 1 || height < 1)
        return;

    const auto W = static_cast<float>(width);
    const auto H = static_cast<float>(height);
    const auto bw = static_cast<float>(std::max(width - 20, 0));
    const auto bh = static_cast<float>(std::max(height - 22, 0));

    backgroundImage = juce::Image(juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g(backgroundImage);
        g.fillAll(TolvaneStyle::kBgDarker);

        const juce::Rectangle<float> well(kWellX, kWellY, bw, bh);
        g.setColour(juce::Colour(0x47000000));
        g.fillRoundedRectangle(well, 4.0f);

        // Inner shadows at the top and bottom of the well.
        {
            juce::Graphics::ScopedSaveState clipped(g);
            g.reduceClipRegion(well.toNearestInt());
            const float s = std::max(roundAway(bh * 0.18f), 2.0f);
            const float cx = kWellX + bw / 2.0f;
            g.setGradientFill(juce::ColourGradient(juce::Colour(0x73000000), cx, kWellY, juce::Colour(0x00000000), cx,
                                                   kWellY + s, false));
            g.fillRect(juce::Rectangle<float>(kWellX, kWellY, bw, s));
            g.setGradientFill(juce::ColourGradient(juce::Colour(0x00000000), cx, kWellY + bh - s,
                                                   juce::Colour(0x59000000), cx, kWellY + bh, false));
            g.fillRect(juce::Rectangle<float>(kWellX, kWellY + bh - s, bw, s));
        }

        // Each segment takes about 4 px plus the 3 px gap. For example, bh = 200 gives floor(203 /
        // 7) = 29 segments of (200 - 84) / 29 = 4 px, and bh = 298 gives 43, which is clamped to
        // 40.
        const int n = std::clamp(static_cast<int>(std::floor((bh + kSegmentGap) / 7.0f)), 1, kMaxSegments);
        const float h = std::max((bh - kSegmentGap * static_cast<float>(n - 1)) / static_cast<float>(n), 4.0f);
        const float segmentWidth = roundAway(bw);
        const float segmentHeight = roundAway(h);
        // Segment 0 sits at the bottom of the well, and y moves up by one segment plus the gap
        // each step.
        float y = roundAway(kWellY + bh - h);

        bars.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            // t runs from 0 at the bottom to 1 at the top, so colours blend from kGrLow to
            // kGoldBright. A single segment takes kGrLow.
            const float t = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
            const auto colour = TolvaneStyle::kGrLow.interpolatedWith(TolvaneStyle::kGoldBright, t);
            BarVisual bar { { kWellX, y, segmentWidth, segmentHeight },
                            colour.withAlpha(static_cast<juce::uint8>(0xEB)),
                            colour.withAlpha(static_cast<juce::uint8>(0x24)) };
            g.setColour(bar.unlitColour);
            g.fillRoundedRectangle(bar.bounds, segmentCorner(bar.bounds));
            bars.push_back(bar);
            y -= segmentHeight + kSegmentGap;
        }

        // Part of the background, so it lies under the lit segments.
        g.setGradientFill(juce::ColourGradient(juce::Colour(0x0FFFFFFF), W / 2.0f, 0.0f, juce::Colour(0x00FFFFFF),
                                               W / 2.0f, std::max(roundAway(H * 0.3f), 2.0f), false));
        g.fillRoundedRectangle(0.0f, 0.0f, W, H, 4.0f);
    }

    // Frame k shows the bottom k segments lit; frame 0 stays empty.
    litFrames.resize(bars.size() + 1);
    for (std::size_t k = 1; k < litFrames.size(); ++k)
    {
        litFrames[k] = juce::Image(juce::Image::ARGB, width, height, true);
        juce::Graphics g(litFrames[k]);
        for (std::size_t i = 0; i < k; ++i)
        {
            g.setColour(bars[i].litColour);
            g.fillRoundedRectangle(bars[i].bounds, segmentCorner(bars[i].bounds));
        }
    }

    // The segment count may have changed, so the lit count is worked out again for the current
    // value.
    litSegments = litCountFor_(gainReductionDb);
}

void SkarvelGrMeter::paint(juce::Graphics& g)
{
    if (backgroundImage.isNull())
        rebuildCaches_();

    if (backgroundImage.isValid())
        g.drawImageAt(backgroundImage, 0, 0);

    if (! litFrames.empty())
    {
        // Caps the index at the last frame, in case litSegments exceeds the frames that exist.
        const auto k = static_cast<std::size_t>(std::min(litSegments, static_cast<int>(litFrames.size()) - 1));
        if (k >= 1 && litFrames[k].isValid())
            g.drawImageAt(litFrames[k], 0, 0);
    }
}
