#!/usr/bin/env python3
"""Writes a PNG copy of a TGA file that the programs wrote, for viewing.

Usage: tools/tga_to_png.py <in.tga> <out.png>

Takes the TGA files that glyphcut writes (uncompressed true colour, 24 bits,
no ID field, no colour map) in either origin, and writes an 8-bit RGB PNG
with the picture upright. Python 3 standard library only.
"""

import struct
import sys
import zlib

HEADER_BYTES = 18


def read_tga(path):
    """Returns width, height and the rows top row first, each as RGB bytes."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < HEADER_BYTES:
        raise ValueError("shorter than a TGA header")
    id_length, color_map_type, image_type = data[0], data[1], data[2]
    width, height = struct.unpack_from("<HH", data, 12)
    depth, descriptor = data[16], data[17]
    if color_map_type != 0 or image_type != 2 or depth != 24:
        raise ValueError("not an uncompressed 24-bit true-colour TGA")
    start = HEADER_BYTES + id_length
    row_bytes = width * 3
    if len(data) < start + row_bytes * height:
        raise ValueError("truncated")
    rows = []
    for y in range(height):
        bgr = data[start + y * row_bytes:start + (y + 1) * row_bytes]
        rgb = bytearray(row_bytes)
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    if not descriptor & 0x20:  # stored bottom row first
        rows.reverse()
    return width, height, rows


def chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main(argv):
    if len(argv) != 3:
        print("usage: tga_to_png.py <in.tga> <out.png>", file=sys.stderr)
        return 2
    try:
        width, height, rows = read_tga(argv[1])
    except (OSError, ValueError) as error:
        print(f"tga_to_png: {argv[1]}: {error}", file=sys.stderr)
        return 1
    write_png(argv[2], width, height, rows)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
