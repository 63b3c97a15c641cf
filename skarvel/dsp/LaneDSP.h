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
    // processBlock on each lane in turn, with each lane a chunk behind the
    // one before it so that their cores step together.
    static void processSeries(LaneDSP& first, LaneDSP& second, LaneDSP& third, float* left, float* right,
                              unsigned int numSamples, const float (&amounts)[3]);

    float getMeterDb() const noexcept { return meterDb; }

private:
    friend struct LaneDSPTestAccess;

    // Amounts and reductions pass between smoother, core and meter in stack
    // chunks of this many samples.
    static constexpr unsigned int kChunkSize = CompressorCore::kBlockChunk;

    float coefficientFromMs_(float ms) const;
    float sanitize_(float value, float fallback) const;
    bool isNeutral_() const;
    // Takes the block's amount; false when the lane skips the block.
    bool startBlock_(float amount);
    void processChunks_(float* left, float* right, unsigned int numSamples);
    void nextAmounts_(float* amounts, unsigned int n);
    void meterReductions_(const float* reductions, unsigned int n);
    void processPerSample_(float* left, float* right, unsigned int numSamples);
    void updateMeter_(float reductionDb);
    float nextMeterDb_(float meter, float finiteReductionDb) const;
    numeric::MeterBallistics meterBallistics_() const;

    double sampleRate = 48000.0;
    LanePolicy policy;
    CompressorCore core;
    ParameterSmoother amountSmoother;
    float meterAttackCoeff = 0.0f;
    float meterReleaseCoeff = 0.0f;
    float meterAttackShare = 1.0f;  // 1 - meterAttackCoeff
    float meterReleaseShare = 1.0f; // 1 - meterReleaseCoeff
    float meterDb = 0.0f;
    bool blockPathEnabled = true; // off only to check the block path against processSample
};
} // namespace tolvane::skarvel
