#pragma once

// Shared pieces of the benchmarks: deterministic test material, block-wise
// running, and the reference compressor that every figure is compared with.

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tolvane::bench
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr double kSeconds = 10.0;

struct StereoBuffer
{
    std::vector<float> left, right;

    explicit StereoBuffer(int numSamples = 0)
        : left(static_cast<size_t>(numSamples), 0.0f), right(static_cast<size_t>(numSamples), 0.0f) {}

    int numSamples() const { return static_cast<int>(left.size()); }
};

// Small fixed generator, so the material is the same on every machine and
// standard library.
class Random
{
public:
    explicit Random(uint32_t seed) : state(seed != 0 ? seed : 0x9e3779b9u) {}

    // Uniform in [-1, 1).
    float bipolar()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }

    float unipolar() { return 0.5f * (bipolar() + 1.0f); }

private:
    uint32_t state;
};

inline int samplesFor(double sampleRate, double seconds)
{
    return static_cast<int>(sampleRate * seconds);
}

// Music-like stereo material: a few tones with slow vibrato and tremolo,
// noise bursts, and a level that changes between sections.
inline StereoBuffer makeProgramMaterial(double sampleRate = kSampleRate, double seconds = kSeconds,
                                        uint32_t seed = 1)
{
    StereoBuffer out(samplesFor(sampleRate, seconds));
    Random rng(seed);

    const double twoPi = juce::MathConstants<double>::twoPi;
    const double tones[] = { 110.0, 220.5, 329.6, 554.4, 1318.5 };
    const double toneLevels[] = { 0.30, 0.20, 0.15, 0.08, 0.04 };
    const int sectionLength = samplesFor(sampleRate, 1.3);
    const float sectionLevels[] = { 0.9f, 0.35f, 0.6f, 0.15f, 1.0f, 0.5f, 0.25f };

    float burst = 0.0f;
    float lowpass = 0.0f;
    for (int i = 0; i < out.numSamples(); ++i)
    {
        const double t = i / sampleRate;
        double tone = 0.0;
        for (size_t k = 0; k < std::size(tones); ++k)
        {
            const double vibrato = 1.0 + 0.003 * std::sin(twoPi * 5.0 * t + static_cast<double>(k));
            const double tremolo = 0.75 + 0.25 * std::sin(twoPi * (0.3 + 0.1 * static_cast<double>(k)) * t);
            tone += toneLevels[k] * tremolo * std::sin(twoPi * tones[k] * vibrato * t);
        }

        if (rng.unipolar() < 3.0f / static_cast<float>(sampleRate)) // about three bursts a second
            burst = 0.4f + 0.6f * rng.unipolar();
        burst *= 0.9993f;
        lowpass += 0.3f * (rng.bipolar() - lowpass);

        const float level = sectionLevels[static_cast<size_t>(i / sectionLength) % std::size(sectionLevels)];
        const float noise = burst * lowpass;
        out.left[static_cast<size_t>(i)] = level * (static_cast<float>(tone) + noise);
        out.right[static_cast<size_t>(i)] = level * (static_cast<float>(0.9 * tone) + 0.8f * noise + 0.05f * burst * rng.bipolar());
    }
    return out;
}

// Copies each block of source into work and hands it to process(left, right, n)
// in place, as a host would deliver it.
template <typename Process>
void processInBlocks(const StereoBuffer& source, StereoBuffer& work, int blockSize, Process&& process)
{
    const int total = source.numSamples();
    for (int offset = 0; offset < total; offset += blockSize)
    {
        const int n = std::min(blockSize, total - offset);
        float* left = work.left.data() + offset;
        float* right = work.right.data() + offset;
        std::memcpy(left, source.left.data() + offset, sizeof(float) * static_cast<size_t>(n));
        std::memcpy(right, source.right.data() + offset, sizeof(float) * static_cast<size_t>(n));
        process(left, right, n);
    }
}

// Block-wise copy alone: the floor under every other figure.
inline void plainCopy(const StereoBuffer& source, StereoBuffer& work, int blockSize = kBlockSize)
{
    processInBlocks(source, work, blockSize, [](float*, float*, int) {});
}

// The reference: JUCE's stereo compressor at -20 dB, 4:1, 1 ms, 100 ms.
class JuceReferenceCompressor
{
public:
    explicit JuceReferenceCompressor(double sampleRate = kSampleRate, int blockSize = kBlockSize)
    {
        compressor.setThreshold(-20.0f);
        compressor.setRatio(4.0f);
        compressor.setAttack(1.0f);
        compressor.setRelease(100.0f);
        compressor.prepare({ sampleRate, static_cast<juce::uint32>(blockSize), 2 });
    }

    void reset() { compressor.reset(); }

    void process(float* left, float* right, int numSamples)
    {
        float* channels[] = { left, right };
        juce::dsp::AudioBlock<float> block(channels, 2, static_cast<size_t>(numSamples));
        compressor.process(juce::dsp::ProcessContextReplacing<float>(block));
    }

    // The whole of source through the compressor in blocks, into work.
    void run(const StereoBuffer& source, StereoBuffer& work, int blockSize = kBlockSize)
    {
        processInBlocks(source, work, blockSize, [this](float* l, float* r, int n) { process(l, r, n); });
    }

private:
    juce::dsp::Compressor<float> compressor;
};

// Common reporting of a benchmark that processed one buffer per iteration.
inline void setAudioCounters(benchmark::State& state, const StereoBuffer& source)
{
    const auto frames = static_cast<int64_t>(source.numSamples());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frames * 2
                            * static_cast<int64_t>(sizeof(float)));
}
} // namespace tolvane::bench
