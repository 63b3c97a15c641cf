# JUCE 7.0.5's VST3 wrapper trusts two sizes a host hands it: the size that a
# saved state's JUCE trailer claims, and a block's length against the block
# size the host prepared (its scratch buffers hold no more). On the audio
# thread its buffer mapper (juce_VST3Common.h) allocates a copy of each bus's
# channel table in every block, and its thread-local flag is laid out in the
# first block that carries a parameter change. Each change below is applied to
# a copy of the installed file made in the build folder, and the plug-ins
# compile that copy; the installed JUCE stays as it is. A JUCE whose files no
# longer hold the exact lines stops the configure step rather than build
# without a change.
#
# Only the mended files are copied, with the VST3 entry point whose one
# include is the wrapper. Every other file the copies include is the
# installed one: Clang's #pragma once, unlike GCC's, takes a copy of a header
# for another header, and a header seen twice does not compile.

function(tolvane_mend_text file anchor replacement)
    file(READ "${file}" text)
    string(FIND "${text}" "${anchor}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "Mending JUCE's VST3 wrapper: ${file} no longer holds the lines to mend")
    endif()
    string(REPLACE "${anchor}" "${replacement}" text "${text}")
    file(WRITE "${file}" "${text}")
endfunction()

function(tolvane_mend_juce_vst3_wrapper)
    set(client "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
    set(entry "${client}/juce_audio_plugin_client_VST3.cpp")
    get_target_property(sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    if(NOT entry IN_LIST sources)
        message(FATAL_ERROR "Mending JUCE's VST3 wrapper: the VST3 client no longer compiles ${entry}")
    endif()

    set(root "${CMAKE_BINARY_DIR}/juce-mended")
    set(mended "${root}/juce_audio_plugin_client")
    set(common "${root}/juce_audio_processors/format_types/juce_VST3Common.h")
    file(REMOVE_RECURSE "${root}")
    file(COPY "${entry}" DESTINATION "${mended}")
    file(COPY "${client}/VST3/juce_VST3_Wrapper.cpp" DESTINATION "${mended}/VST3")
    file(COPY "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h"
         DESTINATION "${root}/juce_audio_processors/format_types")
    set(wrapper "${mended}/VST3/juce_VST3_Wrapper.cpp")

    # The wrapper's own utility headers are the installed ones.
    file(READ "${wrapper}" text)
    set(relative "#include \"\\.\\./utility/([^\"]+)\"")
    if(NOT text MATCHES "${relative}")
        message(FATAL_ERROR "Mending JUCE's VST3 wrapper: ${wrapper} no longer includes its utility headers")
    endif()
    string(REGEX REPLACE "${relative}" "#include <juce_audio_plugin_client/utility/\\1>" text "${text}")
    if(text MATCHES "#include \"\\.\\./")
        message(FATAL_ERROR "Mending JUCE's VST3 wrapper: ${wrapper} includes a file relative to it that is not copied")
    endif()
    file(WRITE "${wrapper}" "${text}")

    # The buffer mapper's one copy, mended: a second juce_VST3Common.h in the
    # same unit would redefine its classes and stop the compile.
    tolvane_mend_text("${wrapper}"
"#include <juce_audio_processors/format_types/juce_VST3Common.h>
"
"#include \"../../juce_audio_processors/format_types/juce_VST3Common.h\" // Mended by Tolvane's build
")

    # A bus's channel table is read where it stands: a copy allocates.
    tolvane_mend_text("${common}"
"            const auto mapping = map[busIndex];
"
"            const auto& mapping = map[busIndex]; // Mended by Tolvane's build: no copy on the audio thread.
")

    # glibc lays out a loaded library's thread-local storage for a thread the
    # first time that thread reads it, and allocates then: the audio thread
    # first reads the wrapper's one thread-local flag in the first block that
    # carries a host's parameter change. Written at the top of every block
    # (it is false there), it is laid out in the thread's first block instead.
    tolvane_mend_text("${wrapper}"
"    tresult PLUGIN_API process (Vst::ProcessData& data) override
    {
"
"    tresult PLUGIN_API process (Vst::ProcessData& data) override
    {
        // Mended by Tolvane's build: the thread-local storage is laid out in the first block.
        inParameterChangedCallback = false;

")

    # A trailer size that does not fit the data would move the read outside
    # it: such a state is not read at all, like any other unreadable state.
    tolvane_mend_text("${wrapper}"
"                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
"
"                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // Mended by Tolvane's build: the private data and the zero word before it must fit.
                const auto available = size - jucePrivDataIdentifierSize - sizeof (uint64);

                if (available < sizeof (uint64) || privateDataSize > available - sizeof (uint64))
                    return;
")

    # The scratch buffers hold the prepared block size; a longer block from a
    # host that broke its promise comes back silent instead of overrunning them.
    tolvane_mend_text("${wrapper}"
"        if (data.numSamples != 0 || data.numInputs != 0 || data.numOutputs != 0)
        {
"
"        if (data.numSamples > processSetup.maxSamplesPerBlock)
        {
            // Mended by Tolvane's build: never longer than the scratch buffers.
            for (Steinberg::int32 bus = 0; data.outputs != nullptr && bus < data.numOutputs; ++bus)
            {
                auto& out = data.outputs[bus];

                for (Steinberg::int32 ch = 0; ch < out.numChannels; ++ch)
                {
                    if (processSetup.symbolicSampleSize == Vst::kSample32 && out.channelBuffers32 != nullptr && out.channelBuffers32[ch] != nullptr)
                        FloatVectorOperations::clear (out.channelBuffers32[ch], (int) data.numSamples);
                    else if (processSetup.symbolicSampleSize == Vst::kSample64 && out.channelBuffers64 != nullptr && out.channelBuffers64[ch] != nullptr)
                        FloatVectorOperations::clear (out.channelBuffers64[ch], (int) data.numSamples);
                }
            }
        }
        else if (data.numSamples != 0 || data.numInputs != 0 || data.numOutputs != 0)
        {
")

    list(FIND sources "${entry}" index)
    list(REMOVE_AT sources ${index})
    list(INSERT sources ${index} "${mended}/juce_audio_plugin_client_VST3.cpp")
    set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()
