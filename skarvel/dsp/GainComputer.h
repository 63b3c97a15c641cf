#pragma once

#include "LanePolicy.h"
#include "Numeric.h"

#include <cstdint>
#include <type_traits>

namespace tolvane::skarvel
{
enum class AmountCurveKind : std::int32_t
{
    Linear = 0,
    Square = 1,
    Power = 2
};

struct GainComputerResult
{
    float driveDb = 0.0f;
    float effectiveRatio = 1.0f;
    float targetReductionDb = 0.0f;
};

// A threshold that is not finite counts as this.
constexpr float kFallbackThresholdDb = -18.0f;
// A detector level in dB that is not finite counts as this.
constexpr float kFallbackLevelDb = -120.0f;
// Levels at or below this are silence to the detector.
constexpr float kLevelFloor = 1e-12f;
// log10(kLevelFloor), correctly rounded: the value GCC folds the call to,
// written out so that no compiler leaves it to the library.
constexpr float kLevelFloorLog10 = -12.0f;

// The gain computer the signal paths run: the amount's drive, the static
// curve on the driven level, and the shortcut for levels clearly below the
// knee. One form serves the sample and the block paths.
class GainComputer
{
public:
    // A level's exponent and top four mantissa bits.
    static constexpr int kKneeKeyShift = 19;
    static constexpr std::uint32_t kKneeKeyCount = 1u << 12;
    // log10 of the top of each sixteenth of the mantissa range [1, 2), of
    // 1 + (j + 1) / 16, correctly rounded: the values GCC folds the calls to,
    // written out so that no compiler leaves them to the library (glibc's
    // log10 is an ulp below for j = 0, 5 and 11).
    static constexpr double kMantissaTopLog10[16] = {
        0x1.af5f92b00e610p-6, 0x1.a30a9d609efeap-5, 0x1.31b3055c47118p-4, 0x1.8cf183886480dp-4,
        0x1.e3bc1ab0e19fep-4, 0x1.1b3e71ec94f7bp-3, 0x1.42c7e7fe3fc02p-3, 0x1.68a288b60b7fcp-3,
        0x1.8cf183886480dp-3, 0x1.afd3e3a23b680p-3, 0x1.d165300e333f7p-3, 0x1.f1bdeeb654901p-3,
        0x1.087a0832fa7acp-2, 0x1.178da53d1ee01p-2, 0x1.2622b0ee3b79dp-2, 0x1.34413509f79ffp-2,
    };

    void setPolicy(const LanePolicy& policy);

    AmountCurveKind curve() const noexcept { return curveKind; }

    // The drive in dB of an amount in (0, 1].
    float driveDb(float amount) const;
    // The drive, ratio and target for a detector level in dB and an amount,
    // as the signal paths work them out.
    GainComputerResult evaluate(float levelDb, float amount) const;

    // The gain computer on a level plus drive: its working terms, and its
    // steps for each knee and ratio shape, written as selects so that a loop
    // over them vectorizes.
    struct Terms
    {
        float thresholdDb;
        float halfKneeDb;
        float kneeScale;
        float kneeStartDb;
        float kneeEndDb;
        float slope;
        float ratioRampScale;
        float ratio;
        float ratioSpan;
    };
    Terms terms() const noexcept
    {
        return { thresholdDb, halfKneeDb, kneeScale, kneeStartDb, kneeEndDb, slope, ratioRampScale, ratio, ratioSpan };
    }

    // Calls fn with the knee and ratio-ramp flags as compile-time tags.
    template <typename Fn>
    void withShape(Fn&& fn) const
    {
        using Yes = std::true_type;
        using No = std::false_type;
        if (hardKnee)
            hasRatioRamp ? fn(Yes{}, Yes{}) : fn(Yes{}, No{});
        else
            hasRatioRamp ? fn(No{}, Yes{}) : fn(No{}, No{});
    }

    // The reduction at slope s for a level plus drive x.
    template <bool HardKnee>
    static float kneeReduction(const Terms& k, float x, float s)
    {
        const float over = x - k.thresholdDb;
        const float line = s * over;
        const float d = over + k.halfKneeDb;
        float knee = d * (s * d) * k.kneeScale;
        knee = knee < 0.0f ? 0.0f : knee;
        float r;
        if (HardKnee)
            r = x <= k.thresholdDb ? 0.0f : line;
        else
            r = x <= k.kneeStartDb ? 0.0f : (x >= k.kneeEndDb ? line : knee);
        return s <= 0.0f ? 0.0f : r;
    }

    // The target reduction for a level plus drive x, sanitized.
    template <bool HardKnee, bool RatioRamp>
    static float targetReduction(const Terms& k, float x)
    {
        float target = kneeReduction<HardKnee>(k, x, k.slope);
        if (RatioRamp)
        {
            const float t = numeric::clamp01(target * k.ratioRampScale);
            const float effectiveRatio = k.ratio + k.ratioSpan * t;
            target = kneeReduction<HardKnee>(k, x, 1.0f - 1.0f / effectiveRatio);
        }
        return numeric::sanitize(target, 0.0f);
    }

    // targetReduction for this computer's shape.
    float targetReductionDb(float x) const
    {
        const Terms k = terms();
        float target = 0.0f;
        withShape([&](auto hardKneeTag, auto rampTag) {
            target = targetReduction<decltype(hardKneeTag)::value, decltype(rampTag)::value>(k, x);
        });
        return target;
    }

    // Whether levels whose top bits (sign 0) are key lie clearly below the
    // knee at this drive: no reduction, whatever the exact logarithm.
    bool isKeyBelowKnee(std::uint32_t key, float driveDb) const;
    // Whether the level lies clearly below the knee at this drive.
    bool isClearlyBelowKnee(float level, float driveDb) const;
    // The first bit pattern of a level above every key below the knee.
    std::uint32_t belowKneeBitsEnd(float driveDb, std::uint32_t hint) const;
    // isClearlyBelowKnee as one range check on a level's bits: a level above
    // the floor whose key lies below the knee has bits in
    // [kFloorBitsAbove, end). A finite, non-negative level's bits order as the
    // level does (-0 has the sign bit and falls outside), so bits -
    // kFloorBitsAbove < span says the same in unsigned arithmetic.
    static std::uint32_t kneeSpanAboveFloor(std::uint32_t end) noexcept
    {
        return end > floorBitsAbove() ? end - floorBitsAbove() : 0u;
    }
    static std::uint32_t floorBitsAbove() noexcept { return numeric::bitsOf(kLevelFloor) + 1; }

private:
    AmountCurveKind curveKind = AmountCurveKind::Power;
    bool hasRatioRamp = false;
    bool hardKnee = false;
    float thresholdDb = -18.0f;
    float driveRangeDb = 0.0f;
    float amountCurve = 1.0f;
    float kneeDb = 0.0f;
    float halfKneeDb = 0.0f;
    float kneeStartDb = 0.0f;
    float kneeEndDb = 0.0f;
    float kneeScale = 0.0f;
    float ratio = 1.0f;
    float ratioMax = 1.0f;
    float ratioSpan = 0.0f;
    float ratioRampScale = 1.0f;
    float slope = 0.0f;
};
} // namespace tolvane::skarvel
