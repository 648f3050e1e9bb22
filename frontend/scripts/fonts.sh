#!/usr/bin/env bash
# Converts the published IBM Plex faces (shipped as WOFF2 in their npm packages) into the TTF
# files from which the build makes the page's fonts (cmake/Page.cmake), and copies the font
# licence beside them.
# Needs: npm, woff2_decompress (Debian package woff2).
set -euo pipefail

ARABIC=@ibm/plex-sans-arabic@1.1.0
MONO=@ibm/plex-mono@2.5.0

here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../dist/fonts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

command -v woff2_decompress >/dev/null || { echo "woff2_decompress is missing (apt-get install woff2)" >&2; exit 1; }

(cd "$work" && npm pack --silent "$ARABIC" "$MONO" >/dev/null)
for tgz in "$work"/*.tgz; do
  dir="${tgz%.tgz}"
  mkdir -p "$dir"
  tar -xzf "$tgz" -C "$dir"
done
arabic="$(echo "$work"/ibm-plex-sans-arabic-*/package/fonts/complete/woff2)"
mono="$(echo "$work"/ibm-plex-mono-*/package/fonts/complete/woff2)"

convert() { # <woff2 file> <ttf name>
  woff2_decompress "$1" >/dev/null
  mv "${1%.woff2}.ttf" "$out/$2"
}

mkdir -p "$out"
convert "$arabic/IBMPlexSansArabic-Regular.woff2" plex_arabic_regular.ttf
convert "$arabic/IBMPlexSansArabic-Medium.woff2" plex_arabic_medium.ttf
convert "$arabic/IBMPlexSansArabic-SemiBold.woff2" plex_arabic_semibold.ttf
convert "$arabic/IBMPlexSansArabic-Bold.woff2" plex_arabic_bold.ttf
convert "$mono/IBMPlexMono-Regular.woff2" plex_mono_regular.ttf
convert "$mono/IBMPlexMono-Medium.woff2" plex_mono_medium.ttf

# Both packages carry the same SIL Open Font License text.
cmp -s "$arabic/../../../LICENSE.txt" "$mono/../../../LICENSE.txt" || { echo "the two packages' licences differ" >&2; exit 1; }
install -m 0644 "$arabic/../../../LICENSE.txt" "$out/OFL.txt"
ls -l "$out"
