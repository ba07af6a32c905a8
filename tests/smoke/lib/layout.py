#!/usr/bin/env python3
"""Finds the layout of unframed widgets in a window screenshot for the
smoke scripts, without knowing the fonts (shots as pixels.py reads them):

  layout.py ink-groups A Y0 Y1 X0 X1
      x0 x1 kind of each group of columns between X0 and X1 that hold
      something unlike the colour at (X0, Y0) within rows Y0..Y1; groups
      closer than 6 columns join. kind is "line" for a group at most 2
      columns wide whose ink fills most (four fifths) of the rows (a
      separator), else "item" (an icon with its caption, a word).
  layout.py filled-bands A X0 Y0 X1 Y1
      y0 y1 of each band, at least 10 rows high, of rows whose pixels
      between X0 and X1 are mostly (three quarters) of one colour unlike
      the one at (X0, Y0): a framed row that spans the area, such as a
      collapsible section's header.
"""
import sys

from pixels import read_shot


def unlike(a, b, tolerance=24):
    return max(abs(a[i] - b[i]) for i in range(3)) > tolerance


def pixel(w, p, x, y):
    i = (y * w + x) * 3
    return p[i:i + 3]


def ink_groups(path, y0, y1, x0, x1):
    w, h, p = read_shot(path)
    base = pixel(w, p, x0, y0)
    rows = range(y0, min(y1, h - 1) + 1)
    inked = []
    for x in range(x0, min(x1, w - 1) + 1):
        inked.append(sum(1 for y in rows if unlike(pixel(w, p, x, y), base)))
    groups, start, last = [], None, None
    for i, n in enumerate(inked):
        if n == 0:
            continue
        if start is not None and i - last >= 6:
            groups.append((start, last))
            start = None
        if start is None:
            start = i
        last = i
    if start is not None:
        groups.append((start, last))
    for a, b in groups:
        tall = b - a <= 1 and max(inked[a:b + 1]) * 5 >= len(rows) * 4
        print(x0 + a, x0 + b, "line" if tall else "item")


def filled_bands(path, x0, y0, x1, y1):
    w, h, p = read_shot(path)
    base = pixel(w, p, x0, y0)
    width = x1 - x0 + 1
    start = None
    for y in range(y0, min(y1, h - 1) + 2):
        filled = False
        if y <= min(y1, h - 1):
            counts = {}
            for x in range(x0, x1 + 1):
                c = bytes(pixel(w, p, x, y))
                counts[c] = counts.get(c, 0) + 1
            colour, n = max(counts.items(), key=lambda kv: kv[1])
            filled = n * 4 >= width * 3 and unlike(colour, base)
        if filled and start is None:
            start = y
        elif not filled and start is not None:
            if y - start >= 10:
                print(start, y - 1)
            start = None


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "ink-groups":
        ink_groups(args[0], *map(int, args[1:5]))
    elif command == "filled-bands":
        filled_bands(args[0], *map(int, args[1:5]))
    else:
        sys.exit("unknown command " + command)
