#pragma once

#include "skarvel/dsp/LanePolicy.h"

#include <cstdint>

namespace tolvane::test
{
// A policy that no kernel takes: an RMS detector with adaptive release,
// saturation, a hard knee and a ratio ramp.
inline skarvel::LanePolicy rmsGenericPolicy()
{
    skarvel::LanePolicy p;
    p.detectorMode = skarvel::DetectorMode::Rms;
    p.rmsTimeMs = 30.0f;
    p.adaptiveRelease = true;
    p.saturate = true;
    p.saturationAmount = 0.1f;
    p.amountCurve = 1.0f;
    p.kneeDb = 0.0f;
    p.ratio = 4.0f;
    p.ratioMax = 8.0f;
    p.makeupAmount = 0.5f;
    return p;
}

inline skarvel::PrepareSpec specFor(double rate, std::uint32_t maxBlock = 1024)
{
    skarvel::PrepareSpec spec;
    spec.sampleRate = rate;
    spec.maxBlockSize = maxBlock;
    spec.numChannels = 2;
    return spec;
}
} // namespace tolvane::test
