#include "HostStress.h"
#include "skarvel/plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

// Skarvel as a host runs it: audio, automation, state and the editor with its
// meter timer on their own threads, the meters read from a third.
TEST(SkarvelHostStress, AudioStaysAllocationFreeAndFiniteUnderAHostsThreads)
{
    TolvaneSkarvelAudioProcessor processor;
    const tolvane::test::HostStressPlan plan;
    const auto result = tolvane::test::runHostStress(processor, plan, [&processor] {
        bool finite = true;
        for (const auto& meter : processor.laneMeterDb)
            finite = finite && std::isfinite(meter.load(std::memory_order_relaxed));
        return finite;
    });
    tolvane::test::expectHostStressHeld(result, plan);
}
