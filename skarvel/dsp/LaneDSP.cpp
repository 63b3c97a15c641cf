/*
 * Runs one compressor lane and decides whether it can skip a block. startBlock_ hands the block's
 * amount to the smoother and decides the skip. processChunks_ then walks the audio in kChunkSize
 * pieces: the smoother fills one amount per sample, the core shapes the audio in place and returns
 * per-sample reductions, and the meter follows those reductions. processSeries drives three lanes
 * over one buffer, taking the core's joint series path only when all three run and the cores allow
 * it. prepare must come before any processing.
 */
#include "LaneDSP.h"

#include <algorithm>
#include <cmath>

namespace tolvane::skarvel
{
namespace
{
// Reductions, makeups and meters below this many dB count as settled.
constexpr float kSettledDb = 1e-6f;
constexpr float kMeterSnap = 1e-7f;
constexpr float kMeterAttackMs = 10.0f;
constexpr float kMeterReleaseMs = 150.0f;
} // namespace

void LaneDSP::prepare(const PrepareSpec& spec, const LanePolicy& lanePolicy, float amountSmoothingMs)
{
    sampleRate = numeric::sampleRateOrFallback(spec.sampleRate);
    policy = lanePolicy;
    core.prepare(spec, policy);
    amountSmoother.prepare(sampleRate, amountSmoothingMs);
    amountSmoother.reset(0.0f);
    // The shares are 1 minus each coefficient, worked out once here rather than for every sample
    // the meter follows.
    meter.attackCoeff = numeric::coefficientFromMs(kMeterAttackMs, sampleRate);
    meter.releaseCoeff = numeric::coefficientFromMs(kMeterReleaseMs, sampleRate);
    meter.attackShare = 1.0f - meter.attackCoeff;
    meter.releaseShare = 1.0f - meter.releaseCoeff;
    meter.snap = kMeterSnap;
    meterDb = 0.0f;
    leftOut = false;
}

void LaneDSP::reset()
{
    core.reset();
    amountSmoother.reset(0.0f);
    meterDb = 0.0f;
    leftOut = false;
}

void LaneDSP::processBlock(float* left, float* right, unsigned int numSamples, float amount)
{
    // An empty or null call returns before startBlock_, so the smoother's target and the leftOut
    // flag keep their values from the last block.
    if (left == nullptr || right == nullptr || numSamples == 0)
        return;
    if (startBlock_(amount))
        processChunks_(left, right, numSamples);
}

bool LaneDSP::startBlock_(float amount)
{
    const float a = numeric::sanitize(amount, 0.0f);
    amountSmoother.setTarget(a);
    // A block is skipped only when its own amount is at most kNeutralAmount and the smoother, core
    // and meter have all settled.
    leftOut = a <= kNeutralAmount && isNeutral_();
    return !leftOut;
}

void LaneDSP::processChunks_(float* left, float* right, unsigned int numSamples)
{
    float amounts[kChunkSize];
    float reductions[kChunkSize];
    for (unsigned int start = 0; start < numSamples; start += kChunkSize)
    {
        const unsigned int n = std::min(kChunkSize, numSamples - start);
        nextAmounts_(amounts, n);
        core.processBlock(left + start, right + start, amounts, reductions, n);
        // The core's reductions are finite and non-negative.
        const numeric::MeterBallistics ballistics = meter;
        float db = meterDb;
        for (unsigned int i = 0; i < n; ++i)
            db = numeric::nextMeter(db, reductions[i], ballistics);
        meterDb = db;
    }
}

void LaneDSP::processSeries(LaneDSP& first, LaneDSP& second, LaneDSP& third, float* left, float* right,
                            unsigned int numSamples, const float (&amounts)[3])
{
    if (left == nullptr || right == nullptr || numSamples == 0)
        return;

    LaneDSP* const lanes[3] = { &first, &second, &third };
    // A lane's decision to skip rests on its own state alone, so all three
    // can be taken before any of them runs.
    bool runs[3];
    for (int k = 0; k < 3; ++k)
        runs[k] = lanes[k]->startBlock_(amounts[k]);

    // Otherwise each lane that runs takes the whole buffer in turn, first, then second, then
    // third, each working on the audio the one before it left.
    if (!(runs[0] && runs[1] && runs[2] && CompressorCore::canProcessSeries(first.core, second.core, third.core)))
    {
        for (int k = 0; k < 3; ++k)
            if (runs[k])
                lanes[k]->processChunks_(left, right, numSamples);
        return;
    }

    // The meters go in as copies, and their levels are stored back into the lanes once the series
    // pass returns.
    SeriesMeters meters = { { first.meter, second.meter, third.meter },
                            { first.meterDb, second.meterDb, third.meterDb } };
    CompressorCore::processSeries(first.core, second.core, third.core, left, right, numSamples, meters,
                                  [&](unsigned int k, float* a, unsigned int n) { lanes[k]->nextAmounts_(a, n); });
    for (int k = 0; k < 3; ++k)
        lanes[k]->meterDb = meters.db[k];
}

void LaneDSP::nextAmounts_(float* amounts, unsigned int n)
{
    // A settled smoother returns its target on every call.
    if (amountSmoother.isSettled())
        std::fill_n(amounts, n, amountSmoother.next());
    else
        for (unsigned int i = 0; i < n; ++i)
            amounts[i] = amountSmoother.next();
}

bool LaneDSP::isNeutral_() const
{
    // The amounts must lie below the core's own neutral amount: a lane that
    // skipped while its core would still compress would change the sound.
    return std::fabs(amountSmoother.current) < kNeutralAmount
        && std::fabs(core.getLastMakeupDb()) < kSettledDb
        && std::fabs(amountSmoother.target) < kNeutralAmount
        && std::fabs(core.getLastReductionDb()) < kSettledDb
        && std::fabs(meterDb) < kSettledDb;
}
} // namespace tolvane::skarvel
