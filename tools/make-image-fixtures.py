#!/usr/bin/env python3
"""Writes the small PNG files under tests/data/ that the image tests read as "made by another tool".

Run once from the project root: python3 tools/make-image-fixtures.py. Uses only Python's zlib and struct,
so the files come from an encoder that shares no code with libpng. Pixel values follow formulas the tests
repeat (see tests/graphics/TPngReaderTest.cpp).
"""
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, bit_depth, color_type, raw, interlace=0, extra=b""):
    header = struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def sub_filter(row, bpp):
    out = bytearray(row)
    for i in range(bpp, len(row)):
        out[i] = (row[i] - row[i - bpp]) & 0xFF
    return bytes(out)


def up_filter(row, previous):
    return bytes((row[i] - previous[i]) & 0xFF for i in range(len(row)))


def rgb(x, y):
    return (x * 40 + 10) & 0xFF, (y * 60 + 20) & 0xFF, ((x + y) * 25 + 5) & 0xFF


def rgba(x, y):
    return rgb(x, y) + (((x * 3 + y) * 30 + 15) & 0xFF,)


def rgb8():
    # 3 x 3 RGB, rows filtered None, Sub and Up.
    width, height = 3, 3
    rows = [bytes(c for x in range(width) for c in rgb(x, y)) for y in range(height)]
    raw = b"\x00" + rows[0] + b"\x01" + sub_filter(rows[1], 3) + b"\x02" + up_filter(rows[2], rows[1])
    return png(width, height, 8, 2, raw)


def gray_alpha16():
    # 2 x 2 grey with alpha, 16 bits: grey = 0x1234 * (1 + x + 2y), alpha = 0xFFFF - 0x1111 * (x + 2y).
    raw = b""
    for y in range(2):
        raw += b"\x00"
        for x in range(2):
            raw += struct.pack(">HH", (0x1234 * (1 + x + 2 * y)) & 0xFFFF, 0xFFFF - 0x1111 * (x + 2 * y))
    return png(2, 2, 16, 4, raw)


def palette4_trns():
    # 4 x 2 palette image of 4 bits: index = x + 4y (mod 5); entry i = (50i, 255 - 50i, 7i);
    # tRNS gives entries 0..2 the alphas 0, 128, 200 (the others stay opaque).
    palette = b"".join(bytes(((50 * i) & 0xFF, (255 - 50 * i) & 0xFF, 7 * i)) for i in range(5))
    raw = b""
    for y in range(2):
        indices = [(x + 4 * y) % 5 for x in range(4)]
        raw += b"\x00" + bytes((indices[0] << 4 | indices[1], indices[2] << 4 | indices[3]))
    return png(4, 2, 4, 3, raw, extra=chunk(b"PLTE", palette) + chunk(b"tRNS", bytes((0, 128, 200))))


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def rgba8_interlaced():
    # 5 x 5 RGBA, Adam7 interlaced.
    width, height = 5, 5
    raw = b""
    for x0, y0, dx, dy in ADAM7:
        xs = range(x0, width, dx)
        for y in range(y0, height, dy):
            if len(xs):
                raw += b"\x00" + bytes(c for x in xs for c in rgba(x, y))
    return png(width, height, 8, 6, raw, interlace=1)


def main():
    files = {
        "rgb8.png": rgb8(),
        "gray-alpha16.png": gray_alpha16(),
        "palette4-trns.png": palette4_trns(),
        "rgba8-interlaced.png": rgba8_interlaced(),
    }
    for name, data in files.items():
        with open("tests/data/" + name, "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
