#include "LaneDSP.h"

#include "Numeric.h"

#include <algorithm>
#include <cmath>

namespace tolvane::skarvel
{
namespace
{
constexpr float kNeutralAmount = 1e-6f;
constexpr float kNeutralTolerance = 1e-6f;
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
    meterAttackCoeff = coefficientFromMs_(kMeterAttackMs);
    meterReleaseCoeff = coefficientFromMs_(kMeterReleaseMs);
    meterAttackShare = 1.0f - meterAttackCoeff;
    meterReleaseShare = 1.0f - meterReleaseCoeff;
    meterDb = 0.0f;
}

void LaneDSP::reset()
{
    core.reset();
    amountSmoother.reset(0.0f);
    meterDb = 0.0f;
}

void LaneDSP::processBlock(float* left, float* right, unsigned int numSamples, float amount)
{
    if (left == nullptr || right == nullptr || numSamples == 0)
        return;
    if (startBlock_(amount))
        processChunks_(left, right, numSamples);
}

bool LaneDSP::startBlock_(float amount)
{
    const float a = sanitize_(amount, 0.0f);
    amountSmoother.setTarget(a);
    return !(a <= kNeutralAmount && isNeutral_());
}

void LaneDSP::processChunks_(float* left, float* right, unsigned int numSamples)
{
    if (!blockPathEnabled)
    {
        processPerSample_(left, right, numSamples);
        return;
    }

    float amounts[kChunkSize];
    float reductions[kChunkSize];
    for (unsigned int start = 0; start < numSamples; start += kChunkSize)
    {
        const unsigned int n = std::min(kChunkSize, numSamples - start);
        nextAmounts_(amounts, n);
        core.processBlock(left + start, right + start, amounts, reductions, n);
        meterReductions_(reductions, n);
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

    const bool together = runs[0] && runs[1] && runs[2] && first.blockPathEnabled && second.blockPathEnabled
                       && third.blockPathEnabled
                       && CompressorCore::canProcessSeries(first.core, second.core, third.core);
    if (!together)
    {
        for (int k = 0; k < 3; ++k)
            if (runs[k])
                lanes[k]->processChunks_(left, right, numSamples);
        return;
    }

    // Step s works on chunk s of the first lane, s-1 of the second and s-2
    // of the third, so each lane takes in a chunk the lane before it has
    // finished in an earlier step.
    const unsigned int numChunks = (numSamples + kChunkSize - 1) / kChunkSize;
    float laneAmounts[3][kChunkSize];
    const numeric::MeterBallistics meters[3] = { first.meterBallistics_(), second.meterBallistics_(),
                                                 third.meterBallistics_() };
    for (unsigned int step = 0; step < numChunks + 2; ++step)
    {
        // The core advances each lane's meter as it works out the
        // reductions, so that the meters' recursions overlap its work.
        CompressorCore::SeriesChunk chunks[3];
        for (unsigned int k = 0; k < 3; ++k)
        {
            if (step < k || step - k >= numChunks)
                continue;
            const unsigned int start = (step - k) * kChunkSize;
            const unsigned int n = std::min(kChunkSize, numSamples - start);
            lanes[k]->nextAmounts_(laneAmounts[k], n);
            chunks[k] = { left + start, right + start, laneAmounts[k], nullptr, n, &meters[k], &lanes[k]->meterDb };
        }
        CompressorCore::processSeriesStep(first.core, second.core, third.core, chunks);
    }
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

void LaneDSP::meterReductions_(const float* reductions, unsigned int n)
{
    // The core's reductions are finite and non-negative.
    float meter = meterDb;
    for (unsigned int i = 0; i < n; ++i)
        meter = nextMeterDb_(meter, reductions[i]);
    meterDb = meter;
}

void LaneDSP::processPerSample_(float* left, float* right, unsigned int numSamples)
{
    for (unsigned int i = 0; i < numSamples; ++i)
    {
        const float s = amountSmoother.next();
        core.processSample(left[i], right[i], s, left[i], right[i]);
        updateMeter_(core.getLastReductionDb());
    }
}

bool LaneDSP::isNeutral_() const
{
    return std::fabs(amountSmoother.current) < kNeutralTolerance
        && std::fabs(core.getLastMakeupDb()) < kNeutralTolerance
        && std::fabs(amountSmoother.target) < kNeutralTolerance
        && std::fabs(core.getLastReductionDb()) < kNeutralTolerance
        && std::fabs(meterDb) < kNeutralTolerance;
}

void LaneDSP::updateMeter_(float reductionDb)
{
    float g = sanitize_(reductionDb, 0.0f);
    if (g < 0.0f)
        g = 0.0f;
    meterDb = nextMeterDb_(meterDb, g);
}

numeric::MeterBallistics LaneDSP::meterBallistics_() const
{
    return { meterAttackCoeff, meterAttackShare, meterReleaseCoeff, meterReleaseShare, kMeterSnap };
}

float LaneDSP::nextMeterDb_(float meter, float g) const
{
    return numeric::nextMeter(meter, g, meterBallistics_());
}

float LaneDSP::coefficientFromMs_(float ms) const
{
    return numeric::coefficientFromMs(ms, sampleRate);
}

float LaneDSP::sanitize_(float value, float fallback) const
{
    return numeric::sanitize(value, fallback);
}
} // namespace tolvane::skarvel
