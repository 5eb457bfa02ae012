#!/usr/bin/env python3
"""Draws Tavisto's application icon.

A round watch on its strap, its face a deep teal gradient with a play mark
and three animation frames fanned behind it, drawn on a 128-unit square.

Usage:
  scripts/make_icon.py xpm > app/Tavisto_Icon.xpm    the window's icon: 128 x
                                                     128, 25 colours (one of
                                                     them transparent)
  scripts/make_icon.py png SIZE > tavisto-SIZE.png   the theme's icons, each
                                                     pixel the average of 16
                                                     samples
  scripts/make_icon.py svg > tavisto.svg             the scalable one

scripts/make_icon.py all writes every one of them where the sources keep
them (app/Tavisto_Icon.xpm, app/data/icons/).
"""
import math
import os
import struct
import sys
import zlib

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


def covers(lo, hi, v):
    """Whether pixels lo..hi (whole units, each centred on its number) cover
    the point v: the same test for the XPM's pixel centres and for samples
    between them."""
    return lo - 0.5 <= v < hi + 0.5


def pixel(x, y):
    """The colour (an index into the palette) at a point of the 128-unit
    square; whole numbers are the XPM's pixel centres."""
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    if r <= r_face:
        if inside_triangle(x, y):
            edge = x - 52  # a soft shadow along the left edge
            return PLAY if edge > 2.5 else PLAY + 1 if edge > 0.5 else PLAY + 2
        for k in range(3):  # frames fanned behind the mark
            fx0, fy0 = 26 + 6 * k, 48 - 4 * k
            if covers(fx0, fx0 + 19, x) and covers(fy0, fy0 + 31, y) and (
                    covers(fx0, fx0, x) or covers(fy0, fy0, y) or covers(fy0 + 31, fy0 + 31, y)):
                return FRAMES + k
        t = (dx + dy) / (2 * r_face * 1.42) + 0.5  # light from the top left
        step = max(0, min(11, int(t * 12)))
        return FACE + 11 - step
    if r <= r_bezel:
        return BEZEL_HI if (dx < 0 and dy < 0 and r > r_bezel - 2) else BEZEL
    if covers(110, 118, x) and covers(58, 69, y):
        return CROWN
    if covers(38, 89, x) and (y < cy - r_bezel + 14 or y > cy + r_bezel - 14):
        return STRAP + (0 if x < 49.5 else 1 if x < 76.5 else 2)
    return 0


def rgba(index):
    if index == 0:
        return (0, 0, 0, 0)
    c = palette[index]
    return (int(c[1:3], 16), int(c[3:5], 16), int(c[5:7], 16), 255)


def smooth_rgba(x, y):
    """The colour at a point, the face's gradient without the XPM's steps
    (as the SVG's gradient runs)."""
    index = pixel(x, y)
    if not FACE <= index < FACE + 12:
        return rgba(index)
    t = max(0.0, min(1.0, (x - cx + y - cy) / (2 * r_face * 1.42) + 0.5))
    light, dark = rgba(FACE + 11), rgba(FACE)
    return tuple(round(light[c] + (dark[c] - light[c]) * t) for c in range(3)) + (255,)


def xpm():
    rows = ["".join(CHARS[pixel(x, y)] for x in range(SIZE)) for y in range(SIZE)]
    used = {c for row in rows for c in row}
    assert used == set(CHARS), "every colour of the icon is used"
    out = ["/* XPM */",
           "/* Tavisto's application icon; made by scripts/make_icon.py */",
           "static const char* const tavisto_icon_xpm[] = {",
           '"%d %d %d 1",' % (SIZE, SIZE, len(palette))]
    out += ['"%s c %s",' % (c, colour) for c, colour in zip(CHARS, palette)]
    out += ['"%s"%s' % (row.replace("\\", "\\\\").replace('"', '\\"'),
                        "," if i < SIZE - 1 else "") for i, row in enumerate(rows)]
    return "\n".join(out + ["};"]) + "\n"


def png(size):
    """An RGBA PNG of the icon at size x size: 4 x 4 samples a pixel,
    averaged with their alpha so that edges fade rather than darken."""
    scale = SIZE / size
    raw = bytearray()
    for py in range(size):
        raw.append(0)  # no filter
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(4):
                for sx in range(4):
                    x = (px + (sx + 0.5) / 4) * scale - 0.5
                    y = (py + (sy + 0.5) / 4) * scale - 0.5
                    r, g, b, a = smooth_rgba(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3]
            if alpha == 0:
                raw += bytes(4)
            else:
                raw += bytes([round(acc[0] / alpha), round(acc[1] / alpha),
                              round(acc[2] / alpha), round(alpha / 16)])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def svg():
    """The same drawing as shapes. The square's units are the XPM's pixels,
    whose centres sit on whole numbers: everything moves half a unit."""
    def at(v):
        return "%g" % (v + 0.5)

    def rect(x0, y0, x1, y1, colour):  # pixels x0..x1, y0..y1
        return '<rect x="%s" y="%s" width="%g" height="%g" fill="%s"/>' % (
            at(x0 - 0.5), at(y0 - 0.5), x1 - x0 + 1, y1 - y0 + 1, colour)

    top, bottom = cy - r_bezel + 14, cy + r_bezel - 14
    light = palette[FACE + 11]
    dark = palette[FACE]
    reach = r_face * 1.42 / 2  # where the gradient's ends lie along the diagonal
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" '
        'viewBox="0 0 128 128">',
        "<title>Tavisto</title>",
        "<defs>",
        '<linearGradient id="face" gradientUnits="userSpaceOnUse" x1="%s" y1="%s" x2="%s" '
        'y2="%s"><stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/>'
        "</linearGradient>" % (at(cx - reach), at(cy - reach), at(cx + reach), at(cy + reach),
                               light, dark),
        '<clipPath id="mark"><polygon points="52.5,44.5 52.5,84.5 86.5,64.5"/></clipPath>',
        "</defs>",
        rect(110, 58, 118, 69, palette[CROWN]),
    ]
    for x0, x1, colour in ((38, 49, 1), (50, 76, 2), (77, 89, 3)):
        parts.append(rect(x0, -0.5, x1, top - 0.5, palette[colour]))
        parts.append(rect(x0, bottom + 0.5, x1, SIZE - 0.5, palette[colour]))
    parts += [
        '<circle cx="%s" cy="%s" r="%g" fill="%s"/>' % (at(cx), at(cy), r_bezel, palette[BEZEL]),
        '<path d="M %s %s A %g %g 0 0 1 %s %s" fill="none" stroke="%s" stroke-width="2"/>' % (
            at(cx - r_bezel + 1), at(cy), r_bezel - 1, r_bezel - 1, at(cx), at(cy - r_bezel + 1),
            palette[BEZEL_HI]),
        '<circle cx="%s" cy="%s" r="%g" fill="url(#face)"/>' % (at(cx), at(cy), r_face),
    ]
    for k in (2, 1, 0):  # the first frame lies on top
        fx0, fy0 = 26 + 6 * k, 48 - 4 * k
        colour = palette[FRAMES + k]
        parts += [rect(fx0, fy0, fx0, fy0 + 31, colour), rect(fx0, fy0, fx0 + 19, fy0, colour),
                  rect(fx0, fy0 + 31, fx0 + 19, fy0 + 31, colour)]
    parts += [
        '<polygon points="52.5,44.5 52.5,84.5 86.5,64.5" fill="%s"/>' % palette[PLAY],
        '<g clip-path="url(#mark)">',
        rect(52, 44, 52, 84, palette[PLAY + 2]),
        rect(53, 44, 54, 84, palette[PLAY + 1]),
        "</g>",
        "</svg>",
    ]
    return "\n".join(parts) + "\n"


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else "xpm"
    if what == "xpm":
        sys.stdout.write(xpm())
    elif what == "png" and len(sys.argv) == 3:
        sys.stdout.buffer.write(png(int(sys.argv[2])))
    elif what == "svg":
        sys.stdout.write(svg())
    elif what == "all":
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
        icons = os.path.join(root, "app", "data", "icons")
        os.makedirs(icons, exist_ok=True)
        with open(os.path.join(root, "app", "Tavisto_Icon.xpm"), "w") as f:
            f.write(xpm())
        for size in (48, 128, 256):
            with open(os.path.join(icons, "tavisto-%d.png" % size), "wb") as f:
                f.write(png(size))
        with open(os.path.join(icons, "tavisto.svg"), "w") as f:
            f.write(svg())
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()