#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Numeric rules shared by every Skarvel signal-processing class.
namespace tolvane::skarvel::numeric
{
constexpr double kFallbackSampleRate = 48000.0;

// Finite when the exponent bits are not all ones; independent of the
// floating-point environment and of -ffast-math style assumptions.
inline bool isFinite(float value) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7f800000u) != 0x7f800000u;
}

inline float sanitize(float value, float fallback) noexcept
{
    return isFinite(value) ? value : fallback;
}

// Not greater than 0 (NaN included) falls back.
inline double sampleRateOrFallback(double sampleRate) noexcept
{
    return sampleRate > 0.0 ? sampleRate : kFallbackSampleRate;
}

// One-pole coefficient exp(-1 / (t/1000 * rate)) in double, rounded to float;
// 0 (instant) for a time or rate that is not positive.
inline float coefficientFromMs(float ms, double sampleRate) noexcept
{
    if (!(ms > 0.0f) || !(sampleRate > 0.0))
        return 0.0f;
    const double seconds = static_cast<double>(ms) / 1000.0;
    return static_cast<float>(std::exp(-1.0 / (seconds * sampleRate)));
}

// y <- c*y + (1-c)*x with (1-c)*x formed first.
inline float onePole(float y, float x, float c) noexcept
{
    return (1.0f - c) * x + c * y;
}
} // namespace tolvane::skarvel::numeric
