// The compressor core of one lane.
//
// Which path runs: the plug-in runs the staged block path. Each lane hands
// its core chunks of smoothed amounts through processBlock (StagedBlock.h),
// and while all three built-in lanes run, the series unit (LaneSeries.h)
// steps the three cores' block paths together as one wavefront.
// processSample, below, is the per-sample path, written as the algorithm
// reads, one sample at a time; it is the reference that the block paths are
// tested against, bit for bit.
//
// Both paths run the same stages, one file each: Detector (the detector
// step), GainComputer (the drive, the static curve and the below-knee
// shortcut), AdaptiveRelease (the program-dependent release and its
// coefficient), Ballistics (the one-pole coefficients and the neutral fade)
// and GainStage (the decibel-to-gain table, the exact conversion and the
// saturation stage). CoreParts holds them; the paths change only the
// CoreStates and their own memos.

#include "CompressorCore.h"

#include "Log10.h"
#include "Numeric.h"

#include <algorithm>
#include <cmath>

namespace tolvane::skarvel
{
KernelKind kernelFor(const LanePolicy& p) noexcept
{
    const bool peak = p.detectorMode == DetectorMode::Peak;
    if (peak && p.adaptiveRelease && !p.saturate)
        return KernelKind::PeakAdaptive;
    if (peak && !p.adaptiveRelease && p.saturate)
        return KernelKind::PeakSaturating;
    if (p.detectorMode == DetectorMode::Blend && p.adaptiveRelease && !p.saturate)
        return KernelKind::BlendAdaptive;
    return KernelKind::Generic;
}

void CompressorCore::prepare(const PrepareSpec& spec, const LanePolicy& newPolicy)
{
    sampleRate = numeric::sampleRateOrFallback(spec.sampleRate);
    parts.release.prepare(sampleRate);
    parts.inlineLog10 = numeric::LevelToDb::inlineMatchesLibrary();
    parts.gainStage.prepare();
    setPolicy(newPolicy);
    reset();
}

void CompressorCore::setPolicy(const LanePolicy& p)
{
    policy = p;
    parts.adaptiveRelease = p.adaptiveRelease;
    parts.saturate = p.saturate;
    parts.detector.setPolicy(p, sampleRate);
    parts.gainComputer.setPolicy(p);
    parts.release.setPolicy(p, p.adaptiveRelease);
    parts.ballistics.setPolicy(p, parts.release.releaseMs(), sampleRate);
    parts.gainStage.setSaturation(numeric::floorAtZero(p.saturationAmount), numeric::floorAtZero(p.saturationClip));

    parts.kernel = kernelFor(p);

    sampleMemos = {};
    blockMemos = {};
    parts.unityGain = parts.gainStage.gain(0.0f);
    parts.floorDb = 20.0f * kLevelFloorLog10;
}

void CompressorCore::reset()
{
    states = {};
}

void CompressorCore::processSample(float inL, float inR, float amount, float& outL, float& outR)
{
    outL = numeric::sanitize(inL, 0.0f);
    outR = numeric::sanitize(inR, 0.0f);
    states.linkedLevel = std::max(std::fabs(outL), std::fabs(outR));

    const float a = numeric::sanitize(amount, 0.0f);
    if (a <= kNeutralAmount)
    {
        parts.ballistics.fadeDetector(states);
        parts.ballistics.fadeReduction(states);
        return;
    }

    parts.withKernelShape([&](auto shape) { processActive_(outL, outR, a, shape); });
}

template <typename Shape>
inline void CompressorCore::processActive_(float& left, float& right, float amount, Shape shape)
{
    const float level = parts.detector.detect(states, states.linkedLevel, shape.mode());

    float target;
    if (parts.gainComputer.isClearlyBelowKnee(level, driveDb_(amount)))
    {
        target = 0.0f;
    }
    else
    {
        states.detectorDb = level <= kLevelFloor ? parts.floorDb : levelToDb_(level);
        const float levelDb = numeric::isFinite(states.detectorDb) ? states.detectorDb : kFallbackLevelDb;
        target = parts.gainComputer.targetReductionDb(levelDb + driveDb_(amount));
    }

    const GainStage& gains = parts.gainStage;
    if (target == 0.0f && states.reductionDb == 0.0f && states.heldReductionDb == 0.0f && states.makeupDb == 0.0f)
    {
        // Nothing to release or give back: every state stays exactly at zero
        // and both gains are the table's 0 dB value.
        left = gains.shape(left, parts.unityGain, parts.unityGain, shape.saturating());
        right = gains.shape(right, parts.unityGain, parts.unityGain, shape.saturating());
        states.lastReductionDb = 0.0f;
        states.lastMakeupDb = 0.0f;
        return;
    }

    const Ballistics& b = parts.ballistics;
    const float before = states.reductionDb;
    float c;
    if (target > before)
        c = b.attackCoeff;
    else if (shape.adaptive())
        c = parts.release.coefficient(parts.release.effectiveMs(states.heldReductionDb, before), sampleMemos.release);
    else
        c = b.releaseCoeff;
    states.reductionDb = numeric::guardedNonNegative(numeric::onePole(before, target, c));

    if (shape.adaptive())
        states.heldReductionDb =
            numeric::guardedNonNegative(parts.release.nextHeld(states.heldReductionDb, states.reductionDb));
    else
        states.heldReductionDb = states.reductionDb;

    const float goal = std::max(b.makeupAmount * states.reductionDb, 0.0f);
    states.makeupDb = numeric::guardedNonNegative(numeric::onePole(states.makeupDb, goal, b.makeupCoeff));

    float g1, g2;
    if (!shape.saturating())
    {
        g1 = g2 = gains.gain(states.makeupDb - states.reductionDb);
    }
    else
    {
        // Reduction before the saturation stage, makeup after it.
        g1 = gains.reductionGain(states.reductionDb);
        g2 = gains.makeupGain(states.makeupDb);
    }
    left = gains.shape(left, g1, g2, shape.saturating());
    right = gains.shape(right, g1, g2, shape.saturating());

    states.lastReductionDb = states.reductionDb;
    states.lastMakeupDb = states.makeupDb;
}

float CompressorCore::driveDb_(float amount)
{
    const float a = numeric::clamp01(numeric::sanitize(amount, 0.0f));
    if (a != sampleMemos.amount)
    {
        sampleMemos.amount = a;
        sampleMemos.driveDb = parts.gainComputer.driveDb(a);
    }
    return sampleMemos.driveDb;
}

float CompressorCore::levelToDb_(float level) const
{
    return 20.0f * std::log10(std::max(level, kLevelFloor));
}

void CompressorCore::processBlock(float* left, float* right, const float* amounts, float* reductions,
                                  unsigned int numSamples)
{
    StagedBlock::process(parts, states, blockMemos, left, right, amounts, reductions, numSamples);
}

bool CompressorCore::canProcessSeries(const CompressorCore& first, const CompressorCore& second,
                                      const CompressorCore& third) noexcept
{
    return LaneSeries::takes(first.parts, second.parts, third.parts);
}

float CompressorCore::exactDbToGain(float db)
{
    return GainStage::exactGain(db);
}

float CompressorCore::computeSoftKneeGainReductionDb(float levelDb, float threshold, float r, float knee)
{
    r = std::max(r, 1.0f);
    const float w = std::max(knee, 0.0f);
    if (r <= 1.0f)
        return 0.0f;
    const float s = 1.0f - 1.0f / r;
    if (w <= 0.0f)
        return levelDb <= threshold ? 0.0f : s * (levelDb - threshold);
    if (levelDb <= threshold - w / 2.0f)
        return 0.0f;
    if (levelDb >= threshold + w / 2.0f)
        return s * (levelDb - threshold);
    const float d = levelDb - threshold + w / 2.0f;
    return std::max(s * d * d / (2.0f * w), 0.0f);
}

GainComputerResult CompressorCore::computeGainComputer(float levelDb, float amount, const LanePolicy& p)
{
    GainComputerResult result;
    const float level = numeric::isFinite(levelDb) ? levelDb : kFallbackLevelDb;
    const float a = numeric::clamp01(numeric::sanitize(amount, 0.0f));
    const float curve = p.amountCurve < 1.0f ? 1.0f : p.amountCurve;
    result.driveDb = numeric::isFinite(p.driveRangeDb) ? std::max(p.driveRangeDb, 0.0f) * std::pow(a, curve) : 0.0f;

    const float threshold = numeric::isFinite(p.thresholdDb) ? p.thresholdDb : kFallbackThresholdDb;
    const float knee = p.kneeDb < 0.0f ? 0.0f : p.kneeDb;
    const float r = p.ratio < 1.0f ? 1.0f : p.ratio;
    const float top = p.ratioMax < r ? r : p.ratioMax;
    const float ramp = p.ratioRampDb < 0.001f ? 0.001f : p.ratioRampDb;

    const float x = level + result.driveDb;
    const float base = computeSoftKneeGainReductionDb(x, threshold, r, knee);
    const float t = numeric::clamp01(base * (1.0f / ramp));
    result.effectiveRatio = r + (top - r) * t;
    result.targetReductionDb = numeric::sanitize(
        computeSoftKneeGainReductionDb(x, threshold, result.effectiveRatio, knee), 0.0f);
    return result;
}
} // namespace tolvane::skarvel
