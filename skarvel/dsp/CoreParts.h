#pragma once

#include "AdaptiveRelease.h"
#include "Ballistics.h"
#include "Detector.h"
#include "GainComputer.h"
#include "GainStage.h"
#include "LanePolicy.h"

#include <cstdint>

namespace tolvane::skarvel
{
enum class KernelKind : std::int32_t
{
    Generic = 0,
    BlendAdaptive = 1,
    PeakAdaptive = 2,
    PeakSaturating = 3
};

// The kernel that runs a policy: one of the built-in lanes' shapes, or the
// generic path for any other.
KernelKind kernelFor(const LanePolicy& policy) noexcept;

// The sample and block paths are each one body instantiated with either a
// compile-time (kernel) or a run-time (generic) shape, so both shapes give
// the same samples.
template <DetectorMode Mode, bool Adaptive, bool Saturate>
struct FixedShape
{
    static constexpr DetectorMode mode() { return Mode; }
    static constexpr bool adaptive() { return Adaptive; }
    static constexpr bool saturating() { return Saturate; }
};

struct RuntimeShape
{
    DetectorMode modeValue;
    bool adaptiveValue;
    bool saturateValue;
    DetectorMode mode() const { return modeValue; }
    bool adaptive() const { return adaptiveValue; }
    bool saturating() const { return saturateValue; }
};

// The compile-time shapes of the built-in kernels.
using BlendAdaptiveShape = FixedShape<DetectorMode::Blend, true, false>;
using PeakAdaptiveShape = FixedShape<DetectorMode::Peak, true, false>;
using PeakSaturatingShape = FixedShape<DetectorMode::Peak, false, true>;

// The states a core carries from one sample to the next.
struct CoreStates
{
    float meanSquare = 0.0f;
    float peakLevel = 0.0f;
    float reductionDb = 0.0f;
    float heldReductionDb = 0.0f;
    float makeupDb = 0.0f;
    float linkedLevel = 0.0f;
    float detectorDb = kFallbackLevelDb;
    float lastReductionDb = 0.0f;
    float lastMakeupDb = 0.0f;
};

// What a core is made of: its stages, as prepare and the policy set them.
// The paths read them and change only the states and their own memos.
struct CoreParts
{
    Detector detector;
    GainComputer gainComputer;
    AdaptiveRelease release;
    Ballistics ballistics;
    GainStage gainStage;
    KernelKind kernel = KernelKind::Generic;
    bool adaptiveRelease = false;
    bool saturate = false;
    float unityGain = 0.0f; // the table's gain at 0 dB
    float floorDb = 0.0f;   // detector level in dB of silence
    bool inlineLog10 = false; // the block path's logarithm runs inline, as the library's

    // Calls fn with the shape of this core's kernel.
    template <typename Fn>
    void withKernelShape(Fn&& fn) const
    {
        switch (kernel)
        {
            case KernelKind::BlendAdaptive: fn(BlendAdaptiveShape{}); break;
            case KernelKind::PeakAdaptive: fn(PeakAdaptiveShape{}); break;
            case KernelKind::PeakSaturating: fn(PeakSaturatingShape{}); break;
            case KernelKind::Generic:
            default: fn(RuntimeShape{ detector.mode(), adaptiveRelease, saturate }); break;
        }
    }
};
} // namespace tolvane::skarvel
