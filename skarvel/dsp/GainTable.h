#pragma once

namespace tolvane::skarvel::numeric
{
// The decibel-to-gain table's interpolated lookups over a chunk, eight at a
// time where the processor gathers (AVX2), giving the same floats.
class GainTable
{
public:
    // The table's range and size: entry i is the gain of kMinDb + i steps of
    // (kMaxDb - kMinDb) / (kSize - 1) dB.
    static constexpr float kMinDb = -36.0f;
    static constexpr float kMaxDb = 24.0f;
    static constexpr int kSize = 2048;
    // Table positions per dB.
    static constexpr float kIndexScale = static_cast<float>(kSize - 1) / (kMaxDb - kMinDb);

    // Whether lookups() may take the eight-wide path here.
    static bool wideAvailable() noexcept;

    // gains[i] <- the table's gain for dbs[i]: position p = (db - kMinDb) *
    // indexScale, entry i = p truncated, entry[i] + (p - i) * (entry[i + 1] -
    // entry[i]), or the last entry from position kSize - 1 on. Every db must
    // lie in [kMinDb, kMaxDb]. gains may be dbs.
    static void lookups(const float* table, float indexScale, const float* dbs, float* gains, unsigned int n,
                        bool wide) noexcept;

    static float lookup(const float* table, float indexScale, float db) noexcept
    {
        const float pos = (db - kMinDb) * indexScale;
        const int i = static_cast<int>(pos);
        if (i < kSize - 1)
        {
            const float lo = table[i];
            const float hi = table[i + 1];
            return lo + (pos - static_cast<float>(i)) * (hi - lo);
        }
        return table[kSize - 1];
    }
};
} // namespace tolvane::skarvel::numeric
