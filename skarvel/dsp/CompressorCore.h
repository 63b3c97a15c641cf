#pragma once

#include "CoreParts.h"
#include "GainComputer.h"
#include "LanePolicy.h"
#include "LaneSeries.h"
#include "StagedBlock.h"

namespace tolvane::skarvel
{
// Stereo-linked compressor of one lane. The amount drives the detector, not
// the audio; at an amount of (nearly) zero the audio passes untouched while
// the states fade.
class CompressorCore
{
public:
    static constexpr unsigned int kBlockChunk = skarvel::kBlockChunk;

    void prepare(const PrepareSpec& spec, const LanePolicy& policy);
    void setPolicy(const LanePolicy& policy);
    void reset();
    void processSample(float inL, float inR, float amount, float& outL, float& outR);
    // The same as processSample on each sample in turn, with amounts[i] as
    // its amount; reductions[i] receives that sample's getLastReductionDb().
    // The two channels must not overlap.
    void processBlock(float* left, float* right, const float* amounts, float* reductions, unsigned int numSamples);

    // Whether processSeries takes these cores: the Clean, Opto and FET
    // kernels, in that order.
    static bool canProcessSeries(const CompressorCore& first, const CompressorCore& second,
                                 const CompressorCore& third) noexcept;
    // processBlock of each core in turn on the block, stepped together by the
    // series unit (LaneSeries), which also steps the meters through the
    // cores' reductions. nextAmounts(k, amounts, n) gives core k's next n
    // amounts.
    template <typename NextAmounts>
    static void processSeries(CompressorCore& first, CompressorCore& second, CompressorCore& third, float* left,
                              float* right, unsigned int numSamples, SeriesMeters& meters, NextAmounts&& nextAmounts)
    {
        const SeriesCore cores[3] = { first.seriesCore_(), second.seriesCore_(), third.seriesCore_() };
        LaneSeries::run(cores, left, right, numSamples, meters, nextAmounts);
    }

    float getLastReductionDb() const noexcept { return states.lastReductionDb; }
    float getLastMakeupDb() const noexcept { return states.lastMakeupDb; }

    static GainComputerResult computeGainComputer(float levelDb, float amount, const LanePolicy& policy);
    static float computeSoftKneeGainReductionDb(float levelDb, float thresholdDb, float ratio, float kneeDb);
    static float exactDbToGain(float db);

private:
    // The per-sample path's memos: the drive of the last amount (powf is the
    // costly part, and the smoothed amount usually stands still) and the
    // adaptive release's last coefficient.
    struct SampleMemos
    {
        float amount = -1.0f; // amounts reaching the curve are 0..1
        float driveDb = 0.0f;
        AdaptiveRelease::Memo release;
    };

    template <typename Shape>
    void processActive_(float& left, float& right, float amount, Shape shape);
    float driveDb_(float amount);
    float levelToDb_(float level) const;
    SeriesCore seriesCore_() { return { &parts, &states, &blockMemos }; }

    double sampleRate = numeric::kFallbackSampleRate;
    LanePolicy policy;
    CoreParts parts;
    CoreStates states;
    SampleMemos sampleMemos;
    BlockMemos blockMemos;
};
} // namespace tolvane::skarvel
