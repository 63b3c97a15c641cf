#pragma once

#include <cstdio>

#if defined(__linux__)
 #include <dlfcn.h>
#endif

namespace tolvane::test
{
// Whether a real window can be opened here: on Linux, whether an X display
// opens (a terminal without xvfb-run has none, and JUCE then crashes in the
// first window it puts on the desktop). Decided once per test program.
// libX11 is looked up at run time, as JUCE itself loads it, so that a test
// program needs no X library at link time.
inline bool windowsCanOpen()
{
#if defined(__linux__)
    static const bool canOpen = [] {
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return false;
        using Open = void* (*) (const char*);
        using Close = int (*)(void*);
        const auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
        const auto close = reinterpret_cast<Close>(dlsym(x11, "XCloseDisplay"));
        void* display = open != nullptr && close != nullptr ? open(nullptr) : nullptr;
        if (display != nullptr)
            close(display);
        // libX11 stays loaded: JUCE loads it again for its own windows.
        return display != nullptr;
    }();
    return canOpen;
#else
    return true;
#endif
}

// Why a window part of a test is left out, for GTEST_SKIP() or a note.
constexpr const char* kNoWindowsReason = "no X display could be opened (DISPLAY unset or unreachable); "
                                         "run the tests under xvfb-run -a to include the window";

// For a test that runs without the window part it cannot have here.
inline void noteLeftOutWithoutWindows(const char* part)
{
    std::printf("[   NOTE   ] %s left out: %s\n", part, kNoWindowsReason);
}
} // namespace tolvane::test
