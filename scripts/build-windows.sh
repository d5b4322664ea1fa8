#!/usr/bin/env bash
# Builds both plug-in modules and the test host for 64-bit Windows on this Debian machine:
# cross-compiled with MinGW-w64, the framework from Debian's sources, the build helpers run
# natively. Prints where the Windows files are. Extra arguments name other targets to build as
# well, e.g. scripts/build-windows.sh windows_image_tests ("all" builds everything, tests too).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=${TAVRIN_JOBS:-$(nproc)}
cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
cmake --build build/windows --parallel "$jobs" --target Tavrin_VST3 Tavrin-cpu-0_VST3 tavrin-host "$@"

out=$(pwd)/build/windows
echo
echo "Windows modules: $out/plugin/Tavrin_artefacts/Release/VST3/Tavrin.vst3"
echo "                 $out/plugin/Tavrin-cpu-0_artefacts/Release/VST3/Tavrin-cpu-0.vst3"
echo "Test host:       $out/tools/testhost/tavrin-host.exe"
echo "Under Wine:      $out/wine-run.sh $out/tools/testhost/tavrin-host.exe info $out/plugin/Tavrin_artefacts/Release/VST3/Tavrin.vst3"
