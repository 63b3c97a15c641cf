/*
 * Converts chunks of decibel levels to gains by linear interpolation in a caller's table. It uses
 * the scalar lookup, or gathers eight at a time when built with a GCC-style compiler for x86-64
 * and the processor reports AVX2. wideAvailable tells the caller at run time whether lookups may
 * take the wide path; elsewhere the flag is ignored.
 */
#include "GainTable.h"

#if defined(__GNUC__) && defined(__x86_64__)
#define SKARVEL_WIDE_LOOKUPS 1
#include <immintrin.h>
#else
#define SKARVEL_WIDE_LOOKUPS 0
#endif

namespace tolvane::skarvel::numeric
{
namespace
{
#if SKARVEL_WIDE_LOOKUPS
__attribute__((target("avx2"))) void wideLookups(const float* table, float indexScale, const float* dbs,
                                                 float* gains, unsigned int n)
{
    const __m256 offset = _mm256_set1_ps(-GainTable::kMinDb);
    const __m256 scale = _mm256_set1_ps(indexScale);
    const __m256i lastIndex = _mm256_set1_epi32(GainTable::kSize - 1);
    const __m256i lastPair = _mm256_set1_epi32(GainTable::kSize - 2);
    const __m256 last = _mm256_set1_ps(table[GainTable::kSize - 1]);
    const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    unsigned int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 pos = _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(dbs + i), offset), scale);
        const __m256i index = _mm256_cvttps_epi32(pos);
        // Clamping the pair index to kSize - 2 keeps the gather from table + 1 inside the table
        // for lanes at or past the last position.
        const __m256i pair = _mm256_min_epi32(index, lastPair);
        const __m256 lo = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), table, pair, all, 4);
        const __m256 hi = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), table + 1, pair, all, 4);
        const __m256 between =
            _mm256_add_ps(lo, _mm256_mul_ps(_mm256_sub_ps(pos, _mm256_cvtepi32_ps(index)), _mm256_sub_ps(hi, lo)));
        // Lanes with an index below kSize - 1 keep the interpolation and the rest take the last
        // entry, the same choice lookup makes with its branch.
        const __m256 inside = _mm256_castsi256_ps(_mm256_cmpgt_epi32(lastIndex, index));
        _mm256_storeu_ps(gains + i, _mm256_blendv_ps(last, between, inside));
    }
    // The n mod 8 samples left over go through the scalar lookup.
    for (; i < n; ++i)
        gains[i] = GainTable::lookup(table, indexScale, dbs[i]);
}
#endif
} // namespace

bool GainTable::wideAvailable() noexcept
{
#if SKARVEL_WIDE_LOOKUPS
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

void GainTable::lookups(const float* table, float indexScale, const float* dbs, float* gains, unsigned int n,
                        bool wide) noexcept
{
#if SKARVEL_WIDE_LOOKUPS
    if (wide)
    {
        wideLookups(table, indexScale, dbs, gains, n);
        return;
    }
#else
    (void) wide;
#endif
    for (unsigned int i = 0; i < n; ++i)
        gains[i] = lookup(table, indexScale, dbs[i]);
}
} // namespace tolvane::skarvel::numeric
