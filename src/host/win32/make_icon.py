#!/usr/bin/env python3
"""Draws the application icon (a dark tile with an orange dial) and writes it as a Windows .ico
holding 32-bit images of 16, 24, 32, 48, 64, 128 and 256 pixels.

Usage: make_icon.py OUTPUT.ico
"""
import math
import struct
import sys

SIZES = (16, 24, 32, 48, 64, 128, 256)
TILE = (0x26, 0x21, 0x1C)
ORANGE = (0xFF, 0x99, 0x00)
CREAM = (0xFF, 0xDC, 0xBE)


def coverage(distance):
    """Share of a pixel covered by a shape whose signed distance (in pixels) is `distance`."""
    return min(1.0, max(0.0, 0.5 - distance))


def rounded_square(x, y, half, radius):
    qx = abs(x) - half + radius
    qy = abs(y) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def capsule(x, y, ax, ay, bx, by, radius):
    px, py = x - ax, y - ay
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - dx * t, py - dy * t) - radius


def arc(x, y, radius, width, start, end):
    """A ring segment from angle `start` to `end` (degrees, counter-clockwise from 3 o'clock)."""
    angle = math.degrees(math.atan2(-y, x)) % 360.0
    span = (end - start) % 360.0
    if (angle - start) % 360.0 <= span:
        return abs(math.hypot(x, y) - radius) - width / 2
    ends = [(radius * math.cos(math.radians(a)), -radius * math.sin(math.radians(a))) for a in (start, end)]
    return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - width / 2


def layers(size):
    """The shapes from back to front, each a colour and a signed distance function in pixels."""
    s = float(size)
    pointer = math.radians(45.0)
    tip = (0.24 * s * math.cos(pointer), -0.24 * s * math.sin(pointer))
    return [
        (TILE, lambda x, y: rounded_square(x, y, 0.48 * s, 0.2 * s)),
        (ORANGE, lambda x, y: arc(x, y, 0.38 * s, max(1.0, 0.06 * s), 315.0, 225.0)),
        (ORANGE, lambda x, y: math.hypot(x, y) - 0.28 * s),
        (TILE, lambda x, y: capsule(x, y, 0.0, 0.0, tip[0], tip[1], max(0.75, 0.045 * s))),
        (CREAM, lambda x, y: math.hypot(x, y) - max(0.75, 0.05 * s)),
    ]


def render(size):
    """Rows of (r, g, b, a) from top to bottom, straight (not premultiplied) alpha."""
    shapes = layers(size)
    rows = []
    for row in range(size):
        line = []
        for column in range(size):
            x = column + 0.5 - size / 2
            y = row + 0.5 - size / 2
            r = g = b = a = 0.0
            for colour, distance in shapes:
                cover = coverage(distance(x, y))
                if cover == 0.0:
                    continue
                out = cover + a * (1 - cover)
                r = (colour[0] * cover + r * a * (1 - cover)) / out
                g = (colour[1] * cover + g * a * (1 - cover)) / out
                b = (colour[2] * cover + b * a * (1 - cover)) / out
                a = out
            line.append((round(r), round(g), round(b), round(a * 255)))
        rows.append(line)
    return rows


def dib(size):
    """One icon image: a bottom-up 32-bit BGRA bitmap followed by an empty 1-bit mask."""
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for line in reversed(render(size)):
        for r, g, b, a in line:
            pixels += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_row * size)


def ico(sizes):
    images = [dib(size) for size in sizes]
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b''
    for size, image in zip(sizes, images):
        side = 0 if size == 256 else size
        entries += struct.pack('<BBBBHHII', side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + entries + b''.join(images)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], 'wb') as out:
        out.write(ico(SIZES))


if __name__ == '__main__':
    main()
