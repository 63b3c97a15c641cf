#!/usr/bin/env bash
# Installs what is missing, builds both plug-ins (and the benchmarks) and
# copies the VST3 bundles into the user's VST3 folder.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOLVANE_BUILD_DIR:-$root/build}"
jobs="$(nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)"

"$root/scripts/setup.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$jobs"

case "$(uname -s)" in
    Darwin) dest="$HOME/Library/Audio/Plug-Ins/VST3" ;;
    *)      dest="$HOME/.vst3" ;;
esac
mkdir -p "$dest"

for bundle in Skarvel Fendro; do
    src="$(find "$build" -type d -name "$bundle.vst3" -path '*VST3*' -prune | head -n 1)"
    if [ -z "$src" ]; then
        echo "build: $bundle.vst3 was not built" >&2
        exit 1
    fi
    rm -rf "$dest/$bundle.vst3"
    cp -R "$src" "$dest/"
    echo "installed $dest/$bundle.vst3"
done
