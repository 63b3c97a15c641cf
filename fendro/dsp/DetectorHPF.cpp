#include "DetectorHPF.h"

#include "FendroEngine.h"

namespace fendro
{
namespace
{
constexpr double kFallbackSampleRate = 44100.0;
constexpr float kCutoffHz = 180.0f;
} // namespace

void DetectorHPF::prepare(const PrepareSpec& spec)
{
    const double fs = spec.sampleRate > 0.0 ? spec.sampleRate : kFallbackSampleRate;

    filter.reset();
    filter.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass(fs, kCutoffHz);
    // Clear again so the state matches the new filter order.
    filter.reset();
}

void DetectorHPF::reset()
{
    filter.reset();
}
} // namespace fendro
