#!/usr/bin/env python3
"""Writes tests/data/fonts/Tiny.ttf, a TrueType font of six glyphs with known metrics and kerning, and the seed
corpus of the font fuzz target (fuzz/FontFuzz.cpp): the font between three parameter bytes and a text.

Run once from the project root: python3 tools/make-font-fixtures.py. Uses only struct, so the file comes from
a writer that shares no code with the font library. The numbers below are repeated by the tests
(tests/graphics/TFontTest.cpp):
- units: ascender 800, descender -200 (so a font of pixel size P has scale P / 1000), 1000 units per em;
- glyphs: 0 missing-glyph box, 1 space (no outline), 2 "A", 3 "V", 4 "B" (a composite of "A" and "V"),
  5 "o" (quadratic curves); advances 500, 250, 600, 600, 700, 550; code points 32, 65, 86, 66, 111;
- "kern": A,V -80 and V,A -50;
- "GPOS": a pair list (format 1) with A,V -50, then a class pair table (format 2) covering V with
  V,A -40 (class 1 of the second glyph) and 0 otherwise.
"""
import os
import struct

ASCENDER, DESCENDER = 800, -200
ADVANCES = [500, 250, 600, 600, 700, 550]
CHARACTERS = {32: 1, 65: 2, 66: 4, 86: 3, 111: 5}


def simple_glyph(contours):
    """contours: lists of (x, y, on_curve). Coordinates are written as 16-bit deltas."""
    points = [p for contour in contours for p in contour]
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    out = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for contour in contours:
        end += len(contour)
        out += struct.pack(">H", end)
    out += struct.pack(">H", 0)  # no instructions
    out += bytes(1 if on else 0 for (_, _, on) in points)
    previous = 0
    for x in xs:
        out += struct.pack(">h", x - previous)
        previous = x
    previous = 0
    for y in ys:
        out += struct.pack(">h", y - previous)
        previous = y
    return out


def composite_glyph(components, box):
    out = struct.pack(">hhhhh", -1, *box)
    for i, (glyph, dx, dy) in enumerate(components):
        flags = 0x0001 | 0x0002  # 16-bit arguments, arguments are offsets
        if i + 1 < len(components):
            flags |= 0x0020  # more components
        out += struct.pack(">HHhh", flags, glyph, dx, dy)
    return out


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def glyphs():
    box = simple_glyph([[(50, 0, 1), (50, 700, 1), (450, 700, 1), (450, 0, 1)]])
    a = simple_glyph([[(50, 0, 1), (300, 700, 1), (550, 0, 1)]])
    v = simple_glyph([[(50, 700, 1), (550, 700, 1), (300, 0, 1)]])
    b = composite_glyph([(2, 0, 0), (3, 100, 0)], (50, 0, 650, 700))
    o = simple_glyph([[(275, 0, 1), (50, 0, 0), (50, 250, 1), (50, 500, 0), (275, 500, 1), (500, 500, 0),
                       (500, 250, 1), (500, 0, 0)]])
    return [box, b"", a, v, b, o]


def cmap_table():
    # Format 4: one segment per code point plus the closing 0xFFFF segment, glyphs through idDelta.
    codes = sorted(CHARACTERS)
    ends = codes + [0xFFFF]
    starts = codes + [0xFFFF]
    deltas = [(CHARACTERS[c] - c) & 0xFFFF for c in codes] + [1]
    segments = len(ends)
    search = 2 ** (segments.bit_length() - 1)
    sub = struct.pack(">HHHHHHH", 4, 0, 0, segments * 2, search * 2, search.bit_length() - 1,
                      segments * 2 - search * 2)
    sub += struct.pack(">%dH" % segments, *ends) + struct.pack(">H", 0)
    sub += struct.pack(">%dH" % segments, *starts)
    sub += struct.pack(">%dH" % segments, *deltas)
    sub += struct.pack(">%dH" % segments, *([0] * segments))
    sub = sub[:2] + struct.pack(">H", len(sub)) + sub[4:]
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub


def kern_table():
    pairs = sorted([(2, 3, -80), (3, 2, -50)])
    largest = 2 ** (len(pairs).bit_length() - 1)
    body = struct.pack(">HHHH", len(pairs), 6 * largest, largest.bit_length() - 1, 6 * (len(pairs) - largest))
    for left, right, value in pairs:
        body += struct.pack(">HHh", left, right, value)
    subtable = struct.pack(">HHH", 0, 6 + len(body), 1) + body
    return struct.pack(">HH", 0, 1) + subtable


def gpos_table():
    # Subtable 1, format 1: coverage {A}, one pair set {V: -50}.
    coverage_a = struct.pack(">HHH", 1, 1, 2)
    pair_set = struct.pack(">HHh", 1, 3, -50)
    head1 = 12
    format1 = struct.pack(">HHHHHH", 1, head1 + len(pair_set), 4, 0, 1, head1) + pair_set + coverage_a
    # Subtable 2, format 2: coverage {V}; class 0 for every first glyph; second glyph A in class 1.
    coverage_v = struct.pack(">HHH", 1, 1, 3)
    class1 = struct.pack(">HH", 2, 0)                   # format 2, no ranges: every glyph in class 0
    class2 = struct.pack(">HHHH", 1, 2, 1, 1)           # format 1 from glyph 2, one glyph, class 1
    records = struct.pack(">hh", 0, -40)                # class1Count 1 x class2Count 2
    head2 = 16 + len(records)
    format2 = struct.pack(">HHHHHHHH", 2, head2, 4, 0, head2 + len(coverage_v),
                          head2 + len(coverage_v) + len(class1), 1, 2) + records + coverage_v + class1 + class2

    def lookup(subtable):
        return struct.pack(">HHHH", 2, 0, 1, 8) + subtable

    lookups = [lookup(format1), lookup(format2)]
    lookup_list = struct.pack(">H", len(lookups))
    offset = 2 + 2 * len(lookups)
    for item in lookups:
        lookup_list += struct.pack(">H", offset)
        offset += len(item)
    lookup_list += b"".join(lookups)
    # Empty script and feature lists; the lookup list follows the header.
    script_list = struct.pack(">H", 0)
    feature_list = struct.pack(">H", 0)
    header = 10
    return (struct.pack(">HHHHH", 1, 0, header, header + 2, header + 4) + script_list + feature_list +
            lookup_list)


def checksum(data):
    data = pad4(data)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def font():
    glyph_data = glyphs()
    glyf = b""
    loca = []
    for g in glyph_data:
        loca.append(len(glyf) // 2)
        glyf += pad4(g)
    loca.append(len(glyf) // 2)
    xs = [0, 50, 650]
    tables = {
        b"head": struct.pack(">IIIIHHQQhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, 1000, 0, 0,
                             0, DESCENDER, max(xs), ASCENDER, 0, 8, 2, 0, 0),
        b"hhea": struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, ASCENDER, DESCENDER, 0, max(ADVANCES), 0, 0,
                             max(xs), 1, 0, 0, 0, 0, 0, 0, 0, len(ADVANCES)),
        b"maxp": struct.pack(">IH", 0x00005000, len(ADVANCES)),
        b"hmtx": b"".join(struct.pack(">Hh", a, 50) for a in ADVANCES),
        b"cmap": cmap_table(),
        b"loca": struct.pack(">%dH" % len(loca), *loca),
        b"glyf": glyf,
        b"kern": kern_table(),
        b"GPOS": gpos_table(),
    }
    tags = sorted(tables)
    count = len(tags)
    search = 2 ** (count.bit_length() - 1)
    out = struct.pack(">IHHHH", 0x00010000, count, search * 16, search.bit_length() - 1, count * 16 - search * 16)
    offset = 12 + 16 * count
    body = b""
    for tag in tags:
        data = tables[tag]
        out += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += pad4(data)
    return out + body


def main():
    data = font()
    os.makedirs("tests/data/fonts", exist_ok=True)
    with open("tests/data/fonts/Tiny.ttf", "wb") as f:
        f.write(data)
    os.makedirs("fuzz/corpus/Font", exist_ok=True)
    seeds = {
        "wrapped": (20, 60, "AV Bo,AVVA o-BA\nVV oooooooooo".encode()),
        "unwrapped": (9, 0, "BAVo \u00e9\u20ac\U0001F600".encode()),
        "malformed": (31, 30, b"AV\xc3"),
    }
    for name, (pixels, wrap, text) in seeds.items():
        with open("fuzz/corpus/Font/" + name, "wb") as f:
            f.write(bytes([pixels - 1, wrap, len(text)]) + data + text)


if __name__ == "__main__":
    main()
