# Two mends of JUCE 7.0.5's juce_events on Linux, where a VST3 bundle runs a
# message thread of its own beside the host's threads.
#
# The message queue (juce_events/native/juce_linux_Messaging.cpp)
# gives its storage back whenever a delivery leaves it less than half full, so
# that a post into an empty queue allocates. With an editor open, each host
# automation that reaches a plug-in on the audio thread has the editor's
# parameter attachments post there. The mended queue makes its storage once,
# when it is made, and keeps it: a delivery moves a head index along, and the
# queue starts again at the front once it drains, so the storage needed is
# what is posted between two drains (the message loop drains it whenever it
# runs). Order and locking are JUCE's.
#
# The message-manager lock (juce_events/messages/juce_MessageManager.cpp): the
# message thread grants it to another thread by setting a flag and then
# signalling an event that lives in the lock. A thread that sees the flag
# before it waits may let go of the lock and destroy it while the message
# thread still signals; the VST3 wrapper takes and destroys such locks on the
# host's thread as it lets go of the host's interfaces. The mended lock waits,
# once granted, until the message thread is done with it.
#
# juce_events.cpp is copied with the mended files beside it, and everything
# that links juce_events on Linux compiles it: the plug-ins, the tests that
# link their code, and the test programs' own JUCE (the module's sources are
# one property for all of them; a host side that keeps its storage too leaves
# the bundle tests counting only what a plug-in allocates). Other platforms
# compile the installed module.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/MendJuce.cmake)

function(tolvane_mend_juce_events)
    if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        return()
    endif()

    set(events "${JUCE_MODULES_DIR}/juce_events")
    set(mended "${TOLVANE_JUCE_MENDED_DIR}/juce_events")
    file(REMOVE_RECURSE "${mended}")
    file(COPY "${events}/juce_events.cpp" DESTINATION "${mended}")
    file(COPY "${events}/native/juce_linux_Messaging.cpp" DESTINATION "${mended}/native")
    file(COPY "${events}/messages/juce_MessageManager.cpp" DESTINATION "${mended}/messages")
    set(unit "${mended}/juce_events.cpp")
    set(queue "${mended}/native/juce_linux_Messaging.cpp")
    set(manager "${mended}/messages/juce_MessageManager.cpp")

    # Every file the module's unit includes is the installed one but those two.
    tolvane_include_installed("${unit}" "#include \"([^\"]+)\"" "#include <juce_events/\\1>")
    foreach(file native/juce_linux_Messaging.cpp messages/juce_MessageManager.cpp)
        tolvane_mend_text("${unit}"
"#include <juce_events/${file}>
"
"#include \"${file}\" // Mended by Tolvane's build
")
    endforeach()

    # The message thread sets lockGained and signals lockedEvent while it
    # holds ownerCriticalSection: once this thread has held it too, that
    # signal is over.
    tolvane_mend_text("${manager}"
"        if (lockGained.get() != 0)
        {
            mm->threadWithLock = Thread::getCurrentThreadId();
"
"        if (lockGained.get() != 0)
        {
            // Mended by Tolvane's build: the message thread is done with this lock before it can be destroyed.
            { const ScopedLock signalled (blockingMessage->ownerCriticalSection); }

            mm->threadWithLock = Thread::getCurrentThreadId();
")

    tolvane_mend_text("${queue}"
"        auto err = ::socketpair (AF_LOCAL, SOCK_STREAM, 0, msgpipe);
        jassertquiet (err == 0);
"
"        auto err = ::socketpair (AF_LOCAL, SOCK_STREAM, 0, msgpipe);
        jassertquiet (err == 0);

        // Mended by Tolvane's build: the storage is made here, once.
        queue.ensureStorageAllocated (kReservedMessages);
")

    tolvane_mend_text("${queue}"
"    ReferenceCountedArray <MessageManager::MessageBase> queue;
"
"    ReferenceCountedArray <MessageManager::MessageBase> queue;

    // Mended by Tolvane's build: the next message to deliver. Delivered slots
    // hold null until the queue drains.
    int head = 0;
    static constexpr int kReservedMessages = 1024;
")

    # JUCE's removeAndReturn gives storage back as the queue empties, and a
    # post from the audio thread would allocate it again.
    tolvane_mend_text("${queue}"
"        return queue.removeAndReturn (0);
"
"        // Mended by Tolvane's build: delivered without giving storage back.
        if (head >= queue.size())
            return nullptr;

        MessageManager::MessageBase::Ptr message (queue.getUnchecked (head));
        queue.set (head++, MessageManager::MessageBase::Ptr());

        if (head == queue.size())
        {
            queue.clearQuick();
            head = 0;
        }

        return message;
")

    tolvane_compile_mended(juce_events "${events}/juce_events.cpp" "${unit}")
endfunction()
