#!/usr/bin/env bash
# Records a render set: the 12 factory programs x the three quality modes x 44.1 and 48 kHz x a
# spoken clip and seeded noise, rendered through a built Tavrin module by the test host.
#   tools/renders/record.sh <out-dir> [build-dir]      (build-dir defaults to build/release)
# Compare two sets with tools/renders/compare.py. TAVRIN_JOBS limits the parallel renders.
set -euo pipefail
cd "$(dirname "$0")/../.."

out=${1:?usage: record.sh <out-dir> [build-dir]}
build=${2:-build/release}
host=$build/tools/testhost/tavrin-host
bundle=$build/plugin/Tavrin_artefacts/Release/VST3/Tavrin.vst3
jobs=${TAVRIN_JOBS:-4}

mkdir -p "$out"
espeak-ng -v en-us -s 135 -p 40 -a 160 -g 4 -w "$out/espeak.wav" \
    "Every voice carries a little of the room it was recorded in. Hold the note, and let it breathe."
/usr/bin/python3 tools/renders/make_clips.py "$out/espeak.wav" "$out"

for clip in voice noise; do
    for rate in 44100 48000; do
        for quality in 0 1 2; do
            for program in $(seq 0 11); do
                echo "$clip $rate $quality $program"
            done
        done
    done
done | xargs -P "$jobs" -L 1 sh -c '
    "$0" render "$1" "$2/$3.wav" "$2/$3-$4-q$5-p$6.wav" --program "$6" --quality "$5" --sample-rate "$4" >/dev/null
' "$host" "$bundle" "$out"

ls "$out"/*-q*-p*.wav | wc -l
