#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running Tavrin need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    juce-modules-source            # the framework (7.0.5) with its bundled VST3 SDK
    libfreetype-dev zlib1g-dev libpng-dev libjpeg-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth                     # a display for the editor tests
    libxtst-dev                    # the test host's mouse and key input to a plug-in's window
    groff                          # typesets the user manual into its PDF
    espeak-ng sox                  # the spoken demo clip of the main job
    python3 python3-numpy python3-scipy   # the data generators under tools/
    # the Windows build: MinGW-w64 (posix threads), its zlib, stb's image decoders, Wine for its tests
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools libz-mingw-w64-dev libstb-dev wine64
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
