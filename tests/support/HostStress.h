#pragma once

#include "AllocationCounter.h"
#include "BadStates.h"
#include "MessagePump.h"
#include "TestSignals.h"
#include "WindowSystem.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

namespace tolvane::test
{
// A processor driven the way a host drives it, on three threads at once:
// - audio: processBlock with random block sizes up to the prepared size, on
//   finite input, counting its own allocations and any non-finite output;
// - message (the calling thread, JUCE's message thread): each round moves
//   every parameter, now and then saves and loads a state (valid, or damaged),
//   opens and closes the editor, paints it and lets its timers tick;
// - telemetry: reads what the processor publishes for other threads, and the
//   parameter values as a host reads them.
// Everything is counted, not timed: the message thread runs its rounds, the
// audio thread at least its blocks and on until the message thread is done,
// the telemetry thread until the audio thread is done.
struct HostStressPlan
{
    int rounds = 120;
    int minimumBlocks = 6000;
    int preparedBlockSize = 512;
    std::uint32_t seed = 1;
    // Through a bundle, JUCE's VST3 hosting and the plug-in's VST3 wrapper run
    // on the audio thread too, and the first block allocates there: the
    // hosting side sizes its lists of bus channels, and glibc lays out the
    // wrapper's thread-local storage for the thread. It is counted apart and
    // reported; every other block is held to no allocation, editor open or
    // not, as every block of a processor is.
    bool throughBundle = false;
    // A hosted editor shows its plug-in's editor only inside a window. Where
    // no display opens, the editor opens without one and a note says so.
    bool editorInWindow = false;
};

struct HostStressResult
{
    long blocks = 0;
    std::size_t audioAllocations = 0; // in blocks after the first
    std::size_t firstBlockAllocations = 0;
    long nonFiniteOutputSamples = 0;
    long telemetryReads = 0;
    long badTelemetryReads = 0;
    int editorsOpened = 0;
    int stateLoads = 0;
};

// `readTelemetry` runs on the telemetry thread and returns false for a value
// that a finite input should never give.
inline HostStressResult runHostStress(juce::AudioProcessor& processor, const HostStressPlan& plan,
                                      const std::function<bool()>& readTelemetry)
{
    HostStressResult result;
    const int maxBlock = plan.preparedBlockSize;
    processor.prepareToPlay(48000.0, maxBlock);

    // The audio thread's input, made here so that it allocates nothing.
    const auto program = makeProgramSignal(static_cast<std::size_t>(8 * maxBlock), 48000.0, false, plan.seed);
    juce::AudioBuffer<float> buffer(2, maxBlock);

    std::atomic<bool> messageDone { false }, audioDone { false };

    std::thread audio([&] {
        Lcg rng(plan.seed + 1);
        juce::MidiBuffer midi;
        while (result.blocks < plan.minimumBlocks || ! messageDone.load())
        {
            const int n = rng.intRange(1, maxBlock);
            const auto offset = static_cast<std::size_t>(rng.intRange(0, 7 * maxBlock));
            const float gain = rng.uniform() < 0.1f ? 8.0f : 1.0f;
            for (int i = 0; i < n; ++i)
            {
                buffer.setSample(0, i, gain * program.left[offset + static_cast<std::size_t>(i)]);
                buffer.setSample(1, i, gain * program.right[offset + static_cast<std::size_t>(i)]);
            }
            juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
            std::size_t allocations = 0;
            {
                ScopedAllocationCounter counter;
                processor.processBlock(view, midi);
                allocations = counter.count();
            }
            if (result.blocks == 0)
                result.firstBlockAllocations += allocations;
            else
                result.audioAllocations += allocations;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    if (! std::isfinite(view.getSample(ch, i)))
                        ++result.nonFiniteOutputSamples;
            ++result.blocks;
        }
        audioDone = true;
    });

    std::thread telemetry([&] {
        while (! audioDone.load())
        {
            if (! readTelemetry())
                ++result.badTelemetryReads;
            for (auto* parameter : processor.getParameters())
                if (! std::isfinite(parameter->getValue()))
                    ++result.badTelemetryReads;
            ++result.telemetryReads;
            std::this_thread::yield();
        }
    });

    Lcg rng(plan.seed + 2);
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    const auto damaged = makeBadStates(saved, plan.seed + 3);
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::Component> window;
    const bool inWindow = plan.editorInWindow && windowsCanOpen();
    if (plan.editorInWindow && ! inWindow)
        noteLeftOutWithoutWindows("the editor's window");
    if (inWindow)
    {
        window = std::make_unique<juce::Component>();
        window->setSize(1000, 600);
        window->addToDesktop(0);
        window->setVisible(true);
    }

    const auto openEditor = [&] {
        editor.reset(processor.createEditorIfNeeded());
        if (window != nullptr && editor != nullptr)
            window->addAndMakeVisible(*editor);
        ++result.editorsOpened;
    };
    const auto closeEditor = [&] {
        if (window != nullptr)
            window->removeAllChildren();
        editor.reset();
    };

    const auto round = [&](int index) {
        // Bypass, where a host adds one, stays off: the plug-in should run.
        for (auto* parameter : processor.getParameters())
            if (parameter != processor.getBypassParameter())
                parameter->setValueNotifyingHost(rng.uniform());

        if (index % 4 == 1)
        {
            juce::MemoryBlock state;
            processor.getStateInformation(state);
            const auto pick = static_cast<std::size_t>(rng.intRange(0, static_cast<int>(damaged.size()) - 1));
            const auto& load = rng.uniform() < 0.5f ? saved : damaged[pick].blob;
            processor.setStateInformation(load.getData(), static_cast<int>(load.getSize()));
            saved = state;
            ++result.stateLoads;
        }

        // Open for five rounds, long enough for a 33 ms timer to tick, then
        // closed for three.
        if (index % 8 == 0)
            openEditor();
        else if (index % 8 == 5)
            closeEditor();

        if (editor != nullptr)
            editor->createComponentSnapshot(editor->getLocalBounds());
    };

    // Between rounds the message loop delivers the editor's timer ticks and
    // the attachments' asynchronous updates.
    for (int index = 0; index < plan.rounds; ++index)
    {
        round(index);
        pumpMessagesFor(12);
    }
    closeEditor();
    window.reset();
    messageDone = true;

    audio.join();
    telemetry.join();
    processor.releaseResources();
    return result;
}

// The outcome every host-like run must have.
inline void expectHostStressHeld(const HostStressResult& r, const HostStressPlan& plan)
{
    EXPECT_GE(r.blocks, plan.minimumBlocks);
    EXPECT_EQ(r.audioAllocations, 0u);
    if (! plan.throughBundle)
    {
        EXPECT_EQ(r.firstBlockAllocations, 0u);
    }
    EXPECT_EQ(r.nonFiniteOutputSamples, 0);
    EXPECT_GT(r.telemetryReads, 0);
    EXPECT_EQ(r.badTelemetryReads, 0);
    EXPECT_GE(r.editorsOpened, plan.rounds / 8);
    EXPECT_GE(r.stateLoads, plan.rounds / 4);
    std::printf("host stress: %ld blocks, audio-thread allocations: %zu in the first block, %zu in the others; "
                "%ld telemetry reads, %d editors, %d state loads\n",
                r.blocks, r.firstBlockAllocations, r.audioAllocations, r.telemetryReads, r.editorsOpened, r.stateLoads);
}
} // namespace tolvane::test
