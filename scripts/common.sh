# Sourced by build.sh and test.sh: installs what is missing and configures
# $build; each script then builds what it needs there.
#
# SANITIZE=address,undefined (or thread, or any list -fsanitize takes) builds
# in a build folder of its own with those sanitizers, and only what the
# signal-processing, processor, bundle and stress tests need: no benchmarks,
# no kit or editor tests, no pictures (the stress tests still open the
# editors).
#
# CC=clang CXX=clang++ builds with Clang, in folders of its own (build-clang,
# build-clang-asan, ...): CMake reads the compiler only when it first
# configures a folder.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)"
sanitize="${SANITIZE:-}"

folder="$root/build"
case "$(basename "${CXX:-c++}")" in
    clang*) folder="$folder-clang" ;;
esac

configure=(-DCMAKE_BUILD_TYPE=Release)
if [ -n "$sanitize" ]; then
    case ",$sanitize," in
        *,address,*) flavour=asan ;;
        *,thread,*)  flavour=tsan ;;
        *)           flavour="$(printf '%s' "$sanitize" | tr ',' '-')" ;;
    esac
    build="${TOLVANE_BUILD_DIR:-$folder-$flavour}"
    # Unoptimised, with JUCE's release settings otherwise: the sanitizers
    # check the same, and JUCE's modules compile in a third of the time
    # they take with optimisation under the sanitizers. (The signal code
    # and the tests take -O1, see CMakeLists.txt.)
    configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -DNDEBUG"
               "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -DNDEBUG"
               -DTOLVANE_SANITIZE="$sanitize" -DTOLVANE_BUILD_BENCH=OFF -DTOLVANE_BUILD_EDITOR_TESTS=OFF
               "-DTOLVANE_TEST_DIRS=skarvel;fendro;host")
else
    build="${TOLVANE_BUILD_DIR:-$folder}"
fi

"$root/scripts/setup.sh"

cmake -S "$root" -B "$build" "${configure[@]}"
