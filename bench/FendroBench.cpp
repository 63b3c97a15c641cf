// Fendro's engine on the same program material as the reference compressor,
// so that its ratio compares like with like.

#include "BenchSupport.h"

#include "fendro/dsp/FendroEngine.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace tolvane::bench;

void FendroEngine(benchmark::State& state)
{
    const StereoBuffer source = makeProgramMaterial();
    StereoBuffer work(source.numSamples());

    // Only transient, tail and mix are read by the engine shown here; it clamps them to -1..1,
    // -1..1 and 0..1.
    fendro::ControlValues controls;
    controls.transientPercent = 50.0f;
    controls.tailPercent = -50.0f;
    controls.mixPercent = 100.0f;
    controls.transient = 0.5f;
    controls.tail = -0.5f;
    controls.mix = 1.0f;

    fendro::FendroEngine engine;
    engine.setControls(controls);
    // Sized to kBlockSize, so each 512-sample block runs as one chunk.
    engine.prepare({ kSampleRate, kBlockSize, 2 });

    for (auto _ : state)
    {
        // Each iteration starts from cleared stages with the ramps at their targets, as the
        // reference resets.
        engine.reset();
        processInBlocks(source, work, kBlockSize, [&](float* left, float* right, int n) {
            // Resent every block as a host would; equal values leave the ramps at rest.
            engine.setControls(controls);
            engine.process(left, right, n);
        });
        benchmark::DoNotOptimize(work.left.data());
        benchmark::DoNotOptimize(work.right.data());
        benchmark::ClobberMemory();
    }
    setAudioCounters(state, source);
}
BENCHMARK(FendroEngine)->Unit(benchmark::kMillisecond);
} // namespace
