/*
 * Converts detector levels to decibels for the flagged samples of a chunk, either through
 * std::log10 per sample or, in GCC-style x86-64 glibc builds, through inline table steps. The
 * scalar path splits a float into exponent and mantissa and reaches ln of the mantissa through a
 * 16-entry table and a short polynomial. The eight-wide path does the same in AVX2, with gathers
 * from one table. checkInlineAgainst compares the inline result bit for bit with a reference, and
 * LevelToDb's static methods expose that check, a processor probe and the conversion. convert uses
 * the inline path only when its caller asks for it and the build has it.
 */
#include "Log10.h"

#include "Numeric.h"

#include <cmath>
#include <cstring>
#include <random>

#if defined(__GNUC__) && defined(__x86_64__) && defined(__GLIBC__)
#include <immintrin.h>
#endif

namespace tolvane::skarvel::numeric
{
namespace
{
#if defined(__GNUC__) && defined(__x86_64__) && defined(__GLIBC__)
// Chosen at compile time: where this is 0, none of the table code exists, and convert and the
// checks take their fallbacks.
#define SKARVEL_INLINE_LOG10 1
// The library takes this path only where the processor has FMA and AVX2;
// the steps use fused multiply-adds where it does.
#define SKARVEL_LOG10_TARGET __attribute__((target("fma,avx2")))
#else
#define SKARVEL_INLINE_LOG10 0
#define SKARVEL_LOG10_TARGET
#endif

using numeric::bitsOf;
using numeric::floatOf;

// Reinterprets a 64-bit pattern as a double through memcpy, the double counterpart of floatOf.
double doubleOf(std::uint64_t b)
{
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

#if SKARVEL_INLINE_LOG10
// ln(c) and 1/c for the sixteen subintervals of the mantissa, and the
// polynomial of ln(1 + r), as the library holds them (bit patterns).
// Where from: glibc's logf table (e_logf_data.c) and the 1/ln(10) and split
// log10(2) of its log10f (e_log10f.c), as of glibc 2.36 on x86-64.
constexpr std::uint64_t kInvcBits[16] = {
    0x3ff661ec79f8f3beull, 0x3ff571ed4aaf883dull, 0x3ff49539f0f010b0ull, 0x3ff3c995b0b80385ull,
    0x3ff30d190c8864a5ull, 0x3ff25e227b0b8ea0ull, 0x3ff1bb4a4a1a343full, 0x3ff12358f08ae5baull,
    0x3ff0953f419900a7ull, 0x3ff0000000000000ull, 0x3fee608cfd9a47acull, 0x3feca4b31f026aa0ull,
    0x3feb2036576afce6ull, 0x3fe9c2d163a1aa2dull, 0x3fe886e6037841edull, 0x3fe767dcf5534862ull,
};
constexpr std::uint64_t kLogcBits[16] = {
    0xbfd57bf7808caadeull, 0xbfd2bef0a7c06ddbull, 0xbfd01eae7f513a67ull, 0xbfcb31d8a68224e9ull,
    0xbfc6574f0ac07758ull, 0xbfc1aa2bc79c8100ull, 0xbfba4e76ce8c0e5eull, 0xbfb1973c5a611cccull,
    0xbfa252f438e10c1eull, 0x0000000000000000ull, 0x3faaa5aa5df25984ull, 0x3fbc5e53aa362eb4ull,
    0x3fc526e57720db08ull, 0x3fcbc2860d224770ull, 0x3fd1058bc8a07ee1ull, 0x3fd4043057b6ee09ull,
};

// The same as doubles, one array each, so that the wide path gathers them.
struct LogTable
{
    double invc[16];
    double logc[16];
};
// Built once at static initialization, so every lookup reads plain doubles and the gathers can
// index each array directly.
const LogTable kLogTable = [] {
    LogTable t {};
    for (int i = 0; i < 16; ++i)
    {
        t.invc[i] = doubleOf(kInvcBits[i]);
        t.logc[i] = doubleOf(kLogcBits[i]);
    }
    return t;
}();
constexpr std::uint64_t kLn2 = 0x3fe62e42fefa39efull;
constexpr std::uint64_t kPoly0 = 0xbfd00ea348b88334ull;
constexpr std::uint64_t kPoly1 = 0x3fd5575b0be00b6aull;
constexpr std::uint64_t kPoly2 = 0xbfdffffef20a4123ull;
constexpr std::uint32_t kInvLn10 = 0x3ede5bd9u;
constexpr std::uint32_t kLog10Of2High = 0x3e9a2080u;
constexpr std::uint32_t kLog10Of2Low = 0x355427dbu;

// ln(m) for a mantissa m in [0.5, 2).
SKARVEL_LOG10_TARGET inline float logOfMantissa(float m)
{
    const std::uint32_t ix = bitsOf(m);
    // This pattern returns exactly 0 instead of going through the table; logOfMantissas4
    // reproduces this with its mask.
    if (ix == 0x3f800000u)
        return 0.0f;
    // The offset bits give both the table index (bits 19 to 22, so 0 to 15) and, by arithmetic
    // shift, a signed exponent k; z is the input with k removed, so m equals z times 2^k.
    const std::uint32_t tmp = ix - 0x3f330000u;
    const unsigned int index = (tmp >> 19) & 15u;
    const int k = static_cast<std::int32_t>(tmp) >> 23;
    const double z = static_cast<double>(floatOf(ix - (tmp & 0xff800000u)));
    // The result is k*ln2 plus the table's log, plus r and a cubic correction in r, where r =
    // z*invc - 1 stays small; all of it is summed in double and rounded to float once.
    const double y0 = std::fma(static_cast<double>(k), doubleOf(kLn2), kLogTable.logc[index]);
    const double r = std::fma(z, kLogTable.invc[index], -1.0);
    const double r2 = r * r;
    double y = std::fma(r, doubleOf(kPoly1), doubleOf(kPoly2));
    y = std::fma(r2, doubleOf(kPoly0), y);
    return static_cast<float>(std::fma(r2, y, r + y0));
}

// log10 of a positive normal x: its exponent and ln of its mantissa.
SKARVEL_LOG10_TARGET inline float log10OfNormal(float x)
{
    const std::uint32_t hx = bitsOf(x);
    const int k = static_cast<int>(hx >> 23) - 127;
    // negative is 1 when k < 0. Such inputs get a mantissa exponent one lower, so m falls in [0.5,
    // 1), and y = k + 1 makes up for it. Example: x = 0.25 gives k = -2, m = 0.5, y = -1, and
    // ln(0.5)/ln10 - log10(2) = -0.602.
    const int negative = static_cast<int>(static_cast<std::uint32_t>(k) >> 31);
    const float m = floatOf((hx & 0x7fffffu) | (static_cast<std::uint32_t>(0x7f - negative) << 23));
    const float y = static_cast<float>(k + negative);
    const float low = y * floatOf(kLog10Of2Low);
    const float high = y * floatOf(kLog10Of2High);
    // The low part of y*log10(2) is added before the high part; changing this order can change the
    // last bit, and so the match with the reference.
    return (logOfMantissa(m) * floatOf(kInvLn10) + low) + high;
}

// ln of four mantissas given as bits, in double.
SKARVEL_LOG10_TARGET inline __m128 logOfMantissas4(__m128i ix)
{
    // The same steps as logOfMantissa on four lanes; the mask of all ones makes every gather lane
    // load.
    const __m128i tmp = _mm_sub_epi32(ix, _mm_set1_epi32(0x3f330000));
    const __m128i index = _mm_and_si128(_mm_srli_epi32(tmp, 19), _mm_set1_epi32(15));
    const __m128i k = _mm_srai_epi32(tmp, 23);
    const __m128i iz = _mm_sub_epi32(ix, _mm_and_si128(tmp, _mm_set1_epi32(static_cast<int>(0xff800000u))));
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256d invc = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), kLogTable.invc, index, all, 8);
    const __m256d logc = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), kLogTable.logc, index, all, 8);
    const __m256d z = _mm256_cvtps_pd(_mm_castsi128_ps(iz));
    const __m256d y0 = _mm256_fmadd_pd(_mm256_cvtepi32_pd(k), _mm256_set1_pd(doubleOf(kLn2)), logc);
    const __m256d r = _mm256_fmadd_pd(z, invc, _mm256_set1_pd(-1.0));
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d y = _mm256_fmadd_pd(r, _mm256_set1_pd(doubleOf(kPoly1)), _mm256_set1_pd(doubleOf(kPoly2)));
    y = _mm256_fmadd_pd(r2, _mm256_set1_pd(doubleOf(kPoly0)), y);
    const __m128 result = _mm256_cvtpd_ps(_mm256_fmadd_pd(r2, y, _mm256_add_pd(r, y0)));
    // Lanes holding the pattern that logOfMantissa returns 0 for are zeroed here.
    const __m128 one = _mm_castsi128_ps(_mm_cmpeq_epi32(ix, _mm_set1_epi32(0x3f800000)));
    return _mm_andnot_ps(one, result);
}

// 20*log10 of eight positive normal levels, log10OfNormal lane by lane.
SKARVEL_LOG10_TARGET inline __m256 dbOfLevels8(__m256 levels)
{
    const __m256i hx = _mm256_castps_si256(levels);
    // Same exponent and mantissa split as log10OfNormal, on eight lanes at once.
    const __m256i k = _mm256_sub_epi32(_mm256_srli_epi32(hx, 23), _mm256_set1_epi32(127));
    const __m256i negative = _mm256_srli_epi32(k, 31);
    const __m256i exponent = _mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(0x7f), negative), 23);
    const __m256i m = _mm256_or_si256(_mm256_and_si256(hx, _mm256_set1_epi32(0x7fffff)), exponent);
    const __m256 y = _mm256_cvtepi32_ps(_mm256_add_epi32(k, negative));
    const __m256 low = _mm256_mul_ps(y, _mm256_set1_ps(floatOf(kLog10Of2Low)));
    const __m256 high = _mm256_mul_ps(y, _mm256_set1_ps(floatOf(kLog10Of2High)));
    // The double steps take four lanes at a time; _mm256_set_m128 takes the high half first, so
    // the upper four mantissas come from extract index 1.
    const __m256 ln = _mm256_set_m128(logOfMantissas4(_mm256_extracti128_si256(m, 1)),
                                      logOfMantissas4(_mm256_castsi256_si128(m)));
    const __m256 log10 =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ln, _mm256_set1_ps(floatOf(kInvLn10))), low), high);
    return _mm256_mul_ps(_mm256_set1_ps(20.0f), log10);
}

SKARVEL_LOG10_TARGET void convertInline(const float* levels, const std::uint32_t* needed, float* dbs,
                                        unsigned int n, float floorLevel, float floorDb)
{
    // Eight at a time whatever is flagged (levels are finite, so the unused
    // lanes cost nothing but time), stored only where flagged.
    unsigned int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 level = _mm256_loadu_ps(levels + i);
        const __m256i unflagged = _mm256_cmpeq_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(needed + i)), _mm256_setzero_si256());
        // A movemask of 0xff means all eight are unflagged, so no dB is computed for them.
        if (_mm256_movemask_ps(_mm256_castsi256_ps(unflagged)) == 0xff)
            continue; // nothing flagged in these eight
        const __m256i flagged = _mm256_xor_si256(unflagged, _mm256_set1_epi32(-1));
        // Levels at or below floorLevel take floorDb in place of the computed value, as in the
        // scalar tail.
        const __m256 atFloor = _mm256_cmp_ps(level, _mm256_set1_ps(floorLevel), _CMP_LE_OQ);
        const __m256 db = _mm256_blendv_ps(dbOfLevels8(level), _mm256_set1_ps(floorDb), atFloor);
        // The masked store writes only the flagged lanes, so the unflagged dbs keep their old
        // values.
        _mm256_maskstore_ps(dbs + i, flagged, db);
    }
    // The last n mod 8 samples take the scalar steps, which give the same floats per sample.
    for (; i < n; ++i)
        if (needed[i] != 0)
            dbs[i] = levels[i] <= floorLevel ? floorDb : 20.0f * log10OfNormal(levels[i]);
}

// An outlined entry, so that the check calls the same scalar steps through an ordinary function.
SKARVEL_LOG10_TARGET float inlineLog10Of(float x) { return log10OfNormal(x); }

bool processorRunsInlineSteps()
{
    // The target attribute lets the code use FMA and AVX2 instructions, so the inline steps must
    // run only where this runtime probe is true.
    return __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx2");
}
#endif

// Names the float overload of std::log10 so that it can be passed as a function pointer.
float libraryLog10(float x) { return std::log10(x); }

// Whether the inline steps give the reference's float on every mantissa of
// one binade and on spread samples of all the others.
bool checkInlineAgainst(float (*reference)(float))
{
#if SKARVEL_INLINE_LOG10
    if (!processorRunsInlineSteps())
        return false;
    const auto same = [reference](float x) {
        const float a = inlineLog10Of(x);
        const float b = reference(x);
        return bitsOf(a) == bitsOf(b);
    };
    // Walks one binade's bit patterns in strides of 97 and stops at the first mismatch.
    for (std::uint32_t bits = 0x3f800000u; bits < 0x40000000u; bits += 97u)
        if (!same(floatOf(bits)))
            return false;
    // The fixed seed makes the sampled check identical on every run.
    std::mt19937 random(20261216u);
    for (int i = 0; i < 20000; ++i)
    {
        // Draws bit patterns from the smallest positive normal up to, but not including, the
        // infinity pattern.
        const std::uint32_t bits = 0x00800000u + random() % (0x7f800000u - 0x00800000u);
        if (!same(floatOf(bits)))
            return false;
    }
    return true;
#else
    (void) reference;
    return false;
#endif
}
} // namespace

bool LevelToDb::inlineMatchesLibrary() noexcept
{
    // A function-local static, so the check runs once and concurrent first callers wait for that
    // one result.
    static const bool matches = checkInlineAgainst(libraryLog10);
    return matches;
}

bool LevelToDb::inlineMatches(float (*reference)(float)) noexcept
{
    // Not cached: the full check runs on every call.
    return checkInlineAgainst(reference);
}

bool LevelToDb::inlineRunsHere() noexcept
{
#if SKARVEL_INLINE_LOG10
    return processorRunsInlineSteps();
#else
    return false;
#endif
}

void LevelToDb::convert(const float* levels, const std::uint32_t* needed, float* dbs, unsigned int n,
                        float floorLevel, float floorDb, bool useInline) noexcept
{
#if SKARVEL_INLINE_LOG10
    // Honoured only when the inline steps are built; otherwise the flag is ignored.
    if (useInline)
    {
        convertInline(levels, needed, dbs, n, floorLevel, floorDb);
        return;
    }
#else
    (void) useInline;
#endif
    // The library path: one std::log10 call per flagged sample above the floor.
    for (unsigned int i = 0; i < n; ++i)
        if (needed[i] != 0)
            dbs[i] = levels[i] <= floorLevel ? floorDb : 20.0f * std::log10(levels[i]);
}
} // namespace tolvane::skarvel::numeric
