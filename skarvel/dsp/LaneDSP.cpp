#include "LaneDSP.h"

#include "Numeric.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

    const float a = sanitize_(amount, 0.0f);
    amountSmoother.setTarget(a);

    if (a <= kNeutralAmount && isNeutral_())
        return;

    if (!blockPathEnabled)
    {
        processPerSample_(left, right, numSamples);
        return;
    }

    float amounts[kChunkSize];
    float reductions[kChunkSize];
    float meter = meterDb;
    for (unsigned int start = 0; start < numSamples; start += kChunkSize)
    {
        const unsigned int n = std::min(kChunkSize, numSamples - start);
        // A settled smoother returns its target on every call.
        if (amountSmoother.isSettled())
            std::fill_n(amounts, n, amountSmoother.next());
        else
            for (unsigned int i = 0; i < n; ++i)
                amounts[i] = amountSmoother.next();
        core.processBlock(left + start, right + start, amounts, reductions, n);
        // The core's reductions are finite and non-negative.
        for (unsigned int i = 0; i < n; ++i)
            meter = nextMeterDb_(meter, reductions[i]);
    }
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

float LaneDSP::nextMeterDb_(float meter, float g) const
{
    const bool rising = g > meter;
    meter = numeric::onePoleWithShare(meter, g, rising ? meterAttackCoeff : meterReleaseCoeff,
                                      rising ? meterAttackShare : meterReleaseShare);
    // Below the snap distance or not finite (NaN fails both comparisons).
    const float size = std::fabs(meter);
    if (!(size >= kMeterSnap && size <= std::numeric_limits<float>::max()))
        meter = 0.0f;
    return meter;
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
