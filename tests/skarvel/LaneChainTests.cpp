/*
 * Tests the compressor chain. LaneDSP wraps a CompressorCore with an amount smoother and a
 * gain-reduction meter. SkarvelDSP runs the clean, opto and FET lanes in series between an input
 * gain, a dry/wet mix and an output gain. Most tests feed two paths the same program and require
 * bit-identical output and meters: the block path against the per-sample ReferenceLane,
 * processSeries against lanes run one by one, oversized blocks against prepared-size blocks, and a
 * reset chain against a fresh one. The remaining tests cover the skip of a settled lane, meter
 * ballistics, gain glides, non-finite samples and controls, null or empty blocks, bad sample rates
 * and allocation-free processing. Each chain is prepared before its first processBlock call.
 */
#include "AllocationCounter.h"
#include "ChainGains.h"
#include "TestSignals.h"
#include "skarvel/dsp/CompressorCore.h"
#include "skarvel/dsp/LaneDSP.h"
#include "skarvel/dsp/SkarvelDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace tolvane::skarvel;
using tolvane::test::firstBitDifference;
using tolvane::test::makeProgramSignal;

namespace
{
// Used as bad samples and as bad control values.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Stereo spec. Tests vary the rate and the maximum block size to reach the block path, or the
// per-sample path when a block is longer than prepared.
PrepareSpec specFor(double rate, std::uint32_t block)
{
    PrepareSpec spec;
    spec.sampleRate = rate;
    spec.maxBlockSize = block;
    spec.numChannels = 2;
    return spec;
}

// With input and output at 0 dB and a fully wet mix, only the lanes shape the output. The enable
// flags keep their SkarvelParams defaults.
SkarvelParams neutralGains(float clean, float opto, float fet)
{
    SkarvelParams p;
    p.cleanAmount = clean;
    p.optoAmount = opto;
    p.fetAmount = fet;
    p.inputGainDb = 0.0f;
    p.mixAmount = 1.0f;
    p.outputGainDb = 0.0f;
    return p;
}

// A lane as its algorithm reads, one sample at a time through the core's
// per-sample path: the smoother's next amount, processSample, the meter.
class ReferenceLane
{
public:
    // A sample rate that is not positive, including NaN, falls back to 48000 for both the smoother
    // and the ballistics. The meter rises with a 10 ms attack and falls with a 150 ms release,
    // each share being 1 minus its coefficient. The snap threshold is 1e-7.
    ReferenceLane(const PrepareSpec& spec, const LanePolicy& policy, float smoothingMs)
    {
        core.prepare(spec, policy);
        smoother.prepare(spec.sampleRate > 0.0 ? spec.sampleRate : 48000.0, smoothingMs);
        smoother.reset(0.0f);
        const double rate = spec.sampleRate > 0.0 ? spec.sampleRate : 48000.0;
        ballistics.attackCoeff = numeric::coefficientFromMs(10.0f, rate);
        ballistics.attackShare = 1.0f - ballistics.attackCoeff;
        ballistics.releaseCoeff = numeric::coefficientFromMs(150.0f, rate);
        ballistics.releaseShare = 1.0f - ballistics.releaseCoeff;
        ballistics.snap = 1e-7f;
    }

    // Processes in place and advances the smoother once per sample. The amount first passes
    // through numeric::sanitize with 0 as its fallback.
    void processBlock(float* left, float* right, unsigned int n, float amount)
    {
        const float a = numeric::sanitize(amount, 0.0f);
        smoother.setTarget(a);
        const auto small = [](float x) { return std::fabs(x) < 1e-6f; };
        // The neutral skip: when the target is at most 1e-6 and the smoother, the core's last
        // reduction and makeup, and the meter all lie within 1e-6 of zero, the block is returned
        // untouched and the meter is not advanced.
        if (a <= 1e-6f && small(smoother.current) && small(smoother.target) && small(core.getLastReductionDb())
            && small(core.getLastMakeupDb()) && small(meter))
            return;
        for (unsigned int i = 0; i < n; ++i)
        {
            core.processSample(left[i], right[i], smoother.next(), left[i], right[i]);
            // The meter is fed the core's reduction after sanitizing it and clamping it below at
            // 0.
            meter = numeric::nextMeter(meter, std::max(numeric::sanitize(core.getLastReductionDb(), 0.0f), 0.0f),
                                       ballistics);
        }
    }

    float getMeterDb() const { return meter; }

private:
    CompressorCore core;
    ParameterSmoother smoother;
    numeric::MeterBallistics ballistics;
    float meter = 0.0f;
};

// Runs a signal through the chain in blocks of the given size.
void runChain(SkarvelDSP& dsp, std::vector<float>& left, std::vector<float>& right, std::size_t block,
              const SkarvelParams& params)
{
    // The last block takes whatever remains. For example, 1000 samples in blocks of 300 run as
    // 300, 300, 300 and 100.
    for (std::size_t start = 0; start < left.size(); start += block)
    {
        const auto n = static_cast<unsigned int>(std::min(block, left.size() - start));
        dsp.processBlock(left.data() + start, right.data() + start, n, params);
    }
}
// Feeds the same program to two chains and expects the same samples.
void expectSameOutput(SkarvelDSP& a, SkarvelDSP& b, std::size_t length, std::size_t block,
                      const SkarvelParams& params, std::uint32_t seed)
{
    // Both chains receive an identical copy of one seeded program.
    auto x = makeProgramSignal(length, 48000.0, false, seed);
    auto y = x;
    runChain(a, x.left, x.right, block, params);
    runChain(b, y.left, y.right, block, params);
    // A result of -1 means no sample differs in its bits.
    EXPECT_EQ(firstBitDifference(x.left, y.left), -1);
    EXPECT_EQ(firstBitDifference(x.right, y.right), -1);
}
} // namespace

// A freshly prepared lane given amount 0 is already settled. Its NaN and infinite samples survive,
// which shows it never wrote the buffer.
TEST(LaneDSP, SettledLaneSkipsBlocksWithoutTouchingThem)
{
    LaneDSP lane;
    lane.prepare(specFor(48000.0, 64), makeOptoLanePolicy(), 20.0f);
    // A lane that processed would turn these into zeros.
    std::vector<float> left = { kNaN, 0.5f, kInf, -2.0f };
    std::vector<float> right = { 1.0f, kNaN, 0.0f, 3.0f };
    lane.processBlock(left.data(), right.data(), 4, 0.0f);
    EXPECT_TRUE(std::isnan(left[0]));
    EXPECT_TRUE(std::isinf(left[2]));
    EXPECT_TRUE(std::isnan(right[1]));
    EXPECT_EQ(right[3], 3.0f);
}

// The RMS variant takes a path that the stock policies do not, so all four lanes are checked
// against the per-sample reference.
TEST(LaneDSP, BlockPathMatchesPerSamplePath)
{
    LanePolicy rms = makeOptoLanePolicy(); // takes the generic path
    rms.detectorMode = DetectorMode::Rms;
    rms.rmsTimeMs = 30.0f;
    const std::pair<LanePolicy, float> lanes[] = {
        { makeCleanLanePolicy(), 20.0f }, { makeOptoLanePolicy(), 20.0f }, { makeFetLanePolicy(), 10.0f }, { rms, 5.0f }
    };
    // Block sizes across the chunk size and beyond the prepared 512; amounts
    // that glide, stand, switch off, sit at the neutral limit or are not finite.
    const unsigned int sizes[] = { 1, 63, 64, 65, 512, 2000, 7, 300 };
    const float amounts[] = { 0.7f, 0.7f, 0.0f, 0.0f, 0.0f, 1e-6f, 1.0f, kNaN, 0.2f, 1.5f, kInf, 0.45f, -1.0f };
    for (double rate : { 44100.0, 96000.0 })
    {
        for (std::size_t k = 0; k < 4; ++k)
        {
            LaneDSP block;
            block.prepare(specFor(rate, 512), lanes[k].first, lanes[k].second);
            ReferenceLane perSample(specFor(rate, 512), lanes[k].first, lanes[k].second);

            auto a = makeProgramSignal(static_cast<std::size_t>(rate) * 2, rate, true, 9u);
            // Near-maximum spikes every 5003 samples, starting at sample 500, drive huge
            // reductions through both paths.
            for (std::size_t i = 500; i < a.left.size(); i += 5003)
                a.right[i] = 3e38f;
            auto b = a;
            float maxMeter = 0.0f;
            for (std::size_t start = 0, n = 0, blockNo = 0; start < a.left.size(); start += n, ++blockNo)
            {
                // The 8 sizes and 13 amounts cycle together, and since 8 and 13 share no factor,
                // every size meets every amount within 104 blocks.
                n = std::min<std::size_t>(sizes[blockNo % 8], a.left.size() - start);
                const float amount = amounts[blockNo % 13];
                block.processBlock(a.left.data() + start, a.right.data() + start, static_cast<unsigned int>(n), amount);
                perSample.processBlock(b.left.data() + start, b.right.data() + start, static_cast<unsigned int>(n), amount);
                // Meters are compared bit for bit after every block, so a drift is reported at the
                // block where it starts.
                ASSERT_EQ(tolvane::test::bitsOf(block.getMeterDb()), tolvane::test::bitsOf(perSample.getMeterDb()))
                    << k << " " << rate << " " << start;
                maxMeter = std::max(maxMeter, block.getMeterDb());
            }
            EXPECT_EQ(firstBitDifference(a.left, b.left), -1) << k << " " << rate;
            EXPECT_EQ(firstBitDifference(a.right, b.right), -1) << k << " " << rate;
            // Shows that the lanes really compressed and that the comparison covered active gain
            // reduction.
            EXPECT_GT(maxMeter, 1.0f) << k << " " << rate;
        }
    }
}

// Each 480-sample block is 10 ms at 48 kHz, so 50 blocks at full amount give half a second of
// compression before the lane is switched off.
TEST(LaneDSP, SwitchedOffLaneReturnsAudioThenFadesThenStops)
{
    for (const auto& [policy, smoothingMs] : { std::pair{ makeCleanLanePolicy(), 20.0f }, std::pair{ makeFetLanePolicy(), 10.0f } })
    {
        LaneDSP lane;
        lane.prepare(specFor(48000.0, 480), policy, smoothingMs);
        std::vector<float> left(480), right(480);
        auto fill = [&](float level) {
            for (std::size_t i = 0; i < left.size(); ++i)
                left[i] = right[i] = level * std::sin(0.03f * static_cast<float>(i));
        };
        for (int b = 0; b < 50; ++b)
        {
            fill(0.9f);
            lane.processBlock(left.data(), right.data(), 480, 1.0f);
        }
        ASSERT_GT(lane.getMeterDb(), 3.0f);

        // Switched off: within a few smoothing times the lane passes audio exactly.
        int blocksUntilTransparent = -1;
        // Counts the blocks until the output matches the input bit for bit, that is, until the
        // lane has become transparent.
        for (int b = 0; b < 400 && blocksUntilTransparent < 0; ++b)
        {
            fill(0.9f);
            const auto before = left;
            lane.processBlock(left.data(), right.data(), 480, 0.0f);
            if (firstBitDifference(before, left) == -1)
                blocksUntilTransparent = b;
        }
        ASSERT_GE(blocksUntilTransparent, 0);
        // 1e-6 from 1 at a one-pole of T ms takes about 13.8 T.
        EXPECT_LE(blocksUntilTransparent * 10.0f, 14.5f * smoothingMs + 10.0f);

        // Once everything settles the lane no longer runs: a NaN survives.
        for (int b = 0; b < 1000; ++b)
        {
            fill(0.9f);
            lane.processBlock(left.data(), right.data(), 480, 0.0f);
        }
        // After 10 more seconds switched off the meter is near zero. A NaN placed in the input
        // then survives, which shows the block was skipped.
        EXPECT_LT(lane.getMeterDb(), 1e-6f);
        left[0] = kNaN;
        lane.processBlock(left.data(), right.data(), 480, 0.0f);
        EXPECT_TRUE(std::isnan(left[0]));

        // A new amount wakes it on the first sample of the block.
        fill(0.9f);
        left[0] = kNaN;
        // With amount 1 the lane processes again from the first sample, and the NaN input comes
        // out as 0.
        lane.processBlock(left.data(), right.data(), 480, 1.0f);
        EXPECT_EQ(left[0], 0.0f);
    }
}

TEST(LaneDSP, MeterRisesFastFallsSlowAndSnapsToZero)
{
    LaneDSP lane;
    // Blocks of 48 samples at 48 kHz are 1 ms each, so each meter index counts milliseconds: 200
    // loud blocks, then 3.8 s of silence.
    lane.prepare(specFor(48000.0, 48), makeFetLanePolicy(), 10.0f);
    std::vector<float> left(48), right(48);
    std::vector<float> meter;
    for (int b = 0; b < 4000; ++b) // 200 ms loud, then silence
    {
        std::fill(left.begin(), left.end(), b < 200 ? 0.9f : 0.0f);
        std::fill(right.begin(), right.end(), b < 200 ? 0.9f : 0.0f);
        lane.processBlock(left.data(), right.data(), 48, 1.0f);
        meter.push_back(lane.getMeterDb());
    }
    const float steady = meter[199];
    ASSERT_GT(steady, 3.0f);
    // 10 ms rise: close to the steady value after 50 ms.
    EXPECT_GT(meter[50], 0.9f * steady);
    // 150 ms fall: still well above zero 50 ms after the signal stops.
    EXPECT_GT(meter[250], 0.3f * steady);
    // After the long silence the ballistics snap the meter to exactly 0.
    EXPECT_EQ(meter.back(), 0.0f);
}

// A freshly prepared chain starts with every meter at 0, and with every lane off it passes the
// program bit for bit.
TEST(SkarvelDSP, FreshPrepareHasZeroMetersAndNoGainGlide)
{
    SkarvelDSP dsp;
    dsp.prepare(specFor(48000.0, 256));
    for (float m : dsp.getGrMeterDb())
        EXPECT_EQ(m, 0.0f);

    // With all lanes off the chain is transparent from the very first sample.
    auto signal = makeProgramSignal(1024, 48000.0, false);
    const auto dryL = signal.left, dryR = signal.right;
    SkarvelParams p = neutralGains(0.5f, 0.5f, 0.5f);
    p.cleanEnabled = p.optoEnabled = p.fetEnabled = false;
    runChain(dsp, signal.left, signal.right, 256, p);
    EXPECT_EQ(firstBitDifference(signal.left, dryL), -1);
    EXPECT_EQ(firstBitDifference(signal.right, dryR), -1);
}

namespace
{
// One stop scenario: the rate, the prepared block size, the block size actually run, and how the
// lane is stopped.
struct StoppedLaneCase
{
    double rate;
    std::uint32_t maxBlock;
    unsigned int block; // longer than maxBlock: the per-sample path
    bool bySwitch;      // else by an amount of 0 with the switch on
};

void PrintTo(const StoppedLaneCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, blocks of " << c.block << " prepared for " << c.maxBlock << ", stopped by "
        << (c.bySwitch ? "its switch" : "an amount of 0");
}

class StoppedLane : public ::testing::TestWithParam<StoppedLaneCase>
{
};
} // namespace

// A lane stopped during loud program shows no reduction once the neutral skip
// leaves it out: its meter falls to 1e-6 dB while it still runs, then reads
// exactly 0 for as long as it stays out, and meters again when back.
// (Its ballistics snap to 0 only below 1e-7 dB, which the skip never reaches.)
TEST_P(StoppedLane, ReadsExactlyZeroWhileLeftOutAndMetersWhenBack)
{
    const StoppedLaneCase& c = GetParam();
    // Converts a time in seconds to a sample index at this case's rate.
    const auto at = [&](double seconds) { return static_cast<std::size_t>(seconds * c.rate); };
    // Doubles the program so that every lane reduces gain well above 0.5 dB.
    const auto loud = [](std::vector<float>& x) {
        for (float& v : x)
            v *= 2.0f;
    };
    for (std::size_t k = 0; k < 3; ++k)
    {
        SCOPED_TRACE(testing::Message() << "lane " << k);
        SkarvelDSP dsp;
        dsp.prepare(specFor(c.rate, c.maxBlock));
        auto signal = makeProgramSignal(at(8.0), c.rate, false, 3u);
        loud(signal.left);
        loud(signal.right);

        SkarvelParams p = neutralGains(0.6f, 0.6f, 0.6f);
        // Pointers into p let the loop switch off or zero lane k by index while the other two keep
        // running.
        bool* const enabled[3] = { &p.cleanEnabled, &p.optoEnabled, &p.fetEnabled };
        float* const amount[3] = { &p.cleanAmount, &p.optoAmount, &p.fetAmount };
        std::vector<float> readings; // lane k's meter after each block
        std::size_t start = 0;
        // Continues from the shared start position, trims the last block so it ends exactly at the
        // given time, and records lane k's meter once per block.
        const auto runUntil = [&](double seconds) {
            for (; start < at(seconds); start += c.block)
            {
                const auto n = static_cast<unsigned int>(std::min<std::size_t>(c.block, at(seconds) - start));
                dsp.processBlock(signal.left.data() + start, signal.right.data() + start, n, p);
                readings.push_back(dsp.getGrMeterDb()[k]);
            }
        };

        runUntil(1.0);
        ASSERT_GT(readings.back(), 0.5f);
        if (c.bySwitch)
            *enabled[k] = false;
        else
            *amount[k] = 0.0f;
        const std::size_t stopped = readings.size();
        // 5.5 seconds with the lane stopped gives its release time to fall below the skip
        // threshold.
        runUntil(6.5);
        // The search starts at the first block after the stop, so readings taken while loud are
        // not searched.
        const auto firstZero = std::find(readings.begin() + static_cast<long>(stopped), readings.end(), 0.0f);
        ASSERT_NE(firstZero, readings.end()) << "still reads " << readings.back() << " dB";
        // The last reading before is the meter that fell below 1e-6 dB in
        // that block (on the per-sample path, within it).
        EXPECT_LT(*(firstZero - 1), 1.1e-6f);
        EXPECT_GT(*(firstZero - 1), 0.0f);
        EXPECT_TRUE(std::all_of(firstZero, readings.end(), [](float db) { return db == 0.0f; }));
        // The other lanes still run on loud program, so their meters stay up.
        for (std::size_t other = 0; other < 3; ++other)
            if (other != k)
                EXPECT_GT(dsp.getGrMeterDb()[other], 0.5f) << "lane " << other;

        *enabled[k] = true;
        *amount[k] = 0.6f;
        // Half a second after the lane is restored, its meter reads real reduction again.
        runUntil(7.0);
        EXPECT_GT(readings.back(), 0.5f);
    }
}

INSTANTIATE_TEST_SUITE_P(BlockAndPerSamplePaths, StoppedLane, ::testing::Values(
    StoppedLaneCase{ 44100.0, 512, 512, true }, StoppedLaneCase{ 44100.0, 512, 64, false },
    StoppedLaneCase{ 44100.0, 64, 100, true }, StoppedLaneCase{ 44100.0, 64, 100, false },
    StoppedLaneCase{ 192000.0, 512, 64, true }, StoppedLaneCase{ 192000.0, 512, 512, false },
    StoppedLaneCase{ 192000.0, 64, 100, true }, StoppedLaneCase{ 192000.0, 64, 100, false }));

namespace
{
// Parameterised over the shared gain settings table, with every lane off.
class FirstBlock : public ::testing::TestWithParam<tolvane::test::GainSettings>
{
protected:
    // The next block of program through the chain, held against the
    // settings from its first sample.
    static ::testing::AssertionResult blockIsAtSettings(SkarvelDSP& dsp, double rate, unsigned int n,
                                                        const SkarvelParams& p)
    {
        // A fixed seed gives the same program on every call, and the dry copy is the reference
        // that blockAtSettings compares against.
        auto signal = makeProgramSignal(n, rate, false, 17u);
        const auto dry = signal;
        dsp.processBlock(signal.left.data(), signal.right.data(), n, p);
        const float* const dryChannels[2] = { dry.left.data(), dry.right.data() };
        const float* const outChannels[2] = { signal.left.data(), signal.right.data() };
        return tolvane::test::blockAtSettings(dryChannels, outChannels, n, p.inputGainDb, p.mixAmount, p.outputGainDb);
    }
};
} // namespace

// The first block after prepare or reset starts the input gain, mix and
// output gain at its settings, on the block path and on the per-sample path
// of a block longer than prepared.
TEST_P(FirstBlock, CarriesTheSettingsFromItsFirstSampleAfterPrepareAndAfterReset)
{
    // The pair 512/512 runs the block path. The pair 64/100 runs the per-sample path, because the
    // block is longer than prepared.
    const SkarvelParams p = tolvane::test::lanesOff(GetParam());
    for (double rate : { 44100.0, 96000.0 })
        for (const auto& [maxBlock, block] : { std::pair{ 512u, 512u }, std::pair{ 64u, 100u } })
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block << " prepared for " << maxBlock);
            SkarvelDSP dsp;
            dsp.prepare(specFor(rate, maxBlock));
            EXPECT_TRUE(blockIsAtSettings(dsp, rate, block, p)) << "after prepare";

            // Elsewhere for a while, lanes on, then reset.
            auto other = makeProgramSignal(static_cast<std::size_t>(rate / 4), rate, false, 5u);
            runChain(dsp, other.left, other.right, block, neutralGains(0.5f, 0.5f, 0.5f));
            dsp.reset();
            EXPECT_TRUE(blockIsAtSettings(dsp, rate, block, p)) << "after reset";
        }
}

INSTANTIATE_TEST_SUITE_P(LanesOff, FirstBlock, ::testing::ValuesIn(tolvane::test::kGainSettings));

// Only the first block with samples starts at its settings: a call without
// samples before it leaves that to the next, and a later change glides.
TEST(SkarvelDSP, LaterBlocksGlideToNewSettings)
{
    SkarvelDSP dsp;
    dsp.prepare(specFor(48000.0, 480));
    SkarvelParams p = tolvane::test::lanesOff({ "output -18 dB", 0.0f, 1.0f, -18.0f });
    float probe[2] = { 0.5f, 0.5f };
    // A zero-length call and a call with a null channel do not count as the first block, so the
    // next real block still starts at its settings.
    dsp.processBlock(probe, probe + 1, 0, p);
    dsp.processBlock(nullptr, probe, 1, p);

    std::vector<float> left(480, 1.0f), right(480, 1.0f);
    // This first real block carries -18 dB from sample 0 through sample 479 with no glide.
    dsp.processBlock(left.data(), right.data(), 480, p);
    EXPECT_EQ(left[0], tolvane::test::atSettings(1.0f, 0.0f, 1.0f, -18.0f));
    EXPECT_EQ(left[479], left[0]);

    // Back to 0 dB: a 20 ms glide, e^-0.5 of the way still to go after 10 ms.
    p.outputGainDb = 0.0f;
    std::fill(left.begin(), left.end(), 1.0f);
    std::fill(right.begin(), right.end(), 1.0f);
    dsp.processBlock(left.data(), right.data(), 480, p);
    const auto db = [](float x) { return 20.0f * std::log10(x); };
    EXPECT_LT(db(left[0]), -17.0f);
    // 480 samples at 48 kHz are 10 ms. With the 20 ms glide, e^-0.5 ≈ 0.61 of the 18 dB remains,
    // so the block ends near -10.9 dB.
    EXPECT_NEAR(db(left[479]), -18.0f * std::exp(-0.5f), 0.05f);
}

// Running clean, then opto, then FET as separate lanes, with the same amounts and smoothing times,
// must reproduce the chain's samples and its three meters exactly.
TEST(SkarvelDSP, LanesRunInSeriesCleanOptoFet)
{
    const PrepareSpec spec = specFor(48000.0, 512);
    SkarvelDSP dsp;
    dsp.prepare(spec);
    LaneDSP clean, opto, fet;
    clean.prepare(spec, makeCleanLanePolicy(), 20.0f);
    opto.prepare(spec, makeOptoLanePolicy(), 20.0f);
    fet.prepare(spec, makeFetLanePolicy(), 10.0f);

    auto chain = makeProgramSignal(48000, 48000.0, false);
    auto lanes = chain;
    const SkarvelParams p = neutralGains(0.6f, 0.4f, 0.7f);
    runChain(dsp, chain.left, chain.right, 512, p);
    for (std::size_t start = 0; start < lanes.left.size(); start += 512)
    {
        const auto n = static_cast<unsigned int>(std::min<std::size_t>(512, lanes.left.size() - start));
        clean.processBlock(lanes.left.data() + start, lanes.right.data() + start, n, 0.6f);
        opto.processBlock(lanes.left.data() + start, lanes.right.data() + start, n, 0.4f);
        fet.processBlock(lanes.left.data() + start, lanes.right.data() + start, n, 0.7f);
    }
    for (std::size_t i = 0; i < chain.left.size(); ++i)
    {
        ASSERT_EQ(chain.left[i], lanes.left[i]) << i;
        ASSERT_EQ(chain.right[i], lanes.right[i]) << i;
    }
    EXPECT_EQ(dsp.getGrMeterDb()[0], clean.getMeterDb());
    EXPECT_EQ(dsp.getGrMeterDb()[1], opto.getMeterDb());
    EXPECT_EQ(dsp.getGrMeterDb()[2], fet.getMeterDb());
    EXPECT_GT(dsp.getGrMeterDb()[2], 0.0f);
}

TEST(LaneDSP, SeriesMatchesLanesOneByOne)
{
    {
        const PrepareSpec spec = specFor(48000.0, 64);
        CompressorCore clean, opto, fet;
        clean.prepare(spec, makeCleanLanePolicy());
        opto.prepare(spec, makeOptoLanePolicy());
        fet.prepare(spec, makeFetLanePolicy());
        // Only the clean, opto, FET order is accepted; the two swapped orders are refused.
        EXPECT_TRUE(CompressorCore::canProcessSeries(clean, opto, fet));
        EXPECT_FALSE(CompressorCore::canProcessSeries(opto, clean, fet));
        EXPECT_FALSE(CompressorCore::canProcessSeries(clean, fet, opto));
    }

    // Block sizes around the chunk size and the prepared size (one that is
    // not a multiple of the chunk), lanes switched off long enough to be
    // skipped, so that the series path and the lane-by-lane one alternate.
    const std::pair<double, std::uint32_t> setups[] = { { 44100.0, 512 }, { 96000.0, 1000 } };
    const std::pair<LanePolicy, float> policies[3] = { { makeCleanLanePolicy(), 20.0f },
                                                      { makeOptoLanePolicy(), 20.0f },
                                                      { makeFetLanePolicy(), 10.0f } };
    for (const auto& [rate, maxBlock] : setups)
    {
        LaneDSP series[3], oneByOne[3];
        for (int k = 0; k < 3; ++k)
        {
            series[k].prepare(specFor(rate, maxBlock), policies[k].first, policies[k].second);
            oneByOne[k].prepare(specFor(rate, maxBlock), policies[k].first, policies[k].second);
        }

        const std::size_t length = static_cast<std::size_t>(rate) * 14;
        auto a = makeProgramSignal(length, rate, true, 21u);
        for (std::size_t i = 700; i < length; i += 4001)
            a.right[i] = (i / 4001) % 2 ? 3e38f : -2e37f;
        auto b = a;

        // Blocks may reach exactly the prepared size but never go beyond it. A size of 1000 is not
        // a multiple of the 64-sample chunk.
        const auto edge = static_cast<int>(maxBlock);
        const int edgeSizes[] = { 1, 2, 63, 64, 65, 127, 128, 129, edge - 1, edge };
        const float oddAmounts[] = { kNaN, 1e-6f, 1.5f, -0.5f, kInf };
        tolvane::test::Lcg rng(6u);
        bool enabled[3] = { true, true, true };
        float amount[3] = { 0.5f, 0.5f, 0.5f };
        std::size_t settingLeft = 0;
        int allLanesBlocks = 0, skippedLaneBlocks = 0;
        for (std::size_t start = 0; start < length;)
        {
            if (settingLeft == 0)
            {
                // A new setting lasts up to four seconds: the amounts glide to
                // it, then stand; a lane off that long settles (its meter from
                // the huge samples' hundreds of dB) and is skipped.
                settingLeft = static_cast<std::size_t>(rng.range(0.02f, 4.0f) * static_cast<float>(rate));
                for (int k = 0; k < 3; ++k)
                {
                    // Per lane: a 1 in 4 chance to flip its switch, 2 in 3 to draw a new amount,
                    // then 1 in 10 to replace the amount with an odd value.
                    if (rng.intRange(0, 3) == 0)
                        enabled[k] = !enabled[k];
                    if (rng.intRange(0, 2) != 0)
                        amount[k] = rng.range(0.0f, 1.0f);
                    if (rng.intRange(0, 9) == 0)
                        amount[k] = oddAmounts[rng.intRange(0, 4)];
                }
            }
            // A switched-off lane is given amount 0, which is how LaneDSP is told it is off.
            const float amounts[3] = { enabled[0] ? amount[0] : 0.0f, enabled[1] ? amount[1] : 0.0f,
                                       enabled[2] ? amount[2] : 0.0f };

            // One block in four takes an edge size. The others are uniform from 1 to the prepared
            // size.
            const int pick = rng.intRange(0, 3) == 0 ? edgeSizes[rng.intRange(0, 9)] : rng.intRange(1, edge);
            // A block never runs past the program's end or the end of the current setting.
            const std::size_t n = std::min({ static_cast<std::size_t>(pick), length - start, settingLeft });
            // Classified before the call: blocks where every meter is positive, and blocks where
            // an off lane has settled and is skipped.
            bool allMetering = true, anySkipped = false;
            for (int k = 0; k < 3; ++k)
            {
                allMetering = allMetering && series[k].getMeterDb() > 0.0f;
                // A lane that is off skips blocks once its meter is below 1e-6.
                anySkipped = anySkipped || (!enabled[k] && series[k].getMeterDb() < 1e-6f);
            }
            allLanesBlocks += allMetering ? 1 : 0;
            skippedLaneBlocks += anySkipped ? 1 : 0;

            const auto count = static_cast<unsigned int>(n);
            // Runs all three lanes through processSeries on a, while b runs the same amounts
            // through each lane in turn.
            LaneDSP::processSeries(series[0], series[1], series[2], a.left.data() + start, a.right.data() + start,
                                   count, amounts);
            for (int k = 0; k < 3; ++k)
                oneByOne[k].processBlock(b.left.data() + start, b.right.data() + start, count, amounts[k]);
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(tolvane::test::bitsOf(series[k].getMeterDb()), tolvane::test::bitsOf(oneByOne[k].getMeterDb()))
                    << rate << " lane " << k << " block at " << start;
            start += n;
            settingLeft -= n;
        }
        EXPECT_EQ(firstBitDifference(a.left, b.left), -1) << rate;
        EXPECT_EQ(firstBitDifference(a.right, b.right), -1) << rate;
        // The program reaches both paths.
        EXPECT_GT(allLanesBlocks, 200) << rate;
        EXPECT_GT(skippedLaneBlocks, 20) << rate;
    }
}

// With mix 0 the output must be exactly the dry input times the output gain. The 4 dB input gain
// must not reach this dry term.
TEST(SkarvelDSP, MixZeroGivesDryTimesOutputGainWhileLanesStillMeter)
{
    SkarvelDSP dsp;
    dsp.prepare(specFor(48000.0, 480));
    SkarvelParams p = neutralGains(0.8f, 0.8f, 0.8f);
    p.mixAmount = 0.0f;
    p.outputGainDb = 6.0f;
    p.inputGainDb = 4.0f;
    auto warm = makeProgramSignal(48000, 48000.0, false);
    runChain(dsp, warm.left, warm.right, 480, p);

    auto signal = makeProgramSignal(4800, 48000.0, false, 3);
    const auto dry = signal;
    runChain(dsp, signal.left, signal.right, 480, p);
    // 10^(6/20) ≈ 1.995, the linear factor for +6 dB.
    const float o = static_cast<float>(std::pow(10.0, 6.0 / 20.0));
    for (std::size_t i = 0; i < signal.left.size(); ++i)
    {
        ASSERT_EQ(signal.left[i], (1.0f - 0.0f) * dry.left[i] * o) << i;
        ASSERT_EQ(signal.right[i], (1.0f - 0.0f) * dry.right[i] * o) << i;
    }
    // The lanes still run, and still meter, while none of their output is heard.
    EXPECT_GT(dsp.getGrMeterDb()[0] + dsp.getGrMeterDb()[1] + dsp.getGrMeterDb()[2], 0.5f);
}

TEST(SkarvelDSP, OversizedBlockEqualsPreparedSizeBlocks)
{
    // Non-neutral input gain, mix and output gain make the oversized path carry all three as well
    // as the lanes.
    const SkarvelParams p = [] {
        SkarvelParams q = neutralGains(0.7f, 0.5f, 0.6f);
        q.inputGainDb = 3.0f;
        q.mixAmount = 0.8f;
        q.outputGainDb = -2.0f;
        return q;
    }();
    SkarvelDSP small, big;
    small.prepare(specFor(44100.0, 64));
    big.prepare(specFor(44100.0, 64));
    auto a = makeProgramSignal(3 * 64 * 50 + 5, 44100.0, false);
    auto b = a;
    runChain(small, a.left, a.right, 64, p);
    // Blocks of 197 samples on a chain prepared for 64 must match 64-sample blocks. 9605 samples
    // run as 48 full blocks of 197 and a last block of 149.
    runChain(big, b.left, b.right, 3 * 64 + 5, p);
    EXPECT_EQ(firstBitDifference(a.left, b.left), -1);
    EXPECT_EQ(firstBitDifference(a.right, b.right), -1);
    EXPECT_EQ(small.getGrMeterDb(), big.getGrMeterDb());
}

TEST(SkarvelDSP, NullPointersAndEmptyBlocksChangeNothing)
{
    SkarvelDSP touched, untouched;
    touched.prepare(specFor(48000.0, 128));
    untouched.prepare(specFor(48000.0, 128));
    const SkarvelParams p = neutralGains(0.5f, 0.5f, 0.5f);
    auto a = makeProgramSignal(128 * 40, 48000.0, false);
    auto b = a;
    runChain(touched, a.left, a.right, 128, p);
    runChain(untouched, b.left, b.right, 128, p);

    const auto meters = touched.getGrMeterDb();
    std::vector<float> probe = { 0.5f, -0.5f };
    SkarvelParams loud = neutralGains(1.0f, 1.0f, 1.0f);
    loud.inputGainDb = 20.0f;
    // None of these three degenerate calls, null left, null right or zero length, may write the
    // probe or move the meters, even with loud settings.
    touched.processBlock(nullptr, probe.data(), 2, loud);
    touched.processBlock(probe.data(), nullptr, 2, loud);
    touched.processBlock(probe.data(), probe.data() + 1, 0, loud);
    EXPECT_EQ(probe[0], 0.5f);
    EXPECT_EQ(probe[1], -0.5f);
    EXPECT_EQ(touched.getGrMeterDb(), meters);

    // Later output still matches an untouched chain, so these calls advanced no hidden state
    // either.
    expectSameOutput(touched, untouched, 128 * 20, 128, p, 11);
}

TEST(SkarvelDSP, NonFiniteInputPassesThroughDryTermButNotIntoLaneStates)
{
    SkarvelDSP withNaN, withZero;
    withNaN.prepare(specFor(48000.0, 256));
    withZero.prepare(specFor(48000.0, 256));
    const SkarvelParams p = neutralGains(0.6f, 0.6f, 0.6f);
    auto a = makeProgramSignal(256 * 20, 48000.0, false);
    auto b = a;
    a.left[1000] = kNaN;
    b.left[1000] = 0.0f;
    // Only the NaN sample may differ: it comes through the dry term, while every other sample
    // matches the run that had 0 there.
    runChain(withNaN, a.left, a.right, 256, p);
    runChain(withZero, b.left, b.right, 256, p);
    EXPECT_TRUE(std::isnan(a.left[1000]));
    for (std::size_t i = 0; i < a.left.size(); ++i)
    {
        if (i == 1000)
            continue;
        ASSERT_EQ(a.left[i], b.left[i]) << i;
        ASSERT_EQ(a.right[i], b.right[i]) << i;
    }
}

TEST(SkarvelDSP, NonFiniteControlsFallBack)
{
    SkarvelDSP bad, good;
    bad.prepare(specFor(48000.0, 256));
    good.prepare(specFor(48000.0, 256));
    // The expected fallbacks: a NaN or infinite amount acts as 0, a NaN input gain as 0 dB, a NaN
    // mix as fully wet, and a -inf output gain as 0 dB, matching goodParams.
    SkarvelParams badParams = neutralGains(kNaN, 0.4f, kInf);
    badParams.inputGainDb = kNaN;
    badParams.mixAmount = kNaN;
    badParams.outputGainDb = -kInf;
    SkarvelParams goodParams = neutralGains(0.0f, 0.4f, 0.0f);
    auto a = makeProgramSignal(256 * 30, 48000.0, false);
    auto b = a;
    runChain(bad, a.left, a.right, 256, badParams);
    runChain(good, b.left, b.right, 256, goodParams);
    EXPECT_EQ(firstBitDifference(a.left, b.left), -1);
    EXPECT_EQ(firstBitDifference(a.right, b.right), -1);
}

TEST(SkarvelDSP, BadSampleRateBehavesAsFortyEightKilohertz)
{
    const SkarvelParams p = neutralGains(0.6f, 0.5f, 0.4f);
    SkarvelDSP reference;
    reference.prepare(specFor(48000.0, 256));
    auto expected = makeProgramSignal(256 * 20, 48000.0, false);
    runChain(reference, expected.left, expected.right, 256, p);
    // Rates of 0, -1 and NaN must give the same left channel as a chain prepared at 48 kHz.
    for (double rate : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() })
    {
        SkarvelDSP dsp;
        dsp.prepare(specFor(rate, 256));
        auto signal = makeProgramSignal(256 * 20, 48000.0, false);
        runChain(dsp, signal.left, signal.right, 256, p);
        EXPECT_EQ(firstBitDifference(signal.left, expected.left), -1) << rate;
    }
}

TEST(SkarvelDSP, HugeAnnouncedBlockSizeStillProcesses)
{
    SkarvelDSP huge, normal;
    // The largest 32-bit block size is announced but 4096-sample blocks are run, and the output
    // must match a chain prepared for 4096.
    huge.prepare(specFor(48000.0, 0xFFFFFFFFu));
    normal.prepare(specFor(48000.0, 4096));
    expectSameOutput(huge, normal, 4096 * 4, 4096, neutralGains(0.6f, 0.5f, 0.4f), 1);
}

TEST(SkarvelDSP, ResetReturnsToRestState)
{
    SkarvelDSP used, fresh;
    used.prepare(specFor(48000.0, 256));
    fresh.prepare(specFor(48000.0, 256));
    SkarvelParams p = neutralGains(0.9f, 0.9f, 0.9f);
    p.inputGainDb = 12.0f;
    p.mixAmount = 0.3f;
    auto warm = makeProgramSignal(48000, 48000.0, false);
    runChain(used, warm.left, warm.right, 256, p);
    // After reset every meter reads 0, and the chain then matches a freshly prepared one bit for
    // bit.
    used.reset();
    for (float m : used.getGrMeterDb())
        EXPECT_EQ(m, 0.0f);

    expectSameOutput(used, fresh, 256 * 20, 256, p, 5);
}

TEST(SkarvelDSP, ProcessingAllocatesNothing)
{
    SkarvelDSP dsp;
    dsp.prepare(specFor(48000.0, 256));
    tolvane::test::Lcg rng(99);
    std::vector<float> left(1024), right(1024);
    const float specials[] = { kNaN, kInf, -kInf, 1e30f, -1e30f };

    std::size_t allocations = 0;
    for (int block = 0; block < 5000; ++block)
    {
        // Blocks run from 0 to 1024 samples on a chain prepared for 256, so empty blocks and the
        // per-sample path are both exercised.
        const int n = rng.intRange(0, 1024);
        for (int i = 0; i < n; ++i)
        {
            left[static_cast<std::size_t>(i)] = rng.range(-1.5f, 1.5f);
            right[static_cast<std::size_t>(i)] = rng.range(-1.5f, 1.5f);
        }
        // The n > 0 guard keeps the index range valid. About one block in ten gets one special
        // value.
        if (n > 0 && rng.intRange(0, 9) == 0)
            left[static_cast<std::size_t>(rng.intRange(0, n - 1))] = specials[rng.intRange(0, 4)];

        SkarvelParams p;
        // Amounts and mix are drawn partly outside 0 to 1, to exercise clamping.
        p.cleanAmount = rng.range(-0.2f, 1.2f);
        p.optoAmount = rng.range(0.0f, 1.0f);
        p.fetAmount = rng.range(0.0f, 1.0f);
        p.cleanEnabled = rng.intRange(0, 1) == 1;
        p.optoEnabled = rng.intRange(0, 1) == 1;
        p.fetEnabled = rng.intRange(0, 1) == 1;
        p.inputGainDb = rng.range(-12.0f, 24.0f);
        p.mixAmount = rng.range(-0.1f, 1.1f);
        p.outputGainDb = rng.range(-18.0f, 18.0f);
        if (rng.intRange(0, 19) == 0)
            p.mixAmount = specials[rng.intRange(0, 4)];
        if (rng.intRange(0, 19) == 0)
            p.inputGainDb = specials[rng.intRange(0, 4)];
        if (rng.intRange(0, 19) == 0)
            p.fetAmount = specials[rng.intRange(0, 4)];

        // The counter's scope covers only processBlock, so allocations made while setting up the
        // buffers and parameters are not counted.
        tolvane::test::ScopedAllocationCounter counter;
        dsp.processBlock(left.data(), right.data(), static_cast<unsigned int>(n), p);
        allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0u);
}
