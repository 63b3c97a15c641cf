#pragma once

#include <cstddef>

// Counts heap allocations made by the current thread while a scope is open.
// Every test binary links a counter that sees malloc and operator new alike:
// the sanitizer's allocation hook in sanitizer builds, replacements of the
// global allocation functions in every other build.
namespace tolvane::test
{
std::size_t allocationCount() noexcept;

class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();

    std::size_t count() const noexcept;

    ScopedAllocationCounter(const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator=(const ScopedAllocationCounter&) = delete;

private:
    std::size_t start;
};
} // namespace tolvane::test
