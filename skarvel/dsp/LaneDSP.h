#pragma once

#include "CompressorCore.h"
#include "LanePolicy.h"
#include "Numeric.h"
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
    // True when the neutral skip left the lane out of its last block.
    bool isLeftOut() const noexcept { return leftOut; }

private:
    // Amounts and reductions pass between smoother, core and meter in stack
    // chunks of this many samples.
    static constexpr unsigned int kChunkSize = CompressorCore::kBlockChunk;

    bool isNeutral_() const;
    // Takes the block's amount; false when the lane skips the block.
    bool startBlock_(float amount);
    void processChunks_(float* left, float* right, unsigned int numSamples);
    void nextAmounts_(float* amounts, unsigned int n);

    double sampleRate = numeric::kFallbackSampleRate;
    LanePolicy policy;
    CompressorCore core;
    ParameterSmoother amountSmoother;
    numeric::MeterBallistics meter; // rises in 10 ms, falls in 150 ms
    float meterDb = 0.0f;
    bool leftOut = false;
};
} // namespace tolvane::skarvel
