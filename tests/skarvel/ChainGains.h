#pragma once

#include "skarvel/dsp/SkarvelDSP.h"

#include <cmath>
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
} // namespace tolvane::test
