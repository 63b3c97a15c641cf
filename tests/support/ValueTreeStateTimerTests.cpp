// What JUCE's message thread may reach while a host's thread builds a
// plug-in's value tree state. In a Linux VST3 bundle the plug-in's message
// thread is a thread of its own, beside the host's. The test holds the
// construction up until the message thread's timers have run, an
// interleaving that a busy machine makes only now and then; under
// ThreadSanitizer (SANITIZE=thread) a tick inside it is also a report.

#include "MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
// Counts the message thread's timer ticks: another timer's callback is due
// once this one has ticked for longer than that timer's interval.
class TickCounter : public juce::Timer
{
public:
    void timerCallback() override { ticks.fetch_add(1); }
    std::atomic<int> ticks { 0 };
};

// A parameter that, when a value tree state first reads its default (as it
// adds the parameter), waits until the message thread's timers have ticked for
// well over the state's own first timer interval (100 ms).
class ParameterThatWaitsForTimers : public juce::AudioParameterFloat
{
public:
    explicit ParameterThatWaitsForTimers(const TickCounter& counterToWatch)
        : juce::AudioParameterFloat(juce::ParameterID { "waits", 1 }, "Waits", 0.0f, 1.0f, kDefault),
          counter(counterToWatch)
    {
    }

    float getDefaultValue() const override
    {
        if (! waited)
        {
            waited = true;
            const int start = counter.ticks.load();
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (counter.ticks.load() - start < kTicksToWaitFor && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            timersTicked = counter.ticks.load() - start >= kTicksToWaitFor;
        }
        return convertTo0to1(kDefault);
    }

    static constexpr float kDefault = 0.5f;
    static constexpr int kTimerIntervalMs = 10;
    static constexpr int kTicksToWaitFor = 25; // 250 ms of ticks
    mutable bool waited = false;
    mutable bool timersTicked = false;

private:
    const TickCounter& counter;
};

class BareProcessor : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "Bare"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

// Runs `work` on a thread of its own, as a host's thread, while this thread,
// JUCE's message thread, waits for its messages and timers and delivers them
// as they come.
template <typename Work>
void onAHostThreadWhileMessagesRun(Work&& work)
{
    std::atomic<bool> done { false };
    std::thread host([&] {
        work();
        done.store(true);
        juce::MessageManager::callAsync([] {}); // wakes the message thread
    });
    while (! done.load())
        juce::dispatchNextMessageOnSystemQueue(false);
    host.join();
}
} // namespace

// The host's thread builds a value tree state whose last parameter holds it
// up until the message thread has run its timers for 250 ms. The state's
// timer, which copies the parameters into its tree, must not run before the
// state is whole: run on a half-built parameter table it races the thread
// that adds to it, and it marks the parameters it saw as copied into a tree
// that does not exist yet, so the finished tree would lack their values.
TEST(ValueTreeStateTimer, TheStateIsWholeBeforeItsTimerRuns)
{
    TickCounter counter;
    counter.startTimer(ParameterThatWaitsForTimers::kTimerIntervalMs);

    BareProcessor processor;
    std::unique_ptr<juce::AudioProcessorValueTreeState> state;
    ParameterThatWaitsForTimers* waiting = nullptr;
    onAHostThreadWhileMessagesRun([&] {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        for (const char* id : { "first", "second", "third" })
            layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { id, 1 }, id, 0.0f, 1.0f, 0.25f));
        auto last = std::make_unique<ParameterThatWaitsForTimers>(counter);
        waiting = last.get();
        layout.add(std::move(last));
        state = std::make_unique<juce::AudioProcessorValueTreeState>(processor, nullptr, "Parameters", std::move(layout));
    });
    counter.stopTimer();

    ASSERT_TRUE(waiting->waited);
    ASSERT_TRUE(waiting->timersTicked) << "the message thread's timers did not run";
    ASSERT_EQ(state->state.getNumChildren(), 4);
    for (const auto& child : state->state)
        EXPECT_TRUE(child.hasProperty("value")) << child.getProperty("id").toString();
}
