#pragma once

#include "Inlining.h"
#include "LanePolicy.h"
#include "Numeric.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane::skarvel
{
// The Blend detector's weights, as locals for a loop that stores floats.
struct BlendWeights
{
    float norm;
    float rms;
    float peak;
};

// The Blend detector's level.
inline float blendLevel(const BlendWeights& w, float meanSquare, float peak)
{
    return w.norm * (w.rms * std::sqrt(meanSquare) + w.peak * peak);
}

// The detector step of one core: the linked level through the peak follower,
// the mean square, or both for their blend. The steps work on the core's
// states or on the block path's locals, which share their names.
class Detector
{
public:
    void setPolicy(const LanePolicy& policy, double sampleRate);

    DetectorMode mode() const noexcept { return detectorMode; }
    BlendWeights blendWeights() const noexcept { return { blendNorm, rmsWeight, peakWeight }; }

    // The mean square's and the peak's step for a sanitized level x; each
    // returns its new state.
    template <typename States>
    SKARVEL_INLINE_STEP float stepMeanSquare(States& st, float x) const
    {
        float m = rmsCoeff * st.meanSquare + x * (x * rmsInputShare);
        // A huge (finite) sample could overflow the square and lock the
        // detector at infinity; restart it instead. NaN fails both tests.
        if (!(m >= 0.0f && m <= std::numeric_limits<float>::max()))
            m = 0.0f;
        st.meanSquare = m;
        return m;
    }

    template <typename States>
    SKARVEL_INLINE_STEP float stepPeak(States& st, float x) const
    {
        st.peakLevel = std::max(x, st.peakLevel * peakCoeff);
        return st.peakLevel;
    }

    // One sample of the detector in the given mode: the detected level,
    // finite and not negative.
    template <typename States>
    float detect(States& st, float level, DetectorMode m) const
    {
        const float x = numeric::sanitize(level, 0.0f);
        float detected = 0.0f;
        if (m == DetectorMode::Peak)
        {
            detected = stepPeak(st, x);
        }
        else if (m == DetectorMode::Rms)
        {
            detected = std::sqrt(stepMeanSquare(st, x));
        }
        else
        {
            stepMeanSquare(st, x);
            stepPeak(st, x);
            detected = blendLevel(blendWeights(), st.meanSquare, st.peakLevel);
        }
        return numeric::guardedNonNegative(detected);
    }

private:
    DetectorMode detectorMode = DetectorMode::Peak;
    float rmsCoeff = 0.0f;
    float rmsInputShare = 1.0f; // 1 - rmsCoeff
    float peakCoeff = 0.0f;
    float rmsWeight = 0.0f;
    float peakWeight = 0.0f;
    float blendNorm = 1.0f;
};
} // namespace tolvane::skarvel
