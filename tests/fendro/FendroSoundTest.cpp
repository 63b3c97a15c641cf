// Hashes of every output sample and telemetry value the engine gives for a
// fixed program, at the common rates, in random block sizes (up to three
// times the prepared size) with random controls and with non-finite and huge
// samples. They pin the shipped sound of this build on this platform: the
// values depend on the C library's expf, powf and log1pf, the tanf of JUCE's
// filter designer, and the program on its sinf. Those functions' values at a
// few inputs, recorded with the hashes, tell a library that gives other
// values: there the hashes are skipped. A change of library needs new values;
// a change of code must not.

#include "MathLibraryFingerprint.h"
#include "SampleHash.h"
#include "TestSignals.h"
#include "fendro/dsp/FendroEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
using namespace fendro;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using Random = tolvane::test::Lcg;

// Decaying noise bursts over a tone, with stretches near the float limit and
// single NaN, infinite and subnormal samples.
std::vector<float> drumChannel(int numSamples, std::uint32_t seed)
{
    Random rng(seed);
    std::vector<float> x(static_cast<std::size_t>(numSamples));
    float burst = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        if (i % 1500 == 0)
            burst = 0.3f + 0.7f * rng.uniform();
        burst *= 0.9985f;
        x[static_cast<std::size_t>(i)] = burst * rng.range(-1.0f, 1.0f) + 0.05f * std::sin(0.031f * static_cast<float>(i));
    }
    const float huge[] = { 3.0e38f, std::numeric_limits<float>::max(), -3.0e38f, 1.0e30f };
    for (int at = 20000; at + 200 < numSamples; at += 37000)
        for (int i = 0; i < 200; ++i)
            x[static_cast<std::size_t>(at + i)] *= huge[(at / 37000) % 4];
    const float specials[] = { kNaN, kInf, -kInf, std::numeric_limits<float>::denorm_min() };
    for (int i = 700; i < numSamples; i += 2333)
        x[static_cast<std::size_t>(i)] = specials[(i / 2333) % 4];
    return x;
}

ControlValues randomControls(Random& rng)
{
    ControlValues c;
    c.transient = rng.range(-1.2f, 1.2f);
    c.tail = rng.range(-1.2f, 1.2f);
    c.mix = rng.intRange(0, 2) == 0 ? rng.range(-0.1f, 1.1f) : 1.0f;
    if (rng.intRange(0, 15) == 0)
        c.transient = kNaN;
    if (rng.intRange(0, 15) == 0)
        c.mix = kInf;
    c.transientPercent = c.transient * 100.0f;
    c.tailPercent = c.tail * 100.0f;
    c.mixPercent = c.mix * 100.0f;
    return c;
}

std::uint64_t engineHash(double rate, bool mono)
{
    constexpr int kMaxBlock = 256;
    const int length = static_cast<int>(rate * 4.0);
    std::vector<float> left = drumChannel(length, 3u);
    std::vector<float> right = drumChannel(length, 4u);

    FendroEngine engine;
    engine.prepare({ rate, kMaxBlock, mono ? 1 : 2 });
    Random rng(mono ? 23u : 29u);
    tolvane::test::SampleHash hash;
    for (int start = 0; start < length;)
    {
        if (rng.intRange(0, 5) == 0)
            engine.setControls(randomControls(rng));
        const int n = std::min(rng.intRange(1, 3 * kMaxBlock + 5), length - start);
        float* const l = left.data() + start;
        float* const r = mono ? l : right.data() + start;
        engine.process(l, r, n);
        hash.add(l, static_cast<unsigned int>(n));
        if (!mono)
            hash.add(r, static_cast<unsigned int>(n));
        const FendroEngine::DebugSnapshot snap = engine.getDebugSnapshot();
        hash.add(snap.maxAbsOutput);
        hash.add(snap.nanInfResets);
        hash.add(snap.maxGainDeltaDbPerBlock);
        start += n;
    }
    return hash.get();
}

struct SoundCase
{
    const char* name;
    double rate;
    bool mono;
    std::uint64_t expected;
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name << " at " << c.rate; }

// The functions above where libraries are likely to part: inputs whose exact
// results lie near halfway between two floats, most of them ones this library
// rounds the wrong way, and the designer's own tanf inputs at 44.1 and 48 kHz.
// clang-format off
using tolvane::test::MathCall;
constexpr tolvane::test::MathValue kRecordedMath[] = {
    { MathCall::Expf, -0x1.ace906p-8, 0.0, 0x3f7e547eull },
    { MathCall::Expf, -0x1.f1d85cp-8, 0.0, 0x3f7e100bull },
    { MathCall::Expf, -0x1.7e4bfp-7, 0.0, 0x3f7d07d9ull },
    { MathCall::Powf, 10.0, -0x1.95a91cp-1, 0x3e2531a7ull },
    { MathCall::Powf, 10.0, 0x1.13765ep-1, 0x405ce5f9ull },
    { MathCall::Powf, 0x1.823478p-2, 0.75, 0x3ef668f8ull },
    { MathCall::Log1pf, 0x1.414822p-1, 0.0, 0x3ef95e40ull },
    { MathCall::Log1pf, 0x1.ae3444p+0, 0.0, 0x3f7c6a5aull },
    { MathCall::Log1pf, 0x1.66405cp+1, 0.0, 0x3faad74eull },
    { MathCall::Tanf, 0x1.a42dacp-7, 0.0, 0x3c5219c9ull },
    { MathCall::Tanf, 0x1.8209f6p-7, 0.0, 0x3c410744ull },
    { MathCall::Tanf, 0x1.746fccp-6, 0.0, 0x3cba401cull },
    { MathCall::Sinf, 0x1.e3e934p+13, 0.0, 0xbe739b85ull },
    { MathCall::Sinf, 0x1.0066a8p+11, 0.0, 0x3e7f520dull },
    { MathCall::Sinf, 0x1.221b92p+13, 0.0, 0xbd23c974ull },
};
// clang-format on

class FendroSound : public ::testing::TestWithParam<SoundCase>
{
};

TEST_P(FendroSound, EverySampleAndTelemetryValueAsShipped)
{
    static const std::string mismatch = tolvane::test::mathLibraryMismatch("glibc 2.36 of Debian 12", kRecordedMath);
    if (! mismatch.empty())
        GTEST_SKIP() << "these hashes were " << mismatch;
    const SoundCase& c = GetParam();
    char literal[24];
    const std::uint64_t actual = engineHash(c.rate, c.mono);
    EXPECT_EQ(actual, c.expected) << "{ \"" << c.name << "\", " << c.rate << ", " << (c.mono ? "true" : "false")
                                  << ", " << tolvane::test::hashLiteral(actual, literal) << " }";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(AtCommonRates, FendroSound, ::testing::Values(
    SoundCase{ "stereo", 44100.0, false, 0xd366b75d27888891ull },
    SoundCase{ "stereo", 48000.0, false, 0xf466046ce1d29ce8ull },
    SoundCase{ "stereo", 96000.0, false, 0x7fafced72ba5537bull },
    SoundCase{ "stereo", 192000.0, false, 0x59d5cd1bf01a8175ull },
    SoundCase{ "mono", 44100.0, true, 0x96e29578a45c4f82ull },
    SoundCase{ "mono", 48000.0, true, 0x47c965ad9deae9e3ull },
    SoundCase{ "mono", 96000.0, true, 0x713b5340155f1f02ull },
    SoundCase{ "mono", 192000.0, true, 0x4e96878656d41887ull }));
// clang-format on
} // namespace
