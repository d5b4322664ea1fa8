#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
#   1. the Windows build (both modules, the test host and the Windows test program, cross-compiled
#      with MinGW-w64);
#   2. the release build (both modules, test host, tests, benchmarks) and all its tests, under a
#      virtual X display for the tests that open windows, with the Wine tests of the Windows
#      modules beside the Linux ones; then the Windows test program under Wine;
#   3. the DSP library's unit tests again, built with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

# TAVRIN_JOBS limits the parallel jobs (default: every core).
jobs=${TAVRIN_JOBS:-$(nproc)}

scripts/build-windows.sh all

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_WINDOWS_BUILD_DIR="$(pwd)/build/windows"
cmake --build build/release --parallel "$jobs"
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir build/release --output-on-failure --parallel "$jobs" --timeout 900
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir build/windows --output-on-failure --parallel "$jobs" --timeout 900

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_DSP_ONLY=ON -DTAVRIN_SANITIZE=ON
cmake --build build/sanitize --parallel "$jobs"
ctest --test-dir build/sanitize --output-on-failure --parallel "$jobs" --timeout 900

echo "All tests passed."
