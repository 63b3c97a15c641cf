#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Numeric rules shared by every Skarvel signal-processing class.
namespace tolvane::skarvel::numeric
{
constexpr double kFallbackSampleRate = 48000.0;

inline std::uint32_t bitsOf(float value) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float floatOf(std::uint32_t bits) noexcept
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Finite when the exponent bits are not all ones; independent of the
// floating-point environment and of -ffast-math style assumptions.
inline bool isFinite(float value) noexcept
{
    return (bitsOf(value) & 0x7f800000u) != 0x7f800000u;
}

inline float sanitize(float value, float fallback) noexcept
{
    return isFinite(value) ? value : fallback;
}

inline float floorAtZero(float x) noexcept { return x < 0.0f ? 0.0f : x; }
inline float clamp01(float x) noexcept { return std::min(std::max(x, 0.0f), 1.0f); }
// Not finite becomes 0, and so does a negative value.
inline float guardedNonNegative(float x) noexcept { return floorAtZero(sanitize(x, 0.0f)); }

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

// exp(x) for x in [-1/32, 0] to within 2^-50: its series to x^7, summed in
// pairs (Estrin's scheme) for a short chain of dependent operations.
inline double expSeriesNearZero(double x) noexcept
{
    const double x2 = x * x;
    const double x4 = x2 * x2;
    const double p01 = 1.0 + x;
    const double p23 = 1.0 / 2.0 + x * (1.0 / 6.0);
    const double p45 = 1.0 / 24.0 + x * (1.0 / 120.0);
    const double p67 = 1.0 / 720.0 + x * (1.0 / 5040.0);
    return (p01 + x2 * p23) + x4 * (p45 + x2 * p67);
}

// coefficientFromMs at one rate, bit for bit, for a time that changes every
// sample. The exponent is taken in one division, within 2^-56 of
// coefficientExponent's for the exponents in [-1/32, 0] where the series is
// used; the series is within 2^-50 of exp there, and std::exp within an ulp
// of double. So the two round to the same float unless the series lies
// within 2^12 ulps (2^-41) of a midpoint between two floats, where its 29
// bits below float precision sit near 2^28. Only there, and for larger
// exponents, std::exp is called on coefficientExponent's exponent.
class PerSampleCoefficient
{
public:
    explicit PerSampleCoefficient(double sampleRate = kFallbackSampleRate) noexcept
        : rate(sampleRate), exponentScale(-1000.0 / sampleRate)
    {
    }

    float operator()(float ms) const noexcept
    {
        if (!(ms > 0.0f) || !(rate > 0.0))
            return 0.0f;
        const double x = exponentScale / static_cast<double>(ms);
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
        return coefficientFromMs(ms, rate);
    }

    double sampleRate() const noexcept { return rate; }

private:
    double rate;
    double exponentScale; // -1000 / rate
};

// The rates of a display meter that follows a level in dB, rising and
// falling at their own rates, and the size below which it snaps to zero.
struct MeterBallistics
{
    float attackCoeff = 0.0f;
    float attackShare = 1.0f; // 1 - attackCoeff
    float releaseCoeff = 0.0f;
    float releaseShare = 1.0f; // 1 - releaseCoeff
    float snap = 0.0f;
};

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
// The meter's next value toward a finite g; not finite or below the snap
// size, it becomes 0.
inline float nextMeter(float meter, float g, const MeterBallistics& b) noexcept
{
    const bool rising = g > meter;
    meter = onePoleWithShare(meter, g, rising ? b.attackCoeff : b.releaseCoeff,
                             rising ? b.attackShare : b.releaseShare);
    const float size = std::fabs(meter);
    if (!(size >= b.snap && size <= std::numeric_limits<float>::max()))
        meter = 0.0f;
    return meter;
}
} // namespace tolvane::skarvel::numeric
