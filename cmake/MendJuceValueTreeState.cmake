# JUCE 7.0.5's AudioProcessorValueTreeState starts its timer, which copies the
# parameters into its tree on the message thread, before it adds a single
# parameter. In a Linux VST3 bundle the message thread is the plug-in's own,
# beside the host's thread that builds the processor: a tick during the
# construction reads the parameter table while the host's thread adds to it,
# and marks the parameters it saw as copied into a tree that does not exist
# yet, so the finished tree lacks their values. The mended constructor starts
# the timer once the parameters and the tree exist.
#
# juce_audio_processors.cpp is copied with the mended value tree state beside
# it, and everything that links juce_audio_processors compiles it: the
# plug-ins, the tests that link their code, and the test programs' own JUCE
# (see MendJuce.cmake for how a copy is mended).
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/MendJuce.cmake)

function(tolvane_mend_juce_value_tree_state)
    set(processors "${JUCE_MODULES_DIR}/juce_audio_processors")
    set(mended "${TOLVANE_JUCE_MENDED_DIR}/juce_audio_processors")
    set(state "utilities/juce_AudioProcessorValueTreeState.cpp")
    file(REMOVE "${mended}/juce_audio_processors.cpp" "${mended}/juce_audio_processors.mm" "${mended}/${state}")
    file(COPY "${processors}/juce_audio_processors.cpp" DESTINATION "${mended}")
    file(COPY "${processors}/${state}" DESTINATION "${mended}/utilities")
    set(unit "${mended}/juce_audio_processors.cpp")
    set(copy "${mended}/${state}")

    # Every file the module's unit includes is the installed one but the
    # value tree state.
    tolvane_include_installed("${unit}" "#include \"([^\"]+)\"" "#include <juce_audio_processors/\\1>")
    tolvane_mend_text("${unit}"
"#include <juce_audio_processors/${state}>
"
"#include \"${state}\" // Mended by Tolvane's build
")

    # The constructor with a layout no longer delegates to the one that starts
    # the timer; it does the same, with the timer last.
    tolvane_mend_text("${copy}"
"                                                            ParameterLayout parameterLayout)
    : AudioProcessorValueTreeState (processorToConnectTo, undoManagerToUse)
{
"
"                                                            ParameterLayout parameterLayout)
    : processor (processorToConnectTo), undoManager (undoManagerToUse)
{
    // Mended by Tolvane's build: the timer starts below, once the state is whole.
    state.addListener (this);

")
    tolvane_mend_text("${copy}"
"    state = ValueTree (valueTreeType);
}
"
"    state = ValueTree (valueTreeType);

    // Mended by Tolvane's build: from here on the message thread may copy the parameters into the tree.
    startTimerHz (10);
}
")

    # On Apple platforms the module compiles its .mm, whose one include, the
    # .cpp beside it, is then the mended copy.
    if(APPLE)
        file(COPY "${processors}/juce_audio_processors.mm" DESTINATION "${mended}")
        tolvane_compile_mended(juce_audio_processors "${processors}/juce_audio_processors.mm" "${mended}/juce_audio_processors.mm")
    else()
        tolvane_compile_mended(juce_audio_processors "${processors}/juce_audio_processors.cpp" "${unit}")
    endif()
endfunction()
