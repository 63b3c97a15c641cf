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
inline double coefficientExponent(float ms, double sampleRate) noexcept
{
    const double seconds = static_cast<double>(ms) / 1000.0;
    return -1.0 / (seconds * sampleRate);
}

inline float coefficientFromMs(float ms, double sampleRate) noexcept
{
    if (!(ms > 0.0f) || !(sampleRate > 0.0))
        return 0.0f;
    return static_cast<float>(std::exp(coefficientExponent(ms, sampleRate)));
}

// exp(x) for x in [-1/32, 0] to within 2^-47: its series to x^6.
inline double expSeriesNearZero(double x) noexcept
{
    return 1.0 + x * (1.0 + x * (1.0 / 2.0 + x * (1.0 / 6.0 + x * (1.0 / 24.0 + x * (1.0 / 120.0 + x * (1.0 / 720.0))))));
}

// coefficientFromMs, bit for bit, for a time that changes every sample. For
// an exponent x in [-1/32, 0] the series is within 2^-47 of exp, and
// std::exp within an ulp of double. So the two round to the same float unless the series lies within
// 2^12 ulps (2^-41) of a midpoint between two floats, where its 29 bits below
// float precision sit near 2^28. Only there, and for larger exponents,
// std::exp is called.
inline float coefficientFromMsPerSample(float ms, double sampleRate) noexcept
{
    if (!(ms > 0.0f) || !(sampleRate > 0.0))
        return 0.0f;
    const double x = coefficientExponent(ms, sampleRate);
    if (x >= -0.03125)
    {
        const double e = expSeriesNearZero(x);
        std::uint64_t bits;
        std::memcpy(&bits, &e, sizeof bits);
        const std::uint64_t below = bits & ((std::uint64_t{ 1 } << 29) - 1);
        constexpr std::uint64_t kMidpoint = std::uint64_t{ 1 } << 28;
        constexpr std::uint64_t kMarginUlps = std::uint64_t{ 1 } << 12;
        if (below - (kMidpoint - kMarginUlps) > 2 * kMarginUlps)
            return static_cast<float>(e);
    }
    return static_cast<float>(std::exp(x));
}

// y <- c*y + (1-c)*x with (1-c)*x formed first.
inline float onePole(float y, float x, float c) noexcept
{
    return (1.0f - c) * x + c * y;
}

// onePole with 1 - c (share) worked out beforehand: the same value.
inline float onePoleWithShare(float y, float x, float c, float share) noexcept
{
    return share * x + c * y;
}
} // namespace tolvane::skarvel::numeric
