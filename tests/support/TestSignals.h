/*
 * Deterministic test input: a tiny linear congruential generator, and a stereo programme signal
 * built from it that cycles through ten loudness sections, optionally with NaN and infinite
 * samples placed at fixed spacings. The bit helpers compare floats by their exact bit patterns.
 * That lets tests find the first sample where two outputs differ even when NaN or signed zero are
 * involved.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tolvane::test
{
// Small deterministic generator, so every run sees the same "random" input.
class Lcg
{
public:
    explicit Lcg(std::uint32_t seed) : state(seed) {}
    std::uint32_t nextU32()
    {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence depends only on the seed.
        state = state * 1664525u + 1013904223u;
        return state;
    }
    // Uniform in [0, 1).
    float uniform() { return static_cast<float>(nextU32() >> 8) * (1.0f / 16777216.0f); }
    // Built on uniform, so the result lies in [lo, hi).
    float range(float lo, float hi) { return lo + (hi - lo) * uniform(); }
    int intRange(int lo, int hiInclusive)
    {
        // Takes the remainder of the raw value by the span: intRange(0, 2) returns nextU32() % 3.
        // It needs hiInclusive >= lo.
        return lo + static_cast<int>(nextU32() % static_cast<std::uint32_t>(hiInclusive - lo + 1));
    }

private:
    std::uint32_t state;
};

// Both channels have the same length when they come from makeProgramSignal.
struct StereoSignal
{
    std::vector<float> left;
    std::vector<float> right;
};

// Music-like program with loud and quiet passages, silence, overs above full
// scale and, when asked, a sprinkling of NaN and infinite samples.
inline StereoSignal makeProgramSignal(std::size_t numSamples, double sampleRate, bool withNonFinite, std::uint32_t seed = 1)
{
    StereoSignal s;
    s.left.resize(numSamples);
    s.right.resize(numSamples);
    Lcg rng(seed);
    const double twoPi = 6.283185307179586;
    for (std::size_t i = 0; i < numSamples; ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        // Each section is 4800 samples whatever the sample rate, and the ten sections repeat. For
        // example, sample 20000 falls in section 20000 / 4800 = 4, the overs.
        const std::size_t section = (i / 4800) % 10;
        double envelope;
        switch (section)
        {
            case 0: envelope = 0.05; break;
            case 1: envelope = 0.5; break;
            case 2: envelope = 0.0; break;           // silence
            case 3: envelope = 1.0; break;
            case 4: envelope = 2.5; break;           // overs
            case 5: envelope = 0.2 + 0.8 * std::fabs(std::sin(twoPi * 2.0 * t)); break;
            // Hits are the first 200 of every 2400 samples, at 1.2; the rest of the section sits
            // at 0.02.
            case 6: envelope = (i % 2400) < 200 ? 1.2 : 0.02; break; // hits
            case 7: envelope = 0.001; break;
            case 8: envelope = 0.7; break;
            default: envelope = 0.3; break;
        }
        // The tone peaks at 0.9 and the noise adds up to 0.3, so section 4 can reach about 2.5 ×
        // 1.2 = 3.
        const double tone = 0.6 * std::sin(twoPi * 110.0 * t) + 0.3 * std::sin(twoPi * 440.0 * t + 0.5);
        const double noiseL = rng.range(-0.3f, 0.3f);
        const double noiseR = rng.range(-0.3f, 0.3f);
        s.left[i] = static_cast<float>(envelope * (tone + noiseL));
        // The right channel takes 0.8 of the tone and subtracts its own noise draw, so the two
        // channels are correlated but not identical.
        s.right[i] = static_cast<float>(envelope * (0.8 * tone - noiseR));
    }
    if (withNonFinite)
    {
        const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity() };
        // Indices run 1000 + 7919k, so i / 7919 is k. The left channel cycles NaN, +inf, -inf. On
        // even k the right channel gets the next special one sample later, or at i itself on the
        // last sample. For example, k = 0 puts NaN at left[1000] and +inf at right[1001].
        for (std::size_t i = 1000; i < numSamples; i += 7919)
        {
            s.left[i] = specials[(i / 7919) % 3];
            if ((i / 7919) % 2 == 0)
                s.right[i + 1 < numSamples ? i + 1 : i] = specials[(i / 7919 + 1) % 3];
        }
    }
    return s;
}

// memcpy reads the float's bits without breaking aliasing rules; floatOf does the reverse.
inline std::uint32_t bitsOf(float x)
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline float floatOf(std::uint32_t b)
{
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// Index of the first sample whose bits differ, or -1.
inline long firstBitDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    // Vectors of different lengths report index 0 as the first difference.
    if (a.size() != b.size())
        return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (bitsOf(a[i]) != bitsOf(b[i]))
            return static_cast<long>(i);
    return -1;
}
} // namespace tolvane::test
