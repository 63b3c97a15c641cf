#include "ParameterSmoother.h"

#include "Numeric.h"

#include <cmath>

namespace tolvane::skarvel
{
namespace
{
constexpr float kSnapDistance = 1e-7f;
}

void ParameterSmoother::prepare(double rate, float ms)
{
    sampleRate = numeric::sampleRateOrFallback(rate);
    timeMs = sanitize_(ms, 0.0f);
    updateCoefficient_();
}

void ParameterSmoother::setTimeMs(float ms)
{
    timeMs = sanitize_(ms, 0.0f);
    updateCoefficient_();
}

void ParameterSmoother::reset(float value)
{
    const float v = sanitize_(value, 0.0f);
    current = v;
    target = v;
}

void ParameterSmoother::setTarget(float value)
{
    if (numeric::isFinite(value))
        target = value;
}

float ParameterSmoother::next()
{
    // Once on its target a glide stays there: the one-pole step from the
    // target itself can round a hair away from it.
    if (isSettled())
    {
        current = target;
        return current;
    }

    float y = numeric::onePole(current, target, coeff);
    if (!numeric::isFinite(y))
        y = target;
    // A glide that no longer moves in single precision (the step rounds
    // away near a large target) would stall short of it; land instead.
    if (std::fabs(target - y) < kSnapDistance || y == current)
        y = target;
    current = y;
    return y;
}

void ParameterSmoother::updateCoefficient_()
{
    coeff = numeric::coefficientFromMs(timeMs, sampleRate);
}

float ParameterSmoother::sanitize_(float value, float fallback) const
{
    return numeric::sanitize(value, fallback);
}
} // namespace tolvane::skarvel
