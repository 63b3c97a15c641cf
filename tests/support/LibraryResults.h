#pragma once

#include <cstdint>
#include <cstring>

namespace tolvane::test
{
// fn(x) as this machine's C library gives it: the argument passes through a
// volatile, so that no compiler works the call out at compile time.
template <typename T, typename Fn>
T libraryResult(Fn fn, T x)
{
    volatile T argument = x;
    return fn(argument);
}

// How many steps of the format lie between a and b, finite and of one sign.
inline std::uint32_t ulpsBetween(float a, float b) noexcept
{
    std::int32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x > y ? static_cast<std::uint32_t>(x - y) : static_cast<std::uint32_t>(y - x);
}

inline std::uint64_t ulpsBetween(double a, double b) noexcept
{
    std::int64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x > y ? static_cast<std::uint64_t>(x - y) : static_cast<std::uint64_t>(y - x);
}
} // namespace tolvane::test
