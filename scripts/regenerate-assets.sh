#!/usr/bin/env bash
# Regenerates every editor asset under Resources/ (layout documents, phrase outlines, fonts,
# artwork and the UI archive). The outputs are committed: a normal build never runs this.
#
# Installs the generator's own Debian packages (the source fonts and fontTools), builds the
# generator, makes the font subsets and runs it, then rebuilds and writes the PNG sheets of what
# the module now embeds to build/asset-sheets/ for looking at.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${TAVRIN_JOBS:-4}
packages=(fonts-croscore fonts-noto-cjk python3-fonttools)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$jobs" --target tavrin-assets
tool="$build/tools/assets/tavrin-assets"

fonts=Resources/Fonts
work=build/asset-work
mkdir -p "$fonts" "$work"

# Latin faces: Arimo as Debian ships it.
cp /usr/share/fonts/truetype/croscore/Arimo-Regular.ttf "$fonts/native_regular.ttf"
cp /usr/share/fonts/truetype/croscore/Arimo-Bold.ttf "$fonts/native_bold.ttf"

# CJK faces: the Simplified Chinese face of Noto Sans CJK, cut down to what the editor draws.
"$tool" charset "$work/cjk-characters.txt"
/usr/bin/python3 tools/assets/subset_cjk_font.py /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc \
    "$work/cjk-characters.txt" "$fonts/font_54928272.ttf" "Tavrin CJK UI" Regular
/usr/bin/python3 tools/assets/subset_cjk_font.py /usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc \
    "$work/cjk-characters.txt" "$fonts/font_54928272_bold.ttf" "Tavrin CJK UI" Bold

# The fonts' licences beside them.
tools/assets/write_font_licences.sh "$fonts"

"$tool" generate Resources

cmake --build "$build" --parallel "$jobs" --target tavrin-assets
"$tool" sheets build/asset-sheets
echo "Assets regenerated under Resources/; sheets in build/asset-sheets/."
