#pragma once

#include "GainTable.h"
#include "Numeric.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tolvane::skarvel
{
// The cubic stage, clamped to the clip level, on a finite sample.
inline float saturateSample(float y, float amount, float clip)
{
    y = std::min(std::max(y, -clip), clip);
    y = y + (-(amount * y) * y) * y;
    return numeric::sanitize(y, 0.0f);
}

// A sample times g1, saturated and times g2 when the lane saturates.
inline float shapeSample(float x, float g1, float g2, bool saturating, float amount, float clip)
{
    if (!saturating)
        return numeric::sanitize(x * g1, 0.0f);
    return numeric::sanitize(saturateSample(numeric::sanitize(x * g1, 0.0f), amount, clip) * g2, 0.0f);
}

// The gain stage of one core: the decibel-to-gain table over its range, the
// exact conversion outside it, and the saturation stage between the
// reduction's gain and the makeup's.
class GainStage
{
public:
    using Table = numeric::GainTable;

    // Builds the table and picks the lookups this processor runs.
    void prepare();
    void setSaturation(float amount, float clip) noexcept
    {
        saturationAmount = amount;
        saturationClip = clip;
    }

    static float exactGain(float db);
    // The gain of a level in dB: the table's within its range, else exact.
    float gain(float db) const
    {
        const float d = numeric::sanitize(db, 0.0f);
        if (d < Table::kMinDb || d > Table::kMaxDb)
            return exactGain(d);
        return Table::lookup(table.data(), Table::kIndexScale, d);
    }
    // The gains around the saturation stage: of a reduction (not negative)
    // before it, of a makeup (not negative) after it.
    float reductionGain(float reductionDb) const
    {
        return reductionDb > -Table::kMinDb ? exactGain(-reductionDb) : gain(-reductionDb);
    }
    float makeupGain(float makeupDb) const
    {
        return makeupDb > Table::kMaxDb ? exactGain(makeupDb) : gain(makeupDb);
    }
    float entry(int i) const noexcept { return table[static_cast<std::size_t>(i)]; }

    float shape(float x, float g1, float g2, bool saturating) const
    {
        return shapeSample(x, g1, g2, saturating, saturationAmount, saturationClip);
    }
    // The clamp, cubic and guard of one value, its input guarded first.
    float saturate(float x) const
    {
        return saturateSample(numeric::sanitize(x, 0.0f), saturationAmount, saturationClip);
    }

    // The block path's gains of a chunk: first[i] (and, when saturating,
    // second[i] after the saturation stage) for the reductions and makeups
    // of the samples that are not neutral; 1 for those that are.
    void chunkGains(const float* reductions, const float* makeups, const std::uint32_t* neutral, float* first,
                    float* second, unsigned int n, bool saturating) const;
    // The chunk's gains on its audio; a neutral sample passes as it is.
    void applyChunkGains(float* left, float* right, const float* first, const float* second,
                         const std::uint32_t* neutral, unsigned int n, bool saturating) const;

private:
    std::array<float, Table::kSize> table{};
    bool wideLookups = false; // the table lookups go eight at a time
    float saturationAmount = 0.0f;
    float saturationClip = 0.0f;
};
// Inline, so that a kernel's block path takes its own loops of them.
inline void GainStage::chunkGains(const float* reductions, const float* makeups, const std::uint32_t* neutral,
                           float* first, float* second, unsigned int n, bool saturating) const
{
    // The levels in dB first, with those outside the table replaced by 0
    // dB; the lookups over them; then the exact conversion where a level
    // lay outside, which it rarely does.
    std::uint32_t outside = 0;
    if (!saturating)
    {
        for (unsigned int i = 0; i < n; ++i)
        {
            const float d = makeups[i] - reductions[i];
            const bool out = (d < Table::kMinDb) | (d > Table::kMaxDb);
            first[i] = out ? 0.0f : d;
            outside |= static_cast<std::uint32_t>(out) & (neutral[i] ^ 1u);
        }
        Table::lookups(table.data(), Table::kIndexScale, first, first, n, wideLookups);
    }
    else
    {
        // Reduction before the saturation stage, makeup after it.
        for (unsigned int i = 0; i < n; ++i)
        {
            const bool outReduction = reductions[i] > -Table::kMinDb;
            const bool outMakeup = makeups[i] > Table::kMaxDb;
            first[i] = outReduction ? 0.0f : -reductions[i];
            second[i] = outMakeup ? 0.0f : makeups[i];
            outside |= (static_cast<std::uint32_t>(outReduction) | static_cast<std::uint32_t>(outMakeup))
                     & (neutral[i] ^ 1u);
        }
        Table::lookups(table.data(), Table::kIndexScale, first, first, n, wideLookups);
        Table::lookups(table.data(), Table::kIndexScale, second, second, n, wideLookups);
    }

    // The sanitized input as it is; a gain of exactly 1 keeps it.
    for (unsigned int i = 0; i < n; ++i)
        first[i] = neutral[i] != 0 ? 1.0f : first[i];
    if (saturating)
        for (unsigned int i = 0; i < n; ++i)
            second[i] = neutral[i] != 0 ? 1.0f : second[i];

    if (outside == 0)
        return;
    for (unsigned int i = 0; i < n; ++i)
    {
        if (neutral[i] != 0)
            continue;
        if (!saturating)
        {
            const float d = makeups[i] - reductions[i];
            if (d < Table::kMinDb || d > Table::kMaxDb)
                first[i] = exactGain(d);
        }
        else
        {
            first[i] = reductions[i] > -Table::kMinDb ? exactGain(-reductions[i]) : first[i];
            second[i] = makeups[i] > Table::kMaxDb ? exactGain(makeups[i]) : second[i];
        }
    }
}

inline void GainStage::applyChunkGains(float* l, float* r, const float* first, const float* second,
                                const std::uint32_t* neutral, unsigned int n, bool saturating) const
{
    if (!saturating)
    {
        for (unsigned int i = 0; i < n; ++i)
        {
            const float x = l[i];
            const float y = r[i];
            l[i] = shapeSample(x, first[i], first[i], false, 0.0f, 0.0f);
            r[i] = shapeSample(y, first[i], first[i], false, 0.0f, 0.0f);
        }
    }
    else
    {
        // Locals, as the stores to the audio could alias the members.
        const float amount = saturationAmount;
        const float clip = saturationClip;
        for (unsigned int i = 0; i < n; ++i)
        {
            const float x = l[i];
            const float y = r[i];
            const float shapedX = shapeSample(x, first[i], second[i], true, amount, clip);
            const float shapedY = shapeSample(y, first[i], second[i], true, amount, clip);
            l[i] = neutral[i] != 0 ? x : shapedX;
            r[i] = neutral[i] != 0 ? y : shapedY;
        }
    }
}
} // namespace tolvane::skarvel
