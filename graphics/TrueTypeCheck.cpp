#include "graphics/TrueTypeCheck.h"

#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"

namespace {

constexpr int MaxCompositeDepth = 16;
constexpr int64_t MaxGlyphVertices = 131072;

// A range of the file with big-endian readers. Every reader is called only after has() vouched for it.
struct Bytes
{
    const uint8_t* data;
    uint64_t size;

    bool has(uint64_t offset, uint64_t count) const { return offset <= size && count <= size - offset; }
    uint16_t u16(uint64_t offset) const { return uint16_t(data[offset] << 8 | data[offset + 1]); }
    int16_t s16(uint64_t offset) const { return int16_t(u16(offset)); }
    uint32_t u32(uint64_t offset) const { return uint32_t(u16(offset)) << 16 | u16(offset + 2); }
    // The part from offset on, count bytes long.
    Bytes part(uint64_t offset, uint64_t count) const { return Bytes{data + offset, count}; }
};

// The library takes the first directory entry with the tag, and an offset of 0 as an absent table.
// False when the entry's bytes lie outside the file; absent tables get an empty range.
bool findTable(const Bytes& file, const char* tag, Bytes& table)
{
    table = Bytes{nullptr, 0};
    const int count = file.u16(4);
    for (int i = 0; i < count; i++) {
        const uint64_t entry = 12 + 16 * uint64_t(i);
        if (file.data[entry] != uint8_t(tag[0]) || file.data[entry + 1] != uint8_t(tag[1]) ||
            file.data[entry + 2] != uint8_t(tag[2]) || file.data[entry + 3] != uint8_t(tag[3]))
            continue;
        const uint32_t offset = file.u32(entry + 8);
        const uint32_t length = file.u32(entry + 12);
        if (offset == 0)
            return true;
        if (!file.has(offset, length))
            return false;
        table = file.part(offset, length);
        return true;
    }
    return true;
}

bool present(const Bytes& table)
{
    return table.data != nullptr;
}

// The subtable the library picks: the last Microsoft Unicode (encodings 1 and 10) or Unicode-platform
// record. Then the reads of its lookup for any code point of 0 or more.
bool checkCharacterMap(const Bytes& cmap)
{
    if (!cmap.has(0, 4))
        return false;
    const int records = cmap.u16(2);
    if (!cmap.has(4, 8 * uint64_t(records)))
        return false;
    int64_t chosen = -1;
    for (int i = 0; i < records; i++) {
        const uint64_t record = 4 + 8 * uint64_t(i);
        const int platform = cmap.u16(record);
        const int encoding = cmap.u16(record + 2);
        if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0)
            chosen = cmap.u32(record + 4);
    }
    if (chosen < 0 || !cmap.has(uint64_t(chosen), 2))
        return false;
    const Bytes map = cmap.part(uint64_t(chosen), cmap.size - uint64_t(chosen));
    switch (map.u16(0)) {
    case 0:
        // Byte i of the glyph array is read for code points below the length field minus 6.
        return map.has(0, 4) && map.has(0, map.u16(2));
    case 6:
        return map.has(0, 10) && map.has(10, 2 * uint64_t(map.u16(8)));
    case 4: {
        if (!map.has(0, 14))
            return false;
        const int segments = map.u16(6) >> 1;
        if (segments == 0 || !map.has(0, 16 + 8 * uint64_t(segments)))
            return false;
        // The binary search trusts the header's search fields: the highest segment it can reach is the
        // range shift plus the sum of the halved search ranges.
        int64_t searchRange = map.u16(8) >> 1;
        const int entrySelector = map.u16(10);
        int64_t highest = map.u16(12) >> 1;
        for (int k = 0; k < entrySelector && searchRange > 0; k++) {
            searchRange >>= 1;
            highest += searchRange;
        }
        if (highest >= segments)
            return false;
        for (int s = 0; s < segments; s++) {
            const int end = map.u16(14 + 2 * uint64_t(s));
            const int start = map.u16(16 + 2 * uint64_t(segments) + 2 * uint64_t(s));
            const uint64_t rangeOffsetAt = 16 + 6 * uint64_t(segments) + 2 * uint64_t(s);
            const int rangeOffset = map.u16(rangeOffsetAt);
            if (rangeOffset == 0 || start > end)
                continue;
            if (!map.has(rangeOffsetAt + uint64_t(rangeOffset), 2 * uint64_t(end - start) + 2))
                return false;
        }
        return true;
    }
    case 12:
    case 13:
        return map.has(0, 16) && map.has(16, 12 * uint64_t(map.u32(12)));
    default:
        return false;
    }
}

struct GlyphShape
{
    int64_t vertices = 0;       // what the library allocates for a simple glyph
    TArray<int> components;     // glyph indices of a composite glyph
    int state = 0;              // composite walk: 0 not seen, 1 being walked, 2 done
    int64_t totalVertices = 0;  // with every component
};

// The reads of a simple glyph: contour ends, instructions, run-length flags, then x and y coordinates.
bool checkSimpleGlyph(const Bytes& glyph, int contours, TArray<uint8_t>& flags, GlyphShape& shape)
{
    const uint64_t ends = 10;
    if (!glyph.has(ends, 2 * uint64_t(contours) + 2))
        return false;
    const uint64_t instructions = glyph.u16(ends + 2 * uint64_t(contours));
    uint64_t at = ends + 2 * uint64_t(contours) + 2 + instructions;
    const int points = 1 + glyph.u16(ends + 2 * uint64_t(contours) - 2);
    flags.resize(points);
    int repeat = 0;
    uint8_t flag = 0;
    for (int i = 0; i < points; i++) {
        if (repeat == 0) {
            if (!glyph.has(at, 1))
                return false;
            flag = glyph.data[at++];
            if (flag & 8) {
                if (!glyph.has(at, 1))
                    return false;
                repeat = glyph.data[at++];
            }
        } else {
            repeat--;
        }
        flags[i] = flag;
    }
    uint64_t coordinates = 0;
    for (int i = 0; i < points; i++) {
        coordinates += (flags[i] & 2) ? 1 : (flags[i] & 16) ? 0 : 2;
        coordinates += (flags[i] & 4) ? 1 : (flags[i] & 32) ? 0 : 2;
    }
    if (!glyph.has(at, coordinates))
        return false;
    // The library starts a contour where the previous one ended; a contour that starts off the curve
    // looks at the point after its first, which for the glyph's last point lies past its vertex array.
    int nextStart = 0;
    int contour = 0;
    for (int i = 0; i < points; i++) {
        if (i != nextStart)
            continue;
        if (!(flags[i] & 1)) {
            if (i + 1 >= points)
                return false;
            if (flags[i + 1] & 1)
                i++;
        }
        nextStart = 1 + glyph.u16(ends + 2 * uint64_t(contour));
        contour++;
    }
    shape.vertices = points + 2 * int64_t(contours);
    return true;
}

// The component records of a composite glyph, up to the one without the "more components" flag.
bool checkCompositeGlyph(const Bytes& glyph, GlyphShape& shape)
{
    uint64_t at = 10;
    for (;;) {
        if (!glyph.has(at, 4))
            return false;
        const int flags = glyph.u16(at);
        const int component = glyph.u16(at + 2);
        at += 4;
        // Without "arguments are offsets" the library stops on an assertion.
        if (!(flags & 2))
            return false;
        at += (flags & 1) ? 4 : 2;
        if (flags & 8)
            at += 2;
        else if (flags & 64)
            at += 4;
        else if (flags & 128)
            at += 8;
        if (!glyph.has(0, at))
            return false;
        shape.components.append(component);
        if (!(flags & 32))
            return true;
    }
}

// Composite glyphs are built recursively by the library: each must end within the depth limit without
// meeting itself, and the vertices of all its parts must stay within the limit.
bool walkComposite(TArray<GlyphShape>& shapes, int index, int depth)
{
    GlyphShape& shape = shapes[index];
    if (shape.state == 2)
        return true;
    if (shape.state == 1 || depth > MaxCompositeDepth)
        return false;
    shape.state = 1;
    int64_t total = shape.vertices;
    for (int i = 0; i < shape.components.count(); i++) {
        const int component = shapes[index].components[i];
        // The library skips components beyond the glyph count.
        if (component >= shapes.count())
            continue;
        if (!walkComposite(shapes, component, depth + 1))
            return false;
        total += shapes[component].totalVertices;
        if (total > MaxGlyphVertices)
            return false;
    }
    shapes[index].totalVertices = total;
    shapes[index].state = 2;
    return true;
}

bool checkGlyphs(const Bytes& loca, const Bytes& glyf, int glyphCount, int locaFormat)
{
    const uint64_t entrySize = locaFormat == 0 ? 2 : 4;
    if (!loca.has(0, entrySize * (uint64_t(glyphCount) + 1)))
        return false;
    TArray<GlyphShape> shapes;
    shapes.resize(glyphCount);
    TArray<uint8_t> flags;
    for (int g = 0; g < glyphCount; g++) {
        const uint64_t start = locaFormat == 0 ? 2 * uint64_t(loca.u16(2 * uint64_t(g))) : loca.u32(4 * uint64_t(g));
        const uint64_t end =
            locaFormat == 0 ? 2 * uint64_t(loca.u16(2 * uint64_t(g) + 2)) : loca.u32(4 * uint64_t(g) + 4);
        if (start == end)
            continue;
        if (start > end || !glyf.has(start, end - start) || end - start < 10)
            return false;
        const Bytes glyph = glyf.part(start, end - start);
        const int contours = glyph.s16(0);
        if (contours > 0 && !checkSimpleGlyph(glyph, contours, flags, shapes[g]))
            return false;
        if (contours < 0 && !checkCompositeGlyph(glyph, shapes[g]))
            return false;
        if (shapes[g].vertices > MaxGlyphVertices)
            return false;
    }
    for (int g = 0; g < glyphCount; g++) {
        if (!walkComposite(shapes, g, 0))
            return false;
    }
    return true;
}

// The first subtable of "kern", read only when it is horizontal format 0.
bool checkKerningTable(const Bytes& kern)
{
    if (!kern.has(0, 4))
        return false;
    if (kern.u16(2) < 1)
        return true;
    if (!kern.has(0, 10))
        return false;
    if (kern.u16(8) != 1)
        return true;
    return kern.has(0, 12) && kern.has(18, 6 * uint64_t(kern.u16(10)));
}

// A coverage table; highestIndex gets the largest coverage index it can answer, -1 when none.
bool checkCoverage(const Bytes& gpos, uint64_t at, int64_t& highestIndex)
{
    highestIndex = -1;
    if (!gpos.has(at, 2))
        return false;
    const int format = gpos.u16(at);
    if (format != 1 && format != 2)
        return true;
    if (!gpos.has(at, 4))
        return false;
    const int count = gpos.u16(at + 2);
    if (format == 1) {
        highestIndex = count - 1;
        return gpos.has(at + 4, 2 * uint64_t(count));
    }
    if (!gpos.has(at + 4, 6 * uint64_t(count)))
        return false;
    for (int i = 0; i < count; i++) {
        const uint64_t range = at + 4 + 6 * uint64_t(i);
        const int first = gpos.u16(range);
        const int last = gpos.u16(range + 2);
        if (first <= last && gpos.u16(range + 4) + int64_t(last - first) > highestIndex)
            highestIndex = gpos.u16(range + 4) + int64_t(last - first);
    }
    return true;
}

bool checkClassDefinition(const Bytes& gpos, uint64_t at)
{
    if (!gpos.has(at, 2))
        return false;
    const int format = gpos.u16(at);
    if (format == 1)
        return gpos.has(at, 6) && gpos.has(at + 6, 2 * uint64_t(gpos.u16(at + 4)));
    if (format == 2)
        return gpos.has(at, 4) && gpos.has(at + 4, 6 * uint64_t(gpos.u16(at + 2)));
    return true;
}

// A pair adjustment subtable. The library reads the pair-set offset of a coverage index before it
// compares the index with the pair-set count, so every index the coverage can answer is checked.
bool checkPairSubtable(const Bytes& gpos, uint64_t at)
{
    if (!gpos.has(at, 4))
        return false;
    int64_t highestIndex;
    if (!checkCoverage(gpos, at + gpos.u16(at + 2), highestIndex))
        return false;
    if (highestIndex < 0)
        return true;
    const int format = gpos.u16(at);
    if (format != 1 && format != 2)
        return true;
    if (!gpos.has(at, 8))
        return false;
    // Other value formats make the library stop at once.
    if (gpos.u16(at + 4) != 4 || gpos.u16(at + 6) != 0)
        return true;
    if (format == 1) {
        if (!gpos.has(at, 10) || !gpos.has(at + 10, 2 * uint64_t(highestIndex + 1)))
            return false;
        const int pairSets = gpos.u16(at + 8);
        for (int64_t i = 0; i <= highestIndex; i++) {
            const uint64_t pairSet = at + gpos.u16(at + 10 + 2 * uint64_t(i));
            if (!gpos.has(pairSet, 2))
                return false;
            if (i < pairSets && !gpos.has(pairSet + 2, 4 * uint64_t(gpos.u16(pairSet))))
                return false;
        }
        return true;
    }
    if (!gpos.has(at, 16))
        return false;
    if (!checkClassDefinition(gpos, at + gpos.u16(at + 8)) || !checkClassDefinition(gpos, at + gpos.u16(at + 10)))
        return false;
    return gpos.has(at + 16, 2 * uint64_t(gpos.u16(at + 12)) * uint64_t(gpos.u16(at + 14)));
}

// The lookup list; only pair adjustment lookups (type 2) are read past their headers. Lookups and
// subtables shared by several offsets are checked once.
bool checkPositioningTable(const Bytes& gpos)
{
    if (!gpos.has(0, 4))
        return false;
    if (gpos.u16(0) != 1 || gpos.u16(2) != 0)
        return true;
    if (!gpos.has(0, 10))
        return false;
    const uint64_t list = gpos.u16(8);
    if (!gpos.has(list, 2) || !gpos.has(list + 2, 2 * uint64_t(gpos.u16(list))))
        return false;
    THashMap<uint64_t, bool> checked;
    const int lookups = gpos.u16(list);
    for (int i = 0; i < lookups; i++) {
        const uint64_t lookup = list + gpos.u16(list + 2 + 2 * uint64_t(i));
        bool existed;
        checked.insert({lookup, true}, existed);
        if (existed)
            continue;
        if (!gpos.has(lookup, 6))
            return false;
        if (gpos.u16(lookup) != 2)
            continue;
        const int subtables = gpos.u16(lookup + 4);
        if (!gpos.has(lookup + 6, 2 * uint64_t(subtables)))
            return false;
        for (int s = 0; s < subtables; s++) {
            // Subtables are told apart from lookups by the top bit: offsets stay below 2^32.
            const uint64_t subtable = lookup + gpos.u16(lookup + 6 + 2 * uint64_t(s));
            checked.insert({subtable | (uint64_t(1) << 63), true}, existed);
            if (!existed && !checkPairSubtable(gpos, subtable))
                return false;
        }
    }
    return true;
}

} // namespace

bool checkTrueTypeFont(const uint8_t* data, int size)
{
    if (data == nullptr || size < 12)
        return false;
    const Bytes file{data, uint64_t(size)};
    if (!file.has(12, 16 * uint64_t(file.u16(4))))
        return false;
    Bytes cmap, loca, head, glyf, hhea, hmtx, kern, gpos, maxp;
    if (!findTable(file, "cmap", cmap) || !findTable(file, "loca", loca) || !findTable(file, "head", head) ||
        !findTable(file, "glyf", glyf) || !findTable(file, "hhea", hhea) || !findTable(file, "hmtx", hmtx) ||
        !findTable(file, "kern", kern) || !findTable(file, "GPOS", gpos) || !findTable(file, "maxp", maxp))
        return false;
    if (!present(cmap) || !present(loca) || !present(head) || !present(glyf) || !present(hhea) || !present(hmtx))
        return false;

    if (!head.has(0, 54))
        return false;
    const int locaFormat = head.u16(50);
    if (locaFormat > 1)
        return false;
    // Without "maxp" the library assumes 65535 glyphs.
    int glyphCount = 0xFFFF;
    if (present(maxp)) {
        if (!maxp.has(0, 6))
            return false;
        glyphCount = maxp.u16(4);
    }
    if (glyphCount == 0)
        return false;
    // Glyphs past the long metrics share the last advance and read their own side bearing.
    if (!hhea.has(0, 36))
        return false;
    const int longMetrics = hhea.u16(34);
    const int shortMetrics = glyphCount > longMetrics ? glyphCount - longMetrics : 0;
    if (longMetrics == 0 || !hmtx.has(0, 4 * uint64_t(longMetrics) + 2 * uint64_t(shortMetrics)))
        return false;

    if (!checkCharacterMap(cmap) || !checkGlyphs(loca, glyf, glyphCount, locaFormat))
        return false;
    if (present(kern) && !checkKerningTable(kern))
        return false;
    if (present(gpos) && !checkPositioningTable(gpos))
        return false;
    return true;
}
