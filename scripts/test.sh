#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
#   1. the release build (both modules, test host, tests, benchmarks) and all its tests, under a
#      virtual X display for the tests that open windows;
#   2. the DSP library's unit tests again, built with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

# TAVRIN_JOBS limits the parallel jobs (default: every core).
jobs=${TAVRIN_JOBS:-$(nproc)}

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --parallel "$jobs"
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir build/release --output-on-failure --parallel "$jobs" --timeout 900

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_DSP_ONLY=ON -DTAVRIN_SANITIZE=ON
cmake --build build/sanitize --parallel "$jobs"
ctest --test-dir build/sanitize --output-on-failure --parallel "$jobs" --timeout 900

echo "All tests passed."
