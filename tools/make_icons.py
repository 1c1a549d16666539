#!/usr/bin/env python3
"""Renders the app's artwork from its one source, src/page/velkit.svg.

Usage: tools/make_icons.py   (from anywhere; needs rsvg-convert, Debian's librsvg2-bin)

Writes src/page/velkit.png (160x160, the page's picture), src/app/velkora.ico (the
program's icon: PNG images of 16, 20, 24, 32, 40, 48, 64 and 256 pixels) and
src/tray/tray.ico (the notification-area icon, embedded in the program: the same images
without the 256-pixel one). The same source and the same rsvg-convert give the same bytes.
"""
import pathlib
import struct
import subprocess

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE = ROOT / "src" / "page" / "velkit.svg"
ICON_SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
TRAY_SIZES = ICON_SIZES[:-1]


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


def main():
    (ROOT / "src" / "page" / "velkit.png").write_bytes(render(160))
    images = {s: render(s) for s in ICON_SIZES}
    (ROOT / "src" / "app" / "velkora.ico").write_bytes(ico(images))
    (ROOT / "src" / "tray" / "tray.ico").write_bytes(ico({s: images[s] for s in TRAY_SIZES}))


if __name__ == "__main__":
    main()
