#!/usr/bin/env python3
"""Writes example.twg, a small intermediate graphics file (version 2, 16-bit points).

The picture is 6 by 4 inches at 100 file units per inch: a red filled rectangle, a blue
ellipse, a green pie, a dashed polyline, a yellow square with a square hole (a compound
polygon) and a Bezier curve. Run it from any directory; it writes example.twg beside
itself, or to the path given as its argument.
"""
import os
import struct
import sys

GR_PICTURE_HEADER = 1
GR_PEN = 3
GR_BRUSH = 4
GR_MOVE_TO = 8
GR_LINE_TO = 9
GR_RECTANGLE = 14
GR_POLYLINE = 15
GR_POLYGON = 16
GR_ELLIPTIC_PIE = 18
GR_ELLIPSE = 19
GR_BEZIER = 35
GR_START_COMPOUND = 46
GR_END_COMPOUND = 47
NO_FILL = 9


def length_bytes(n):
    if n <= 254:
        return bytes([n])
    if n <= 32767:
        return b"\xff" + struct.pack("<H", n)
    return b"\xff" + struct.pack("<HH", 0x8000 | (n >> 16), n & 0xFFFF)


def record(code, body):
    return struct.pack("<H", code) + length_bytes(len(body)) + body


def points(*xy):
    return b"".join(struct.pack("<hh", x, y) for x, y in xy)


def colour(rgb):
    return struct.pack("<I", rgb)[:3]  # 0xRRGGBB, low byte first


def pen(style, rgb, width):
    return record(GR_PEN, struct.pack("<H", style) + colour(rgb) + struct.pack("<HH", width, width))


def brush(pattern, rgb):
    return record(GR_BRUSH, struct.pack("<H", pattern) + colour(rgb))


def counted(code, xy):
    return record(code, struct.pack("<H", len(xy)) + points(*xy))


def picture():
    out = bytearray()
    out += b"\x1f\x00\x12" + b"TWG Graphics File\x00"
    out += record(GR_PICTURE_HEADER, struct.pack("<HH", 0, 100) + points((0, 0), (600, 400)))
    # A red rectangle with a black outline.
    out += pen(1, 0x000000, 2)
    out += brush(1, 0xE02020)
    out += record(GR_RECTANGLE, points((40, 360), (240, 220)))
    # A blue ellipse, outline only.
    out += pen(1, 0x2040E0, 4)
    out += brush(NO_FILL, 0)
    out += record(GR_ELLIPSE, points((420, 290), (130, 70)))
    # A green pie, filled.
    out += pen(1, 0x000000, 1)
    out += brush(1, 0x30B040)
    out += record(GR_ELLIPTIC_PIE, points((140, 110), (80, 80), (220, 110), (140, 190)))
    # A dashed polyline.
    out += pen(2, 0x802080, 2)
    out += counted(GR_POLYLINE, [(280, 40), (340, 160), (400, 60), (460, 180), (560, 40)])
    # A yellow square with a square hole, as one compound polygon (even-odd fill).
    out += pen(1, 0x000000, 1)
    out += brush(1, 0xF0D020)
    out += record(GR_START_COMPOUND, b"")
    out += counted(GR_POLYGON, [(300, 200), (380, 200), (380, 120), (300, 120), (300, 200)])
    out += counted(GR_POLYGON, [(320, 180), (360, 180), (360, 140), (320, 140), (320, 180)])
    out += record(GR_END_COMPOUND, b"")
    # A Bezier curve and a closing line.
    out += pen(1, 0xA05010, 3)
    out += record(GR_BEZIER, points((40, 180), (120, 260), (180, 20), (260, 140)))
    out += record(GR_MOVE_TO, points((40, 20)))
    out += record(GR_LINE_TO, points((560, 20)))
    out += b"\xff\xff"
    return bytes(out)


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "example.twg")
    with open(target, "wb") as f:
        f.write(picture())
    print(target)
