// Skarvel's lane chain and compressor kernels on 10 s of stereo program
// material at 48 kHz in 512-sample blocks.

#include "BenchSupport.h"

#include "skarvel/dsp/CompressorCore.h"
#include "skarvel/dsp/SkarvelDSP.h"

namespace
{
using namespace tolvane::bench;
using namespace tolvane::skarvel;

PrepareSpec benchSpec()
{
    PrepareSpec spec;
    spec.sampleRate = kSampleRate;
    spec.maxBlockSize = kBlockSize;
    spec.numChannels = 2;
    return spec;
}

template <typename Process>
void runAudioBenchmark(benchmark::State& state, Process&& process)
{
    const StereoBuffer source = makeProgramMaterial();
    StereoBuffer work(source.numSamples());
    for (auto _ : state)
    {
        processInBlocks(source, work, kBlockSize, process);
        benchmark::DoNotOptimize(work.left.data());
        benchmark::DoNotOptimize(work.right.data());
        benchmark::ClobberMemory();
    }
    setAudioCounters(state, source);
}

void SkarvelAllLanesDefault(benchmark::State& state)
{
    SkarvelDSP dsp;
    dsp.prepare(benchSpec());
    const SkarvelParams params; // parameter defaults: every lane on
    runAudioBenchmark(state, [&](float* l, float* r, int n) { dsp.processBlock(l, r, static_cast<unsigned>(n), params); });
}
BENCHMARK(SkarvelAllLanesDefault)->Unit(benchmark::kMillisecond);

void SkarvelLanesOffSettled(benchmark::State& state)
{
    SkarvelDSP dsp;
    dsp.prepare(benchSpec());
    SkarvelParams params;
    params.cleanEnabled = params.optoEnabled = params.fetEnabled = false;
    // Let every control and lane settle before timing.
    std::vector<float> l(kBlockSize, 0.1f), r(kBlockSize, 0.1f);
    for (int b = 0; b < 1000; ++b)
        dsp.processBlock(l.data(), r.data(), kBlockSize, params);
    runAudioBenchmark(state, [&](float* left, float* right, int n) { dsp.processBlock(left, right, static_cast<unsigned>(n), params); });
}
BENCHMARK(SkarvelLanesOffSettled)->Unit(benchmark::kMillisecond);

// The per-sample path, which the plug-in never runs: the reference the block
// path is tested against.
void coreBenchmark(benchmark::State& state, LanePolicy (*makePolicy)())
{
    CompressorCore core;
    core.prepare(benchSpec(), makePolicy());
    runAudioBenchmark(state, [&](float* l, float* r, int n) {
        for (int i = 0; i < n; ++i)
            core.processSample(l[i], r[i], 0.6f, l[i], r[i]);
    });
}

// The block path the lanes use, with the amount standing still.
void coreBlockBenchmark(benchmark::State& state, LanePolicy (*makePolicy)())
{
    CompressorCore core;
    core.prepare(benchSpec(), makePolicy());
    std::vector<float> amounts(kBlockSize, 0.6f), reductions(kBlockSize);
    runAudioBenchmark(state, [&](float* l, float* r, int n) {
        core.processBlock(l, r, amounts.data(), reductions.data(), static_cast<unsigned>(n));
    });
}

void CleanKernel(benchmark::State& s) { coreBenchmark(s, makeCleanLanePolicy); }
void OptoKernel(benchmark::State& s) { coreBenchmark(s, makeOptoLanePolicy); }
void FetKernel(benchmark::State& s) { coreBenchmark(s, makeFetLanePolicy); }
BENCHMARK(CleanKernel)->Unit(benchmark::kMillisecond);
BENCHMARK(OptoKernel)->Unit(benchmark::kMillisecond);
BENCHMARK(FetKernel)->Unit(benchmark::kMillisecond);

void CleanBlock(benchmark::State& s) { coreBlockBenchmark(s, makeCleanLanePolicy); }
void OptoBlock(benchmark::State& s) { coreBlockBenchmark(s, makeOptoLanePolicy); }
void FetBlock(benchmark::State& s) { coreBlockBenchmark(s, makeFetLanePolicy); }
BENCHMARK(CleanBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(OptoBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(FetBlock)->Unit(benchmark::kMillisecond);

// A policy that no kernel takes: an RMS detector with adaptive release and
// saturation, on the generic per-sample and block paths.
LanePolicy rmsGenericPolicy()
{
    LanePolicy p = makeOptoLanePolicy();
    p.detectorMode = DetectorMode::Rms;
    p.rmsTimeMs = 30.0f;
    p.saturate = true;
    p.saturationAmount = 0.1f;
    return p;
}
void RmsGeneric(benchmark::State& s) { coreBenchmark(s, rmsGenericPolicy); }
void RmsBlockGeneric(benchmark::State& s) { coreBlockBenchmark(s, rmsGenericPolicy); }
BENCHMARK(RmsGeneric)->Unit(benchmark::kMillisecond);
BENCHMARK(RmsBlockGeneric)->Unit(benchmark::kMillisecond);
} // namespace
