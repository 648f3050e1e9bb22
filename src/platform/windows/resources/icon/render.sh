#!/usr/bin/env bash
# Renders icon.svg into vesk.ico: one icon group of six square 32-bit images, 256, 128, 64, 48,
# 32 and 16 pixels. The 256 pixel image is stored as PNG, the others as 32-bit DIBs with an empty
# AND mask (the alpha channel carries the shape), as Windows expects.
# Needs: rsvg-convert (librsvg2-bin), ImageMagick's convert, python3.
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

python3 "$here/pack_ico.py" "$here/vesk.ico" "$work" "${sizes[@]}"
ls -l "$here/vesk.ico"
