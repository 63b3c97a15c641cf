# How the build mends JUCE. Each change is applied to a copy of the installed
# file made in the build folder (under juce-mended/, in the module's own
# layout), and the targets compile that copy; the installed JUCE stays as it
# is. Each change is anchored on exact lines that must appear once: a JUCE
# whose files no longer hold them stops the configure step rather than build
# without the change.
#
# Only the mended files are copied. Every other file a copy includes is the
# installed one: Clang's #pragma once, unlike GCC's, takes a copy of a header
# for another header, and a header seen twice does not compile.
include_guard(GLOBAL)

set(TOLVANE_JUCE_MENDED_DIR "${CMAKE_BINARY_DIR}/juce-mended")

# tolvane_mend_text(<copy> <anchor> <replacement>)
function(tolvane_mend_text file anchor replacement)
    file(READ "${file}" text)
    string(FIND "${text}" "${anchor}" at)
    string(FIND "${text}" "${anchor}" last REVERSE)
    if(at EQUAL -1)
        message(FATAL_ERROR "Mending JUCE: ${file} no longer holds the lines to mend")
    endif()
    if(NOT at EQUAL last)
        message(FATAL_ERROR "Mending JUCE: ${file} holds the lines to mend more than once")
    endif()
    string(REPLACE "${anchor}" "${replacement}" text "${text}")
    file(WRITE "${file}" "${text}")
endfunction()

# tolvane_include_installed(<copy> <include regex> <replacement>)
# Rewrites the copy's includes that <include regex> matches, relative to the
# installed file, into includes of the installed files (<replacement> may
# name the regex's groups).
function(tolvane_include_installed file pattern replacement)
    file(READ "${file}" text)
    if(NOT text MATCHES "${pattern}")
        message(FATAL_ERROR "Mending JUCE: ${file} no longer includes what ${pattern} matches")
    endif()
    string(REGEX REPLACE "${pattern}" "${replacement}" text "${text}")
    file(WRITE "${file}" "${text}")
endfunction()

# tolvane_compile_mended(<target> <installed source> <mended copy>)
# Has everything that links <target> compile the copy in place of the
# installed source.
function(tolvane_compile_mended target installed mended)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    list(FIND sources "${installed}" index)
    if(index EQUAL -1)
        message(FATAL_ERROR "Mending JUCE: ${target} no longer compiles ${installed}")
    endif()
    list(REMOVE_AT sources ${index})
    list(INSERT sources ${index} "${mended}")
    set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()
