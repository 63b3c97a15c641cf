#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__GLIBC__)
 #include <gnu/libc-version.h>
#endif

namespace tolvane::test
{
// The C library functions that recorded results depend on, each as the code
// calls it (std::exp on a float is expf, on a double exp): the double ones
// first.
enum class MathCall
{
    Exp,
    Pow,
    Sin,
    Expf,
    Log10f,
    Log1pf,
    Powf,
    Sinf,
    Tanf
};

// What one function gave at one input when the results were recorded: the
// bit pattern of the result, a float's in the low 32 bits. y is the exponent
// of pow and powf; x and y hold floats exactly for the float functions.
struct MathValue
{
    MathCall call;
    double x;
    double y;
    std::uint64_t bits;
};

namespace fingerprint
{
inline std::uint64_t bitsOf(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline std::uint64_t bitsOf(float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The inputs pass through volatile, so that the compiler cannot work the
// call out itself: what is measured is the library's result.
inline std::uint64_t evaluate(const MathValue& v)
{
    volatile double dx = v.x, dy = v.y;
    volatile float fx = static_cast<float>(v.x), fy = static_cast<float>(v.y);
    switch (v.call)
    {
        case MathCall::Exp: return bitsOf(std::exp(static_cast<double>(dx)));
        case MathCall::Pow: return bitsOf(std::pow(static_cast<double>(dx), static_cast<double>(dy)));
        case MathCall::Sin: return bitsOf(std::sin(static_cast<double>(dx)));
        case MathCall::Expf: return bitsOf(std::exp(static_cast<float>(fx)));
        case MathCall::Log10f: return bitsOf(std::log10(static_cast<float>(fx)));
        case MathCall::Log1pf: return bitsOf(std::log1p(static_cast<float>(fx)));
        case MathCall::Powf: return bitsOf(std::pow(static_cast<float>(fx), static_cast<float>(fy)));
        case MathCall::Sinf: return bitsOf(std::sin(static_cast<float>(fx)));
        case MathCall::Tanf: return bitsOf(std::tan(static_cast<float>(fx)));
    }
    return 0;
}

// An input as short a decimal as reads back exactly, else in hexadecimal.
inline std::string inputText(double x)
{
    char text[40];
    std::snprintf(text, sizeof text, "%g", x);
    if (std::strtod(text, nullptr) != x)
        std::snprintf(text, sizeof text, "%a", x);
    return text;
}

inline std::string describe(const MathValue& v, std::uint64_t bits)
{
    static const char* const names[] = { "exp", "pow", "sin", "expf", "log10f", "log1pf", "powf", "sinf", "tanf" };
    const bool twoArguments = v.call == MathCall::Pow || v.call == MathCall::Powf;
    const int digits = v.call >= MathCall::Expf ? 8 : 16;
    char text[80];
    std::snprintf(text, sizeof text, ") gave 0x%0*llx instead of 0x%0*llx", digits, static_cast<unsigned long long>(bits),
                  digits, static_cast<unsigned long long>(v.bits));
    return names[static_cast<int>(v.call)] + ("(" + inputText(v.x)) + (twoArguments ? ", " + inputText(v.y) : "") + text;
}
} // namespace fingerprint

// Empty where this C library gives every recorded value; otherwise why results
// recorded with the library named can not be expected here, naming each
// function and input that gave another value.
template <std::size_t N>
std::string mathLibraryMismatch(const char* recordedWith, const MathValue (&recorded)[N])
{
    std::string differences;
    for (const auto& v : recorded)
    {
        const auto bits = fingerprint::evaluate(v);
        if (bits != v.bits)
            differences += (differences.empty() ? "" : "; ") + fingerprint::describe(v, bits);
    }
    if (differences.empty())
        return {};
    std::string here = "this C library";
#if defined(__GLIBC__)
    here += std::string(" (glibc ") + gnu_get_libc_version() + ")";
#endif
    return "recorded with the mathematical functions of " + std::string(recordedWith) + ", and " + here
           + " gives other values: " + differences;
}
} // namespace tolvane::test
