# Shared build helpers for both plug-ins.

# Module options that neither plug-in needs; switching them off keeps the
# bundles free of codec, network and browser dependencies.
set(TOLVANE_JUCE_OPTIONS
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_FLAC=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_VST3_CAN_REPLACE_VST2=0)

# tolvane_add_plugin(<target> PRODUCT_NAME <name> MANUFACTURER_CODE <code>
#                    PLUGIN_CODE <code> SOURCES <files...> MODULES <juce modules...>)
# Creates a VST3 plug-in whose shared-code static library <target> is also
# what the plug-in's tests link, so JUCE's modules compile once per plug-in.
function(tolvane_add_plugin target)
    cmake_parse_arguments(ARG "" "PRODUCT_NAME;MANUFACTURER_CODE;PLUGIN_CODE" "SOURCES;MODULES" ${ARGN})

    juce_add_plugin(${target}
        PRODUCT_NAME "${ARG_PRODUCT_NAME}"
        COMPANY_NAME "Tolvane"
        COMPANY_WEBSITE ""
        COMPANY_EMAIL ""
        VERSION "1.0.0"
        PLUGIN_MANUFACTURER_CODE ${ARG_MANUFACTURER_CODE}
        PLUGIN_CODE ${ARG_PLUGIN_CODE}
        FORMATS VST3
        VST3_CATEGORIES Fx
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        COPY_PLUGIN_AFTER_BUILD FALSE)

    target_sources(${target} PRIVATE ${ARG_SOURCES})

    target_compile_definitions(${target} PUBLIC
        ${TOLVANE_JUCE_OPTIONS}
        [[kVstVersionString="VST 3.8.0"]])

    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})

    target_link_libraries(${target}
        PRIVATE ${ARG_MODULES}
        PUBLIC juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
endfunction()

# What code compiled against JUCE's headers must agree on with the modules it
# links: the options above, that the settings are given, and the build type.
set(TOLVANE_JUCE_HEADER_DEFINITIONS
    ${TOLVANE_JUCE_OPTIONS}
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

# tolvane_use_juce_headers(<target>)
# Compiles <target> against JUCE's module headers with the same settings as
# the plug-ins, without compiling JUCE's modules into it: the JUCE it calls
# is the copy compiled into whatever it is linked with.
function(tolvane_use_juce_headers target)
    target_include_directories(${target} PRIVATE ${JUCE_MODULES_DIR})
    target_compile_definitions(${target} PRIVATE ${TOLVANE_JUCE_HEADER_DEFINITIONS})
    target_link_libraries(${target} PRIVATE juce::juce_recommended_config_flags)
endfunction()

# tolvane_link_shared_code(<exe> <shared-code target>)
# Lets a test or benchmark use a plug-in's shared-code library: links it and
# adds the JUCE headers and settings that its private module links hide.
function(tolvane_link_shared_code exe shared)
    target_link_libraries(${exe} PRIVATE ${shared})
    tolvane_use_juce_headers(${exe})
endfunction()

# Both plug-ins compile JUCE's VST3 wrapper with two bounded checks of the
# build's own and without its allocations on the audio thread, JUCE's value
# tree state that starts its timer once it is whole, and on Linux JUCE's
# message queue that keeps its storage and its message-manager lock that the
# message thread is done with before it is destroyed (see MendJuce.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/MendJuceVst3Wrapper.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/MendJuceEvents.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/MendJuceValueTreeState.cmake)
tolvane_mend_juce_vst3_wrapper()
tolvane_mend_juce_events()
tolvane_mend_juce_value_tree_state()
