#!/usr/bin/env python3
"""Draws tally's program icon, frontend/windows/tally.ico: a strip of paper
tape with three printed lines, the last one a total under a rule, on a blue
square. 16, 32 and 48 pixels, 32-bit colour with alpha.

usage: tools/make-icon.py [OUTPUT]
"""
import struct
import sys

BLUE = (0x2B, 0x57, 0x9A, 0xFF)
PAPER = (0xFA, 0xF7, 0xEE, 0xFF)
INK = (0x33, 0x33, 0x33, 0xFF)
TOTAL = (0xC0, 0x28, 0x28, 0xFF)
NONE = (0, 0, 0, 0)


def colour_at(x, y):
    """The colour at a point of the unit square, y going down."""
    corner = 0.18
    cx = min(max(x, corner), 1 - corner)
    cy = min(max(y, corner), 1 - corner)
    if (x - cx) ** 2 + (y - cy) ** 2 > corner ** 2:
        return NONE
    if not (0.28 <= x <= 0.72 and 0.10 <= y <= 0.90):
        return BLUE
    if 0.62 <= x <= 0.66:
        for top in (0.22, 0.38):
            if top <= y <= top + 0.08:
                return INK
    if 0.36 <= x <= 0.66 and 0.54 <= y <= 0.57:
        return INK
    if 0.40 <= x <= 0.66 and 0.66 <= y <= 0.76:
        return TOTAL
    return PAPER


def image(size):
    """BITMAPINFOHEADER, the pixels bottom row first (BGRA), an empty mask."""
    samples = 4
    rows = []
    for row in range(size - 1, -1, -1):
        pixels = bytearray()
        for column in range(size):
            total = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((column + (sx + 0.5) / samples) / size,
                                  (row + (sy + 0.5) / samples) / size)
                    for i in range(3):
                        total[i] += c[i] * c[3]
                    total[3] += c[3]
            alpha = total[3] / (samples * samples)
            rgb = [round(total[i] / total[3]) if total[3] else 0 for i in range(3)]
            pixels += bytes((rgb[2], rgb[1], rgb[0], round(alpha)))
        rows.append(bytes(pixels))
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0,
                         size * size * 4 + mask_row * size, 0, 0, 0, 0)
    return header + b''.join(rows) + bytes(mask_row * size)


def icon(sizes):
    images = [image(size) for size in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b''.join(images)


if __name__ == '__main__':
    target = sys.argv[1] if len(sys.argv) > 1 else 'frontend/windows/tally.ico'
    with open(target, 'wb') as f:
        f.write(icon((16, 32, 48)))
