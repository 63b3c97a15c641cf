/*
 * Sets the detector's mode, its follower coefficients and its blend weights from a lane policy at
 * the given sample rate.
 */
#include "Detector.h"

namespace tolvane::skarvel
{
void Detector::setPolicy(const LanePolicy& p, double sampleRate)
{
    detectorMode = p.detectorMode;
    rmsCoeff = numeric::coefficientFromMs(p.rmsTimeMs, sampleRate);
    rmsInputShare = 1.0f - rmsCoeff;
    peakCoeff = numeric::coefficientFromMs(p.peakReleaseMs, sampleRate);
    rmsWeight = numeric::floorAtZero(p.rmsWeight);
    peakWeight = numeric::floorAtZero(p.peakWeight);
    const float weightSum = rmsWeight + peakWeight;
    // With both weights zero the sum is raised to 1e-6, so blendNorm stays finite.
    blendNorm = 1.0f / (weightSum < 1e-6f ? 1e-6f : weightSum);
}
} // namespace tolvane::skarvel
