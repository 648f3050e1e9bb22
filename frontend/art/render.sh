#!/usr/bin/env bash
# Renders the wordmark into the two PNGs the page uses: logo-color.png as drawn, and
# logo-white.png with every colour turned white. The name is set in the page's own Plex face
# (from ../dist/fonts), so the output does not depend on the fonts of the machine.
# Needs: rsvg-convert (librsvg2-bin), optipng.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
dist="$here/../dist"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

NAVY='#002447'
GREEN='#00A383'

cat >"$work/fonts.conf" <<CONF
<?xml version="1.0"?>
<fontconfig>
  <dir>$dist/fonts</dir>
  <cachedir>$work/cache</cachedir>
</fontconfig>
CONF
export FONTCONFIG_FILE="$work/fonts.conf"

render() { # <svg> <png>
  rsvg-convert --width 1547 --height 330 --format png --output "$2" "$1"
  # Smaller files, same pixels, still 8-bit RGBA.
  optipng -quiet -o7 -nc -nb -np -strip all "$2"
}

render "$here/logo.svg" "$dist/logo-color.png"
sed -e "s/$NAVY/#FFFFFF/g" -e "s/$GREEN/#FFFFFF/g" "$here/logo.svg" >"$work/white.svg"
render "$work/white.svg" "$dist/logo-white.png"
ls -l "$dist"/logo-*.png
