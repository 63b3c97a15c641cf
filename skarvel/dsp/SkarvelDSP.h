#pragma once

#include "LaneDSP.h"
#include "LanePolicy.h"
#include "ParameterSmoother.h"

#include <array>
#include <vector>

namespace tolvane::skarvel
{
// The lanes' amounts before the user turns a knob: the parameters' defaults.
constexpr float kDefaultCleanAmount = 0.35f;
constexpr float kDefaultOptoAmount = 0.25f;
constexpr float kDefaultFetAmount = 0.15f;

// Per-block control record, filled by the processor from its parameters.
struct SkarvelParams
{
    float cleanAmount = kDefaultCleanAmount;
    float optoAmount = kDefaultOptoAmount;
    float fetAmount = kDefaultFetAmount;
    bool cleanEnabled = true;
    bool optoEnabled = true;
    bool fetEnabled = true;
    float inputGainDb = 0.0f;
    float mixAmount = 1.0f;
    float outputGainDb = 0.0f;
};

// The lane chain: input gain, Clean -> Opto -> FET in series, dry/wet mix,
// output gain. Lane index 0 is Clean, 1 Opto, 2 FET.
class SkarvelDSP
{
public:
    static constexpr int kNumLanes = 3;

    void prepare(const PrepareSpec& spec);
    void reset();
    void processBlock(float* left, float* right, unsigned int numSamples, const SkarvelParams& params);

    const std::array<float, kNumLanes>& getGrMeterDb() const noexcept { return grMeterDb; }

private:
    float sanitize_(float value, float fallback) const;
    float dbToGain_(float db) const;
    float applyMix_(float dry, float wet, float mix) const;
    float clampedMix_(float mix) const;
    // dbToGain_ that reuses the last gain while the smoothed level stands still.
    float cachedDbToGain_(float db, float& lastDb, float& lastGain) const;

    PrepareSpec spec;
    std::array<LaneDSP, kNumLanes> lanes;
    ParameterSmoother inputGainSmoother;
    ParameterSmoother mixSmoother;
    ParameterSmoother outputGainSmoother;
    std::array<float, kNumLanes> grMeterDb{};
    std::vector<float> dryLeft;
    std::vector<float> dryRight;
    // Until the first block with samples after prepare or reset: that block
    // starts the input gain, mix and output gain at its settings.
    bool startAtSettings = true;

    float lastInputDb = 0.0f;
    float lastInputGain = 1.0f;
    float lastOutputDb = 0.0f;
    float lastOutputGain = 1.0f;
};
} // namespace tolvane::skarvel
