#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own step of its message loop on Linux and Windows; a plug-in build
// has no modal loops, so the tests drive the loop with it.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace tolvane::test
{
// Delivers the message thread's messages (timers included) for about ms
// milliseconds. Call it on the message thread.
inline void pumpMessagesFor(int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (juce::Time::getMillisecondCounter() < end)
    {
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        juce::Thread::sleep(1);
    }
}
} // namespace tolvane::test
