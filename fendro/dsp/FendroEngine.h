#pragma once

#include "DetectorHPF.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace fendro
{
namespace detail
{
constexpr float kMaxGainDb = 18.0f;
constexpr float kMinGainDb = -24.0f;

// Lets a NaN through, as std::clamp does, so that the caller still sees it.
inline float clampValue(float v, float lo, float hi) noexcept
{
    return v < lo ? lo : (hi < v ? hi : v);
}

inline float finiteOr(float v, float fallback) noexcept
{
    return std::isfinite(v) ? v : fallback;
}
} // namespace detail

struct PrepareSpec
{
    double sampleRate = 0.0;
    int32_t maxBlockSize = 0;
    int32_t numChannels = 0;
};

// Per-block controls. The percent fields carry the raw parameter values for
// the record's readers; the engine works from the normalised fields.
struct ControlValues
{
    float transientPercent = 0.0f;
    float tailPercent = 0.0f;
    float mixPercent = 100.0f;
    float transient = 0.0f; // -1..1
    float tail = 0.0f;      // -1..1
    float mix = 1.0f;       // 0..1
};

struct Features
{
    float transientWeight = 0.0f;
    float sustainWeight = 0.0f;
};

struct MixWeights
{
    float dry = 0.0f;
    float wet = 0.0f;
};

// One-pole peak follower with separate attack and release.
class EnvelopeFollower
{
public:
    void prepare(double sampleRate, float attackSeconds, float releaseSeconds) noexcept;
    void reset() noexcept;
    float process(float x) noexcept;
    // process() for an x known to be finite, as the detector gives it.
    float processFinite(float x) noexcept;

private:
    float env = 0.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
};

// Splits the moment into transient and sustain weights from how far the fast
// envelope runs ahead of the slow one.
class FeatureExtractor
{
public:
    Features process(float fast, float slow) const noexcept;
    // process() for envelopes as EnvelopeFollower gives them: finite, not negative.
    static Features fromEnvelopes(float fast, float slow) noexcept;
};

// Holds the sustain weight for a few milliseconds after the slow envelope
// stops falling and lets it decay, so tail cuts follow the ring-out.
class TailDecayTracker
{
public:
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;
    float process(float env, float sustainWeight) noexcept;
    // process() for env as EnvelopeFollower gives it and sustainWeight as
    // FeatureExtractor does: within 0..1 or NaN.
    float processEnvelope(float env, float sustainWeight) noexcept;

private:
    float lastEnv = 0.0f;
    float tail = 1.0f;
    int32_t holdCounter = 0;
    int32_t holdSamples = 0;
    float decayCoef = 0.0f;
};

// Weights and controls to one gain in dB, clamped to -24..+18 dB.
class GainComputer
{
public:
    float process(float transientWeight, float sustainWeight, float tailWeight,
                  const ControlValues& controls) const noexcept;

    // process() in its parts, so that a caller can keep the costly ones
    // while their inputs repeat.
    static float depthDb(float control, float fullScaleDb) noexcept;
    // depthDb's norm, log1p(6) correctly rounded: the value GCC folds the
    // call to, written out so that no compiler leaves it to the library
    // (glibc's log1pf is an ulp above).
    static constexpr float kLog1pOf6 = 0x1.f2272ap+0f;
    static float tailCurve(float tailWeight) noexcept { return std::pow(tailWeight, 0.75f); }
    // tailCurveValue is tailCurve(tailWeight); it is read only when tail < 0.
    static float combine(float transientWeight, float sustainWeight, float tailCurveValue,
                         float transient, float tail,
                         float transientDepthDb, float tailDepthDb) noexcept;
};

// Slew-limits the gain target, then smooths it with separate rise and fall.
class GainSmoother
{
public:
    void prepare(double sampleRate) noexcept;
    void reset(float valueDb) noexcept;
    float process(float targetDb) noexcept;
    // process() for targets within -24..+18 dB after reset to a value in that
    // range. limitedTarget only moves towards the target and current is a
    // blend of the two, so every value stays in that range and none of
    // process()'s guards can fire.
    float processBounded(float targetDb) noexcept;

private:
    float limitedTarget = 0.0f;
    float current = 0.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float maxStep = 0.0f;
};

// Dry/wet weights of the final blend: linear (1 - mix, mix), whatever the
// name suggests. The blend is part of the plug-in's sound; keep it so.
class EqualPowerMixer
{
public:
    static MixWeights process(const ControlValues& controls) noexcept;
};

class FendroEngine
{
public:
    struct DebugSnapshot
    {
        float maxAbsOutput = 0.0f;
        int32_t nanInfResets = 0;
        float maxGainDeltaDbPerBlock = 0.0f;
    };

    // Diagnostics that may be read from any thread while audio runs.
    struct DebugTelemetryState
    {
        std::atomic<float> maxAbsOutput { 0.0f };
        std::atomic<int32_t> nanInfResets { 0 };
        std::atomic<float> maxGainDeltaDbPerBlock { 0.0f };

        void clear() noexcept;
        DebugSnapshot snapshot() const noexcept;
        void addNanInfResets(int n) noexcept;
        static void atomicMax(std::atomic<float>& target, float v) noexcept;
        void updateMaxAbsOutput(float v) noexcept;
        void updateMaxGainDeltaDbPerBlock(float v) noexcept;
    };

    // The only place that allocates.
    void prepare(const PrepareSpec& spec);
    void reset() noexcept;
    void setControls(const ControlValues& values) noexcept;
    // In place; left and right may be the same buffer for mono.
    void process(float* left, float* right, int32_t numSamples) noexcept;

    DebugSnapshot getDebugSnapshot() const noexcept;

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void sanitiseControls_() noexcept;
    static void retarget_(Ramp& ramp, float value) noexcept;

    // What one process() call gathers for the telemetry, across its chunks.
    struct BlockStats
    {
        int nanInfCount = 0;
        float maxGainStep = 0.0f;
        float maxOutput = 0.0f;
        float previousGain = 0.0f;
        bool hasPrevious = false; // the call's first sample has no predecessor
    };

    void processChunk_(float* left, float* right, int32_t numSamples, BlockStats& stats) noexcept;

    ControlValues controls;
    DebugTelemetryState telemetry;
    DetectorHPF detectorHpf;
    EnvelopeFollower fastEnvelope;
    EnvelopeFollower slowEnvelope;
    FeatureExtractor featureExtractor;
    TailDecayTracker tailTracker;
    GainComputer gainComputer;
    GainSmoother gainSmoother;
    Ramp transientRamp;
    Ramp tailRamp;
    Ramp mixRamp;
    std::vector<float> wetLeft;
    std::vector<float> wetRight;
};

//==============================================================================
// Per-sample operations, inline so the engine's loop can keep state in registers.

inline float EnvelopeFollower::process(float x) noexcept
{
    return processFinite(std::isfinite(x) ? x : 0.0f);
}

inline float EnvelopeFollower::processFinite(float x) noexcept
{
    // env is finite: it starts at 0 and goes back to 0 whenever it would not be.
    const float e = env;
    const float m = std::abs(x);
    // 1 - c is picked along with c rather than computed from it: the same
    // value, one subtraction less on the sample-to-sample chain.
    const bool rising = m > e;
    const float c = rising ? attackCoef : releaseCoef;
    const float rest = rising ? 1.0f - attackCoef : 1.0f - releaseCoef;

    env = c * e + rest * m;

    if (! std::isfinite(env))
        env = 0.0f;

    return env;
}

inline Features FeatureExtractor::process(float fast, float slow) const noexcept
{
    return fromEnvelopes(std::max(detail::finiteOr(fast, 0.0f), 0.0f), std::max(detail::finiteOr(slow, 0.0f), 0.0f));
}

inline Features FeatureExtractor::fromEnvelopes(float fast, float slow) noexcept
{
    // A huge fast envelope over a slow one near 0 makes r infinite and the
    // weights NaN; the callers see that.
    float r = (fast - slow) / (slow + 0.00001f);
    r = r < 0.0f ? 0.0f : r;

    float t = r + 0.35f > 0.0f ? r / (r + 0.35f) : 0.0f;
    t = detail::clampValue(t, 0.0f, 1.0f);
    const float s = detail::clampValue(1.0f - t, 0.0f, 1.0f);

    return { t, s };
}

inline float TailDecayTracker::process(float env, float sustainWeight) noexcept
{
    const float e = detail::finiteOr(env, 0.0f);
    return processEnvelope(e < 0.0f ? 0.0f : e,
                           detail::clampValue(detail::finiteOr(sustainWeight, 1.0f), 0.0f, 1.0f));
}

inline float TailDecayTracker::processEnvelope(float e, float sustainWeight) noexcept
{
    const float s = detail::finiteOr(sustainWeight, 1.0f);
    // tail is finite: it starts at 1 and is the larger of s and a decayed
    // tail, with decayCoef within 0..1.
    const float p = tail;

    const bool falling = e < lastEnv;
    lastEnv = e;

    // Every falling sample reloads the hold. Otherwise it counts down, and the
    // sample on which it reaches 0 already follows the sustain weight again.
    // Written as selects: whether the envelope falls is as good as random.
    const bool held = falling || holdCounter > 1;
    holdCounter = falling ? holdSamples : (holdCounter > 0 ? holdCounter - 1 : holdCounter);

    const float decayed = decayCoef * p;
    const float result = held ? (s < decayed ? decayed : s) : s;

    tail = result;
    return tail;
}

inline float GainComputer::combine(float transientWeight, float sustainWeight, float tailCurveValue,
                                  float transient, float tail,
                                  float transientDepthDb, float tailDepthDb) noexcept
{
    // Raising the tail follows the sustain weight, cutting it the held tail.
    const float tailDb = tail >= 0.0f ? tailDepthDb * sustainWeight : -(tailDepthDb * tailCurveValue);
    const float transientDb = transient < 0.0f ? -transientDepthDb : transientDepthDb;

    float g = tailDb + (transientWeight * transientWeight) * transientDb;

    g = g > detail::kMaxGainDb ? detail::kMaxGainDb : g;
    g = g < detail::kMinGainDb ? detail::kMinGainDb : g;
    return g;
}

inline float GainSmoother::process(float targetDb) noexcept
{
    const float x = std::isfinite(targetDb) ? targetDb : current;
    limitedTarget = detail::finiteOr(limitedTarget, 0.0f);
    current = detail::finiteOr(current, limitedTarget);
    return processBounded(x);
}

inline float GainSmoother::processBounded(float targetDb) noexcept
{
    float x = targetDb;
    const float limited = limitedTarget;

    const float d = x - limited;
    x = d > maxStep ? limited + maxStep : (d < -maxStep ? limited - maxStep : x);

    const float c = current;
    // As in the envelope follower: 1 - a is picked, not computed from a.
    const bool rising = x > c;
    const float a = rising ? attack : release;
    const float rest = rising ? 1.0f - attack : 1.0f - release;

    current = a * c + rest * x;
    limitedTarget = x;
    return current;
}

inline MixWeights EqualPowerMixer::process(const ControlValues& controls) noexcept
{
    return { 1.0f - controls.mix, controls.mix };
}
} // namespace fendro
