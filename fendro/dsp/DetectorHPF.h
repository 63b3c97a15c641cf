#pragma once

#include <cmath>
#include <cstdint>

namespace fendro
{
struct PrepareSpec;

// 180 Hz Butterworth high-pass on the detector signal, so low-frequency
// energy does not read as sustain.
//
// The coefficients come from JUCE's designer; the step is JUCE's transposed
// direct form II, term for term. It is written out here because
// juce::dsp::IIR::Filter::processSample is compiled out of line and asks the
// coefficients for their order on every sample, and those two calls made the
// engine spill its whole detector loop to memory once per sample. Holding
// the state by value also lets the engine keep it in registers.
class DetectorHPF
{
public:
    // Allocates while designing the coefficients: call from preparation only.
    void prepare(const PrepareSpec& spec);
    void reset() noexcept
    {
        s[0] = 0.0f;
        s[1] = 0.0f;
    }

    float process(float x) noexcept
    {
        if (! std::isfinite(x))
            x = 0.0f;

        const float y = step_(x);

        if (std::isfinite(y))
            return y;

        // A blown-up state would poison every later sample.
        reset();
        return 0.0f;
    }

private:
    float step_(float x) noexcept
    {
        const float y = (c[0] * x) + s[0];

        if (order == 2)
        {
            s[0] = (c[1] * x) - (c[3] * y) + s[1];
            s[1] = (c[2] * x) - (c[4] * y);
        }
        else
        {
            s[0] = (c[1] * x) - (c[2] * y);
        }

        return y;
    }

    // JUCE's layout: b0 .. bN, then a1 .. aN, all divided by a0. Until
    // prepare() this is JUCE's default filter, a first-order pass-through.
    float c[5] = { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    float s[2] = { 0.0f, 0.0f };
    int32_t order = 1;
};
} // namespace fendro
