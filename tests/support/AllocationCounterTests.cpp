#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <thread>

// The allocation tests are only as good as the counter under them, and the
// counter works differently in sanitizer builds: both ways must see every
// kind of allocation, each on its own thread.
namespace
{
void* volatile sink = nullptr;

using tolvane::test::ScopedAllocationCounter;

TEST(AllocationCounter, SeesEveryKindOfAllocation)
{
    ScopedAllocationCounter counter;
    sink = std::malloc(24);
    std::free(sink);
    EXPECT_EQ(counter.count(), 1u);
    sink = std::calloc(3, 8);
    sink = std::realloc(sink, 4096);
    std::free(sink);
    EXPECT_EQ(counter.count(), 3u);
    sink = ::operator new(16);
    ::operator delete(sink);
    sink = ::operator new[](16);
    ::operator delete[](sink);
    sink = ::operator new(64, std::align_val_t { 64 });
    ::operator delete(sink, std::align_val_t { 64 });
    EXPECT_EQ(counter.count(), 6u);
    std::free(nullptr);
    EXPECT_EQ(counter.count(), 6u);
}

TEST(AllocationCounter, CountsOnlyTheCallingThread)
{
    std::size_t seenByWorker = 0;
    std::thread worker([&] {
        ScopedAllocationCounter counter;
        for (int i = 0; i < 10; ++i)
        {
            sink = std::malloc(32);
            std::free(sink);
        }
        seenByWorker = counter.count();
    });

    ScopedAllocationCounter counter;
    worker.join();
    EXPECT_EQ(seenByWorker, 10u);
    EXPECT_EQ(counter.count(), 0u);
}
} // namespace
