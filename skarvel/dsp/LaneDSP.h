#pragma once

#include "CompressorCore.h"
#include "LanePolicy.h"
#include "ParameterSmoother.h"

namespace tolvane::skarvel
{
// One compressor lane: smoothed amount, its core and a display meter that
// rises in 10 ms and falls in 150 ms. Skips whole blocks once settled at zero.
class LaneDSP
{
public:
    void prepare(const PrepareSpec& spec, const LanePolicy& policy, float amountSmoothingMs);
    void reset();
    void processBlock(float* left, float* right, unsigned int numSamples, float amount);

    float getMeterDb() const noexcept { return meterDb; }

private:
    float coefficientFromMs_(float ms) const;
    float sanitize_(float value, float fallback) const;
    bool isNeutral_() const;
    void updateMeter_(float reductionDb);

    double sampleRate = 48000.0;
    LanePolicy policy;
    CompressorCore core;
    ParameterSmoother amountSmoother;
    float meterAttackCoeff = 0.0f;
    float meterReleaseCoeff = 0.0f;
    float meterDb = 0.0f;
};
} // namespace tolvane::skarvel
