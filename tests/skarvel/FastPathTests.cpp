#include "TestSignals.h"
#include "skarvel/dsp/GainTable.h"
#include "skarvel/dsp/Log10.h"
#include "skarvel/dsp/ReleaseSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using tolvane::skarvel::numeric::GainTable;
using tolvane::skarvel::numeric::LevelToDb;
using tolvane::test::bitsOf;
using tolvane::test::floatOf;

namespace
{
// Runs work(begin, end) over [first, last) split across the machine's cores.
template <typename Work>
void inParallel(std::uint32_t first, std::uint32_t last, Work work)
{
    const unsigned int count = std::max(1u, std::thread::hardware_concurrency());
    const std::uint32_t step = (last - first) / count + 1;
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < count; ++t)
    {
        const std::uint32_t begin = first + std::min(last - first, t * step);
        const std::uint32_t end = first + std::min(last - first, (t + 1) * step);
        threads.emplace_back(work, begin, end);
    }
    for (auto& thread : threads)
        thread.join();
}
} // namespace

// Every level the detector can pass on, above the floor up to the largest
// float, through both the eight-wide steps and the single ones (a chunk of 67
// leaves three), with every other sample unflagged.
TEST(LevelToDb, InlineStepsGiveTheLibrarysValueForEveryLevel)
{
    if (!LevelToDb::inlineRunsHere())
        GTEST_SKIP() << "the inline steps are not built for this machine";

    constexpr float kFloor = 1e-12f;
    constexpr float kFloorDb = -240.0f;
    std::atomic<std::uint64_t> mismatches { 0 };
    std::atomic<std::uint32_t> firstMismatch { 0 };
    inParallel(bitsOf(kFloor), 0x7f800000u, [&](std::uint32_t begin, std::uint32_t end) {
        constexpr unsigned int kChunk = 67;
        float levels[kChunk];
        std::uint32_t needed[kChunk];
        float dbs[kChunk];
        std::uint64_t local = 0;
        for (std::uint32_t start = begin; start < end; start += kChunk)
        {
            const unsigned int n = static_cast<unsigned int>(std::min<std::uint32_t>(kChunk, end - start));
            for (int pass = 0; pass < 2; ++pass)
            {
                for (unsigned int i = 0; i < n; ++i)
                {
                    levels[i] = floatOf(start + i);
                    needed[i] = (i + static_cast<unsigned int>(pass)) % 2;
                    dbs[i] = 7.0f;
                }
                LevelToDb::convert(levels, needed, dbs, n, kFloor, kFloorDb, true);
                for (unsigned int i = 0; i < n; ++i)
                {
                    const float expected =
                        needed[i] == 0 ? 7.0f
                                       : (levels[i] <= kFloor ? kFloorDb : 20.0f * std::log10(levels[i]));
                    if (bitsOf(dbs[i]) != bitsOf(expected))
                    {
                        if (local++ == 0)
                            firstMismatch = start + i;
                    }
                }
            }
        }
        mismatches += local;
    });
    EXPECT_EQ(mismatches.load(), 0u) << "first at level bits " << std::hex << firstMismatch.load();
    EXPECT_TRUE(LevelToDb::inlineMatchesLibrary()) << "the check at prepare turned the inline steps off";
}

TEST(LevelToDb, LibraryPathAndFloor)
{
    const float levels[] = { 0.0f, 1e-12f, 2e-12f, 0.5f, 1.0f, 3.0e38f };
    const std::uint32_t needed[] = { 1, 1, 1, 1, 0, 1 };
    for (const bool useInline : { false, LevelToDb::inlineMatchesLibrary() })
    {
        float dbs[6] = { 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f };
        LevelToDb::convert(levels, needed, dbs, 6, 1e-12f, -240.0f, useInline);
        EXPECT_EQ(dbs[0], -240.0f);
        EXPECT_EQ(dbs[1], -240.0f);
        EXPECT_EQ(dbs[2], 20.0f * std::log10(2e-12f));
        EXPECT_EQ(dbs[3], 20.0f * std::log10(0.5f));
        EXPECT_EQ(dbs[4], 5.0f) << "unflagged samples stay as they were";
        EXPECT_EQ(dbs[5], 20.0f * std::log10(3.0e38f));
    }
}

namespace
{
float libraryLog10(float x) { return std::log10(x); }
// A library whose log10 differs from this one's by an ulp on a quarter of
// every binade.
float otherLibraryLog10(float x)
{
    const float y = std::log10(x);
    return (bitsOf(x) & 0x00600000u) == 0x00200000u ? std::nextafter(y, 100.0f) : y;
}
} // namespace

// Where the library's log10 is not the one the inline steps copy, the check
// at prepare fails and the plain call runs in their place, with the
// library's own values.
TEST(LevelToDb, CheckFailsOnAnotherLibraryAndThePlainCallTakesOver)
{
    if (!LevelToDb::inlineRunsHere())
        GTEST_SKIP() << "the inline steps are not built for this machine";
    ASSERT_TRUE(LevelToDb::inlineMatches(libraryLog10));
    const bool useInline = LevelToDb::inlineMatches(otherLibraryLog10);
    EXPECT_FALSE(useInline);

    constexpr unsigned int kCount = 4099;
    std::vector<float> levels(kCount), viaCheck(kCount), viaInline(kCount);
    std::vector<std::uint32_t> needed(kCount, 1u);
    std::mt19937 random(3);
    for (unsigned int i = 0; i < kCount; ++i)
        levels[i] = floatOf(0x2b8cbccdu + random() % (0x7f7fffffu - 0x2b8cbccdu)); // above 1e-12, finite
    LevelToDb::convert(levels.data(), needed.data(), viaCheck.data(), kCount, 1e-12f, -240.0f, useInline);
    LevelToDb::convert(levels.data(), needed.data(), viaInline.data(), kCount, 1e-12f, -240.0f, true);
    for (unsigned int i = 0; i < kCount; ++i)
    {
        ASSERT_EQ(bitsOf(viaCheck[i]), bitsOf(20.0f * std::log10(levels[i])))
            << levels[i];
        ASSERT_EQ(bitsOf(viaCheck[i]), bitsOf(viaInline[i])) << levels[i];
    }
}

// The eight-wide lookups against the single formula: every level at and
// next to each table position, the ends, both zeros and random levels, in a
// length that leaves a tail.
TEST(GainTable, WideLookupsEqualSingleOnes)
{
    constexpr float lo = GainTable::kMinDb;
    constexpr float hi = GainTable::kMaxDb;
    std::vector<float> table(GainTable::kSize);
    for (int i = 0; i < GainTable::kSize; ++i)
        table[static_cast<std::size_t>(i)] =
            static_cast<float>(std::pow(10.0, (i * ((hi - lo) / (GainTable::kSize - 1.0)) + lo) / 20.0));
    const float scale = GainTable::kIndexScale;

    std::vector<float> dbs = { lo, hi, 0.0f, -0.0f, std::nextafter(hi, 0.0f), std::nextafter(lo, 0.0f) };
    for (int i = 0; i < GainTable::kSize; ++i)
    {
        const float db = std::min(hi, std::max(lo, static_cast<float>(i) / scale + lo));
        dbs.push_back(db);
        dbs.push_back(std::max(lo, std::nextafter(db, -100.0f)));
        dbs.push_back(std::min(hi, std::nextafter(db, 100.0f)));
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> anywhere(lo, hi);
    for (int i = 0; i < 200001; ++i)
        dbs.push_back(anywhere(random));

    const unsigned int n = static_cast<unsigned int>(dbs.size());
    std::vector<float> wide(n), single(n);
    GainTable::lookups(table.data(), scale, dbs.data(), wide.data(), n, GainTable::wideAvailable());
    GainTable::lookups(table.data(), scale, dbs.data(), single.data(), n, false);
    std::vector<float> inPlace = dbs;
    GainTable::lookups(table.data(), scale, inPlace.data(), inPlace.data(), n, GainTable::wideAvailable());
    for (unsigned int i = 0; i < n; ++i)
    {
        ASSERT_EQ(bitsOf(single[i]), bitsOf(GainTable::lookup(table.data(), scale, dbs[i]))) << dbs[i];
        ASSERT_EQ(bitsOf(wide[i]), bitsOf(single[i])) << dbs[i];
        ASSERT_EQ(bitsOf(inPlace[i]), bitsOf(single[i])) << dbs[i];
    }
    // The top of the range falls just short of the last position, between the last two entries.
    EXPECT_GT(single[1], table[GainTable::kSize - 2]);
    EXPECT_LT(single[1], table[GainTable::kSize - 1]);
}

namespace
{
using tolvane::skarvel::numeric::PerSampleCoefficient;
using tolvane::skarvel::numeric::ReleaseSteps;

struct ReleaseRange
{
    double rate;
    float shortestMs;
    float longestMs;
};
} // namespace

// Each held bound is the shortest time that reaches its step's coefficient,
// so holds() is true exactly when a guess is the time's coefficient. The
// ranges are the adaptive lanes' release times at common rates and at a low
// rate whose steps overflow the capacity.
TEST(ReleaseSteps, BoundsAreTheShortestTimesOfEachStep)
{
    const ReleaseRange ranges[] = { { 48000.0, 60.0f, 6000.0f },  { 44100.0, 325.0f, 4500.0f },
                                    { 96000.0, 60.0f, 6000.0f },  { 192000.0, 325.0f, 4500.0f },
                                    { 8000.0, 60.0f, 6000.0f } };
    std::mt19937 random(11);
    for (const auto& range : ranges)
    {
        SCOPED_TRACE(range.rate);
        const PerSampleCoefficient coefficient(range.rate);
        auto steps = std::make_unique<ReleaseSteps>();
        steps->build(coefficient, range.shortestMs, range.longestMs);

        const auto stepOf = [](float c) { return static_cast<std::uint32_t>((1.0f - c) * 16777216.0f); };
        const std::uint32_t first = stepOf(coefficient(range.longestMs));
        const std::uint32_t last = stepOf(coefficient(range.shortestMs));
        EXPECT_EQ(steps->firstHeldStep(), first);
        EXPECT_EQ(steps->heldSteps(), std::min<std::uint32_t>(last - first + 1, ReleaseSteps::kCapacity));
        if (range.rate >= 44100.0)
        {
            EXPECT_LT(steps->heldSteps(), ReleaseSteps::kCapacity) << "every step of the lane is held";
        }

        for (std::uint32_t m = first - 1; m < first + steps->heldSteps(); ++m)
        {
            const float c = 1.0f - static_cast<float>(m) / 16777216.0f;
            const float bound = steps->bound(m);
            ASSERT_GE(coefficient(bound), c) << m;
            ASSERT_LT(coefficient(std::nextafter(bound, 0.0f)), c) << m;
            if (m >= first)
            {
                // Both ends of the step: its bound, and the time just below the next one.
                ASSERT_TRUE(steps->holds(coefficient(bound), bound)) << m;
                const float below = std::nextafter(steps->bound(m - 1), 0.0f);
                ASSERT_TRUE(steps->holds(coefficient(below), below)) << m;
            }
        }

        std::uniform_real_distribution<float> anyTime(range.shortestMs * 0.9f, range.longestMs * 1.1f);
        for (int i = 0; i < 100000; ++i)
        {
            const float ms = anyTime(random);
            const float c = coefficient(ms);
            const std::uint32_t m = stepOf(c);
            const bool held = m >= first && m < first + steps->heldSteps();
            ASSERT_EQ(steps->holds(c, ms), held) << ms;
            ASSERT_FALSE(steps->holds(std::nextafter(c, 0.0f), ms)) << ms;
            ASSERT_FALSE(steps->holds(std::nextafter(c, 2.0f), ms)) << ms;
        }
    }
}

TEST(ReleaseSteps, OddGuessesAndTimesAreNeverHeld)
{
    const PerSampleCoefficient coefficient(48000.0);
    auto steps = std::make_unique<ReleaseSteps>();
    steps->build(coefficient, 60.0f, 6000.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float c = coefficient(500.0f);
    ASSERT_TRUE(steps->holds(c, 500.0f));
    for (const float guess : { nan, inf, -inf, 1.0f, 0.0f, -0.5f, 0.49f, 2.0f })
        EXPECT_FALSE(steps->holds(guess, 500.0f)) << guess;
    for (const float ms : { nan, inf, -inf, 0.0f, -500.0f })
        EXPECT_FALSE(steps->holds(c, ms)) << ms;

    // Nothing is held for a range that gives no steps.
    steps->build(coefficient, 0.0f, 0.0f);
    EXPECT_EQ(steps->heldSteps(), 0u);
    EXPECT_FALSE(steps->holds(c, 500.0f));
}

// Every release time the adaptive lanes can reach at common rates: the held
// step of each time's own coefficient holds it, so no coefficient falls
// anywhere as the time grows.
TEST(ReleaseSteps, EveryTimeOfTheAdaptiveLanesIsHeldByItsOwnStep)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE(rate);
        const PerSampleCoefficient coefficient(rate);
        auto steps = std::make_unique<ReleaseSteps>();
        steps->build(coefficient, 60.0f, 6000.0f);
        std::atomic<std::uint64_t> misses { 0 };
        inParallel(bitsOf(60.0f), bitsOf(6000.0f) + 1, [&](std::uint32_t begin, std::uint32_t end) {
            std::uint64_t local = 0;
            for (std::uint32_t bits = begin; bits < end; ++bits)
            {
                const float ms = floatOf(bits);
                local += steps->holds(coefficient(ms), ms) ? 0u : 1u;
            }
            misses += local;
        });
        EXPECT_EQ(misses.load(), 0u);
    }
}
