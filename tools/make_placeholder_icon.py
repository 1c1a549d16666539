#!/usr/bin/env python3
"""Draws the placeholder page icon (160x160 PNG): a rounded tile with a clock face.

Usage: tools/make_placeholder_icon.py src/page/velkit.png src/app/velkora.ico
The second file is the program's Windows icon: the same picture in an icon file.
"""
import math
import struct
import sys
import zlib

SIZE = 160


def inside_rounded(x, y, radius=36):
    cx = min(max(x, radius), SIZE - 1 - radius)
    cy = min(max(y, radius), SIZE - 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def pixel(x, y):
    if not inside_rounded(x, y):
        return (0, 0, 0, 0)
    t = y / SIZE
    r, g, b = int(24 + 20 * t), int(120 - 30 * t), int(110 - 10 * t)
    dx, dy = x - 80 + 0.5, y - 80 + 0.5
    dist = math.hypot(dx, dy)
    if 42 <= dist <= 50:
        return (255, 255, 255, 255)
    # hands: one to twelve o'clock, one to three o'clock
    if abs(dx) <= 4 and -34 <= dy <= 2:
        return (255, 255, 255, 255)
    if abs(dy) <= 4 and -2 <= dx <= 26:
        return (255, 255, 255, 255)
    return (r, g, b, 255)


def main(path):
    rows = b"".join(
        b"\x00" + bytes(c for x in range(SIZE) for c in pixel(x, y)) for y in range(SIZE)
    )

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)
    return png


def write_ico(path, png):
    # One PNG image inside an icon file, as Windows has understood since Vista.
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(png), 6 + 16)
    with open(path, "wb") as out:
        out.write(header + entry + png)


if __name__ == "__main__":
    picture = main(sys.argv[1])
    if len(sys.argv) > 2:
        write_ico(sys.argv[2], picture)
