/*
 * Turns a lane policy and the working release time into one-pole coefficients and their
 * complements for attack, release and makeup.
 */
#include "Ballistics.h"

namespace tolvane::skarvel
{
namespace
{
constexpr float kNeutralDecayMs = 10.0f;
} // namespace

void Ballistics::setPolicy(const LanePolicy& p, float workingReleaseMs, double sampleRate)
{
    // Negative makeup amounts become zero, so the makeup goal never goes below 0 dB.
    makeupAmount = p.makeupAmount > 0.0f ? p.makeupAmount : 0.0f;
    neutralDecayCoeff = numeric::coefficientFromMs(kNeutralDecayMs, sampleRate);
    makeupCoeff = numeric::coefficientFromMs(p.makeupMs, sampleRate);
    attackCoeff = numeric::coefficientFromMs(p.attackMs, sampleRate);
    releaseCoeff = numeric::coefficientFromMs(workingReleaseMs, sampleRate);
    makeupShare = 1.0f - makeupCoeff;
    attackShare = 1.0f - attackCoeff;
    releaseShare = 1.0f - releaseCoeff;
}
} // namespace tolvane::skarvel
