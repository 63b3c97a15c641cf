#!/usr/bin/env bash
# Installs what is missing, builds both plug-ins and the benchmark (nothing
# else: the tests are test.sh's) and copies the VST3 bundles into the user's
# VST3 folder.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

cmake --build "$build" --parallel "$jobs" --target tolvane_plugins_and_bench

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
