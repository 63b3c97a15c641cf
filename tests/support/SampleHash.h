#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tolvane::test
{
// FNV-1a over the bit patterns of every value fed in, so that any change of
// any sample, sign of zero or NaN payload changes the hash.
class SampleHash
{
public:
    void add(float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        add(bits);
    }
    void add(std::int32_t x) noexcept { add(static_cast<std::uint32_t>(x)); }
    void add(std::uint32_t bits) noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            value ^= (bits >> (8 * k)) & 0xffu;
            value *= 0x100000001b3ull;
        }
    }
    void add(const float* xs, unsigned int n) noexcept
    {
        for (unsigned int i = 0; i < n; ++i)
            add(xs[i]);
    }

    std::uint64_t get() const noexcept { return value; }

private:
    std::uint64_t value = 0xcbf29ce484222325ull;
};

// A hash as a C++ literal, for pasting a new golden value.
inline const char* hashLiteral(std::uint64_t h, char (&buffer)[24])
{
    std::snprintf(buffer, sizeof buffer, "0x%016llxull", static_cast<unsigned long long>(h));
    return buffer;
}
} // namespace tolvane::test
