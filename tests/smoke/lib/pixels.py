#!/usr/bin/env python3
"""Finds widgets in window screenshots (binary PPM files) for the smoke
scripts, without knowing the fonts:

  pixels.py changed-spans A.ppm B.ppm Y0 Y1
      x ranges (x0 x1 per line) of the columns that differ between the
      two shots within rows Y0..Y1; runs closer than 4 columns join.
  pixels.py row-runs A.ppm Y X0 X1
      x ranges, at least 30 columns wide, of row Y between X0 and X1 whose
      colour differs from the one at X0 (the buttons of a dialog's row).
  pixels.py bright-box A.ppm
      x0 y0 x1 y1 of the pixels brighter than the dimmed backdrop of a
      modal dialog (what the dialog itself draws).
"""
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    assert fields[0] == b"P6" and fields[3] == b"255", "expects a binary 8-bit PPM"
    return int(fields[1]), int(fields[2]), data[pos:]


def changed_spans(a, b, y0, y1):
    wa, ha, pa = read_ppm(a)
    wb, hb, pb = read_ppm(b)
    assert (wa, ha) == (wb, hb), "shots differ in size"
    cols = []
    for x in range(wa):
        for y in range(y0, min(y1, ha)):
            i = (y * wa + x) * 3
            if pa[i:i + 3] != pb[i:i + 3]:
                cols.append(x)
                break
    spans = []
    for x in cols:
        if spans and x - spans[-1][1] < 4:
            spans[-1][1] = x
        else:
            spans.append([x, x])
    for s in spans:
        print(s[0], s[1])


def row_runs(a, y, x0, x1):
    w, _, p = read_ppm(a)
    base = p[(y * w + x0) * 3:(y * w + x0) * 3 + 3]
    runs = []
    for x in range(x0, x1 + 1):
        px = p[(y * w + x) * 3:(y * w + x) * 3 + 3]
        if max(abs(px[i] - base[i]) for i in range(3)) <= 8:
            continue
        if runs and x - runs[-1][1] < 3:
            runs[-1][1] = x
        else:
            runs.append([x, x])
    for r in runs:
        if r[1] - r[0] >= 30:
            print(r[0], r[1])


def bright_box(a, threshold=200):
    w, h, p = read_ppm(a)
    x0, y0, x1, y1 = w, h, -1, -1
    for y in range(h):
        row = p[y * w * 3:(y + 1) * w * 3]
        for x in range(w):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            if r > threshold and g > threshold and b > threshold:
                x0, y0, x1, y1 = min(x0, x), min(y0, y), max(x1, x), max(y1, y)
    print(x0, y0, x1, y1)


if __name__ == "__main__":
    if sys.argv[1] == "changed-spans":
        changed_spans(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    elif sys.argv[1] == "row-runs":
        row_runs(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    elif sys.argv[1] == "bright-box":
        bright_box(sys.argv[2])
    else:
        sys.exit("unknown command " + sys.argv[1])
