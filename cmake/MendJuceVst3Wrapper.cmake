# JUCE 7.0.5's VST3 wrapper trusts two sizes a host hands it: the size that a
# saved state's JUCE trailer claims, and a block's length against the block
# size the host prepared (its scratch buffers hold no more). On the audio
# thread its buffer mapper (juce_VST3Common.h) allocates a copy of each bus's
# channel table in every block, and its thread-local flag is laid out in the
# first block that carries a parameter change. The plug-ins compile a mended
# copy of the wrapper, with the VST3 entry point whose one include is the
# wrapper (see MendJuce.cmake for how a copy is mended).
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/MendJuce.cmake)

function(tolvane_mend_juce_vst3_wrapper)
    set(client "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
    set(entry "${client}/juce_audio_plugin_client_VST3.cpp")
    set(root "${TOLVANE_JUCE_MENDED_DIR}")
    set(mended "${root}/juce_audio_plugin_client")
    set(common "${root}/juce_audio_processors/format_types/juce_VST3Common.h")
    file(REMOVE_RECURSE "${mended}" "${root}/juce_audio_processors/format_types")
    file(COPY "${entry}" DESTINATION "${mended}")
    file(COPY "${client}/VST3/juce_VST3_Wrapper.cpp" DESTINATION "${mended}/VST3")
    file(COPY "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h"
         DESTINATION "${root}/juce_audio_processors/format_types")
    set(wrapper "${mended}/VST3/juce_VST3_Wrapper.cpp")

    # The wrapper's own utility headers are the installed ones.
    tolvane_include_installed("${wrapper}"
        "#include \"\\.\\./utility/([^\"]+)\"" "#include <juce_audio_plugin_client/utility/\\1>")
    file(READ "${wrapper}" text)
    if(text MATCHES "#include \"\\.\\./")
        message(FATAL_ERROR "Mending JUCE: ${wrapper} includes a file relative to it that is not copied")
    endif()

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

    tolvane_compile_mended(juce_audio_plugin_client_VST3 "${entry}" "${mended}/juce_audio_plugin_client_VST3.cpp")
endfunction()
