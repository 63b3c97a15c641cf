/*
 * Builds three preset lane policies: a clean one, an opto one and a FET one. Each sets every field
 * explicitly, and GainComputer::setPolicy later clamps any value it cannot use.
 */
#include "LanePolicy.h"

namespace tolvane::skarvel
{
LanePolicy makeCleanLanePolicy()
{
    LanePolicy p;
    // A blend detector weighted 0.7 RMS and 0.3 peak. The ratio ramps from 2 toward 3 as the
    // first-pass reduction grows to 6 dB. With amountCurve 2.2 the drive takes the Power curve:
    // amount 0.5 gives 10 * 0.5^2.2, about 2.2 dB.
    p.detectorMode = DetectorMode::Blend;
    p.peakReleaseMs = 5.0f;
    p.rmsTimeMs = 10.0f;
    p.attackMs = 0.3f;
    p.releaseMs = 325.0f;
    p.slowReleaseMinMs = 325.0f;
    p.slowReleaseMaxMs = 4500.0f;
    p.holdDecayMs = 1250.0f;
    p.holdRangeDb = 8.0f;
    p.thresholdDb = -15.0f;
    p.driveRangeDb = 10.0f;
    p.amountCurve = 2.2f;
    p.kneeDb = 12.0f;
    p.ratio = 2.0f;
    p.ratioMax = 3.0f;
    p.ratioRampDb = 6.0f;
    p.makeupAmount = 0.6f;
    p.makeupMs = 250.0f;
    p.adaptiveRelease = true;
    p.saturate = false;
    p.saturationAmount = 0.0f;
    p.saturationClip = 2.0f;
    p.rmsWeight = 0.7f;
    p.peakWeight = 0.3f;
    return p;
}

LanePolicy makeOptoLanePolicy()
{
    LanePolicy p;
    // Here ratio equals ratioMax, so the span is zero and there is no ratio ramp. An amountCurve
    // of 2 selects the Square curve.
    p.detectorMode = DetectorMode::Peak;
    p.peakReleaseMs = 8.0f;
    p.rmsTimeMs = 0.0f;
    p.attackMs = 10.0f;
    p.releaseMs = 60.0f;
    p.slowReleaseMinMs = 1500.0f;
    p.slowReleaseMaxMs = 6000.0f;
    p.holdDecayMs = 1500.0f;
    p.holdRangeDb = 12.0f;
    p.thresholdDb = -14.0f;
    p.driveRangeDb = 10.0f;
    p.amountCurve = 2.0f;
    p.kneeDb = 6.0f;
    p.ratio = 3.0f;
    p.ratioMax = 3.0f;
    p.ratioRampDb = 6.0f;
    p.makeupAmount = 0.75f;
    p.makeupMs = 350.0f;
    p.adaptiveRelease = true;
    p.saturate = false;
    p.saturationAmount = 0.0f;
    p.saturationClip = 2.0f;
    p.rmsWeight = 0.0f;
    p.peakWeight = 1.0f;
    return p;
}

LanePolicy makeFetLanePolicy()
{
    LanePolicy p;
    // The FET preset gives a slope of 1 - 1/20 = 0.95 and a soft knee from -12 to -10 dB. Equal
    // release bounds and adaptiveRelease off leave one 80 ms release.
    p.detectorMode = DetectorMode::Peak;
    p.peakReleaseMs = 2.0f;
    p.rmsTimeMs = 0.0f;
    p.attackMs = 0.2f;
    p.releaseMs = 80.0f;
    p.slowReleaseMinMs = 80.0f;
    p.slowReleaseMaxMs = 80.0f;
    p.holdDecayMs = 80.0f;
    p.holdRangeDb = 12.0f;
    p.thresholdDb = -11.0f;
    p.driveRangeDb = 11.0f;
    p.amountCurve = 2.0f;
    p.kneeDb = 2.0f;
    p.ratio = 20.0f;
    p.ratioMax = 20.0f;
    p.ratioRampDb = 6.0f;
    p.makeupAmount = 0.5f;
    p.makeupMs = 150.0f;
    p.adaptiveRelease = false;
    p.saturate = true;
    p.saturationAmount = 0.2f;
    p.saturationClip = 2.0f;
    p.rmsWeight = 0.0f;
    p.peakWeight = 1.0f;
    return p;
}
} // namespace tolvane::skarvel
