#include "FendroProcessorTestTools.h"

#include "HostStress.h"

#include <gtest/gtest.h>

#include <cmath>

// Fendro as a host runs it: audio, automation, state and the editor on their
// own threads, the engine's telemetry read from a third.
TEST(FendroHostStress, AudioStaysAllocationFreeAndFiniteUnderAHostsThreads)
{
    fendro::FendroAudioProcessor processor;
    const tolvane::test::HostStressPlan plan;
    const auto result = tolvane::test::runHostStress(processor, plan, [&processor] {
        const auto snapshot = processor.getDebugSnapshot();
        return std::isfinite(snapshot.maxAbsOutput) && std::isfinite(snapshot.maxGainDeltaDbPerBlock)
            && snapshot.nanInfResets >= 0;
    });
    tolvane::test::expectHostStressHeld(result, plan);
}
