#include "ReleaseSteps.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane::skarvel::numeric
{
namespace
{
constexpr float kStepSize = 1.0f / 16777216.0f; // 2^-24

// The step of a coefficient in [0.5, 1], or none.
bool stepOf(float c, std::uint32_t& m)
{
    if (!(c >= 0.5f && c <= 1.0f))
        return false;
    m = static_cast<std::uint32_t>((1.0f - c) * 16777216.0f);
    return true;
}

// The shortest positive time whose coefficient is at least c, searched on
// the floats' bit patterns (which order as the positive floats do) from an
// estimate; +infinity when no finite time reaches c.
float shortestTimeReaching(const PerSampleCoefficient& coefficient, double sampleRate, float c)
{
    const auto reaches = [&](std::uint32_t bits) { return coefficient(floatOf(bits)) >= c; };
    constexpr std::uint32_t kLargest = 0x7f7fffffu;
    if (!reaches(kLargest))
        return std::numeric_limits<float>::infinity();

    // exp(-1000 / (ms * rate)) crosses the midpoint below c near here.
    const double midpoint = static_cast<double>(c) - 0.5 * kStepSize;
    double estimate = -1000.0 / (sampleRate * std::log(midpoint));
    if (!(estimate > 0.0) || estimate > 3.0e38)
        estimate = 1.0;
    std::uint32_t guess = std::max(bitsOf(static_cast<float>(estimate)), 1u);

    // Bracket [lo, hi] with lo not reaching and hi reaching, widening the
    // step each time, then halve it.
    std::uint32_t lo = guess;
    std::uint32_t hi = guess;
    if (reaches(guess))
    {
        for (std::uint32_t step = 1; reaches(lo);)
        {
            hi = lo;
            if (lo <= 1u)
                return floatOf(1u);
            lo = lo > step ? lo - step : 1u;
            step = std::min(step * 2u, 1u << 28);
        }
    }
    else
    {
        for (std::uint32_t step = 1; !reaches(hi);)
        {
            lo = hi;
            hi = std::min(hi + step, kLargest);
            step = std::min(step * 2u, 1u << 28);
        }
    }
    while (hi - lo > 1u)
    {
        const std::uint32_t mid = lo + (hi - lo) / 2u;
        (reaches(mid) ? hi : lo) = mid;
    }
    return floatOf(hi);
}
} // namespace

void ReleaseSteps::build(const PerSampleCoefficient& coefficient, float shortestMs, float longestMs) noexcept
{
    count = 0;
    firstStep = 1;
    stepBase = 0x3f800000u - firstStep;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    if (!(shortestMs > 0.0f) || !(longestMs >= shortestMs) || !stepOf(coefficient(longestMs), first)
        || !stepOf(coefficient(shortestMs), last))
        return;
    firstStep = std::max(first, 1u);
    stepBase = 0x3f800000u - firstStep;
    count = std::min(last + 1u - std::min(firstStep, last + 1u), kCapacity);
    const double rate = coefficient.sampleRate();
    for (std::uint32_t j = 0; j <= count; ++j)
    {
        const std::uint32_t m = firstStep + j - 1u;
        bounds[j] = shortestTimeReaching(coefficient, rate, 1.0f - static_cast<float>(m) * kStepSize);
    }
}
} // namespace tolvane::skarvel::numeric
