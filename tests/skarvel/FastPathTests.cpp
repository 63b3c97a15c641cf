#include "TestSignals.h"
#include "skarvel/dsp/GainTable.h"
#include "skarvel/dsp/Log10.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// The eight-wide lookups against the single formula: every level at and
// next to each table position, the ends, both zeros and random levels, in a
// length that leaves a tail.
TEST(GainTable, WideLookupsEqualSingleOnes)
{
    std::vector<float> table(GainTable::kSize);
    for (int i = 0; i < GainTable::kSize; ++i)
        table[static_cast<std::size_t>(i)] = static_cast<float>(std::pow(10.0, (i * (60.0 / 2047.0) - 36.0) / 20.0));
    const float scale = 2047.0f / 60.0f;

    std::vector<float> dbs = { -36.0f, 24.0f, 0.0f, -0.0f, std::nextafter(24.0f, 0.0f),
                               std::nextafter(-36.0f, 0.0f) };
    for (int i = 0; i < GainTable::kSize; ++i)
    {
        const float db = std::min(24.0f, std::max(-36.0f, static_cast<float>(i) / scale - 36.0f));
        dbs.push_back(db);
        dbs.push_back(std::max(-36.0f, std::nextafter(db, -100.0f)));
        dbs.push_back(std::min(24.0f, std::nextafter(db, 100.0f)));
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> anywhere(-36.0f, 24.0f);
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
    // +24 dB falls just short of position 2047, between the last two entries.
    EXPECT_GT(single[1], table[GainTable::kSize - 2]);
    EXPECT_LT(single[1], table[GainTable::kSize - 1]);
}
