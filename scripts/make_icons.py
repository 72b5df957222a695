#!/usr/bin/env python3
"""Draws the program's two icons and writes them as 8-bpp palette .ico files.

    scripts/make_icons.py [OUTPUT_DIR]      (default: ui/res)

portlens.ico (32 x 28): a magnifying lens over a network port; the lens shows
the port's contacts enlarged. kelvo_logo.ico (41 x 22): the maker's "Kelvo"
wordmark on a rounded badge. The .ico files are committed; the build never
runs this script. Needs only the standard library.
"""

import math
import os
import struct
import sys

SAMPLES = 8  # supersampling per pixel side
# Edge pixels that are mostly covered are made opaque against a light window
# background, since an 8-bpp icon has only on/off transparency.
BACKGROUND = (0.94, 0.94, 0.94)


# ---- geometry -------------------------------------------------------------

def in_round_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return x0 <= x <= x1 and y0 <= y <= y1 and (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def dist_to_segment(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    px, py = ax + t * dx, ay + t * dy
    return math.hypot(x - px, y - py)


def in_polygon(x, y, points):
    inside = False
    n = len(points)
    for i in range(n):
        x0, y0 = points[i]
        x1, y1 = points[(i + 1) % n]
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
    return inside


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def hexcolor(text):
    return tuple(int(text[i:i + 2], 16) / 255.0 for i in (1, 3, 5))


def over(top, alpha, under):
    """Colour `top` with opacity `alpha` over opaque `under`."""
    return mix(under, top, alpha)


# ---- icon 128: lens over a network port -----------------------------------

PORT_BODY_TOP = hexcolor("#6B7C8C")
PORT_BODY_BOTTOM = hexcolor("#3A4653")
PORT_EDGE = hexcolor("#26303A")
CAVITY = hexcolor("#12161A")
CONTACT = hexcolor("#F2BE3A")
LED_GREEN = hexcolor("#39E36B")
LED_AMBER = hexcolor("#FFB020")
RING_LIGHT = hexcolor("#4FA3F7")
RING_DARK = hexcolor("#0B4EA2")
GLASS_TINT = hexcolor("#CFEFFF")
HANDLE_LIGHT = hexcolor("#5D6B78")
HANDLE_DARK = hexcolor("#1C2329")

LENS_CX, LENS_CY = 19.5, 11.0
LENS_INNER, LENS_OUTER = 6.4, 8.6
MAGNIFY = 1.6
FOCUS_X, FOCUS_Y = 15.5, 12.5


def port_scene(x, y):
    """The port alone: an RJ45 jack front. Returns (rgb, alpha)."""
    if not in_round_rect(x, y, 1.0, 6.0, 22.0, 27.0, 3.0):
        return None
    if not in_round_rect(x, y, 2.0, 7.0, 21.0, 26.0, 2.2):
        return PORT_EDGE, 1.0
    cavity = [(4.5, 10.0), (18.5, 10.0), (18.5, 19.5), (14.5, 19.5),
              (14.5, 23.0), (8.5, 23.0), (8.5, 19.5), (4.5, 19.5)]
    if in_polygon(x, y, cavity):
        # Gold contacts hang from the top of the opening.
        if 10.0 <= y <= 14.5 and 5.5 <= x <= 17.5 and (x - 5.5) % 1.75 < 0.9:
            return mix(CONTACT, (1, 1, 1), 0.35 if y < 11 else 0.0), 1.0
        return CAVITY, 1.0
    if math.hypot(x - 4.5, y - 24.0) <= 1.2:
        return LED_GREEN, 1.0
    if math.hypot(x - 18.5, y - 24.0) <= 1.2:
        return LED_AMBER, 1.0
    body = mix(PORT_BODY_TOP, PORT_BODY_BOTTOM, (y - 7.0) / 19.0)
    if y < 8.2:
        body = mix(body, (1, 1, 1), 0.25)
    return body, 1.0


def lens_icon(x, y):
    d = math.hypot(x - LENS_CX, y - LENS_CY)
    # Handle first: it sits under the ring.
    handle_d = dist_to_segment(x, y, 25.6, 17.4, 29.4, 25.6)
    if d <= LENS_INNER:
        # The glass shows the contacts enlarged (a focus left of the centre
        # keeps them in view at this size).
        sx = FOCUS_X + (x - LENS_CX) / MAGNIFY
        sy = FOCUS_Y + (y - LENS_CY) / MAGNIFY
        seen = port_scene(sx, sy)
        base = seen[0] if seen else (1.0, 1.0, 1.0)
        color = over(GLASS_TINT, 0.28 if seen else 0.45, base)
        # A soft highlight at the upper left of the glass.
        hd = math.hypot(x - (LENS_CX - 2.6), y - (LENS_CY - 2.6))
        if hd < 2.4:
            color = over((1, 1, 1), 0.55 * (1 - hd / 2.4), color)
        return color, 1.0
    if d <= LENS_OUTER:
        # Ring lit from the upper left.
        angle = math.atan2(y - LENS_CY, x - LENS_CX)
        light = 0.5 + 0.5 * math.cos(angle + 2.356)
        return mix(RING_DARK, RING_LIGHT, light), 1.0
    if handle_d <= 2.0:
        t = max(0.0, min(1.0, (dist_to_segment(x, y, 25.0, 17.6, 28.8, 25.8)) / 2.6))
        return mix(HANDLE_LIGHT, HANDLE_DARK, t), 1.0
    return port_scene(x, y)


# ---- icon 136: "Kelvo" wordmark ------------------------------------------

BADGE_LEFT = hexcolor("#0D47A1")
BADGE_RIGHT = hexcolor("#00897B")
LETTER = (1.0, 1.0, 1.0)
STROKE = 0.95  # half the stroke width

BASE, XTOP, CAPTOP = 16.0, 9.2, 5.2


def wordmark_strokes():
    """Line segments and ring arcs of the letters, in pixel coordinates."""
    segs, rings = [], []
    x = 6.6
    # K
    segs += [(x, CAPTOP, x, BASE), (x + 5.2, CAPTOP, x + 0.6, 11.2), (x + 2.3, 10.0, x + 5.4, BASE)]
    x += 8.3
    # e: a ring open at the lower right, with its bar
    rings.append((x + 2.6, 12.6, 2.65, (0.15, 0.95)))
    segs.append((x + 0.1, 12.5, x + 5.1, 12.5))
    x += 7.0
    # l
    segs.append((x, CAPTOP, x, BASE))
    x += 2.5
    # v
    segs += [(x, XTOP, x + 2.6, BASE), (x + 5.2, XTOP, x + 2.6, BASE)]
    x += 7.6
    # o
    rings.append((x + 2.6, 12.6, 2.65, None))
    return segs, rings


SEGMENTS, RINGS = wordmark_strokes()


def in_letters(x, y):
    for ax, ay, bx, by in SEGMENTS:
        if dist_to_segment(x, y, ax, ay, bx, by) <= STROKE:
            return True
    for cx, cy, r, gap in RINGS:
        if abs(math.hypot(x - cx, y - cy) - r) <= STROKE:
            if gap is None:
                return True
            angle = math.atan2(y - cy, x - cx)  # y grows downwards
            if not (gap[0] < angle < gap[1]):
                return True
    return False


def logo_icon(x, y):
    if not in_round_rect(x, y, 0.0, 0.0, 41.0, 22.0, 5.0):
        return None
    color = mix(BADGE_LEFT, BADGE_RIGHT, x / 41.0)
    if y < 9.0:
        color = over((1, 1, 1), 0.10 * (1 - y / 9.0) + 0.04, color)
    if not in_round_rect(x, y, 0.8, 0.8, 40.2, 21.2, 4.3):
        color = mix(color, (0, 0, 0), 0.25)  # a thin darker rim
    if in_letters(x, y):
        color = LETTER
    return color, 1.0


# ---- rendering and palette ------------------------------------------------

def render(scene, width, height):
    """Supersamples `scene`; returns rows of (r, g, b) or None (transparent)."""
    rows = []
    step = 1.0 / SAMPLES
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0]
            cover = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    hit = scene(px + (sx + 0.5) * step, py + (sy + 0.5) * step)
                    if hit is None:
                        continue
                    rgb, alpha = hit
                    cover += alpha
                    for i in range(3):
                        acc[i] += rgb[i] * alpha
            cover /= SAMPLES * SAMPLES
            if cover < 0.5:
                row.append(None)
                continue
            n = SAMPLES * SAMPLES
            rgb = tuple(acc[i] / n + (1.0 - cover) * BACKGROUND[i] for i in range(3))
            row.append(tuple(max(0, min(255, round(c * 255))) for c in rgb))
        rows.append(row)
    return rows


def median_cut(colors, limit):
    """colors: {rgb: count}. Returns at most `limit` representative colours."""
    boxes = [list(colors.items())]
    while len(boxes) < limit:
        splittable = [b for b in boxes if len(b) > 1]
        if not splittable:
            break
        box = max(splittable, key=lambda b: max(
            max(c[0][i] for c in b) - min(c[0][i] for c in b) for i in range(3)))
        channel = max(range(3), key=lambda i: max(c[0][i] for c in box) - min(c[0][i] for c in box))
        box.sort(key=lambda c: c[0][channel])
        total = sum(c[1] for c in box)
        running, cut = 0, 1
        for i, (_, count) in enumerate(box):
            running += count
            if running * 2 >= total:
                cut = max(1, min(len(box) - 1, i + 1))
                break
        boxes.remove(box)
        boxes += [box[:cut], box[cut:]]
    palette = []
    for box in boxes:
        total = sum(c[1] for c in box)
        palette.append(tuple(round(sum(c[0][i] * c[1] for c in box) / total) for i in range(3)))
    return palette


def build_palette(rows):
    counts = {}
    for row in rows:
        for rgb in row:
            if rgb is not None:
                counts[rgb] = counts.get(rgb, 0) + 1
    # Index 0 stays black: transparent pixels must be black in the XOR image.
    colors = median_cut(counts, 255) if len(counts) > 255 else list(counts)
    palette = [(0, 0, 0)] + sorted(colors)
    palette += [(0, 0, 0)] * (256 - len(palette))
    return palette


def nearest(palette, rgb, cache):
    if rgb not in cache:
        cache[rgb] = min(range(1, len(palette)),
                         key=lambda i: sum((palette[i][k] - rgb[k]) ** 2 for k in range(3)))
    return cache[rgb]


def ico_bytes(rows):
    """One 8-bpp image in an .ico container: header, directory entry, DIB."""
    height, width = len(rows), len(rows[0])
    palette = build_palette(rows)
    cache = {}
    xor_stride = (width + 3) & ~3
    and_stride = ((width + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # DIB rows run bottom-up
        line = bytearray(xor_stride)
        bits = bytearray(and_stride)
        for x, rgb in enumerate(row):
            if rgb is None:
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                line[x] = nearest(palette, rgb, cache)
        xor += line
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 8, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    colors = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    dib = header + colors + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width, height, 0, 0, 1, 8, len(dib), 6 + 16)
    return directory + entry + dib


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "ui", "res")
    for name, scene, width, height in (("portlens.ico", lens_icon, 32, 28),
                                       ("kelvo_logo.ico", logo_icon, 41, 22)):
        path = os.path.join(out_dir, name)
        with open(path, "wb") as f:
            f.write(ico_bytes(render(scene, width, height)))
        print(f"wrote {path}")


if __name__ == "__main__":
    main()
