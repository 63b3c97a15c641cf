/*
 * Builds a 2048-entry gain table spanning -36 to +24 dB and clamps the policy's settings once, in
 * the constructor. Each process call then runs one stereo sample through the detector, the gain
 * computer, the ballistics and the gain stage. Between calls it carries the mean square, the peak,
 * the smoothed reduction, the held reduction and the makeup. Build it with the same policy and
 * rate as the core it is compared with, and feed it the same samples in the same order, since
 * every output depends on the whole history.
 */
#pragma once

#include "skarvel/dsp/LanePolicy.h"
#include "skarvel/dsp/Numeric.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tolvane::test
{
// The compressor core's per-sample algorithm written out plainly from the
// policy: one body that tests the detector mode and both flags at run time,
// no shortcut for quiet passages, no memo, the adaptive release coefficient
// computed afresh each sample. The core's kernels, shortcuts and memos must
// give its samples bit for bit.
class ReferenceCore
{
public:
    ReferenceCore(const skarvel::LanePolicy& p, double sampleRate)
        : rate(skarvel::numeric::sampleRateOrFallback(sampleRate)), policy(p)
    {
        for (int i = 0; i < kTableSize; ++i)
        {
            // The fma rounds once; entry 0 is -36 dB and entry 2047 is +24 dB, and i = 1023 gives
            // about -6.015 dB.
            const float db = std::fma(static_cast<float>(i), 60.0f / 2047.0f, -36.0f);
            // The power is taken in double and only then rounded to float.
            table[static_cast<std::size_t>(i)] = static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0));
        }
        // A threshold that is not finite falls back to -18 dB, and a drive range that is not
        // finite or not positive becomes 0.
        threshold = finite(p.thresholdDb) ? p.thresholdDb : -18.0f;
        driveRange = finite(p.driveRangeDb) && p.driveRangeDb > 0.0f ? p.driveRangeDb : 0.0f;
        curve = std::max(p.amountCurve, 1.0f);
        knee = std::max(p.kneeDb, 0.0f);
        ratio = std::max(p.ratio, 1.0f);
        // ratioMax is never below ratio, so the ramp's span is never negative.
        ratioMax = std::max(p.ratioMax, ratio);
        // The 0.001 floor keeps this reciprocal finite; holdScale below uses the same floor.
        rampScale = 1.0f / std::max(p.ratioRampDb, 0.001f);
        releaseMs = std::max(p.releaseMs, 0.0f);
        slowMinMs = std::max(p.slowReleaseMinMs, 0.0f);
        slowSpanMs = std::max(p.slowReleaseMaxMs, slowMinMs) - slowMinMs;
        holdScale = 1.0f / std::max(p.holdRangeDb, 0.001f);
        // A NaN amount fails the comparison and also becomes 0.
        makeupAmount = p.makeupAmount > 0.0f ? p.makeupAmount : 0.0f;
        saturationAmount = std::max(p.saturationAmount, 0.0f);
        clip = std::max(p.saturationClip, 0.0f);
        rmsWeight = std::max(p.rmsWeight, 0.0f);
        peakWeight = std::max(p.peakWeight, 0.0f);
        // Normalises the blend; for example, weights of 1 and 3 give 0.25.
        blendNorm = 1.0f / std::max(rmsWeight + peakWeight, 1e-6f);
    }

    void process(float inL, float inR, float amount, float& outL, float& outR)
    {
        outL = guard(inL);
        outR = guard(inR);
        const float x = std::max(std::fabs(outL), std::fabs(outR));
        const float a = guard(amount);
        // At an amount of 1e-6 or less, the samples pass through guarded but otherwise untouched.
        // Every state value decays with a 10 ms coefficient and the detector is not fed.
        if (a <= 1e-6f)
        {
            const float k = coefficient(10.0f);
            meanSquare *= k;
            peak *= k;
            reduction *= k;
            held *= k;
            makeup *= k;
            lastReduction = std::max(reduction, 0.0f);
            lastMakeup = makeup;
            return;
        }

        // Detector.
        float level;
        if (policy.detectorMode != skarvel::DetectorMode::Peak)
        {
            const float c = coefficient(policy.rmsTimeMs);
            // A one-pole on x squared; the grouping x * (x * (1 - c)) fixes the rounding.
            meanSquare = c * meanSquare + x * (x * (1.0f - c));
            // Written as a negated range test so that a NaN fails it too, as does a square that
            // overflows to infinity from samples near the float maximum.
            if (!(meanSquare >= 0.0f && meanSquare <= 3.4028235e38f))
                meanSquare = 0.0f;
        }
        if (policy.detectorMode != skarvel::DetectorMode::Rms)
            peak = std::max(x, peak * coefficient(policy.peakReleaseMs));
        if (policy.detectorMode == skarvel::DetectorMode::Peak)
            level = peak;
        else if (policy.detectorMode == skarvel::DetectorMode::Rms)
            level = std::sqrt(meanSquare);
        else
            level = blendNorm * (rmsWeight * std::sqrt(meanSquare) + peakWeight * peak);
        level = std::max(guard(level), 0.0f);
        // The 1e-12 floor makes silence read -240 dB rather than minus infinity.
        const float levelDb = 20.0f * std::log10(std::max(level, 1e-12f));

        // Gain computer.
        const float clamped = std::min(a, 1.0f);
        float shaped;
        // Curves of 1 and 2 take exact shortcuts; only other curves call pow.
        if (std::fabs(curve - 1.0f) < 1e-6f)
            shaped = clamped;
        else if (std::fabs(curve - 2.0f) < 1e-6f)
            shaped = clamped * clamped;
        else
            shaped = std::pow(clamped, curve);
        // Drive adds up to driveRange dB at full amount; for example, a range of 12 with amount
        // 0.5 and curve 2 adds 3 dB.
        const float driven = (finite(levelDb) ? levelDb : -120.0f) + driveRange * shaped;
        // The slope is 1 - 1/ratio, so a ratio of 4 gives 0.75.
        float target = reductionAt(driven, 1.0f - 1.0f / ratio);
        // The first target picks a ramp position t, which sets the ratio for a second pass. For
        // example, ratio 4, ratioMax 8, ramp 10 dB and a first target of 5 dB give t = 0.5 and a
        // ratio of 6.
        if (ratioMax - ratio > 1e-6f)
        {
            const float t = std::min(std::max(target * rampScale, 0.0f), 1.0f);
            target = reductionAt(driven, 1.0f - 1.0f / (ratio + (ratioMax - ratio) * t));
        }
        target = guard(target);

        // Ballistics, held reduction and makeup.
        float c;
        // A rising target uses the attack time; a falling one uses the release.
        if (target > reduction)
            c = coefficient(policy.attackMs);
        else if (policy.adaptiveRelease)
            c = coefficient(adaptiveReleaseMs());
        else
            c = coefficient(releaseMs);
        reduction = std::max(guard((1.0f - c) * target + c * reduction), 0.0f);
        if (policy.adaptiveRelease)
            held = std::max(guard(std::max(reduction, held * coefficient(policy.holdDecayMs))), 0.0f);
        else
            held = reduction;
        const float k = coefficient(policy.makeupMs);
        makeup = std::max(guard((1.0f - k) * std::max(makeupAmount * reduction, 0.0f) + k * makeup), 0.0f);

        // Gain.
        if (!policy.saturate)
        {
            // Makeup and reduction combine into one dB value and one gain.
            const float g = gain(guard(makeup - reduction));
            outL = guard(outL * g);
            outR = guard(outR * g);
        }
        else
        {
            // The cut is applied before saturation and the makeup after it; beyond the table's
            // range the gain comes from exact.
            const float g1 = reduction > 36.0f ? exact(-reduction) : gain(-reduction);
            const float g2 = makeup > 24.0f ? exact(makeup) : gain(makeup);
            outL = guard(saturate(guard(outL * g1)) * g2);
            outR = guard(saturate(guard(outR * g1)) * g2);
        }
        lastReduction = reduction;
        lastMakeup = makeup;
    }

    float lastReductionDb() const { return lastReduction; }
    float lastMakeupDb() const { return lastMakeup; }

private:
    static constexpr int kTableSize = 2048;

    static bool finite(float x) { return skarvel::numeric::isFinite(x); }
    static float guard(float x) { return skarvel::numeric::sanitize(x, 0.0f); }
    static float exact(float db) { return static_cast<float>(std::pow(10.0, (finite(db) ? db : 0.0) / 20.0)); }

    float coefficient(float ms) const { return skarvel::numeric::coefficientFromMs(ms, rate); }

    float reductionAt(float x, float s) const
    {
        // A slope of zero or less means a ratio of 1 and no reduction.
        if (s <= 0.0f)
            return 0.0f;
        if (knee <= 0.0f)
            return x <= threshold ? 0.0f : s * (x - threshold);
        if (x <= threshold - 0.5f * knee)
            return 0.0f;
        if (x >= threshold + 0.5f * knee)
            return s * (x - threshold);
        // Over the knee the reduction is s*d*d/(2*knee), which meets s*(x - threshold) at the top
        // edge. For example, threshold -18, knee 6, s 0.75 and x -18 give d = 3 and 0.5625 dB.
        const float d = (x - threshold) + 0.5f * knee;
        return std::max(d * (s * d) * (0.5f / knee), 0.0f);
    }

    float adaptiveReleaseMs() const
    {
        // t is how deep held sits within holdRangeDb, clamped to [0, 1].
        const float t = std::min(std::max(held * holdScale, 0.0f), 1.0f);
        const float slow = slowMinMs + slowSpanMs * t;
        const float q = reduction / std::max(held, 1e-12f);
        // w grows as the reduction falls below held: reduction 5 with held 10 gives 0.5, halfway
        // from releaseMs to slow.
        const float w = q < 0.0f ? 1.0f : 1.0f - std::min(q, 1.0f);
        return std::max(releaseMs + (slow - releaseMs) * w, 0.0f);
    }

    float gain(float db) const
    {
        if (db < -36.0f || db > 24.0f)
            return exact(db);
        // pos is the fractional table index; 0 dB gives about 1228.2, interpolated between entries
        // 1228 and 1229.
        const float pos = (db + 36.0f) * (2047.0f / 60.0f);
        const int i = static_cast<int>(pos);
        // Reached at the top edge, where no entry i + 1 exists.
        if (i >= kTableSize - 1)
            return table[kTableSize - 1];
        const float lo = table[static_cast<std::size_t>(i)];
        const float hi = table[static_cast<std::size_t>(i) + 1];
        return lo + (pos - static_cast<float>(i)) * (hi - lo);
    }

    float saturate(float y) const
    {
        y = std::min(std::max(y, -clip), clip);
        // After clipping to ±clip, the result is y - saturationAmount*y³.
        return guard(y + (-(saturationAmount * y) * y) * y);
    }

    double rate;
    skarvel::LanePolicy policy;
    std::array<float, kTableSize> table {};
    float threshold, driveRange, curve, knee, ratio, ratioMax, rampScale;
    float releaseMs, slowMinMs, slowSpanMs, holdScale, makeupAmount;
    float saturationAmount, clip, rmsWeight, peakWeight, blendNorm;
    // History carried from sample to sample, all in dB except the two detector values.
    float meanSquare = 0.0f, peak = 0.0f, reduction = 0.0f, held = 0.0f, makeup = 0.0f;
    float lastReduction = 0.0f, lastMakeup = 0.0f;
};
} // namespace tolvane::test
