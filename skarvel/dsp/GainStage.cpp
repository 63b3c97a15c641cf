#include "GainStage.h"

#include <cmath>

namespace tolvane::skarvel
{
void GainStage::prepare()
{
    // Entry i is the gain of kMinDb + i steps, the level rounded once (a
    // fused multiply-add) and the gain taken in double.
    constexpr float kStepDb = (Table::kMaxDb - Table::kMinDb) / static_cast<float>(Table::kSize - 1);
    for (int i = 0; i < Table::kSize; ++i)
    {
        const float db = std::fma(static_cast<float>(i), kStepDb, Table::kMinDb);
        table[static_cast<std::size_t>(i)] = static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0));
    }
    wideLookups = Table::wideAvailable();
}

float GainStage::exactGain(float db)
{
    const double x = numeric::isFinite(db) ? static_cast<double>(db) : 0.0;
    return static_cast<float>(std::pow(10.0, x / 20.0));
}

void GainStage::chunkGains(const float* reductions, const float* makeups, const std::uint32_t* neutral,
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

void GainStage::applyChunkGains(float* l, float* r, const float* first, const float* second,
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
