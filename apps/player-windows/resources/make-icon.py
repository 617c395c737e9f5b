#!/usr/bin/env python3
"""Draws the station's mark and writes it as station.ico.

The mark is a white "K" on a violet-to-magenta tile, with amber broadcast
waves leaving the opening between the K's arm and leg. The icon holds five
PNG images, 256, 64, 48, 32 and 16 px, as opaque RGB (no alpha channel), each
declared at 32 bpp in the icon directory.

Standard library only, so the artwork builds anywhere Python does; the pixel
data is deflated by the zopfli program (Debian's zopfli) when it is there,
which makes the same images about a tenth smaller than zlib does. Shapes are
signed-distance functions turned into antialiased coverage. Every size gets its
own layout: the stem, the letter's top and bottom and the stroke widths are
snapped to whole pixels and the waves are thinned out as the icon shrinks, and
the 16 px mark is drawn pixel by pixel, so the small icons stay sharp instead
of being blurred downscales of the big one.

    make-icon.py [--out station.ico] [--preview DIR]

--preview also writes each image as icon-<size>.png, and a sheet of the small
sizes blown up, for looking at the result.
"""

import argparse
import math
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SIZES = (256, 64, 48, 32, 16)

TILE_TOP_LEFT = (0x3A, 0x10, 0x8C)  # deep violet
TILE_BOTTOM_RIGHT = (0xD8, 0x1B, 0x60)  # magenta
LETTER = (0xFF, 0xFF, 0xFF)
WAVES = (0xFF, 0xC4, 0x2E)  # amber
SHADOW = (0x14, 0x04, 0x30)


# --- shapes: signed distance in pixels, negative inside ---------------------


class Convex:
    """Intersection of half-planes; each plane is (nx, ny, c), inside where
    nx*x + ny*y <= c, with (nx, ny) of unit length."""

    def __init__(self, planes):
        self.planes = planes

    def distance(self, x, y):
        return max(nx * x + ny * y - c for nx, ny, c in self.planes)


class RoundedBox:
    def __init__(self, left, top, right, bottom, radius):
        self.cx, self.cy = (left + right) / 2, (top + bottom) / 2
        self.hx, self.hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius
        self.radius = radius

    def distance(self, x, y):
        qx = abs(x - self.cx) - self.hx
        qy = abs(y - self.cy) - self.hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - self.radius


class Arc:
    """A stroke of the given width along a circle, centred on `heading`
    (radians, y down) and spanning `half_span` either side, with round ends."""

    def __init__(self, cx, cy, radius, width, heading, half_span):
        self.cx, self.cy, self.radius, self.half_width = cx, cy, radius, width / 2
        self.cos_h, self.sin_h = math.cos(heading), math.sin(heading)
        self.half_span = half_span
        self.end_x = radius * math.cos(half_span)
        self.end_y = radius * math.sin(half_span)

    def distance(self, x, y):
        dx, dy = x - self.cx, y - self.cy
        # Rotate so the arc is symmetric about the positive x axis.
        u = dx * self.cos_h + dy * self.sin_h
        v = abs(-dx * self.sin_h + dy * self.cos_h)
        if math.atan2(v, u) <= self.half_span:
            return abs(math.hypot(u, v) - self.radius) - self.half_width
        return math.hypot(u - self.end_x, v - self.end_y) - self.half_width


class Shifted:
    def __init__(self, shape, dx, dy):
        self.shape, self.dx, self.dy = shape, dx, dy

    def distance(self, x, y):
        return self.shape.distance(x - self.dx, y - self.dy)


class PixelMap:
    """Whole pixels drawn by hand, for the size where every pixel counts."""

    def __init__(self, rows, mark):
        self.cells = {(i, j) for j, row in enumerate(rows) for i, c in enumerate(row) if c == mark}

    def distance(self, x, y):
        return -1.0 if (int(x), int(y)) in self.cells else 1.0


# The 16 px mark, hand-hinted: whole-pixel strokes stay crisp where a
# scaled-down drawing would turn to grey mush. X is the letter, o the wave.
MARK_16 = [
    "................",
    "................",
    "..XXX......XXX..",
    "..XXX.....XXX...",
    "..XXX....XXX....",
    "..XXX...XXX.....",
    "..XXX..XXX.o....",
    "..XXXXXXX...o...",
    "..XXXXXXX...o...",
    "..XXX..XXX.o....",
    "..XXX...XXX.....",
    "..XXX....XXX....",
    "..XXX.....XXX...",
    "..XXX......XXX..",
    "................",
    "................",
]


def plane_through(px, py, nx, ny):
    length = math.hypot(nx, ny)
    nx, ny = nx / length, ny / length
    return (nx, ny, nx * px + ny * py)


def band(ax, ay, bx, by, width):
    """The two sides of a straight stroke of `width` along the line a-b."""
    dx, dy = bx - ax, by - ay
    length = math.hypot(dx, dy)
    nx, ny = -dy / length, dx / length
    h = width / 2
    return [plane_through(ax + nx * h, ay + ny * h, nx, ny),
            plane_through(ax - nx * h, ay - ny * h, -nx, -ny)]


def intersect_lines(p, d, q, e):
    """Point where p + t*d meets q + s*e."""
    det = d[0] * -e[1] - d[1] * -e[0]
    t = ((q[0] - p[0]) * -e[1] - (q[1] - p[1]) * -e[0]) / det
    return p[0] + t * d[0], p[1] + t * d[1]


# --- the mark, laid out for one size ---------------------------------------


def layout(size):
    """Returns (layers, shadow): layers is a list of (shapes, colour) painted
    in order; shadow is (shapes, offset, softness) or None."""
    if size == 16:
        return [([PixelMap(MARK_16, "X")], LETTER), ([PixelMap(MARK_16, "o")], WAVES)], None
    s = size / 256
    small = size <= 64
    snap = round if small else (lambda v: v)

    def stroke(units, least):
        return max(least, round(units * s)) if small else units * s

    top = snap(44 * s)
    bottom = snap(212 * s)
    stem_width = stroke(46, 2)
    arm_width = stroke(46, 2)
    leg_width = stroke(50, 2)
    height = bottom - top

    # The letter's proportions, relative to its height, tuned by eye at 256.
    arm_top_x = 0.86 * height  # centre of the arm's top cut, from the stem's left
    arm_join_y = 0.60 * height  # where the arm's centre line meets the stem
    leg_bottom_x = 0.90 * height
    leg_start = 0.40  # the leg leaves the arm this far along it

    def cut_half_width(run, rise, width):
        # Half the length of a flat cut across a slanted stroke.
        return width / 2 * math.hypot(run, rise) / abs(rise)

    arm_right = arm_top_x + cut_half_width(arm_top_x - stem_width, arm_join_y, arm_width)
    leg_right = leg_bottom_x + cut_half_width(1, 1.7, leg_width)  # the leg's slope, near enough
    letter_right = max(arm_right, leg_right)
    left = snap((size - letter_right) / 2)

    stem_right = left + stem_width
    join = (stem_right, top + arm_join_y)
    arm_end = (left + arm_top_x, top)
    arm_dir = (arm_end[0] - join[0], arm_end[1] - join[1])
    arm = Convex(band(*join, *arm_end, arm_width) + [
        plane_through(0, top, 0, -1),  # flat top
        plane_through(left + stem_width / 2, 0, -1, 0),  # ends inside the stem
        plane_through(0, bottom, 0, 1),
    ])

    leg_from = (join[0] + leg_start * arm_dir[0], join[1] + leg_start * arm_dir[1])
    leg_end = (left + leg_bottom_x, bottom)
    leg_dir = (leg_end[0] - leg_from[0], leg_end[1] - leg_from[1])
    leg = Convex(band(*leg_from, *leg_end, leg_width) + [
        plane_through(0, bottom, 0, 1),  # flat bottom
        # It starts from the arm's centre line and never pokes out above it.
        plane_through(*join, arm_dir[1], -arm_dir[0]),
    ])

    stem_round = 0 if small else 6 * s
    stem = RoundedBox(left, top, stem_right, bottom, stem_round)
    letter = [stem, arm, leg]

    # The opening between the arm's lower edge and the leg's upper edge.
    arm_len = math.hypot(*arm_dir)
    leg_len = math.hypot(*leg_dir)
    arm_n = (-arm_dir[1] / arm_len, arm_dir[0] / arm_len)  # points down-right
    leg_n = (leg_dir[1] / leg_len, -leg_dir[0] / leg_len)  # points up-right
    arm_edge = (join[0] + arm_n[0] * arm_width / 2, join[1] + arm_n[1] * arm_width / 2)
    leg_edge = (leg_from[0] + leg_n[0] * leg_width / 2, leg_from[1] + leg_n[1] * leg_width / 2)
    apex = intersect_lines(arm_edge, arm_dir, leg_edge, leg_dir)
    up = math.atan2(arm_dir[1], arm_dir[0])
    down = math.atan2(leg_dir[1], leg_dir[0])
    heading = (up + down) / 2
    opening = (down - up) / 2

    waves = []
    if size >= 256:
        plan = [(0.20, 0.055), (0.36, 0.055), (0.52, 0.055)]
    elif size >= 48:
        plan = [(0.22, 0.075), (0.42, 0.075)]
    else:
        plan = [(0.30, 0.095)]
    for radius_share, width_share in plan:
        radius = radius_share * height
        width = max(1.5, width_share * height) if small else width_share * height
        # Keep a clear gap to the letter on both sides of each wave.
        gap = width / 2 + max(1.0, 0.04 * height)
        half_span = opening - math.asin(min(1.0, gap / radius)) - 0.05
        waves.append(Arc(apex[0], apex[1], radius, width, heading, half_span))
    layers = [(letter, LETTER), (waves, WAVES)]
    shadow = None
    if size >= 48:
        offset = 4 * s if size >= 256 else 1
        shadow = (letter + waves, offset, max(1.0, 6 * s))
    return layers, shadow


# --- rendering ----------------------------------------------------------------


def tile_colour(size, x, y):
    t = (x + y) / (2 * size)
    # A soft light from the top left keeps the tile from looking flat.
    glow = max(0.0, 1 - math.hypot(x - 0.25 * size, y - 0.2 * size) / (0.75 * size)) * 0.18
    return [a + (b - a) * t + (255 - (a + (b - a) * t)) * glow
            for a, b in zip(TILE_TOP_LEFT, TILE_BOTTOM_RIGHT)]


def blend(under, over, amount):
    return [u + (o - u) * amount for u, o in zip(under, over)]


def coverage(shapes, x, y):
    distance = min(shape.distance(x, y) for shape in shapes)
    return min(1.0, max(0.0, 0.5 - distance))


def render(size):
    layers, shadow = layout(size)
    rows = []
    for j in range(size):
        row = bytearray()
        for i in range(size):
            x, y = i + 0.5, j + 0.5
            colour = tile_colour(size, x, y)
            if shadow:
                shapes, offset, softness = shadow
                distance = min(shape.distance(x - offset, y - offset) for shape in shapes)
                amount = min(1.0, max(0.0, 0.5 - distance / (2 * softness))) * 0.45
                colour = blend(colour, SHADOW, amount)
            for shapes, paint in layers:
                amount = coverage(shapes, x, y)
                if amount > 0:
                    colour = blend(colour, paint, amount)
            row += bytes(min(255, max(0, round(c))) for c in colour)
        rows.append(bytes(row))
    return rows


# --- PNG and ICO writers --------------------------------------------------------


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered(rows, bpp=3):
    """Each row with the PNG filter that leaves the smallest residue."""
    out = bytearray()
    previous = bytes(len(rows[0]))
    for row in rows:
        candidates = []
        left = lambda k: row[k - bpp] if k >= bpp else 0  # noqa: E731
        upleft = lambda k: previous[k - bpp] if k >= bpp else 0  # noqa: E731
        candidates.append((0, row))
        candidates.append((1, bytes((row[k] - left(k)) & 255 for k in range(len(row)))))
        candidates.append((2, bytes((row[k] - previous[k]) & 255 for k in range(len(row)))))
        candidates.append((3, bytes((row[k] - (left(k) + previous[k]) // 2) & 255
                                    for k in range(len(row)))))
        candidates.append((4, bytes((row[k] - paeth(left(k), previous[k], upleft(k))) & 255
                                    for k in range(len(row)))))
        kind, data = min(candidates, key=lambda c: sum(b if b < 128 else 256 - b for b in c[1]))
        out.append(kind)
        out += data
        previous = row
    return bytes(out)


def deflate(data):
    """The zlib stream of `data`: Zopfli's when the zopfli program is
    installed (smaller, decoded by every PNG reader alike), else zlib's best."""
    zopfli = shutil.which("zopfli")
    if not zopfli:
        print("zopfli not found: the icon is deflated by zlib and comes out larger", file=sys.stderr)
        return zlib.compress(data, 9)
    with tempfile.TemporaryDirectory() as folder:
        raw = pathlib.Path(folder) / "pixels"
        raw.write_bytes(data)
        subprocess.run([zopfli, "--zlib", str(raw)], check=True)
        compressed = raw.with_name("pixels.zlib").read_bytes()
    assert zlib.decompress(compressed) == data
    return compressed


def png(width, height, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", deflate(filtered(rows))) + chunk(b"IEND", b""))


def ico(images):
    """images: list of (size, png bytes), in directory order."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        side = size if size < 256 else 0  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return directory + entries + blobs


def preview_sheet(renders, scale=8):
    """The small sizes side by side, each pixel blown up, for judging hinting."""
    small = [(size, rows) for size, rows in renders if size <= 64]
    width = sum(size * scale for size, _ in small) + 8 * (len(small) + 1)
    height = max(size for size, _ in small) * scale + 16
    sheet = [bytearray(b"\xf0" * (width * 3)) for _ in range(height)]
    x0 = 8
    for size, rows in small:
        for j in range(size * scale):
            src = rows[j // scale]
            line = sheet[8 + j]
            for i in range(size * scale):
                k = (i // scale) * 3
                line[(x0 + i) * 3:(x0 + i) * 3 + 3] = src[k:k + 3]
        x0 += size * scale + 8
    return width, height, [bytes(r) for r in sheet]


def main():
    here = pathlib.Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path, default=here / "station.ico")
    parser.add_argument("--preview", type=pathlib.Path, help="also write PNGs of every size here")
    args = parser.parse_args()

    renders = [(size, render(size)) for size in SIZES]
    images = [(size, png(size, size, rows)) for size, rows in renders]
    args.out.write_bytes(ico(images))
    print(f"wrote {args.out} ({args.out.stat().st_size} bytes)")
    if args.preview:
        args.preview.mkdir(parents=True, exist_ok=True)
        for size, data in images:
            (args.preview / f"icon-{size}.png").write_bytes(data)
        (args.preview / "small-sizes.png").write_bytes(png(*preview_sheet(renders)))
        print(f"previews in {args.preview}")


if __name__ == "__main__":
    main()
