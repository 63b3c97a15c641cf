#pragma once

// The series unit: three lanes' cores stepped together, and their meters.

#include "CoreParts.h"
#include "Numeric.h"
#include "StagedBlock.h"

#include <algorithm>

namespace tolvane::skarvel
{
// One core as the series unit works on it.
struct SeriesCore
{
    const CoreParts* parts;
    CoreStates* states;
    BlockMemos* memos;
};

// One core's chunk of a series step, at most kBlockChunk samples.
struct SeriesChunk
{
    float* left = nullptr;
    float* right = nullptr;
    const float* amounts = nullptr;
    unsigned int numSamples = 0;
};

// The lanes' meters through a series run: each one's ballistics and value,
// stepped through its core's reductions as they are worked out, so that the
// meters' recursions overlap the cores' work.
struct SeriesMeters
{
    numeric::MeterBallistics ballistics[3];
    float db[3];
};

// The series unit: the block path of three cores in series, the Clean, Opto
// and FET kernels in that order, run as a wavefront. Step s works on chunk s
// of the first core, s-1 of the second and s-2 of the third, so each core
// takes in a chunk the one before it finished in an earlier step, and the
// three cores' state recursions are stepped in one loop so that the
// processor overlaps them. It gives each core's processBlock samples, and
// each meter the values numeric::nextMeter gives through its core's
// reductions.
class LaneSeries
{
public:
    // Whether run takes these cores.
    static bool takes(const CoreParts& first, const CoreParts& second, const CoreParts& third) noexcept;

    // The block through the three cores in turn, in place. nextAmounts(k,
    // amounts, n) gives core k's next n amounts.
    template <typename NextAmounts>
    static void run(const SeriesCore (&cores)[3], float* left, float* right, unsigned int numSamples,
                    SeriesMeters& meters, NextAmounts&& nextAmounts)
    {
        const unsigned int numChunks = (numSamples + kBlockChunk - 1) / kBlockChunk;
        float amounts[3][kBlockChunk];
        for (unsigned int s = 0; s < numChunks + 2; ++s)
        {
            SeriesChunk chunks[3];
            for (unsigned int k = 0; k < 3; ++k)
            {
                if (s < k || s - k >= numChunks)
                    continue;
                const unsigned int start = (s - k) * kBlockChunk;
                const unsigned int n = std::min(kBlockChunk, numSamples - start);
                nextAmounts(k, amounts[k], n);
                chunks[k] = { left + start, right + start, amounts[k], n };
            }
            step(cores, chunks, meters);
        }
    }

    // One step: each core's processBlock on its own chunk, which must not
    // overlap the others; a core without samples is left out.
    static void step(const SeriesCore (&cores)[3], const SeriesChunk (&chunks)[3], SeriesMeters& meters);
};
} // namespace tolvane::skarvel
