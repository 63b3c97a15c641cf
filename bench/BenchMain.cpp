// Runs every registered benchmark and, after Google Benchmark's own output,
// prints each one's time as a ratio to the JUCE reference compressor.

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace tolvane::bench;

const char* const kReferenceName = "JuceCompressor";

void JuceCompressor(benchmark::State& state)
{
    const StereoBuffer source = makeProgramMaterial();
    StereoBuffer work(source.numSamples());
    JuceReferenceCompressor compressor;

    for (auto _ : state)
    {
        compressor.reset();
        compressor.run(source, work);
        benchmark::DoNotOptimize(work.left.data());
        benchmark::DoNotOptimize(work.right.data());
        benchmark::ClobberMemory();
    }
    setAudioCounters(state, source);
}
BENCHMARK(JuceCompressor)->Unit(benchmark::kMillisecond);

void PlainCopy(benchmark::State& state)
{
    const StereoBuffer source = makeProgramMaterial();
    StereoBuffer work(source.numSamples());

    for (auto _ : state)
    {
        plainCopy(source, work);
        benchmark::DoNotOptimize(work.left.data());
        benchmark::DoNotOptimize(work.right.data());
        benchmark::ClobberMemory();
    }
    setAudioCounters(state, source);
}
BENCHMARK(PlainCopy)->Unit(benchmark::kMillisecond);

// Console output as usual, plus the ratio table once everything has run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);

        // Each repetition's run, or (with --benchmark_report_aggregates_only)
        // only the mean of the repetitions: the same average either way.
        for (const Run& run : runs)
        {
            if (run.error_occurred)
                continue;
            const bool iteration = run.run_type == Run::RT_Iteration;
            if (!iteration && !(run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean"))
                continue;

            const std::string name = run.run_name.str();
            if (times.find(name) == times.end())
                order.push_back(name);
            auto& entry = times[name];
            entry.unit = benchmark::GetTimeUnitString(run.time_unit);
            if (iteration)
            {
                entry.cpu += run.GetAdjustedCPUTime();
                ++entry.count;
            }
            else
            {
                entry.meanCpu = run.GetAdjustedCPUTime();
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();

        const auto reference = times.find(kReferenceName);
        std::printf("\nTime per run relative to %s (CPU time; repetitions averaged)\n", kReferenceName);
        std::printf("%-40s %14s %10s\n", "benchmark", "time", "ratio");

        for (const std::string& name : order)
        {
            const Entry& e = times[name];
            const double cpu = e.average();
            if (reference != times.end() && reference->second.average() > 0.0)
            {
                const double ratio = cpu / reference->second.average();
                std::printf("%-40s %11.3f %-2s %9.3fx\n", name.c_str(), cpu, e.unit.c_str(), ratio);
            }
            else
            {
                std::printf("%-40s %11.3f %-2s %10s\n", name.c_str(), cpu, e.unit.c_str(), "n/a");
            }
        }
        std::fflush(stdout);
    }

private:
    struct Entry
    {
        double cpu = 0.0; // summed over the repetitions' runs
        int count = 0;
        double meanCpu = 0.0; // the mean aggregate, where no run was reported
        std::string unit;

        double average() const { return count > 0 ? cpu / count : meanCpu; }
    };

    std::map<std::string, Entry> times;
    std::vector<std::string> order;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
