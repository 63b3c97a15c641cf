#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace fendro
{
struct PrepareSpec;

// 180 Hz Butterworth high-pass on the detector signal, so low-frequency
// energy does not read as sustain.
class DetectorHPF
{
public:
    // May allocate the filter state: call from preparation only.
    void prepare(const PrepareSpec& spec);
    void reset();

    float process(float x) noexcept
    {
        if (! std::isfinite(x))
            x = 0.0f;

        const float y = filter.processSample(x);

        if (std::isfinite(y))
            return y;

        // A blown-up state would poison every later sample.
        filter.reset();
        return 0.0f;
    }

private:
    juce::dsp::IIR::Filter<float> filter;
};
} // namespace fendro
