#include "DetectorHPF.h"

#include "FendroEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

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

    const auto design = juce::dsp::IIR::Coefficients<float>::makeHighPass(fs, kCutoffHz);
    // The designer always gives a second-order section: b0, b1, b2, a1, a2.
    jassert(design->getFilterOrder() == 2);
    std::copy_n(design->getRawCoefficients(), 5, c);
    order = 2;

    reset();
}
} // namespace fendro
