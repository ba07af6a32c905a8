#!/usr/bin/env python3
"""Finds the parts of a floating window in window screenshots for the
smoke scripts, without knowing the fonts (shots as pixels.py reads them:
binary PPM or what `xwd` wrote):

  regions.py window-boxes A B Y0 X1
      The window that opened between the two shots: first line x0 y0 x1
      y1 of the pixels that differ at or below row Y0 and left of column
      X1; then x0 y0 x1 y1 of each button-like box in it in shot B, from
      the top, left to right.
  regions.py window-lines A B Y0 X1
      The window as above, then y0 y1 of each line of its left half in
      shot B that holds something unlike its background (its title, then
      lines of text), from the top.
  regions.py fill-boxes A X0 Y0 X1 Y1
      x0 y0 x1 y1 of each button-like box in the area, as above.

  regions.py last-ink A X0 Y0 X1 Y1
      x of the right-most column of the area holding a pixel unlike the
      area's colour at its bottom-left corner (the end of a row of
      buttons); nothing when the area is all of that colour.

A button-like box: a run at least 40 columns wide of one colour unlike the
area's colour at its bottom-left corner, narrower than nine tenths of the
area, whose colour goes on 10 to 50 rows down its left edge (a button's
padding beside its caption); boxes that overlap (rounded corners) are one.
A window's title bar is left out: the first band, at least 10 rows high,
of rows mostly (three quarters) of one colour unlike the window's.
"""
import sys

from pixels import read_shot


def pixel(w, p, x, y):
    i = (y * w + x) * 3
    return p[i:i + 3]


def unlike(a, b, tolerance=24):
    return max(abs(a[i] - b[i]) for i in range(3)) > tolerance


def changed_box(a, b, y0, x_end):
    wa, ha, pa = read_shot(a)
    wb, hb, pb = read_shot(b)
    assert (wa, ha) == (wb, hb), "shots differ in size"
    x_end = min(x_end, wa)
    x0, top, x1, bottom = wa, ha, -1, -1
    for y in range(y0, ha):
        row_a = pa[y * wa * 3:(y * wa + x_end) * 3]
        row_b = pb[y * wa * 3:(y * wa + x_end) * 3]
        if row_a == row_b:
            continue
        for x in range(x_end):
            if row_a[3 * x:3 * x + 3] != row_b[3 * x:3 * x + 3]:
                x0, top, x1, bottom = min(x0, x), min(top, y), max(x1, x), max(bottom, y)
    return (x0, top, x1, bottom), (wb, hb, pb)


def ink_rows(shot, x0, x1, y0, y1):
    w, h, p = shot
    runs = []
    for y in range(y0, min(y1, h - 1) + 1):
        base = pixel(w, p, x0, y)
        if any(unlike(pixel(w, p, x, y), base, 40) for x in range(x0, x1 + 1)):
            if runs and runs[-1][1] == y - 1:
                runs[-1][1] = y
            else:
                runs.append([y, y])
    return runs


def below_title(shot, x0, y0, x1, y1):
    """The first row below the title bar of the window in the area."""
    w, h, p = shot
    base = pixel(w, p, x0, y1)
    for y in range(y0, y1 + 1):
        counts = {}
        for x in range(x0, x1 + 1):
            c = bytes(pixel(w, p, x, y))
            counts[c] = counts.get(c, 0) + 1
        colour, n = max(counts.items(), key=lambda kv: kv[1])
        if n < 0.75 * (x1 - x0 + 1) or not unlike(colour, base):
            continue
        # A border line in a colour close to the bar's belongs to it.
        bottom = y
        while bottom + 1 <= y1 and not unlike(pixel(w, p, x0, bottom + 1), colour, 16):
            bottom += 1
        if bottom - y >= 10:
            return bottom + 1
    return y0


def last_ink(shot, x0, y0, x1, y1):
    w, h, p = shot
    base = pixel(w, p, x0, y1)
    for x in range(min(x1, w - 1), x0 - 1, -1):
        if any(unlike(pixel(w, p, x, y), base, 40) for y in range(y0, min(y1, h - 1) + 1)):
            return x
    return None


def solid_runs(w, p, y, x0, x1, base):
    """Runs of one colour, at least 40 columns, unlike `base`, on row y."""
    runs, x = [], x0
    while x <= x1:
        c = pixel(w, p, x, y)
        end = x
        while end + 1 <= x1 and not unlike(pixel(w, p, end + 1, y), c, 4):
            end += 1
        if 40 <= end - x + 1 < 0.9 * (x1 - x0 + 1) and unlike(c, base):
            runs.append((x, end))
        x = end + 1
    return runs


def fill_boxes(shot, x0, y0, x1, y1):
    w, h, p = shot
    base = pixel(w, p, x0, y1)
    boxes = []
    for y in range(y0, min(y1, h - 1) + 1):
        for run in solid_runs(w, p, y, x0, x1, base):
            if any(b[0] <= run[0] <= b[2] and b[1] <= y <= b[3] for b in boxes):
                continue
            # Down the box's left padding, as long as it keeps the colour.
            colour, bottom = pixel(w, p, run[0] + 2, y), y
            while bottom + 1 <= y1 and not unlike(pixel(w, p, run[0] + 2, bottom + 1), colour, 8):
                bottom += 1
            if 10 <= bottom - y <= 50:
                boxes.append([run[0], y, run[1], bottom])
    merged = []
    for b in boxes:
        for m in merged:
            if b[0] <= m[2] and m[0] <= b[2] and b[1] <= m[3] and m[1] <= b[3]:
                m[:] = [min(m[0], b[0]), min(m[1], b[1]), max(m[2], b[2]), max(m[3], b[3])]
                break
        else:
            merged.append(b)
    return sorted(merged, key=lambda b: (b[1] // 8, b[0]))


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command in ("window-boxes", "window-lines"):
        box, shot = changed_box(args[0], args[1], int(args[2]), int(args[3]))
        print(*box)
        x0, y0, x1, y1 = box
        if x1 < 0:
            sys.exit(0)
        if command == "window-boxes":
            top = below_title(shot, x0 + 2, y0, x1 - 2, y1 - 2)
            found = fill_boxes(shot, x0 + 2, top, x1 - 2, y1 - 2)
        else:
            found = ink_rows(shot, x0 + 4, (x0 + x1) // 2 - 20, y0, y1)
        for f in found:
            print(*f)
    elif command == "fill-boxes":
        for f in fill_boxes(read_shot(args[0]), *map(int, args[1:5])):
            print(*f)
    elif command == "last-ink":
        x = last_ink(read_shot(args[0]), *map(int, args[1:5]))
        if x is not None:
            print(x)
    else:
        sys.exit("unknown command " + command)
