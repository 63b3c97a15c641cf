#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# SANITIZE=address,undefined or SANITIZE=thread: builds and runs the tests
# under those sanitizers instead (see common.sh); any report fails its test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

cmake --build "$build" --parallel "$jobs"

if [ -n "$sanitize" ]; then
    # Stop at the first report, so that it fails the test it came from.
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
fi

# Hosting a bundle starts JUCE's message thread, which wants a display.
run=()
if [ "$(uname -s)" = "Linux" ] && [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    run=(xvfb-run -a)
fi
"${run[@]}" ctest --test-dir "$build" --output-on-failure --parallel "$jobs"
