#!/usr/bin/env python3
"""Points a PE image's load configuration entry at its _load_config_used structure.

lld does this itself; GNU ld leaves the entry empty, so the loader would never read the
structure. The structure's address comes from the link map, since the image carries no symbol
table. An entry already set is only checked.

    pe_load_config.py IMAGE MAP
"""
import re
import struct
import sys

LOAD_CONFIG = 10  # index of the entry in the optional header's data directories
SEARCH_SYSTEM32 = 0x800
DEPENDENT_LOAD_FLAGS = 0x4E  # offset in the 64-bit structure


def fail(text):
    sys.exit(f"pe_load_config: {sys.argv[1]}: {text}")


def checksum(data, field):
    """The image checksum: 16-bit words summed with end-around carry, the field itself as 0,
    plus the file's length."""
    padded = bytes(data[:field]) + b"\0\0\0\0" + bytes(data[field + 4:])
    if len(padded) % 2:
        padded += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main():
    image_path, map_path = sys.argv[1], sys.argv[2]
    data = bytearray(open(image_path, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail("not a PE image")
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x20B:
        fail("not a 64-bit image")
    image_base = struct.unpack_from("<Q", data, optional + 24)[0]
    entry = optional + 112 + 8 * LOAD_CONFIG

    def file_offset(rva):
        table = optional + optional_size
        for i in range(sections):
            size, address, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        fail(f"address {rva:#x} lies in no section")

    rva, size = struct.unpack_from("<II", data, entry)
    if rva == 0:
        found = re.search(r"^\s+0x([0-9a-f]+)\s+_load_config_used$", open(map_path).read(), re.M)
        if not found:
            fail("the map names no _load_config_used")
        rva = int(found.group(1), 16) - image_base
        size = struct.unpack_from("<I", data, file_offset(rva))[0]
        struct.pack_into("<II", data, entry, rva, size)
        if struct.unpack_from("<I", data, optional + 64)[0] != 0:
            struct.pack_into("<I", data, optional + 64, checksum(data, optional + 64))
        open(image_path, "wb").write(data)
    flags = struct.unpack_from("<H", data, file_offset(rva) + DEPENDENT_LOAD_FLAGS)[0]
    if flags != SEARCH_SYSTEM32:
        fail(f"DependentLoadFlags is {flags:#x}")


main()
