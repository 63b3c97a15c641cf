// SkarvelDSP::prepare when its buffers cannot be allocated. This program
// replaces the global allocation functions itself, so that it can make them
// fail, and so does not link the tests' allocation counter.

#include "TestPolicies.h"
#include "TestSignals.h"
#include "skarvel/dsp/SkarvelDSP.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace
{
thread_local bool failLargeAllocations = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t refused = 0;
} // namespace

void* operator new(std::size_t size)
{
    ++allocations;
    if (failLargeAllocations && size >= 256)
    {
        ++refused;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace tolvane::skarvel;

// Without its dry buffers the chain takes the per-sample path for every
// block: the same samples and meters as a chain that has them, while every
// lane runs, and still nothing allocated while processing.
TEST(SkarvelDSP, PrepareThatCannotAllocateFallsBackToThePerSamplePath)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        SkarvelDSP starved, normal;
        failLargeAllocations = true;
        const std::size_t refusedBefore = refused;
        EXPECT_NO_THROW(starved.prepare(tolvane::test::specFor(rate, 512)));
        failLargeAllocations = false;
        ASSERT_GT(refused, refusedBefore) << "prepare should have asked for its buffers";
        normal.prepare(tolvane::test::specFor(rate, 512));

        auto a = tolvane::test::makeProgramSignal(static_cast<std::size_t>(rate) * 2, rate, true, 4u);
        auto b = a;
        SkarvelParams p;
        p.cleanAmount = 0.8f;
        p.optoAmount = 0.6f;
        p.fetAmount = 0.7f;
        p.inputGainDb = 6.0f;
        p.mixAmount = 0.9f;
        p.outputGainDb = -3.0f;
        tolvane::test::Lcg rng(8u);
        std::size_t allocated = 0;
        for (std::size_t start = 0; start < a.left.size();)
        {
            const auto n = static_cast<unsigned int>(
                std::min<std::size_t>(static_cast<std::size_t>(rng.intRange(1, 512)), a.left.size() - start));
            const std::size_t before = allocations;
            starved.processBlock(a.left.data() + start, a.right.data() + start, n, p);
            allocated += allocations - before;
            normal.processBlock(b.left.data() + start, b.right.data() + start, n, p);
            ASSERT_EQ(starved.getGrMeterDb(), normal.getGrMeterDb()) << rate << " block at " << start;
            start += n;
        }
        EXPECT_EQ(tolvane::test::firstBitDifference(a.left, b.left), -1) << rate;
        EXPECT_EQ(tolvane::test::firstBitDifference(a.right, b.right), -1) << rate;
        EXPECT_EQ(allocated, 0u) << rate;
        EXPECT_GT(normal.getGrMeterDb()[2], 1.0f) << "the program should exercise the lanes";
    }
}
