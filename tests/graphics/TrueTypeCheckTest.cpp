/*
 * Runs the TrueType check on intact fonts, on prefixes of fonts and on copies of a tiny font with
 * chosen fields overwritten. Font bytes reach the check through checkExact, in a heap block of
 * their own. The damage table pairs each edit with the expected verdict, and some edits are to be
 * accepted, because the check follows what the font library reads. The edits use fixed field
 * offsets, so they depend on the layout of Tiny.ttf.
 */
#include "graphics/TrueTypeCheck.h"

#include "support/FontFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

// An exact heap copy of the bytes, so that the address sanitizer sees any read past their end.
bool checkExact(const std::vector<uint8_t>& font, size_t size)
{
    // size may be smaller than the font but not larger. For 0 the block still has one byte, so
    // there is a pointer to pass, while the check is told that the length is 0.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
    if (size > 0)
        std::memcpy(copy.get(), font.data(), size);
    return checkTrueTypeFont(copy.get(), int(size));
}

TEST(TrueTypeCheck, acceptsEveryFontOfTheFontPackage)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/fonts/truetype/dejavu")) {
        if (entry.path().extension() != ".ttf")
            continue;
        SCOPED_TRACE(entry.path().string());
        const std::vector<uint8_t> font = readFontFile(entry.path().string());
        EXPECT_TRUE(checkExact(font, font.size()));
        checked++;
    }
    // At least four fonts must have been seen; otherwise a directory without fonts would let the
    // loop pass with nothing tested.
    EXPECT_GT(checked, 3);
    const std::vector<uint8_t> shipped = readFontFile(shippedFontPath());
    EXPECT_TRUE(checkExact(shipped, shipped.size()));
    const std::vector<uint8_t> tiny = readFontFile(tinyFontPath());
    EXPECT_TRUE(checkExact(tiny, tiny.size()));
}

// Every table of Tiny.ttf is one the library reads, so no cut of its tables leaves a usable font.
TEST(TrueTypeCheck, refusesEveryTruncation)
{
    const std::vector<uint8_t> tiny = readFontFile(tinyFontPath());
    ASSERT_FALSE(tiny.empty());
    for (size_t size = 0; size < fontDataEnd(tiny); size++) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(checkExact(tiny, size));
    }
    const std::vector<uint8_t> shipped = readFontFile(shippedFontPath());
    // Tables the library never reads (names, hinting programs) may lie past the cut of a real font.
    for (size_t size : {size_t(11), size_t(300), shipped.size() / 2})
        EXPECT_FALSE(checkExact(shipped, size)) << size;
    EXPECT_FALSE(checkTrueTypeFont(nullptr, 100));
}

// The pair list subtable (format 1) of Tiny.ttf's first positioning lookup.
size_t firstPairSubtable(const std::vector<uint8_t>& f)
{
    // Each offset counts from the start of the structure that holds it: the table's field at 8
    // leads to the lookup list, the list's first entry at 2 to a lookup, and the lookup's entry at
    // 6 to its first subtable.
    const size_t gpos = fontTable(f, "GPOS");
    const size_t list = gpos + fontU16(f, gpos + 8);
    const size_t lookup = list + fontU16(f, list + 2);
    return lookup + fontU16(f, lookup + 6);
}

struct DamageCase
{
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool accepted;
};

// Glyphs of Tiny.ttf: 2 "A" (one contour of three points), 4 "B" (composite of glyphs 2 and 3).
const DamageCase damageCases[] = {
    {"unchanged", [](std::vector<uint8_t>&) {}, true},
    {"without kern and GPOS",
     [](std::vector<uint8_t>& f) {
         // Renaming a tag in the directory hides the table from a search by name, while all
         // offsets and sizes stay as they are.
         renameFontTable(f, "kern", "xern");
         renameFontTable(f, "GPOS", "XPOS");
     },
     true},
    {"more tables than the directory holds", [](std::vector<uint8_t>& f) { putFontU16(f, 4, 0xFFFF); }, false},
    {"table beyond the file",
     [](std::vector<uint8_t>& f) { putFontU16(f, fontTableEntry(f, "hmtx") + 8, 0x7FFF); }, false},
    {"no glyf outlines (a CFF font)", [](std::vector<uint8_t>& f) { renameFontTable(f, "glyf", "CFF "); }, false},
    {"unknown loca format", [](std::vector<uint8_t>& f) { putFontU16(f, fontTable(f, "head") + 50, 2); }, false},
    {"no long metrics", [](std::vector<uint8_t>& f) { putFontU16(f, fontTable(f, "hhea") + 34, 0); }, false},
    {"more glyphs than metrics and loca entries",
     [](std::vector<uint8_t>& f) { putFontU16(f, fontTable(f, "maxp") + 4, 40); }, false},
    {"character map format 2",
     [](std::vector<uint8_t>& f) { putFontU16(f, fontTable(f, "cmap") + 12, 2); }, false},
    {"character map search reaching past the segments",
     [](std::vector<uint8_t>& f) { putFontU16(f, fontTable(f, "cmap") + 12 + 12, 200); }, false},
    {"character map range offset past the table",
     [](std::vector<uint8_t>& f) {
         // The character map starts 12 bytes in, after a 4-byte header and one 8-byte record. In
         // format 4 the field at 6 is twice the segment count, and the range offsets follow 16
         // fixed bytes and three arrays of 2 bytes per segment: with 3 segments they start at 16 +
         // 18 = 34.
         const size_t map = fontTable(f, "cmap") + 12;
         const uint32_t segments = fontU16(f, map + 6) / 2;
         putFontU16(f, map + 16 + 6 * segments, 0x4000);
     },
     false},
    {"glyph past the glyf table",
     [](std::vector<uint8_t>& f) { putFontU16(f, fontTable(f, "loca") + 2 * 6, 0x7000); }, false},
    {"glyph ending before it starts",
     [](std::vector<uint8_t>& f) {
         // Glyph 2 runs from loca entry 2 to entry 3, and the entries are 2 bytes wide. Setting
         // entry 3 one below entry 2 gives the glyph a negative length.
         const size_t loca = fontTable(f, "loca");
         putFontU16(f, loca + 2 * 3, fontU16(f, loca + 2 * 2) - 1);
     },
     false},
    {"simple glyph with more points than bytes",
     [](std::vector<uint8_t>& f) { putFontU16(f, fontGlyph(f, 2) + 10, 5000); }, false},
    {"last contour a lone off-curve point",
     [](std::vector<uint8_t>& f) {
         // A glyph's header takes 10 bytes; the last point index of its one contour follows, then
         // the instruction length at 12. The flags start at 14 only when that length is 0, and bit
         // 0 of a flag marks a point on the curve.
         const size_t glyph = fontGlyph(f, 2);
         putFontU16(f, glyph + 10, 0);  // one point
         f.at(glyph + 14) = 0;          // off the curve
     },
     false},
    {"composite glyph containing itself",
     [](std::vector<uint8_t>& f) { putFontU16(f, fontGlyph(f, 4) + 10 + 2, 4); }, false},
    {"composite glyph positioned by matching points",
     [](std::vector<uint8_t>& f) { putFontU16(f, fontGlyph(f, 4) + 10, 0x0021); }, false},
    {"composite glyph of a glyph beyond the count (skipped by the library)",
     [](std::vector<uint8_t>& f) { putFontU16(f, fontGlyph(f, 4) + 10 + 2, 900); }, true},
    {"kerning pairs past the table", [](std::vector<uint8_t>& f) { putFontU16(f, fontTable(f, "kern") + 10, 900); },
     false},
    {"pair lookup past the positioning table",
     [](std::vector<uint8_t>& f) { putFontU16(f, fontTable(f, "GPOS") + 8, 0xF000); }, false},
    {"class pair records past the table",
     [](std::vector<uint8_t>& f) {
         // The second lookup's subtable: its class counts.
         const size_t gpos = fontTable(f, "GPOS");
         const size_t list = gpos + fontU16(f, gpos + 8);
         const size_t lookup = list + fontU16(f, list + 4);
         const size_t subtable = lookup + fontU16(f, lookup + 6);
         // 300 first classes times 300 second classes claim 90,000 records, far more than the
         // table holds.
         putFontU16(f, subtable + 12, 300);
         putFontU16(f, subtable + 14, 300);
     },
     false},
    {"pair values past the table",
     [](std::vector<uint8_t>& f) {
         // The offset of the first pair set is at 10 and counts from the subtable; the set begins
         // with its number of pairs, which becomes 5000.
         const size_t subtable = firstPairSubtable(f);
         putFontU16(f, subtable + fontU16(f, subtable + 10), 5000);
     },
     false},
    // The library reads a pair set past the pair-set count only for its count: the values are not read.
    {"pair values past the table, in a pair set past the count",
     [](std::vector<uint8_t>& f) {
         const size_t subtable = firstPairSubtable(f);
         putFontU16(f, subtable + fontU16(f, subtable + 10), 5000);
         putFontU16(f, subtable + 8, 0);
     },
     true},
};

TEST(TrueTypeCheck, damagedTables)
{
    const std::vector<uint8_t> tiny = readFontFile(tinyFontPath());
    ASSERT_FALSE(tiny.empty());
    for (const DamageCase& c : damageCases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one edit from reaching the next.
        std::vector<uint8_t> font = tiny;
        c.damage(font);
        EXPECT_EQ(checkExact(font, font.size()), c.accepted);
    }
}

} // namespace
