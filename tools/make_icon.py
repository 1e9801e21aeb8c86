#!/usr/bin/env python3
"""Draws the application icon (resources/app.ico): a rounded teal square with a white ring and
tail, the client's "Q", at 16, 32 and 48 pixels, as 32-bit bitmaps. Deterministic.

usage: make_icon.py OUTPUT.ico
"""
import struct
import sys

TEAL = (0x1f, 0x9e, 0x8f)  # red, green, blue


def pixel(x, y, size):
    """Colour and alpha of the pixel centred at (x + 0.5, y + 0.5), top row first."""
    u = (x + 0.5) / size * 2 - 1
    v = (y + 0.5) / size * 2 - 1
    corner = 0.35
    dx = max(abs(u) - (1 - corner), 0)
    dy = max(abs(v) - (1 - corner), 0)
    if dx * dx + dy * dy > corner * corner:
        return (0, 0, 0, 0)
    radius = (u * u + v * v) ** 0.5
    ring = 0.38 < radius < 0.62
    tail = 0.25 < u < 0.7 and abs(u - v) < 0.16
    if ring or tail:
        return (255, 255, 255, 255)
    return (*TEAL, 255)


def bitmap(size):
    """One icon image: BITMAPINFOHEADER (height doubled for the mask), BGRA rows bottom-up, then
    the 1-bit AND mask, rows padded to 4 bytes."""
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colours = bytearray()
    mask = bytearray()
    mask_row_bytes = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        row_mask = bytearray(mask_row_bytes)
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            colours += bytes((b, g, r, a))
            if a == 0:
                row_mask[x // 8] |= 0x80 >> (x % 8)
        mask += row_mask
    return header + bytes(colours) + bytes(mask)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sizes = (16, 32, 48)
    images = [bitmap(size) for size in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(sys.argv[1], 'wb') as ico:
        ico.write(out + b''.join(images))


if __name__ == '__main__':
    main()
