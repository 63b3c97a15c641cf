#include "GainComputer.h"

#include <array>
#include <cmath>

namespace tolvane::skarvel
{
namespace
{
constexpr double kDbPerOctave = 6.020599913279624; // 20*log10(2)
constexpr double kKneeMarginDb = 0.001;             // far above the log's rounding error

// 20*log10 of the top of each sixteenth of the mantissa range [1, 2).
constexpr std::array<double, 16> kMantissaUpperDb = [] {
    std::array<double, 16> table {};
    for (std::size_t j = 0; j < 16; ++j)
        table[j] = 20.0 * GainComputer::kMantissaTopLog10[j];
    return table;
}();
} // namespace

void GainComputer::setPolicy(const LanePolicy& p)
{
    thresholdDb = numeric::isFinite(p.thresholdDb) ? p.thresholdDb : kFallbackThresholdDb;
    driveRangeDb = (numeric::isFinite(p.driveRangeDb) && p.driveRangeDb > 0.0f) ? p.driveRangeDb : 0.0f;
    amountCurve = p.amountCurve < 1.0f ? 1.0f : p.amountCurve;
    kneeDb = p.kneeDb < 0.0f ? 0.0f : p.kneeDb;
    hardKnee = kneeDb <= 0.0f;
    halfKneeDb = 0.5f * kneeDb;
    kneeScale = hardKnee ? 0.0f : 0.5f / kneeDb;
    kneeStartDb = thresholdDb - halfKneeDb;
    kneeEndDb = thresholdDb + halfKneeDb;
    ratio = p.ratio < 1.0f ? 1.0f : p.ratio;
    ratioMax = p.ratioMax < ratio ? ratio : p.ratioMax;
    ratioSpan = ratioMax - ratio;
    hasRatioRamp = ratioSpan > 1e-6f;
    ratioRampScale = 1.0f / (p.ratioRampDb < 0.001f ? 0.001f : p.ratioRampDb);
    slope = 1.0f - 1.0f / ratio;

    if (std::fabs(amountCurve - 1.0f) < 1e-6f)
        curveKind = AmountCurveKind::Linear;
    else if (std::fabs(amountCurve - 2.0f) < 1e-6f)
        curveKind = AmountCurveKind::Square;
    else
        curveKind = AmountCurveKind::Power;
}

float GainComputer::driveDb(float a) const
{
    float c;
    switch (curveKind)
    {
        case AmountCurveKind::Linear: c = a; break;
        case AmountCurveKind::Square: c = a * a; break;
        case AmountCurveKind::Power:
        default: c = std::pow(a, amountCurve); break;
    }
    return driveRangeDb * c;
}

GainComputerResult GainComputer::evaluate(float levelDb, float amount) const
{
    GainComputerResult result;
    result.driveDb = driveDb(numeric::clamp01(numeric::sanitize(amount, 0.0f)));
    const float level = numeric::isFinite(levelDb) ? levelDb : kFallbackLevelDb;
    const float x = level + result.driveDb;
    result.targetReductionDb = targetReductionDb(x);
    result.effectiveRatio = ratio;
    if (hasRatioRamp)
    {
        const Terms k = terms();
        withShape([&](auto hardKneeTag, auto) {
            const float base = kneeReduction<decltype(hardKneeTag)::value>(k, x, k.slope);
            result.effectiveRatio = k.ratio + k.ratioSpan * numeric::clamp01(base * k.ratioRampScale);
        });
    }
    return result;
}

bool GainComputer::isKeyBelowKnee(std::uint32_t key, float drive) const
{
    const int exponent = static_cast<int>((key >> 4) & 0xffu) - 127;
    const double upperDb = exponent * kDbPerOctave + kMantissaUpperDb[key & 15u];
    const double limit = hardKnee ? thresholdDb : kneeStartDb;
    return upperDb + static_cast<double>(drive) + kKneeMarginDb <= limit;
}

bool GainComputer::isClearlyBelowKnee(float level, float drive) const
{
    // An upper bound of 20*log10(level) from the float's exponent and top
    // mantissa bits. Far enough below the knee the exact level cannot give a
    // reduction, so the logarithm and the gain computer are not needed.
    if (!(level > kLevelFloor))
        return false;
    return isKeyBelowKnee(numeric::bitsOf(level) >> kKneeKeyShift, drive);
}

std::uint32_t GainComputer::belowKneeBitsEnd(float drive, std::uint32_t hint) const
{
    // isKeyBelowKnee falls from true to false once as the key grows (the
    // bound grows with it), so the keys below the knee are 0..k for some k,
    // found from the last drive's k in a few steps or else by bisection.
    std::uint32_t count = hint >> kKneeKeyShift; // keys below the knee: 0..count-1
    for (int step = 0; step < 4; ++step)
    {
        if (count < kKneeKeyCount && isKeyBelowKnee(count, drive))
            ++count;
        else if (count > 0 && !isKeyBelowKnee(count - 1, drive))
            --count;
        else
            return count << kKneeKeyShift;
    }
    std::uint32_t lo = 0, hi = kKneeKeyCount; // count lies in [lo, hi]
    while (lo < hi)
    {
        const std::uint32_t mid = (lo + hi) / 2;
        if (isKeyBelowKnee(mid, drive))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo << kKneeKeyShift;
}
} // namespace tolvane::skarvel
