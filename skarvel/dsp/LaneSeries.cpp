#include "LaneSeries.h"

namespace tolvane::skarvel
{
namespace
{
// The kernels of the built-in lanes, in their order in the chain.
using FirstSeriesShape = BlendAdaptiveShape;
using SecondSeriesShape = PeakAdaptiveShape;
using ThirdSeriesShape = PeakSaturatingShape;

// A core's states with its meter, in the series step's locals.
struct SeriesStates : BlockStates
{
    float meterDb;
};

// A series step's working data for one core.
struct SeriesLane
{
    SeriesStates states;
    numeric::MeterBallistics meter;
    float linkedLevels[kBlockChunk];
    StagedChunk staged;
    ChunkGains gains;
};

// step(parts, states, lane, i, shape) for the used cores through sample n-1
// (the detectors, or the reduction states), interleaved so that the
// processor overlaps the cores' recursions. Core k is used when bit k of
// used is set.
template <bool AllThree, typename Step>
SKARVEL_INLINE_STEP void runInSeries(const CoreParts* const (&parts)[3], SeriesLane (&lanes)[3], unsigned int used,
                                     unsigned int n, Step&& step)
{
    // Copies that stay in registers through the loop. Each core's steps
    // are its own; only their interleaving differs from the block path.
    const bool useFirst = AllThree || (used & 1u) != 0;
    const bool useSecond = AllThree || (used & 2u) != 0;
    const bool useThird = AllThree || (used & 4u) != 0;
    SeriesStates a = lanes[0].states;
    SeriesStates b = lanes[1].states;
    SeriesStates c = lanes[2].states;
    for (unsigned int i = 0; i < n; ++i)
    {
        if (useFirst)
            step(*parts[0], a, lanes[0], i, FirstSeriesShape{});
        if (useSecond)
            step(*parts[1], b, lanes[1], i, SecondSeriesShape{});
        if (useThird)
            step(*parts[2], c, lanes[2], i, ThirdSeriesShape{});
    }
    lanes[0].states = a;
    lanes[1].states = b;
    lanes[2].states = c;
}

// The reduction states and the meter through sample i.
template <typename Shape>
SKARVEL_INLINE_STEP void stepReductionAndMeter(const CoreParts& parts, SeriesStates& st, SeriesLane& lane,
                                               unsigned int i, Shape shape)
{
    StagedBlock::stepReduction(parts, st, lane.staged, i, shape);
    st.meterDb = numeric::nextMeter(st.meterDb, lane.staged.reductions[i], lane.meter);
}

// What is left of a core's chunk after the steps it took with the others.
template <typename Shape>
void finishChunk(const SeriesCore& core, SeriesLane& lane, const SeriesChunk& chunk, unsigned int done,
                 float& meterDb, Shape shape)
{
    SeriesStates st = lane.states;
    for (unsigned int i = done; i < chunk.numSamples; ++i)
        stepReductionAndMeter(*core.parts, st, lane, i, shape);
    StagedBlock::store(st, *core.states, *core.memos);
    meterDb = st.meterDb;
    StagedBlock::finishChunk(*core.parts, lane.staged, lane.gains, chunk.left, chunk.right, chunk.numSamples,
                             shape);
}
} // namespace

bool LaneSeries::takes(const CoreParts& first, const CoreParts& second, const CoreParts& third) noexcept
{
    return first.kernel == KernelKind::BlendAdaptive && second.kernel == KernelKind::PeakAdaptive
        && third.kernel == KernelKind::PeakSaturating;
}

void LaneSeries::step(const SeriesCore (&cores)[3], const SeriesChunk (&chunks)[3], SeriesMeters& meters)
{
    const CoreParts* const parts[3] = { cores[0].parts, cores[1].parts, cores[2].parts };
    SeriesLane lanes[3];
    unsigned int used = 0;
    unsigned int common = kBlockChunk;
    for (unsigned int k = 0; k < 3; ++k)
    {
        const SeriesChunk& c = chunks[k];
        if (c.numSamples == 0)
            continue;
        used |= 1u << k;
        common = std::min(common, c.numSamples);
        static_cast<BlockStates&>(lanes[k].states) = StagedBlock::load(*cores[k].states, *cores[k].memos);
        lanes[k].states.meterDb = meters.db[k];
        lanes[k].meter = meters.ballistics[k];
        StagedBlock::stageAmounts(*parts[k], lanes[k].states, c.amounts, lanes[k].staged, c.numSamples);
        StagedBlock::sanitizeChunk(c.left, c.right, lanes[k].linkedLevels, c.numSamples);
    }
    if (used == 0)
        return;

    // Together as far as every core has samples; a longer chunk finishes alone.
    const auto detectorStep = [](const CoreParts& p, SeriesStates& st, SeriesLane& lane, unsigned int i,
                                 auto shape) {
        StagedBlock::stepDetector(p, st, lane.linkedLevels[i], lane.staged, i, shape);
    };
    if (used == 7u)
        runInSeries<true>(parts, lanes, used, common, detectorStep);
    else
        runInSeries<false>(parts, lanes, used, common, detectorStep);
    const auto finishStage = [&](unsigned int k, auto shape) {
        SeriesLane& lane = lanes[k];
        BlockStates st = lane.states;
        for (unsigned int i = common; i < chunks[k].numSamples; ++i)
            StagedBlock::stepDetector(*parts[k], st, lane.linkedLevels[i], lane.staged, i, shape);
        StagedBlock::stageTargets(*parts[k], st, lane.staged, chunks[k].numSamples, shape);
        static_cast<BlockStates&>(lane.states) = st;
    };
    if ((used & 1u) != 0)
        finishStage(0, FirstSeriesShape{});
    if ((used & 2u) != 0)
        finishStage(1, SecondSeriesShape{});
    if ((used & 4u) != 0)
        finishStage(2, ThirdSeriesShape{});

    const auto reductionStep = [](const CoreParts& p, SeriesStates& st, SeriesLane& lane, unsigned int i,
                                  auto shape) { stepReductionAndMeter(p, st, lane, i, shape); };
    if (used == 7u)
        runInSeries<true>(parts, lanes, used, common, reductionStep);
    else
        runInSeries<false>(parts, lanes, used, common, reductionStep);
    if ((used & 1u) != 0)
        finishChunk(cores[0], lanes[0], chunks[0], common, meters.db[0], FirstSeriesShape{});
    if ((used & 2u) != 0)
        finishChunk(cores[1], lanes[1], chunks[1], common, meters.db[1], SecondSeriesShape{});
    if ((used & 4u) != 0)
        finishChunk(cores[2], lanes[2], chunks[2], common, meters.db[2], ThirdSeriesShape{});
}
} // namespace tolvane::skarvel
