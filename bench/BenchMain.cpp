// Runs every registered benchmark and, after Google Benchmark's own output,
// prints each one's time as a ratio to the JUCE reference compressor.

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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
// Each figure is the median of a benchmark's repetitions: a few slow
// repetitions on a busy machine then move neither it nor the reference.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);

        // Each repetition's run, or (with --benchmark_report_aggregates_only)
        // only the median that Google Benchmark works out from them.
        for (const Run& run : runs)
        {
            if (run.error_occurred)
                continue;
            const bool iteration = run.run_type == Run::RT_Iteration;
            if (!iteration && !(run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                continue;

            const std::string name = run.run_name.str();
            if (times.find(name) == times.end())
                order.push_back(name);
            auto& entry = times[name];
            entry.unit = benchmark::GetTimeUnitString(run.time_unit);
            if (iteration)
                entry.repetitions.push_back(run.GetAdjustedCPUTime());
            else
                entry.reportedMedian = run.GetAdjustedCPUTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();

        const auto reference = times.find(kReferenceName);
        const double referenceTime = reference != times.end() ? reference->second.median() : 0.0;
        std::printf("\nTime per run relative to %s (CPU time; median of the repetitions)\n", kReferenceName);
        std::printf("%-40s %14s %10s\n", "benchmark", "time", "ratio");

        for (const std::string& name : order)
        {
            const Entry& e = times[name];
            const double cpu = e.median();
            if (referenceTime > 0.0)
                std::printf("%-40s %11.3f %-2s %9.3fx\n", name.c_str(), cpu, e.unit.c_str(), cpu / referenceTime);
            else
                std::printf("%-40s %11.3f %-2s %10s\n", name.c_str(), cpu, e.unit.c_str(), "n/a");
        }
        std::fflush(stdout);
    }

private:
    struct Entry
    {
        std::vector<double> repetitions; // each repetition's CPU time
        double reportedMedian = 0.0; // where only the aggregates were reported
        std::string unit;

        // The middle repetition, or the mean of the two middle ones.
        double median() const
        {
            if (repetitions.empty())
                return reportedMedian;
            std::vector<double> sorted = repetitions;
            std::sort(sorted.begin(), sorted.end());
            const size_t mid = sorted.size() / 2;
            return sorted.size() % 2 != 0 ? sorted[mid] : 0.5 * (sorted[mid - 1] + sorted[mid]);
        }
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
