#!/usr/bin/env python3
"""Draws Tavisto's application icon and writes it as XPM data.

A round watch on its strap, its face a deep teal gradient with a play mark
and three animation frames fanned behind it: 128 x 128 pixels, 25 colours
(one of them transparent), one character per pixel.

Usage: scripts/make_icon.py > app/Tavisto_Icon.xpm
"""
import math

SIZE = 128
CHARS = " .+@#$%&*=-;>,')!~{]^/(_:"

palette = ["None"]
palette += ["#2B2F36", "#3A404A", "#4B525E"]          # strap, dark to light
palette += ["#101418", "#9AA4B1"]                     # bezel and its highlight
palette += ["#%02X%02X%02X" % (int(10 + 6 * i), int(60 + 10 * i), int(90 + 9 * i))
            for i in range(12)]                        # face gradient
palette += ["#FFFFFF", "#DDE7F0", "#B8C7D6"]          # play mark
palette += ["#F29E38", "#F6C244", "#E4572E"]          # animation frames
palette += ["#C9CED6"]                                # crown
assert len(palette) == 25 and len(CHARS) == 25

STRAP, BEZEL, BEZEL_HI, FACE, PLAY, FRAMES, CROWN = 1, 4, 5, 6, 18, 21, 24
cx = cy = 63.5
r_face, r_bezel = 44.0, 50.0


def inside_triangle(x, y):
    # A play mark pointing right, centred a little right of the middle.
    ax, ay, bx, by, qx, qy = 52, 44, 52, 84, 86, 64
    d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by)
    d2 = (x - qx) * (by - qy) - (bx - qx) * (y - qy)
    d3 = (x - ax) * (qy - ay) - (qx - ax) * (y - ay)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def pixel(x, y):
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    if r <= r_face:
        if inside_triangle(x, y):
            edge = x - 52  # a soft shadow along the left edge
            return PLAY if edge > 2 else PLAY + 1 if edge > 0 else PLAY + 2
        for k in range(3):  # frames fanned behind the mark
            fx0, fy0 = 26 + 6 * k, 48 - 4 * k
            if fx0 <= x < fx0 + 20 and fy0 <= y < fy0 + 32 and (x == fx0 or y in (fy0, fy0 + 31)):
                return FRAMES + k
        t = (dx + dy) / (2 * r_face * 1.42) + 0.5  # light from the top left
        step = max(0, min(11, int(t * 12)))
        return FACE + 11 - step
    if r <= r_bezel:
        return BEZEL_HI if (dx < 0 and dy < 0 and r > r_bezel - 2) else BEZEL
    if 110 <= x <= 118 and 58 <= y <= 69:
        return CROWN
    if 38 <= x <= 89 and (y < cy - r_bezel + 14 or y > cy + r_bezel - 14):
        return STRAP + (0 if x < 50 else 1 if x < 77 else 2)
    return 0


rows = ["".join(CHARS[pixel(x, y)] for x in range(SIZE)) for y in range(SIZE)]
used = {c for row in rows for c in row}
assert used == set(CHARS), "every colour of the icon is used"

print("/* XPM */")
print("/* Tavisto's application icon; made by scripts/make_icon.py */")
print("static const char* const tavisto_icon_xpm[] = {")
print('"%d %d %d 1",' % (SIZE, SIZE, len(palette)))
for c, colour in zip(CHARS, palette):
    print('"%s c %s",' % (c, colour))
for i, row in enumerate(rows):
    print('"%s"%s' % (row.replace("\\", "\\\\").replace('"', '\\"'), "," if i < SIZE - 1 else ""))
print("};")
