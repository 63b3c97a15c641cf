#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Idempotent: does nothing when everything is already installed.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    juce-modules-source
    libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev zlib1g-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-inter
    xvfb xauth
    valgrind
)

# A Clang build (CXX=clang++) needs Clang, and under sanitizers Clang's
# runtime for them and llvm-symbolizer, which puts names in their reports.
case "$(basename "${CXX:-}")" in
    clang*)
        packages+=(clang)
        if [ -n "${SANITIZE:-}" ]; then
            packages+=(libclang-rt-dev llvm)
        fi
        ;;
esac

if [ "$(uname -s)" != "Linux" ]; then
    echo "setup: not a Debian system; install JUCE 7, CMake, GoogleTest and Google Benchmark yourself." >&2
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

echo "setup: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
