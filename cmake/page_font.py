"""Makes one of the page's fonts: the published face cut down to the given characters and
layout features, stored as WOFF2, under a name of its own.

    page_font.py SOURCE.ttf OUTPUT.woff2 UNICODES FEATURES

The faces are licensed under the SIL Open Font License with the Reserved Font Name "Plex",
and a subset is a Modified Version, which may not be presented under that name: the family,
full, unique and PostScript names say "Vesk" where they said "IBM Plex". Copyright, licence,
trademark and the makers' records stay as published.
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

NAMES_TO_RENAME = {1, 3, 4, 6, 16, 17, 18, 21, 22}


def main(source, output, unicodes, features):
    options = subset.Options()
    options.flavor = "woff2"
    options.layout_features = features.split(",")
    options.name_IDs = sorted(set(options.name_IDs) | {7, 8, 9, 11, 12, 13, 14})
    font = TTFont(source)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=subset.parse_unicodes(unicodes))
    subsetter.subset(font)
    for record in font["name"].names:
        if record.nameID in NAMES_TO_RENAME:
            text = record.toUnicode()
            renamed = text.replace("IBM Plex", "Vesk").replace("IBMPlex", "Vesk")
            if renamed != text:
                record.string = renamed
    for record in font["name"].names:
        if record.nameID in NAMES_TO_RENAME and "Plex" in record.toUnicode():
            sys.exit(f"{source}: name {record.nameID} still says Plex: {record.toUnicode()}")
    font.flavor = "woff2"
    font.save(output)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
