# One JUCE for every program of the project's own that needs JUCE but no
# plug-in: the bundle host (with VST3 hosting), the kit's tests and pictures,
# Fendro's engine tests and the benchmark. Its settings are public, so
# whatever links it is compiled against the same JUCE.
add_library(tolvane_program_juce STATIC)
target_link_libraries(tolvane_program_juce
    PRIVATE juce::juce_audio_processors juce::juce_dsp juce::juce_gui_basics
    PUBLIC juce::juce_recommended_config_flags)
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    # Debian's JUCE reads and writes images with the system's codecs.
    target_link_libraries(tolvane_program_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
target_include_directories(tolvane_program_juce PUBLIC
    ${JUCE_MODULES_DIR}
    ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK)
target_compile_definitions(tolvane_program_juce PUBLIC
    ${TOLVANE_JUCE_HEADER_DEFINITIONS}
    JUCE_PLUGINHOST_VST3=1
    JUCE_STANDALONE_APPLICATION=1)
if(TOLVANE_SANITIZE AND NOT TOLVANE_SANITIZE MATCHES "thread")
    # The host's JUCE is not what the sanitizers are there to check, and
    # compiling it plain keeps a sanitizer build well within CI's time. (A
    # thread-sanitizer build needs every atomic access seen, so not there.)
    target_compile_options(tolvane_program_juce PRIVATE -fno-sanitize=all)
endif()
