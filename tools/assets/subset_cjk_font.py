#!/usr/bin/python3
"""Makes one CJK UI face: the Simplified Chinese face of a Noto Sans CJK collection, cut down to
the characters in a text file with fontTools' subsetter, CFF outlines kept, renamed so that the
modified font carries a family name of its own.

usage: subset_cjk_font.py COLLECTION.ttc CHARS.txt OUT.ttf FAMILY STYLE
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection


def main():
    collection, chars_file, out_file, family, style = sys.argv[1:6]
    fonts = TTCollection(collection, lazy=False).fonts
    faces = [f for f in fonts if f["name"].getDebugName(1).endswith("CJK SC") and "Mono" not in f["name"].getDebugName(1)]
    if len(faces) != 1:
        sys.exit("no single Simplified Chinese face in " + collection)
    font = faces[0]
    text = open(chars_file, encoding="utf-8").read().replace("\n", "")

    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = [0, 1, 2, 3, 4, 5, 6, 13, 14]
    options.name_languages = [0x409]
    options.notdef_outline = True
    options.recalc_timestamp = False
    options.hinting = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)

    if "CFF " not in font:
        sys.exit("the subset lost its CFF outlines")
    full = family + " " + style if style != "Regular" else family
    postscript = (family + "-" + style).replace(" ", "")
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (1, 4, 6, 16, 17, 3):
            names.removeNames(nameID=record.nameID)
    for name_id, value in ((1, family), (2, style), (3, postscript + ";modified subset"), (4, full), (6, postscript)):
        names.setName(value, name_id, 3, 1, 0x409)
        names.setName(value, name_id, 1, 0, 0)
    # UI line metrics: the framework scales a face by ascender + descender, so Noto's tall
    # 1.448 em line would draw Chinese captions a third smaller than Arimo's at the same font
    # height. A 1.12 em line (Arimo's own ratio) gives both faces the same em, with the
    # ideographs centred on the line box.
    ascender, descender = 920, -200
    font["hhea"].ascent, font["hhea"].descent, font["hhea"].lineGap = ascender, descender, 0
    os2 = font["OS/2"]
    os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = ascender, descender, 0
    os2.usWinAscent, os2.usWinDescent = ascender, -descender
    os2.version = max(os2.version, 4)
    os2.fsSelection |= 1 << 7  # USE_TYPO_METRICS

    cff = font["CFF "].cff
    cff.fontNames = [postscript]
    top = cff.topDictIndex[0]
    top.FullName = full
    top.FamilyName = family
    font.recalcTimestamp = False  # keep the source face's time stamp: the same bytes on every run
    font.save(out_file, reorderTables=True)


if __name__ == "__main__":
    main()
