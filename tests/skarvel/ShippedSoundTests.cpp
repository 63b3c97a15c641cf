// Hashes of every output sample and meter value the signal path gives for a
// fixed program, at the common rates, in random block sizes with random
// settings and with non-finite and huge samples. They pin the shipped sound
// of this build on this platform: the values depend on the C library's exp,
// pow, log10f and powf, and the program on its sin. (The fast paths, such as
// the inline logarithm and the eight-wide lookups, give the plain paths'
// floats, as their own tests check; the log that seeds the release steps'
// search does not change what the search finds.) Those functions' values at
// a few inputs, recorded with the hashes, tell a library that gives other
// values: there the hashes are skipped. A change of library needs new values;
// a change of code must not.

#include "MathLibraryFingerprint.h"
#include "SampleHash.h"
#include "TestPolicies.h"
#include "TestSignals.h"
#include "skarvel/dsp/CompressorCore.h"
#include "skarvel/dsp/LaneDSP.h"
#include "skarvel/dsp/SkarvelDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace tolvane::skarvel;
using tolvane::test::Lcg;
using tolvane::test::SampleHash;
using tolvane::test::rmsGenericPolicy;
using tolvane::test::specFor;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The program of every case: music-like, with NaN and infinite samples and
// samples near the top of the float range.
tolvane::test::StereoSignal program(double rate, double seconds, std::uint32_t seed)
{
    const auto n = static_cast<std::size_t>(rate * seconds);
    auto signal = tolvane::test::makeProgramSignal(n, rate, true, seed);
    for (std::size_t i = 333; i < n; i += 5011)
        signal.right[i] = (i / 5011) % 2 ? 3e38f : -1e30f;
    return signal;
}

// An amount for one block or sample: mostly in range, sometimes at the
// neutral limit, out of range or not finite.
float randomAmount(Lcg& rng)
{
    const float odd[] = { 0.0f, 1e-6f, 1.1e-6f, -0.3f, 1.7f, kNaN, kInf };
    return rng.intRange(0, 11) == 0 ? odd[rng.intRange(0, 6)] : rng.range(0.0f, 1.0f);
}

// The lane chain: settings that last from a few milliseconds to three seconds
// (long enough for a lane that is off to settle and be skipped), blocks up to
// and beyond the prepared size, and the three meters after every block.
std::uint64_t chainHash(double rate)
{
    constexpr std::uint32_t kMaxBlock = 512;
    SkarvelDSP dsp;
    dsp.prepare(specFor(rate, kMaxBlock));
    auto signal = program(rate, 8.0, 31u);
    Lcg rng(101u);
    SampleHash hash;
    SkarvelParams p;
    std::size_t settingLeft = 0;
    for (std::size_t start = 0; start < signal.left.size();)
    {
        if (settingLeft == 0)
        {
            settingLeft = static_cast<std::size_t>(rng.range(0.005f, 3.0f) * static_cast<float>(rate));
            p.cleanAmount = randomAmount(rng);
            p.optoAmount = randomAmount(rng);
            p.fetAmount = randomAmount(rng);
            p.cleanEnabled = rng.intRange(0, 3) != 0;
            p.optoEnabled = rng.intRange(0, 3) != 0;
            p.fetEnabled = rng.intRange(0, 3) != 0;
            p.inputGainDb = rng.intRange(0, 1) == 0 ? 0.0f : rng.range(-6.0f, 18.0f);
            p.mixAmount = rng.intRange(0, 2) == 0 ? rng.range(0.0f, 1.0f) : 1.0f;
            p.outputGainDb = rng.intRange(0, 1) == 0 ? 0.0f : rng.range(-12.0f, 6.0f);
        }
        const int pick = rng.intRange(0, 15) == 0 ? rng.intRange(513, 1500) : rng.intRange(1, 512);
        const std::size_t n = std::min({ static_cast<std::size_t>(pick), signal.left.size() - start, settingLeft });
        dsp.processBlock(signal.left.data() + start, signal.right.data() + start, static_cast<unsigned int>(n), p);
        hash.add(signal.left.data() + start, static_cast<unsigned int>(n));
        hash.add(signal.right.data() + start, static_cast<unsigned int>(n));
        for (float meter : dsp.getGrMeterDb())
            hash.add(meter);
        start += n;
        settingLeft -= n;
    }
    return hash.get();
}

// One lane on its own, amounts changing from block to block.
std::uint64_t laneHash(double rate, const LanePolicy& policy, float smoothingMs)
{
    LaneDSP lane;
    lane.prepare(specFor(rate, 512), policy, smoothingMs);
    auto signal = program(rate, 3.0, 5u);
    Lcg rng(7u);
    SampleHash hash;
    float amount = 0.5f;
    for (std::size_t start = 0; start < signal.left.size();)
    {
        if (rng.intRange(0, 40) == 0)
            amount = rng.intRange(0, 3) == 0 ? 0.0f : randomAmount(rng);
        const auto n = static_cast<unsigned int>(
            std::min<std::size_t>(static_cast<std::size_t>(rng.intRange(1, 700)), signal.left.size() - start));
        lane.processBlock(signal.left.data() + start, signal.right.data() + start, n, amount);
        hash.add(signal.left.data() + start, n);
        hash.add(signal.right.data() + start, n);
        hash.add(lane.getMeterDb());
        start += n;
    }
    return hash.get();
}

// Amounts for the cores: glides, stretches that stand still, stretches at
// zero, and odd values.
std::vector<float> coreAmounts(std::size_t n, std::uint32_t seed)
{
    Lcg rng(seed);
    std::vector<float> amounts(n);
    float current = 0.5f, target = 0.5f;
    for (std::size_t i = 0; i < n; ++i)
    {
        if (i % 3000 == 0)
            target = rng.intRange(0, 4) == 0 ? 0.0f : rng.range(0.0f, 1.0f);
        current = (i / 3000) % 3 == 0 ? target : current + (target - current) * 0.001f;
        amounts[i] = rng.intRange(0, 2000) == 0 ? randomAmount(rng) : current;
    }
    return amounts;
}

// The core's per-sample path: every output and both telemetry values.
std::uint64_t coreSampleHash(double rate, const LanePolicy& policy)
{
    CompressorCore core;
    core.prepare(specFor(rate, 512), policy);
    const auto signal = program(rate, 3.0, 9u);
    const auto amounts = coreAmounts(signal.left.size(), 13u);
    SampleHash hash;
    for (std::size_t i = 0; i < signal.left.size(); ++i)
    {
        float l, r;
        core.processSample(signal.left[i], signal.right[i], amounts[i], l, r);
        hash.add(l);
        hash.add(r);
        hash.add(core.getLastReductionDb());
        hash.add(core.getLastMakeupDb());
    }
    return hash.get();
}

// The core's block path in random block sizes: outputs, reductions, and the
// telemetry after each block.
std::uint64_t coreBlockHash(double rate, const LanePolicy& policy)
{
    CompressorCore core;
    core.prepare(specFor(rate, 512), policy);
    auto signal = program(rate, 3.0, 9u);
    const auto amounts = coreAmounts(signal.left.size(), 13u);
    std::vector<float> reductions(signal.left.size());
    Lcg rng(17u);
    SampleHash hash;
    for (std::size_t start = 0; start < signal.left.size();)
    {
        const auto n = static_cast<unsigned int>(
            std::min<std::size_t>(static_cast<std::size_t>(rng.intRange(1, 300)), signal.left.size() - start));
        core.processBlock(signal.left.data() + start, signal.right.data() + start, amounts.data() + start,
                          reductions.data() + start, n);
        hash.add(signal.left.data() + start, n);
        hash.add(signal.right.data() + start, n);
        hash.add(reductions.data() + start, n);
        hash.add(core.getLastReductionDb());
        hash.add(core.getLastMakeupDb());
        start += n;
    }
    return hash.get();
}

struct SoundCase
{
    const char* name;
    double rate;
    std::uint64_t expected;
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name << " at " << c.rate; }

std::uint64_t hashOf(const SoundCase& c)
{
    const std::string name = c.name;
    if (name == "chain")
        return chainHash(c.rate);
    if (name == "clean lane")
        return laneHash(c.rate, makeCleanLanePolicy(), 20.0f);
    if (name == "opto lane")
        return laneHash(c.rate, makeOptoLanePolicy(), 20.0f);
    if (name == "fet lane")
        return laneHash(c.rate, makeFetLanePolicy(), 10.0f);
    const std::pair<const char*, LanePolicy> policies[] = {
        { "clean", makeCleanLanePolicy() },
        { "opto", makeOptoLanePolicy() },
        { "fet", makeFetLanePolicy() },
        { "rms generic", rmsGenericPolicy() },
    };
    for (const auto& [policyName, policy] : policies)
    {
        if (name == std::string(policyName) + " core sample")
            return coreSampleHash(c.rate, policy);
        if (name == std::string(policyName) + " core block")
            return coreBlockHash(c.rate, policy);
    }
    ADD_FAILURE() << "no such case " << name;
    return 0;
}

// The functions above where libraries are likely to part: inputs whose exact
// results lie near halfway between two doubles or floats, most of them ones
// this library rounds the wrong way, none where its FMA and plain variants
// differ (the hashes hold under both).
// clang-format off
using tolvane::test::MathCall;
constexpr tolvane::test::MathValue kRecordedMath[] = {
    { MathCall::Exp, -0x1.1e1006b6cd6bfp-9, 0.0, 0x3fefee23fd45d370ull },
    { MathCall::Exp, -0x1.8363f3807f272p-6, 0.0, 0x3fef4093a5c5aa49ull },
    { MathCall::Exp, -0x1.b0df5697aba47p-10, 0.0, 0x3feff27be0d6b14eull },
    { MathCall::Pow, 10.0, -0x1.09dcfep+0, 0x3fb76d3e122c6b38ull },
    { MathCall::Pow, 10.0, 0x1.abfdcfp-1, 0x401b6a1e8100fa08ull },
    { MathCall::Pow, 10.0, 0x1.d1feadp-1, 0x40204317cbd84644ull },
    { MathCall::Log10f, 0x1.515d88p+0, 0.0, 0x3df57970ull },
    { MathCall::Log10f, 0x1.b92c2ep+0, 0.0, 0x3e720a9aull },
    { MathCall::Log10f, 0x1.4472e6p-16, 0.0, 0xc096d599ull },
    { MathCall::Powf, 0x1.f4ef18p-3, 0x1.f93ed6p+0, 0x3d7e5459ull },
    { MathCall::Powf, 0x1.c5d918p-1, 0x1.33153ap+1, 0x3f3fb388ull },
    { MathCall::Powf, 0x1.a9e9bp-3, 0x1.1bdafcp+1, 0x3cfbbd78ull },
    { MathCall::Sin, 0x1.6a702ca6ef95ep+11, 0.0, 0x3fc77da9dd3ec250ull },
    { MathCall::Sin, 0x1.f5d26cf8af106p+10, 0.0, 0x3fc8263d3594f54cull },
    { MathCall::Sin, 0x1.59434e5a36585p+12, 0.0, 0x3feeb7ba38b9cb18ull },
};
// clang-format on

class ShippedSound : public ::testing::TestWithParam<SoundCase>
{
};

TEST_P(ShippedSound, EverySampleAndMeterValueAsShipped)
{
    static const std::string mismatch = tolvane::test::mathLibraryMismatch("glibc 2.36 of Debian 12", kRecordedMath);
    if (! mismatch.empty())
        GTEST_SKIP() << "these hashes were " << mismatch;
    const SoundCase& c = GetParam();
    char literal[24];
    const std::uint64_t actual = hashOf(c);
    EXPECT_EQ(actual, c.expected) << "{ \"" << c.name << "\", " << c.rate << ", "
                                  << tolvane::test::hashLiteral(actual, literal) << " }";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(AtCommonRates, ShippedSound, ::testing::Values(
    SoundCase{ "chain", 44100.0, 0xe3d26a9ca6281953ull },
    SoundCase{ "chain", 48000.0, 0x8de66006fbad0cc7ull },
    SoundCase{ "chain", 96000.0, 0xf337206224e1c77full },
    SoundCase{ "chain", 192000.0, 0xaf6fe8daa09c5e27ull },
    SoundCase{ "clean lane", 44100.0, 0x5c9144f1efb7dcb4ull },
    SoundCase{ "clean lane", 48000.0, 0xb69113cb270e94f5ull },
    SoundCase{ "clean lane", 96000.0, 0x9d15d9f41cfc310eull },
    SoundCase{ "clean lane", 192000.0, 0xe6a4b15ceffda868ull },
    SoundCase{ "opto lane", 44100.0, 0xed7a61f8be66416eull },
    SoundCase{ "opto lane", 48000.0, 0x26954de239e93006ull },
    SoundCase{ "opto lane", 96000.0, 0xc69bcee069e665f9ull },
    SoundCase{ "opto lane", 192000.0, 0x799ddbcb629fc9f2ull },
    SoundCase{ "fet lane", 44100.0, 0x16788986fd33ee79ull },
    SoundCase{ "fet lane", 48000.0, 0x6cf5197b226b1e25ull },
    SoundCase{ "fet lane", 96000.0, 0x8e66e101ee44e9a8ull },
    SoundCase{ "fet lane", 192000.0, 0x9d99819c65d3996dull },
    SoundCase{ "clean core sample", 44100.0, 0x0e2d9c4803498f1full },
    SoundCase{ "clean core sample", 48000.0, 0x322e63326b231578ull },
    SoundCase{ "clean core sample", 96000.0, 0x16d1b4e8c0a6a01dull },
    SoundCase{ "clean core sample", 192000.0, 0x8002e2a2f8335d33ull },
    SoundCase{ "clean core block", 44100.0, 0xd421ad612c80aaa5ull },
    SoundCase{ "clean core block", 48000.0, 0x9ab9eeaa9c0abedeull },
    SoundCase{ "clean core block", 96000.0, 0xd51a785238f245e6ull },
    SoundCase{ "clean core block", 192000.0, 0x3d94bfc058489edbull },
    SoundCase{ "opto core sample", 44100.0, 0xdc52788580682ea3ull },
    SoundCase{ "opto core sample", 48000.0, 0x61b671c9ac3bdc6aull },
    SoundCase{ "opto core sample", 96000.0, 0x2330b1fd77ebf482ull },
    SoundCase{ "opto core sample", 192000.0, 0x3db1a80907ef715dull },
    SoundCase{ "opto core block", 44100.0, 0x619a4a09b6b5e41bull },
    SoundCase{ "opto core block", 48000.0, 0x5edbb9f86b592f61ull },
    SoundCase{ "opto core block", 96000.0, 0xf29877cda3dca969ull },
    SoundCase{ "opto core block", 192000.0, 0x99fcfc694f854d8cull },
    SoundCase{ "fet core sample", 44100.0, 0x5fefeaa95388a048ull },
    SoundCase{ "fet core sample", 48000.0, 0xdfed1ff2a6bc4eaaull },
    SoundCase{ "fet core sample", 96000.0, 0xdcfdbff6865e4ca7ull },
    SoundCase{ "fet core sample", 192000.0, 0x6bf5e7a93d86b91bull },
    SoundCase{ "fet core block", 44100.0, 0xb9a9b40d18e107b0ull },
    SoundCase{ "fet core block", 48000.0, 0x599000a5ba93bb86ull },
    SoundCase{ "fet core block", 96000.0, 0xfed5bd439f4df540ull },
    SoundCase{ "fet core block", 192000.0, 0x99fb75497249c442ull },
    SoundCase{ "rms generic core sample", 44100.0, 0xd645e9dde05bf89dull },
    SoundCase{ "rms generic core sample", 48000.0, 0xfbd0de8439c3b2adull },
    SoundCase{ "rms generic core sample", 96000.0, 0x7d8291062ccbf213ull },
    SoundCase{ "rms generic core sample", 192000.0, 0x22584b67bc089e7eull },
    SoundCase{ "rms generic core block", 44100.0, 0x2aea296f4db07672ull },
    SoundCase{ "rms generic core block", 48000.0, 0x0490b0080fd5efe4ull },
    SoundCase{ "rms generic core block", 96000.0, 0x64fdcce25f643ee5ull },
    SoundCase{ "rms generic core block", 192000.0, 0x773dbafcc5961597ull }));
// clang-format on
} // namespace
