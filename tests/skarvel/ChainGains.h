#pragma once

#include "skarvel/dsp/SkarvelDSP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <ostream>

namespace tolvane::test
{
// Settings of the chain's own gains and mix, with every lane switched off so
// that nothing else acts on the signal.
struct GainSettings
{
    const char* name;
    float inputDb;
    float mix;
    float outputDb;
};

inline void PrintTo(const GainSettings& s, std::ostream* os) { *os << s.name; }

inline const GainSettings kGainSettings[] = {
    { "output -18 dB", 0.0f, 1.0f, -18.0f },
    { "input -12 dB", -12.0f, 1.0f, 0.0f },
    { "input +24 dB, output -18 dB", 24.0f, 1.0f, -18.0f },
    { "mix 0, output +6 dB", 0.0f, 0.0f, 6.0f },
    { "mix 0, input +12 dB", 12.0f, 0.0f, 0.0f },
};

inline skarvel::SkarvelParams lanesOff(const GainSettings& s)
{
    skarvel::SkarvelParams p;
    p.cleanEnabled = p.optoEnabled = p.fetEnabled = false;
    p.inputGainDb = s.inputDb;
    p.mixAmount = s.mix;
    p.outputGainDb = s.outputDb;
    return p;
}

// What the chain makes of a dry sample with every lane left out and its
// gains and mix standing at these values.
inline float atSettings(float dry, float inputDb, float mix, float outputDb)
{
    const auto gain = [](float db) { return static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0)); };
    const float wet = dry * gain(inputDb);
    return ((1.0f - mix) * dry + wet * mix) * gain(outputDb);
}

// Whether both channels of a processed block are, from the first sample on,
// what the chain makes of their dry copies at these settings.
inline ::testing::AssertionResult blockAtSettings(const float* const* dry, const float* const* out, std::size_t n,
                                                  float inputDb, float mix, float outputDb)
{
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (std::size_t i = 0; i < n; ++i)
        {
            const float expected = atSettings(dry[ch][i], inputDb, mix, outputDb);
            if (out[ch][i] != expected)
                return ::testing::AssertionFailure() << "channel " << ch << ", sample " << i << ": " << out[ch][i]
                                                     << " where the settings give " << expected;
        }
    return ::testing::AssertionSuccess();
}
} // namespace tolvane::test
