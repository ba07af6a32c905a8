#!/usr/bin/env python3
"""Finds widgets in window screenshots for the smoke scripts, without
knowing the fonts. A shot is a binary PPM file or what `xwd` wrote (24-bit
true colour), which saves converting it.

  pixels.py changed-spans A.ppm B.ppm Y0 Y1
      x ranges (x0 x1 per line) of the columns that differ between the
      two shots within rows Y0..Y1; runs closer than 4 columns join.
  pixels.py row-runs A.ppm Y X0 X1
      x ranges, at least 30 columns wide, of row Y between X0 and X1 whose
      colour differs from the one at X0 (the buttons of a dialog's row).
  pixels.py bright-box A.ppm
      x0 y0 x1 y1 of the pixels brighter than the dimmed backdrop of a
      modal dialog (what the dialog itself draws).
  pixels.py opened-button A B Y0
      x y of the middle of the top-most button at the left edge of the
      window that opened between shots A and B (what differs from row Y0
      down): a run of one colour other than the window's, at least 40
      columns wide, that starts within 24 columns of the window's left
      edge and ends well before its right edge (title bars and
      separators run the whole width). Nothing when no window opened or
      it holds no such button.
  pixels.py count-colour A RRGGBB Y0 Y1
      how many pixels of rows Y0..Y1 show that colour drawn over white at
      40 % or more (a label's colour, its smoothed edges included).
"""
import sys


def read_xwd(data):
    field = lambda i: int.from_bytes(data[4 * i:4 * i + 4], "big")
    header_size, width, height = field(0), field(4), field(5)
    lsb_first, bits_per_pixel, bytes_per_line, ncolors = field(7) == 0, field(11), field(12), field(19)
    assert field(1) == 7 and field(2) == 2 and bits_per_pixel == 32, "expects a 32-bit ZPixmap XWD"
    # The byte of each colour within a pixel, from its mask.
    def byte_of(mask):
        shift = (mask & -mask).bit_length() - 1
        return shift // 8 if lsb_first else 3 - shift // 8
    r, g, b = byte_of(field(14)), byte_of(field(15)), byte_of(field(16))
    start = header_size + 12 * ncolors
    rgb = bytearray(width * height * 3)
    for y in range(height):
        row = data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
        out = y * width * 3
        rgb[out:out + width * 3:3] = row[r::4]
        rgb[out + 1:out + width * 3:3] = row[g::4]
        rgb[out + 2:out + width * 3:3] = row[b::4]
    return width, height, bytes(rgb)


def read_shot(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"P6"):
        return read_xwd(data)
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
    wa, ha, pa = read_shot(a)
    wb, hb, pb = read_shot(b)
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
    w, _, p = read_shot(a)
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
    w, h, p = read_shot(a)
    x0, y0, x1, y1 = w, h, -1, -1
    for y in range(h):
        row = p[y * w * 3:(y + 1) * w * 3]
        for x in range(w):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            if r > threshold and g > threshold and b > threshold:
                x0, y0, x1, y1 = min(x0, x), min(y0, y), max(x1, x), max(y1, y)
    print(x0, y0, x1, y1)


def changed_box(shot_a, shot_b, y_start):
    wa, ha, pa = shot_a
    wb, hb, pb = shot_b
    assert (wa, ha) == (wb, hb), "shots differ in size"
    x0, y0, x1, y1 = wa, ha, -1, -1
    for y in range(y_start, ha):
        ra = pa[y * wa * 3:(y + 1) * wa * 3]
        rb = pb[y * wa * 3:(y + 1) * wa * 3]
        if ra == rb:
            continue
        for x in range(wa):
            if ra[3 * x:3 * x + 3] != rb[3 * x:3 * x + 3]:
                x0, y0, x1, y1 = min(x0, x), min(y0, y), max(x1, x), max(y1, y)
    return x0, y0, x1, y1


def first_button(shot, x0, y0, x1, y1):
    w, h, p = shot
    counts = {}
    for y in range(y0, min(y1, h)):
        for x in range(x0, x1):
            px = p[(y * w + x) * 3:(y * w + x) * 3 + 3]
            counts[px] = counts.get(px, 0) + 1
    background = max(counts, key=counts.get)

    # A run of one colour other than the window's that starts, after the
    # window's own background, near the left edge.
    def run_at(y):
        row = p[y * w * 3:(y + 1) * w * 3]
        at = lambda x: row[3 * x:3 * x + 3]
        for start in range(x0 + 1, x0 + 24):
            colour = at(start)
            if colour == background or at(start - 1) != background:
                continue
            end = start
            while end + 1 < x1 and at(end + 1) == colour:
                end += 1
            if end - start >= 40 and end < x1 - 12:
                return start, end
        return None

    for top in range(y0, min(y1, h)):
        run = run_at(top)
        if not run:
            continue
        # Down the button's left padding, where no text is drawn.
        edge = run[0] + 2
        colour = p[(top * w + edge) * 3:(top * w + edge) * 3 + 3]
        bottom = top
        while bottom + 1 < min(y1, h) and p[((bottom + 1) * w + edge) * 3:((bottom + 1) * w + edge) * 3 + 3] == colour:
            bottom += 1
        return (run[0] + run[1]) // 2, (top + bottom) // 2
    return None


def opened_button(a, b, y_start):
    shot_a, shot_b = read_shot(a), read_shot(b)
    x0, y0, x1, y1 = changed_box(shot_a, shot_b, y_start)
    if x1 <= x0:
        return
    found = first_button(shot_b, x0, y0, x1, y1 + 1)
    if found:
        print(*found)


def count_colour(a, hex_colour, y0, y1):
    w, h, p = read_shot(a)
    p = p[y0 * w * 3:min(y1, h) * w * 3]
    want = [255 - v for v in bytes.fromhex(hex_colour)]
    norm = sum(v * v for v in want) ** 0.5
    seen = {}
    count = 0
    for i in range(0, len(p), 3):
        px = p[i:i + 3]
        hit = seen.get(px)
        if hit is None:
            d = [255 - v for v in px]
            dn = sum(v * v for v in d) ** 0.5
            dot = sum(x * y for x, y in zip(d, want))
            hit = dn >= 0.4 * norm and dot >= 0.98 * dn * norm
            seen[px] = hit
        count += hit
    print(count)


if __name__ == "__main__":
    if sys.argv[1] == "changed-spans":
        changed_spans(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    elif sys.argv[1] == "row-runs":
        row_runs(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    elif sys.argv[1] == "bright-box":
        bright_box(sys.argv[2])
    elif sys.argv[1] == "opened-button":
        opened_button(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif sys.argv[1] == "count-colour":
        count_colour(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    else:
        sys.exit("unknown command " + sys.argv[1])
