/*
 * Sets the adaptive release from the sample rate and a lane policy, clamping the policy's times
 * into spans and coefficients that the inline steps in the header read.
 */
#include "AdaptiveRelease.h"

namespace tolvane::skarvel
{
void AdaptiveRelease::prepare(double rate)
{
    sampleRate = rate;
    perSample = numeric::PerSampleCoefficient(rate);
    guessExponentScale = static_cast<float>(-1000.0 / rate);
}

void AdaptiveRelease::setPolicy(const LanePolicy& p, bool adaptive)
{
    fastMs = numeric::floorAtZero(p.releaseMs);
    slowMinMs = numeric::floorAtZero(p.slowReleaseMinMs);
    // A maximum below the minimum gives a span of zero: a minimum of 50 and a maximum of 30 give
    // 0.
    slowSpanMs = (p.slowReleaseMaxMs < slowMinMs ? slowMinMs : p.slowReleaseMaxMs) - slowMinMs;
    // Keeps the divisor at least 0.001 dB so the scale stays finite.
    holdRangeScale = 1.0f / (p.holdRangeDb < 0.001f ? 0.001f : p.holdRangeDb);
    holdCoeff = numeric::coefficientFromMs(p.holdDecayMs, sampleRate);
    if (adaptive)
        steps.build(perSample, std::min(fastMs, slowMinMs), std::max(fastMs, slowMinMs + slowSpanMs));
    else
        steps.build(perSample, 0.0f, 0.0f);
}
} // namespace tolvane::skarvel
