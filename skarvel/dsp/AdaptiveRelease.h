#pragma once

#include "Inlining.h"
#include "LanePolicy.h"
#include "Numeric.h"
#include "ReleaseSteps.h"

#include <algorithm>

namespace tolvane::skarvel
{
// The program-dependent release: the release time from the reduction and
// its held peak, and its coefficient. The per-sample path reuses the last
// time's coefficient; the block path guesses it from the trend of the last
// two times and checks the guess against the bounds of its step.
class AdaptiveRelease
{
public:
    // The last time and its coefficient, for the per-sample path: while the
    // reduction falls the time often repeats from one sample to the next.
    struct Memo
    {
        float ms = 0.0f;
        float coeff = 0.0f;
    };

    void prepare(double sampleRate);
    // adaptive tells whether the lane releases program-dependently; only
    // then are the steps held.
    void setPolicy(const LanePolicy& policy, bool adaptive);

    float releaseMs() const noexcept { return fastMs; }

    // The release time for a held reduction and a reduction, both before
    // this sample's updates.
    SKARVEL_INLINE_STEP float effectiveMs(float held, float reduction) const
    {
        const float t = numeric::clamp01(held * holdRangeScale);
        const float slow = slowMinMs + slowSpanMs * t;
        const float q = reduction / std::max(held, kHeldFloorDb);
        const float w = q < 0.0f ? 1.0f : 1.0f - std::min(q, 1.0f);
        return numeric::floorAtZero(fastMs + (slow - fastMs) * w);
    }

    // The held reduction after a sample that left the reduction at
    // reductionDb, before any guard.
    SKARVEL_INLINE_STEP float nextHeld(float held, float reductionDb) const
    {
        return std::max(reductionDb, held * holdCoeff);
    }

    // The per-sample path's coefficient for the release time ms.
    float coefficient(float ms, Memo& memo) const
    {
        if (ms != memo.ms)
        {
            memo.ms = ms;
            memo.coeff = numeric::coefficientFromMs(ms, sampleRate);
        }
        return memo.coeff;
    }

    // The block path's coefficient for the release time ms, from the last
    // two times, which it moves on.
    SKARVEL_INLINE_STEP float guessedCoefficient(float ms, float& previousMs, float& earlierMs) const
    {
        // The exact coefficient waits on the reduction of the sample before,
        // through a division and an exponential. The guess (in single
        // precision, usually the same float) lets the processor run ahead on
        // the predicted branch; only a miss computes the exact one.
        float c = guess_(2.0f * previousMs - earlierMs);
        if (!steps.holds(c, ms))
        {
            float exact = perSample(ms);
            SKARVEL_KEEP_BRANCH(exact);
            c = exact;
        }
        earlierMs = previousMs;
        previousMs = ms;
        return c;
    }

private:
    static constexpr float kHeldFloorDb = 1e-12f;

    SKARVEL_INLINE_STEP float guess_(float ms) const
    {
        // exp(x) ~ 1 + x + x^2/2 for the small x of a release; any ms will
        // do, as the exact value decides.
        const float x = guessExponentScale / ms;
        return 1.0f + x * (1.0f + 0.5f * x);
    }

    double sampleRate = numeric::kFallbackSampleRate;
    numeric::PerSampleCoefficient perSample; // coefficientFromMs at this rate
    numeric::ReleaseSteps steps;             // its steps over the lane's release times
    float guessExponentScale = 0.0f;         // -1000 / rate
    float fastMs = 0.0f;
    float slowMinMs = 0.0f;
    float slowSpanMs = 0.0f;
    float holdRangeScale = 1.0f;
    float holdCoeff = 0.0f;
};
} // namespace tolvane::skarvel
