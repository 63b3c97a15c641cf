#include "FendroEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fendro
{
using detail::clampValue;
using detail::finiteOr;

namespace
{
constexpr float kFallbackSampleRate = 44100.0f;

// A rate that is not above 0 (NaN included) falls back; the stages work in
// single precision.
float stageSampleRate(double sampleRate) noexcept
{
    const auto fs = static_cast<float>(sampleRate);
    return fs > 0.0f ? fs : kFallbackSampleRate;
}

// Relative-or-absolute comparison used to decide whether a new control value
// is worth restarting a ramp for.
bool approximatelyEqual(float a, float b) noexcept
{
    if (! (std::isfinite(a) && std::isfinite(b)))
        return a == b;

    const float diff = std::abs(a - b);
    return diff <= std::numeric_limits<float>::min()
        || diff <= std::numeric_limits<float>::epsilon() * std::max(std::abs(a), std::abs(b));
}

constexpr float kTransientFullScaleDb = 12.0f;
constexpr float kTailFullScaleDb = 14.0f;

// Last argument and result of a costly pure function. The functions it
// serves give equal results for arguments that compare equal (+0 and -0).
struct Memo
{
    float argument = std::numeric_limits<float>::quiet_NaN();
    float result = 0.0f;

    template <typename Fn>
    float get(float x, Fn&& fn) noexcept
    {
        if (! (x == argument))
        {
            argument = x;
            result = fn(x);
        }
        return result;
    }
};

float transientDepth(float control) noexcept { return GainComputer::depthDb(control, kTransientFullScaleDb); }
float tailDepth(float control) noexcept { return GainComputer::depthDb(control, kTailFullScaleDb); }
float dbToGain(float db) noexcept { return std::pow(10.0f, db / 20.0f); }

// One sample's shape controls and the depths they map to.
struct ShapeControls
{
    float transient;
    float tail;
    float transientDepthDb;
    float tailDepthDb;
};

// Samples per detector sub-block; the scratch for it lives on the stack.
constexpr int32_t kSubBlock = 64;
} // namespace

//==============================================================================
void EnvelopeFollower::prepare(double sampleRate, float attackSeconds, float releaseSeconds) noexcept
{
    const float fs = stageSampleRate(sampleRate);
    const float a = std::max(attackSeconds, 1.0e-6f);
    const float r = std::max(releaseSeconds, 1.0e-6f);
    attackCoef = std::exp(-1.0f / (a * fs));
    releaseCoef = std::exp(-1.0f / (fs * r));
    env = 0.0f;
}

void EnvelopeFollower::reset() noexcept
{
    env = 0.0f;
}

//==============================================================================
void TailDecayTracker::prepare(double sampleRate) noexcept
{
    const float fs = stageSampleRate(sampleRate);
    // Ties round away from zero: 220.5 samples at 44.1 kHz hold for 221.
    const float hold = std::round(fs * 5.0f / 1000.0f);
    // Absurd rates must not overflow the counter.
    const float maxHold = static_cast<float>(std::numeric_limits<int32_t>::max() / 2);
    holdSamples = hold > 0.0f ? static_cast<int32_t>(std::min(hold, maxHold)) : 0;
    decayCoef = std::exp(-1.0f / (fs * 0.06f));
    reset();
}

void TailDecayTracker::reset() noexcept
{
    lastEnv = 0.0f;
    tail = 1.0f;
    holdCounter = 0;
}

//==============================================================================
float GainComputer::depthDb(float control, float fullScaleDb) noexcept
{
    return std::log1p(6.0f * std::abs(control)) / kLog1pOf6 * fullScaleDb;
}

float GainComputer::process(float transientWeight, float sustainWeight, float tailWeight,
                            const ControlValues& controls) const noexcept
{
    const float curve = controls.tail >= 0.0f ? 0.0f : tailCurve(tailWeight);
    return combine(transientWeight, sustainWeight, curve, controls.transient, controls.tail,
                   depthDb(controls.transient, kTransientFullScaleDb),
                   depthDb(controls.tail, kTailFullScaleDb));
}

//==============================================================================
void GainSmoother::prepare(double sampleRate) noexcept
{
    const float fs = stageSampleRate(sampleRate);
    attack = std::exp(-1.0f / (fs * 0.002f));
    release = std::exp(-1.0f / (fs * 0.01f));
    maxStep = 1800.0f / fs;
    limitedTarget = 0.0f;
    current = 0.0f;
}

void GainSmoother::reset(float valueDb) noexcept
{
    limitedTarget = valueDb;
    current = valueDb;
}

//==============================================================================
void FendroEngine::DebugTelemetryState::clear() noexcept
{
    maxAbsOutput.store(0.0f, std::memory_order_relaxed);
    nanInfResets.store(0, std::memory_order_relaxed);
    maxGainDeltaDbPerBlock.store(0.0f, std::memory_order_relaxed);
}

FendroEngine::DebugSnapshot FendroEngine::DebugTelemetryState::snapshot() const noexcept
{
    return { maxAbsOutput.load(std::memory_order_relaxed),
             nanInfResets.load(std::memory_order_relaxed),
             maxGainDeltaDbPerBlock.load(std::memory_order_relaxed) };
}

void FendroEngine::DebugTelemetryState::addNanInfResets(int n) noexcept
{
    if (n >= 1)
        nanInfResets.fetch_add(n, std::memory_order_relaxed);
}

void FendroEngine::DebugTelemetryState::atomicMax(std::atomic<float>& target, float v) noexcept
{
    float seen = target.load(std::memory_order_relaxed);
    while (seen < v
           && ! target.compare_exchange_weak(seen, v, std::memory_order_relaxed, std::memory_order_relaxed))
    {
    }
}

void FendroEngine::DebugTelemetryState::updateMaxAbsOutput(float v) noexcept
{
    if (std::isfinite(v) && v > 0.0f)
        atomicMax(maxAbsOutput, v);
}

void FendroEngine::DebugTelemetryState::updateMaxGainDeltaDbPerBlock(float v) noexcept
{
    if (std::isfinite(v) && v > 0.0f)
        atomicMax(maxGainDeltaDbPerBlock, v);
}

//==============================================================================
void FendroEngine::prepare(const PrepareSpec& spec)
{
    const double fs = spec.sampleRate > 0.0 ? spec.sampleRate : static_cast<double>(kFallbackSampleRate);
    const int32_t n = std::max<int32_t>(1, spec.maxBlockSize);
    const int32_t c = std::max<int32_t>(1, spec.numChannels);

    detectorHpf.prepare({ fs, n, c });
    fastEnvelope.prepare(fs, 0.0012f, 0.03f);
    slowEnvelope.prepare(fs, 0.012f, 0.18f);
    tailTracker.prepare(fs);
    gainSmoother.prepare(fs);

    transientRamp.reset(fs, static_cast<double>(0.008f));
    tailRamp.reset(fs, static_cast<double>(0.008f));
    mixRamp.reset(fs, static_cast<double>(0.015f));

    wetLeft.assign(static_cast<size_t>(n), 0.0f);
    wetRight.assign(static_cast<size_t>(n), 0.0f);

    reset();
}

void FendroEngine::reset() noexcept
{
    sanitiseControls_();

    detectorHpf.reset();
    fastEnvelope.reset();
    slowEnvelope.reset();
    tailTracker.reset();
    gainSmoother.reset(0.0f);

    transientRamp.setCurrentAndTargetValue(controls.transient);
    tailRamp.setCurrentAndTargetValue(controls.tail);
    mixRamp.setCurrentAndTargetValue(controls.mix);

    telemetry.clear();
}

void FendroEngine::setControls(const ControlValues& values) noexcept
{
    controls = values;
    sanitiseControls_();

    retarget_(transientRamp, controls.transient);
    retarget_(tailRamp, controls.tail);
    retarget_(mixRamp, controls.mix);
}

FendroEngine::DebugSnapshot FendroEngine::getDebugSnapshot() const noexcept
{
    return telemetry.snapshot();
}

void FendroEngine::sanitiseControls_() noexcept
{
    controls.transient = std::isfinite(controls.transient) ? clampValue(controls.transient, -1.0f, 1.0f) : 0.0f;
    controls.tail = std::isfinite(controls.tail) ? clampValue(controls.tail, -1.0f, 1.0f) : 0.0f;
    controls.mix = std::isfinite(controls.mix) ? clampValue(controls.mix, 0.0f, 1.0f) : 1.0f;
}

void FendroEngine::retarget_(Ramp& ramp, float value) noexcept
{
    // Hosts resend unchanged values every block; that must not restart a ramp.
    if (approximatelyEqual(value, ramp.getTargetValue()))
        return;

    ramp.setTargetValue(value);
}

void FendroEngine::process(float* left, float* right, int32_t numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples < 1 || wetLeft.empty())
        return;

    const auto chunkSize = static_cast<int32_t>(wetLeft.size());
    BlockStats stats;

    // Host blocks longer than prepared run in pieces; all state carries over,
    // so the result does not depend on where the block is cut.
    for (int32_t offset = 0; offset < numSamples; offset += chunkSize)
        processChunk_(left + offset, right + offset, std::min(chunkSize, numSamples - offset), stats);

    telemetry.addNanInfResets(stats.nanInfCount);
    telemetry.updateMaxGainDeltaDbPerBlock(stats.maxGainStep);
    telemetry.updateMaxAbsOutput(stats.maxOutput);
}

namespace
{
// The stages whose state runs from sample to sample, as the loops' locals.
struct DetectorStages
{
    DetectorHPF hpf;
    EnvelopeFollower fast;
    EnvelopeFollower slow;
    TailDecayTracker tracker;
};

// A sub-block's weights from the detector pass, then its gains in dB.
struct SubBlock
{
    float transientWeight[kSubBlock];
    float sustainWeight[kSubBlock];
    float tailWeight[kSubBlock];
    float gainDb[kSubBlock];
};

// The detector is finite, and so is each stage's result on the way down:
// the stages' own input guards are skipped, none could fire.
void detectorPass(DetectorStages& s, const float* inL, const float* inR, int32_t n, SubBlock& b) noexcept
{
    for (int32_t i = 0; i < n; ++i)
    {
        const float absL = std::abs(inL[i]);
        const float absR = std::abs(inR[i]);
        const float h = s.hpf.process(absL < absR ? absR : absL);
        const float d = h < 0.0f ? 0.0f : h;
        const float fastEnv = s.fast.processFinite(d);
        const float slowEnv = s.slow.processFinite(d);
        const Features features = FeatureExtractor::fromEnvelopes(fastEnv, slowEnv);
        b.transientWeight[i] = features.transientWeight;
        b.sustainWeight[i] = features.sustainWeight;
        b.tailWeight[i] = s.tracker.processEnvelope(slowEnv, features.sustainWeight);
    }
}

// The gain computer on a sub-block's weights; nextShape() gives each
// sample's controls and their depths. Returns how many gains were not finite
// (and became 0 dB).
template <typename NextShape>
int gainPass(SubBlock& b, int32_t n, NextShape&& nextShape, Memo& tailCurveMemo) noexcept
{
    int nonFinite = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        const ShapeControls c = nextShape();
        const float curve = c.tail >= 0.0f ? 0.0f : tailCurveMemo.get(b.tailWeight[i], GainComputer::tailCurve);
        float g = GainComputer::combine(b.transientWeight[i], b.sustainWeight[i], curve, c.transient, c.tail,
                                        c.transientDepthDb, c.tailDepthDb);
        // combine() clamps to -24..+18 dB, so only a NaN is not finite.
        if (g != g)
        {
            ++nonFinite;
            g = 0.0f;
        }
        b.gainDb[i] = g;
    }
    return nonFinite;
}

// The largest step between consecutive smoothed gains of the call, which
// only the telemetry reads: kept out of the smoother's serial chain, over
// even and odd steps apart so that two chains of comparisons overlap. The
// steps are finite and not negative, so their order cannot change the
// maximum.
void trackGainSteps(const float* gainDb, int32_t n, float& maxStep, float& previous, bool& hasPrevious) noexcept
{
    float even = maxStep;
    float odd = 0.0f;
    float before = hasPrevious ? previous : gainDb[0];
    int32_t i = 0;
    for (; i + 1 < n; i += 2)
    {
        even = std::max(even, std::abs(gainDb[i] - before));
        odd = std::max(odd, std::abs(gainDb[i + 1] - gainDb[i]));
        before = gainDb[i + 1];
    }
    if (i < n)
        even = std::max(even, std::abs(gainDb[i] - before));
    maxStep = std::max(even, odd);
    previous = gainDb[n - 1];
    hasPrevious = true;
}

// Writes the chunk's blended samples back, non-finite ones as 0, and returns
// the largest magnitude written, at least peak. Kept over even and odd
// samples apart for the same reason; the values are finite and not negative
// (abs gives +0).
float writeBack(float* left, float* right, const float* wl, const float* wr, int32_t n, float peak) noexcept
{
    const auto output = [&](int32_t i) {
        const float outL = finiteOr(wl[i], 0.0f);
        const float outR = finiteOr(wr[i], 0.0f);
        left[i] = outL;
        right[i] = outR;
        return std::max(std::abs(outL), std::abs(outR));
    };
    float evenPeak = peak;
    float oddPeak = 0.0f;
    int32_t i = 0;
    for (; i + 1 < n; i += 2)
    {
        evenPeak = std::max(evenPeak, output(i));
        oddPeak = std::max(oddPeak, output(i + 1));
    }
    if (i < n)
        evenPeak = std::max(evenPeak, output(i));
    return std::max(evenPeak, oddPeak);
}
} // namespace

void FendroEngine::processChunk_(float* left, float* right, int32_t numSamples, BlockStats& blockStats) noexcept
{
    // Working copies: the compiler cannot keep members in registers across
    // stores through the audio pointers, which may alias anything.
    BlockStats stats = blockStats;
    DetectorStages stages { detectorHpf, fastEnvelope, slowEnvelope, tailTracker };
    GainSmoother smoother = gainSmoother;
    Ramp transient = transientRamp;
    Ramp tail = tailRamp;
    Ramp mix = mixRamp;

    // The depths change only while a ramp moves, and tail weight and gain
    // repeat through held notes and silence: each costs a log or a power.
    Memo transientDepthMemo, tailDepthMemo, tailCurveMemo, gainMemo;

    float* const wl = wetLeft.data();
    float* const wr = wetRight.data();

    // The shaped signal, in short sub-blocks of one pass per stage group:
    // each loop is small enough for the processor to overlap many samples,
    // and the serial chains (high-pass and envelopes, smoother) stay clear of
    // library calls. Every sample still sees exactly the same operations in
    // the same order.
    for (int32_t start = 0; start < numSamples; start += kSubBlock)
    {
        const int32_t n = std::min(kSubBlock, numSamples - start);
        const float* const inL = left + start;
        const float* const inR = right + start;
        SubBlock b;

        detectorPass(stages, inL, inR, n, b);

        // A ramp at rest returns its target and changes nothing, so then the
        // controls and their depths are the same for the whole sub-block and
        // read once.
        const auto shapeNow = [&] {
            const float t = transient.getNextValue();
            const float k = tail.getNextValue();
            return ShapeControls { t, k, transientDepthMemo.get(t, transientDepth), tailDepthMemo.get(k, tailDepth) };
        };
        if (transient.isSmoothing() || tail.isSmoothing())
        {
            stats.nanInfCount += gainPass(b, n, shapeNow, tailCurveMemo);
        }
        else
        {
            const ShapeControls atRest = shapeNow();
            stats.nanInfCount += gainPass(b, n, [atRest] { return atRest; }, tailCurveMemo);
        }

        for (int32_t i = 0; i < n; ++i)
            b.gainDb[i] = smoother.processBounded(b.gainDb[i]);
        trackGainSteps(b.gainDb, n, stats.maxGainStep, stats.previousGain, stats.hasPrevious);

        for (int32_t i = 0; i < n; ++i)
        {
            const float a = gainMemo.get(b.gainDb[i], dbToGain);
            wl[start + i] = inL[i] * a;
            wr[start + i] = inR[i] * a;
        }
    }

    // The blend with the dry input. As for the shape controls: a mix at rest
    // gives one pair of weights, and the blend becomes a loop the compiler
    // can vectorise.
    ControlValues mixControls;
    const auto blend = [&](auto nextWeights) {
        for (int32_t i = 0; i < numSamples; ++i)
        {
            const MixWeights w = nextWeights();
            wl[i] = w.dry * left[i] + w.wet * wl[i];
            wr[i] = w.dry * right[i] + w.wet * wr[i];
        }
    };
    const auto weightsNow = [&] {
        mixControls.mix = mix.getNextValue();
        return EqualPowerMixer::process(mixControls);
    };
    if (mix.isSmoothing())
    {
        blend(weightsNow);
    }
    else
    {
        const MixWeights atRest = weightsNow();
        blend([atRest] { return atRest; });
    }

    stats.maxOutput = writeBack(left, right, wl, wr, numSamples, stats.maxOutput);

    blockStats = stats;
    detectorHpf = stages.hpf;
    fastEnvelope = stages.fast;
    slowEnvelope = stages.slow;
    tailTracker = stages.tracker;
    gainSmoother = smoother;
    transientRamp = transient;
    tailRamp = tail;
    mixRamp = mix;
}
} // namespace fendro
