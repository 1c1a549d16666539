#!/usr/bin/env python3
"""Renders the app's artwork from its one source, src/page/velkit.svg.

Usage: tools/make_icons.py   (from anywhere; needs rsvg-convert, Debian's librsvg2-bin)
       tools/make_icons.py --pixmaps OUT   (run by the Linux build)

Writes src/page/velkit.png (160x160, the page's picture), src/app/velkora.ico (the
program's icon: PNG images of 16, 20, 24, 32, 40, 48, 64 and 256 pixels) and
src/tray/tray.ico (the notification-area icon, embedded in the program: the same images
without the 256-pixel one). The same source and the same rsvg-convert give the same bytes.

With --pixmaps it writes OUT instead: the Linux tray's icon as a status notifier item hands
it over D-Bus, at 16, 22, 24, 32, 48 and 64 pixels. For each size, its width and height as
32-bit big-endian numbers, then its pixels row by row, each ARGB32 in network byte order.
"""
import pathlib
import struct
import subprocess
import sys
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE = ROOT / "src" / "page" / "velkit.svg"
ICON_SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
TRAY_SIZES = ICON_SIZES[:-1]
PIXMAP_SIZES = (16, 22, 24, 32, 48, 64)


def render(size):
    return subprocess.run(
        ["rsvg-convert", "--width", str(size), "--height", str(size), str(SOURCE)],
        check=True, capture_output=True).stdout


def ico(images):
    """An icon file holding PNG images: {size: png bytes}."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, png in sorted(images.items()):
        # A width or height of 256 is written as 0.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png),
                               offset + len(data))
        data += png
    return header + entries + data


def argb(png):
    """The pixels of an 8-bit RGBA, non-interlaced PNG (what rsvg-convert writes) as ARGB32,
    big-endian: (width, height, bytes)."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, data, header = 8, b"", None
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        chunk = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            data += chunk
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 6, 0), "expected 8-bit RGBA, not interlaced"
    raw, stride, rows, previous = zlib.decompress(data), width * 4, [], bytes(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up, corner = previous[x], previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    pixels = b"".join(rows)
    out = bytearray(len(pixels))
    out[0::4], out[1::4], out[2::4], out[3::4] = pixels[3::4], pixels[0::4], pixels[1::4], pixels[2::4]
    return width, height, bytes(out)


def pixmaps(out):
    data = b""
    for size in PIXMAP_SIZES:
        width, height, pixels = argb(render(size))
        data += struct.pack(">II", width, height) + pixels
    pathlib.Path(out).write_bytes(data)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--pixmaps":
        pixmaps(sys.argv[2])
        return
    (ROOT / "src" / "page" / "velkit.png").write_bytes(render(160))
    images = {s: render(s) for s in ICON_SIZES}
    (ROOT / "src" / "app" / "velkora.ico").write_bytes(ico(images))
    (ROOT / "src" / "tray" / "tray.ico").write_bytes(ico({s: images[s] for s in TRAY_SIZES}))


if __name__ == "__main__":
    main()
