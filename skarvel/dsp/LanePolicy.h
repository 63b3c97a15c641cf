#pragma once

#include <cstdint>

namespace tolvane::skarvel
{
struct PrepareSpec
{
    double sampleRate = 48000.0;
    std::uint32_t maxBlockSize = 1024;
    std::uint32_t numChannels = 2; // the chain is always stereo; kept for the record only
};

// An amount at or below this is zero: the audio passes and the states fade.
constexpr float kNeutralAmount = 1e-6f;

enum class DetectorMode : std::int32_t
{
    Peak = 0,
    Rms = 1,
    Blend = 2
};

// The constants that give one lane its character. Never changed after
// construction; classes keep their own copy.
struct LanePolicy
{
    DetectorMode detectorMode = DetectorMode::Peak;
    float peakReleaseMs = 5.0f;
    float rmsTimeMs = 0.0f;
    float attackMs = 10.0f;
    float releaseMs = 100.0f;
    float slowReleaseMinMs = 100.0f;
    float slowReleaseMaxMs = 100.0f;
    float holdDecayMs = 250.0f;
    float holdRangeDb = 12.0f;
    float thresholdDb = -18.0f;
    float driveRangeDb = 24.0f;
    float amountCurve = 2.0f;
    float kneeDb = 6.0f;
    float ratio = 2.0f;
    float ratioMax = 2.0f;
    float ratioRampDb = 6.0f;
    float makeupAmount = 0.0f;
    float makeupMs = 150.0f;
    bool adaptiveRelease = false;
    bool saturate = false;
    float saturationAmount = 0.0f;
    float saturationClip = 2.0f;
    float rmsWeight = 1.0f;
    float peakWeight = 0.0f;
};

// Shown to the user as "Vari-Mu".
LanePolicy makeCleanLanePolicy();
LanePolicy makeOptoLanePolicy();
LanePolicy makeFetLanePolicy();
} // namespace tolvane::skarvel
