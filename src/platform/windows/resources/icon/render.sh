#!/usr/bin/env bash
# Renders icon.svg into vesk.ico: one icon group of six square 32-bit images, 256, 128, 64, 48,
# 32 and 16 pixels. The 256 and 128 pixel images are stored as PNG (squeezed by optipng), the
# others as 32-bit DIBs with an empty AND mask (the alpha channel carries the shape).
# Needs: rsvg-convert (librsvg2-bin), ImageMagick's convert, optipng, python3.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

sizes=(256 128 64 48 32 16)
for s in "${sizes[@]}"; do
  rsvg-convert --width "$s" --height "$s" --format png --output "$work/$s.png" "$here/icon.svg"
  # Straight (not premultiplied) RGBA rows, top row first.
  convert "$work/$s.png" -depth 8 "rgba:$work/$s.rgba"
done
optipng -quiet -o7 -strip all "$work/256.png" "$work/128.png"

python3 "$here/pack_ico.py" "$here/vesk.ico" "$work" "${sizes[@]}"
ls -l "$here/vesk.ico"
