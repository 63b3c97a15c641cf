#pragma once

#include "Numeric.h"

#include <cstdint>

namespace tolvane::skarvel::numeric
{
// The adaptive release coefficient as a step function of the release time.
// Each coefficient in [0.5, 1) is a float 1 - m 2^-24; bound(m) is the
// shortest time whose coefficient is at least that. A time's coefficient
// never falls as the time grows, so a guessed coefficient is the exact one
// just when the time lies between the bounds of the guess's step: two loads
// and two comparisons in place of a division and an exponential.
class ReleaseSteps
{
public:
    static constexpr std::uint32_t kCapacity = 8192;

    // The bounds for the steps of times in [shortestMs, longestMs], as far as
    // the capacity reaches; other steps are not held.
    void build(const PerSampleCoefficient& coefficient, float shortestMs, float longestMs) noexcept;

    // Whether guess equals coefficient(ms), for the steps held; false
    // otherwise (never wrongly true).
    bool holds(float guess, float ms) const noexcept
    {
        // For a guess in [0.5, 1), m is 0x3f800000 minus its bit pattern; any
        // other guess gives an m outside the held steps, which lie in
        // [1, 2^23].
        const std::uint32_t j = stepBase - bitsOf(guess);
        const std::uint32_t k = j < count ? j : 0u;
        return (j < count) & (bounds[k + 1] <= ms) & (ms < bounds[k]);
    }

    std::uint32_t firstHeldStep() const noexcept { return firstStep; }
    std::uint32_t heldSteps() const noexcept { return count; }
    // bound(m) for m in [firstHeldStep() - 1, firstHeldStep() + heldSteps() - 1].
    float bound(std::uint32_t m) const noexcept { return bounds[m - firstStep + 1]; }

private:
    std::uint32_t firstStep = 1;
    std::uint32_t stepBase = 0x3f800000u - 1u; // 0x3f800000 - firstStep
    std::uint32_t count = 0;
    float bounds[kCapacity + 1] {}; // bounds[j] = bound(firstStep + j - 1)
};
} // namespace tolvane::skarvel::numeric
