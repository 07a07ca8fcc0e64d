#!/usr/bin/env python3
"""Writes model3d.twg, a small 3-D model (a version-3 intermediate graphics file).

The part is an L-shaped bracket, 4 inches long, 2 deep and 3 high, with a round hole
through its base. A Drawing records three views of it (front, top and side, in third-angle
layout) and the part's edges and hole are then drawn once in every view. Run it from any
directory; it writes model3d.twg beside itself, or to the path given as its argument.
"""
import os
import sys

BANNER = "KORVAN INTERMEDIATE GRAPHICS 3-D MODEL FILE"

# Header: form, attribute, blank, colour, line font, line weight, inheritance.
PART = (0, 0, 0, 1, 1, 2, 1)      # black, solid, weight 2
HOLE = (0, 0, 0, 2, 1, 2, 1)      # red
AXIS = (0, 0, 0, 4, 4, 1, 1)      # blue centre lines, dash-dot
PLAIN = (0, 0, 0, 1, 1, 1, 1)


def number(v):
    return repr(float(v)) if isinstance(v, float) else str(v)


def entity(kind, header=None, values=(), members=""):
    parts = [str(kind)]
    if header is not None:
        parts += [str(h) for h in header]
    parts += [number(v) for v in values]
    text = "<" + ",".join(parts)
    if members:
        text += "," + members
    return text + ">"


def line(a, b, header=PART):
    return entity(110, header, tuple(a) + tuple(b))


def view(rows, x, y):
    """A view behind its orientation matrix, with its origin on the drawing."""
    values = []
    for row in rows:
        values += list(row) + [0]
    return (entity(124, PLAIN, values) + entity(410, PLAIN, (1.0,))
            + entity(4040, PLAIN, (x, y)) + ">")


def bracket():
    profile = [(0, 0), (4, 0), (4, 1), (1, 1), (1, 3), (0, 3)]  # x, z
    edges = []
    for depth in (0, 2):
        for i, (x0, z0) in enumerate(profile):
            x1, z1 = profile[(i + 1) % len(profile)]
            edges.append(line((x0, depth, z0), (x1, depth, z1)))
    for x, z in profile:
        edges.append(line((x, 0, z), (x, 2, z)))
    # The hole: a circle on the top of the base and one on its underside (each drawn in
    # the plane z = ZT), and its centre lines.
    for z in (1, 0):
        edges.append(entity(100, HOLE, (z, 2.5, 1, 2.9, 1, 2.9, 1)))
    edges.append(line((2.0, 1, 1), (3.0, 1, 1), AXIS))
    edges.append(line((2.5, 0.5, 1), (2.5, 1.5, 1), AXIS))
    return edges


def model():
    # Views: front (x across, z up), top (x across, y up) above it, side (y across, z up)
    # to its right; half an inch apart.
    front = ((1, 0, 0), (0, 0, 1), (0, 1, 0))
    top = ((1, 0, 0), (0, 1, 0), (0, 0, 1))
    side = ((0, 1, 0), (0, 0, 1), (1, 0, 0))
    drawing = entity(404, PLAIN, (), view(front, 0, 0) + view(top, 0, 3.5) + view(side, 4.5, 0))
    body = [entity(1000, None, (1, 5, 0.0001, 1, 4, 0.03)), drawing,
            entity(3000, None, (), "\n".join(bracket()))]
    return "<00   " + BANNER + "\n".join(body) + "\n>\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "model3d.twg")
    with open(path, "w", newline="\n") as out:
        out.write(model())


if __name__ == "__main__":
    main()
