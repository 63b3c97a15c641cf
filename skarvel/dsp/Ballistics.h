#pragma once

#include "Inlining.h"
#include "LanePolicy.h"
#include "Numeric.h"

#include <algorithm>

namespace tolvane::skarvel
{
// The one-pole coefficients of the reduction and the makeup, and the fade
// of every state while the amount is neutral.
struct Ballistics
{
    void setPolicy(const LanePolicy& policy, float workingReleaseMs, double sampleRate);

    // The fade while the amount is neutral: the detector's states and the
    // reduction's, which the block path takes in separate passes.
    template <typename States>
    SKARVEL_INLINE_STEP void fadeDetector(States& st) const
    {
        st.meanSquare *= neutralDecayCoeff;
        st.peakLevel *= neutralDecayCoeff;
    }

    template <typename States>
    SKARVEL_INLINE_STEP void fadeReduction(States& st) const
    {
        const float k = neutralDecayCoeff;
        st.reductionDb *= k;
        st.heldReductionDb *= k;
        st.makeupDb *= k;
        st.lastReductionDb = std::max(st.reductionDb, 0.0f);
        st.lastMakeupDb = st.makeupDb;
    }

    float attackCoeff = 0.0f;
    float attackShare = 1.0f; // 1 - attackCoeff
    float releaseCoeff = 0.0f;
    float releaseShare = 1.0f; // 1 - releaseCoeff
    float makeupCoeff = 0.0f;
    float makeupShare = 1.0f; // 1 - makeupCoeff
    float makeupAmount = 0.0f;
    float neutralDecayCoeff = 0.0f;
};
} // namespace tolvane::skarvel
