#!/usr/bin/env bash
# Writes the licence texts of the embedded fonts into the given folder, from the Debian packages'
# copyright files (the SIL Open Font License 1.1 text as Debian ships it).
set -euo pipefail
out=$1

# The OFL text: the "License: OFL-1.1" paragraph of a machine-readable copyright file.
ofl_text() {
    awk '/^License: (OFL|SIL)-1.1$/ { on = 1; n = 0; next }
         on && !/^ / { if (n > 0) exit; on = 0; next }
         on { sub(/^ /, ""); if ($0 == ".") $0 = ""; print; n++ }' "$1"
}

{
    echo "Arimo Regular and Arimo Bold (native_regular.ttf, native_bold.ttf, and native/regular.ttf"
    echo "inside rack.zip), unmodified, from Debian's fonts-croscore package."
    echo
    echo "Copyright 2010 Google Inc. All Rights Reserved."
    echo
    echo "This Font Software is licensed under the SIL Open Font License, Version 1.1."
    echo
    ofl_text /usr/share/doc/fonts-croscore/copyright
} > "$out/LICENSE-Arimo.txt"

{
    echo "Tavrin CJK UI Regular and Bold (font_54928272.ttf, font_54928272_bold.ttf): subsets of the"
    echo "Simplified Chinese face of Noto Sans CJK Regular and Bold from Debian's fonts-noto-cjk package,"
    echo "reduced to the characters the editor draws and renamed, as the licence asks of modified"
    echo "versions. Made by scripts/regenerate-assets.sh with fontTools."
    echo
    echo "Copyright 2014-2021 Adobe (http://www.adobe.com/) (the fonts' own notice)."
    echo
    echo "This Font Software is licensed under the SIL Open Font License, Version 1.1."
    echo
    ofl_text /usr/share/doc/fonts-noto-cjk/copyright
} > "$out/LICENSE-Tavrin-CJK-UI.txt"
