#pragma once

#include <cstdint>

namespace tolvane::skarvel::numeric
{
// The detector's levels in dB, 20*log10(level), for the flagged samples of a
// chunk. The library's log10f is a call per sample; where this machine's
// library is the table-driven one of x86-64 Linux, the same steps run
// inline, giving the same floats.
class LevelToDb
{
public:
    // Checks the inline steps against std::log10 once per process; safe to
    // call from any thread, meant for prepare.
    static bool inlineMatchesLibrary() noexcept;
    // The same check against the given log10 (false where the inline steps
    // do not run here).
    static bool inlineMatches(float (*reference)(float)) noexcept;
    // Whether the inline steps are built here and the processor runs them.
    static bool inlineRunsHere() noexcept;

    // dbs[i] <- floorDb where levels[i] <= floorLevel, else
    // 20*log10(levels[i]), for each i with needed[i] set; the other dbs[i]
    // are left alone. Levels must be finite.
    static void convert(const float* levels, const std::uint32_t* needed, float* dbs, unsigned int n,
                        float floorLevel, float floorDb, bool useInline) noexcept;
};
} // namespace tolvane::skarvel::numeric
