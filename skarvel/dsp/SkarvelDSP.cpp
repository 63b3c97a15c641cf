#include "SkarvelDSP.h"

#include "Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace tolvane::skarvel
{
namespace
{
constexpr float kGainSmoothingMs = 20.0f;
constexpr float kCleanSmoothingMs = 20.0f;
constexpr float kOptoSmoothingMs = 20.0f;
constexpr float kFetSmoothingMs = 10.0f;

// A host that announces an absurd block size must not make prepare grab
// gigabytes; blocks beyond this take the per-sample path, which gives the
// same samples without a buffer.
constexpr std::uint32_t kMaxDryBufferSize = 1u << 20;
} // namespace

void SkarvelDSP::prepare(const PrepareSpec& newSpec)
{
    spec = newSpec;

    lanes[0].prepare(spec, makeCleanLanePolicy(), kCleanSmoothingMs);
    lanes[1].prepare(spec, makeOptoLanePolicy(), kOptoSmoothingMs);
    lanes[2].prepare(spec, makeFetLanePolicy(), kFetSmoothingMs);

    inputGainSmoother.prepare(spec.sampleRate, kGainSmoothingMs);
    inputGainSmoother.reset(0.0f);
    mixSmoother.prepare(spec.sampleRate, kGainSmoothingMs);
    mixSmoother.reset(1.0f);
    outputGainSmoother.prepare(spec.sampleRate, kGainSmoothingMs);
    outputGainSmoother.reset(0.0f);
    startAtSettings = true;

    // The only allocation of the signal path. If it fails, every block takes
    // the per-sample path.
    const std::size_t drySize = std::min(spec.maxBlockSize, kMaxDryBufferSize);
    try
    {
        dryLeft.assign(drySize, 0.0f);
        dryRight.assign(drySize, 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        dryLeft = {};
        dryRight = {};
    }

    grMeterDb = { 0.0f, 0.0f, 0.0f };
}

void SkarvelDSP::reset()
{
    for (auto& lane : lanes)
        lane.reset();
    inputGainSmoother.reset(0.0f);
    mixSmoother.reset(1.0f);
    outputGainSmoother.reset(0.0f);
    startAtSettings = true;
    grMeterDb = { 0.0f, 0.0f, 0.0f };
}

void SkarvelDSP::processBlock(float* left, float* right, unsigned int numSamples, const SkarvelParams& params)
{
    if (left == nullptr || right == nullptr || numSamples == 0)
        return;

    const float inputDb = sanitize_(params.inputGainDb, 0.0f);
    const float mix = sanitize_(params.mixAmount, 1.0f);
    const float outputDb = sanitize_(params.outputGainDb, 0.0f);
    if (startAtSettings)
    {
        // Gliding from the rest values would play the first tens of ms after
        // every activation, and after every stop of processing, at other
        // gains and mix than set: 18 dB too loud at an output of -18 dB.
        inputGainSmoother.reset(inputDb);
        mixSmoother.reset(mix);
        outputGainSmoother.reset(outputDb);
        startAtSettings = false;
    }
    else
    {
        inputGainSmoother.setTarget(inputDb);
        mixSmoother.setTarget(mix);
        outputGainSmoother.setTarget(outputDb);
    }

    const float amounts[kNumLanes] = {
        params.cleanEnabled ? params.cleanAmount : 0.0f,
        params.optoEnabled ? params.optoAmount : 0.0f,
        params.fetEnabled ? params.fetAmount : 0.0f,
    };

    if (numSamples <= dryLeft.size())
    {
        std::copy(left, left + numSamples, dryLeft.begin());
        std::copy(right, right + numSamples, dryRight.begin());

        // A settled smoother returns the same value every sample, so its
        // gain is taken once and the loop runs without per-sample calls.
        if (inputGainSmoother.isSettled())
        {
            const float g = cachedDbToGain_(inputGainSmoother.next(), lastInputDb, lastInputGain);
            for (unsigned int i = 0; i < numSamples; ++i)
            {
                left[i] *= g;
                right[i] *= g;
            }
        }
        else
        {
            for (unsigned int i = 0; i < numSamples; ++i)
            {
                const float g = cachedDbToGain_(inputGainSmoother.next(), lastInputDb, lastInputGain);
                left[i] *= g;
                right[i] *= g;
            }
        }

        LaneDSP::processSeries(lanes[0], lanes[1], lanes[2], left, right, numSamples, amounts);

        if (mixSmoother.isSettled() && outputGainSmoother.isSettled())
        {
            const float m = clampedMix_(mixSmoother.next());
            const float o = cachedDbToGain_(outputGainSmoother.next(), lastOutputDb, lastOutputGain);
            const float dryShare = 1.0f - m;
            for (unsigned int i = 0; i < numSamples; ++i)
            {
                left[i] = (dryShare * dryLeft[i] + left[i] * m) * o;
                right[i] = (dryShare * dryRight[i] + right[i] * m) * o;
            }
        }
        else
        {
            for (unsigned int i = 0; i < numSamples; ++i)
            {
                const float m = mixSmoother.next();
                const float o = cachedDbToGain_(outputGainSmoother.next(), lastOutputDb, lastOutputGain);
                left[i] = applyMix_(dryLeft[i], left[i], m) * o;
                right[i] = applyMix_(dryRight[i], right[i], m) * o;
            }
        }
    }
    else
    {
        // Longer than prepared: one sample at a time, so nothing has to grow.
        for (unsigned int i = 0; i < numSamples; ++i)
        {
            const float dL = left[i];
            const float dR = right[i];

            const float g = cachedDbToGain_(inputGainSmoother.next(), lastInputDb, lastInputGain);
            left[i] *= g;
            right[i] *= g;

            for (int k = 0; k < kNumLanes; ++k)
                lanes[static_cast<std::size_t>(k)].processBlock(left + i, right + i, 1, amounts[k]);

            const float m = mixSmoother.next();
            const float o = cachedDbToGain_(outputGainSmoother.next(), lastOutputDb, lastOutputGain);
            left[i] = applyMix_(dL, left[i], m) * o;
            right[i] = applyMix_(dR, right[i], m) * o;
        }
    }

    // A lane left out reduces nothing, so it shows 0. Its own meter stops
    // where the skip found it: below 1e-6 dB, but not always below the
    // 1e-7 dB at which the ballistics snap to 0.
    for (std::size_t k = 0; k < lanes.size(); ++k)
        grMeterDb[k] = lanes[k].isLeftOut() ? 0.0f : lanes[k].getMeterDb();
}

float SkarvelDSP::sanitize_(float value, float fallback) const
{
    return numeric::sanitize(value, fallback);
}

float SkarvelDSP::dbToGain_(float db) const
{
    const double d = static_cast<double>(sanitize_(db, 0.0f));
    return static_cast<float>(std::pow(10.0, d / 20.0));
}

float SkarvelDSP::cachedDbToGain_(float db, float& lastDb, float& lastGain) const
{
    // Compare bit patterns' meaning exactly: the same value gives the same gain.
    if (db != lastDb)
    {
        lastDb = db;
        lastGain = dbToGain_(db);
    }
    return lastGain;
}

float SkarvelDSP::clampedMix_(float mix) const
{
    return std::min(std::max(sanitize_(mix, 1.0f), 0.0f), 1.0f);
}

float SkarvelDSP::applyMix_(float dry, float wet, float mix) const
{
    const float m = clampedMix_(mix);
    return (1.0f - m) * dry + wet * m;
}
} // namespace tolvane::skarvel
