#!/usr/bin/env bash
# The main job: installs what is needed, builds both plug-in modules and the test host, speaks a
# short vocal clip with espeak-ng and renders it through the Tavrin module, printing where the
# rendered WAV is. Extra arguments go to the renderer, e.g.
#   scripts/run.sh --program 3 --quality 2 --sample-rate 96000 --block-size 256 --offline
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=${TAVRIN_JOBS:-$(nproc)}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --parallel "$jobs" --target Tavrin_VST3 Tavrin-cpu-0_VST3 tavrin-host

host=build/release/tools/testhost/tavrin-host
bundle=build/release/plugin/Tavrin_artefacts/Release/VST3/Tavrin.vst3
demo=build/demo
mkdir -p "$demo"

# A sung-speech line: slow, slightly low pitch, with wide pitch movement.
espeak-ng -v en-us -s 135 -p 40 -a 160 -g 4 -w "$demo/voice.wav" \
    "Every voice carries a little of the room it was recorded in. Hold the note, and let it breathe."

"$host" render "$bundle" "$demo/voice.wav" "$demo/voice-tavrin.wav" --sample-rate 48000 "$@"

echo
echo "Input:  $(pwd)/$demo/voice.wav"
echo "Output: $(pwd)/$demo/voice-tavrin.wav"
echo "Modules: $(pwd)/build/release/plugin/Tavrin_artefacts/Release/VST3/Tavrin.vst3"
echo "         $(pwd)/build/release/plugin/Tavrin-cpu-0_artefacts/Release/VST3/Tavrin-cpu-0.vst3"
