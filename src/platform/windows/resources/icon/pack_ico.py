"""Packs rendered images into a Windows .ico file.

pack_ico.py OUT.ico WORKDIR SIZE...: WORKDIR holds SIZE.png and SIZE.rgba (straight RGBA, top row
first) for each size. Images of 128 pixels and more go in as PNG (Windows reads PNG entries of any size since Vista; a
128-pixel DIB alone would be 67 KB of the executable), smaller ones as 32-bit DIBs.
"""
import struct
import sys


def dib(size, rgba):
    """A BITMAPINFOHEADER, BGRA rows bottom-up, and an all-zero AND mask."""
    if len(rgba) != size * size * 4:
        sys.exit(f"{size}px: expected {size * size * 4} bytes of RGBA, got {len(rgba)}")
    row = size * 4
    pixels = bytearray()
    for y in reversed(range(size)):
        line = rgba[y * row:(y + 1) * row]
        for x in range(0, row, 4):
            r, g, b, a = line[x:x + 4]
            pixels += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + mask


def main():
    out, work, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
    images = []
    for size in sizes:
        if size >= 128:
            with open(f"{work}/{size}.png", "rb") as f:
                images.append((size, f.read()))
        else:
            with open(f"{work}/{size}.rgba", "rb") as f:
                images.append((size, dib(size, f.read())))

    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, blob in images:
        side = 0 if size >= 256 else size  # 0 stands for 256
        data += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for _, blob in images:
        data += blob
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
