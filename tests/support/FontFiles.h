// tests/support/FontFiles.h
// The font files the font and text tests read, and helpers to find and change their tables in memory:
// DejaVu Sans as the game ships it ("kern" and "GPOS"), DejaVu Sans Mono from the system's package
// ("GPOS" without pair adjustments, every advance alike) and the small fixture Tiny.ttf, whose numbers
// are listed in tools/make-font-fixtures.py.
#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string shippedFontPath()
{
    return std::string(BROKVALE_SOURCE_DIR) + "/data/fonts/DejaVuSans.ttf";
}

inline std::string monoFontPath()
{
    return "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
}

inline std::string tinyFontPath()
{
    return std::string(BROKVALE_SOURCE_DIR) + "/tests/data/fonts/Tiny.ttf";
}

inline std::vector<uint8_t> readFontFile(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

inline uint32_t fontU16(const std::vector<uint8_t>& font, size_t at)
{
    return uint32_t(font.at(at)) << 8 | font.at(at + 1);
}

inline uint32_t fontU32(const std::vector<uint8_t>& font, size_t at)
{
    return fontU16(font, at) << 16 | fontU16(font, at + 2);
}

inline void putFontU16(std::vector<uint8_t>& font, size_t at, uint32_t value)
{
    font.at(at) = uint8_t(value >> 8);
    font.at(at + 1) = uint8_t(value);
}

// The offset of the table's directory entry; 0 when absent.
inline size_t fontTableEntry(const std::vector<uint8_t>& font, const char* tag)
{
    const uint32_t count = fontU16(font, 4);
    for (uint32_t i = 0; i < count; i++) {
        const size_t entry = 12 + 16 * size_t(i);
        if (std::memcmp(&font.at(entry), tag, 4) == 0)
            return entry;
    }
    return 0;
}

// The offset of the table in the file; 0 when absent.
inline size_t fontTable(const std::vector<uint8_t>& font, const char* tag)
{
    const size_t entry = fontTableEntry(font, tag);
    return entry == 0 ? 0 : fontU32(font, entry + 8);
}

// The end of the last table's bytes; what follows is padding.
inline size_t fontDataEnd(const std::vector<uint8_t>& font)
{
    size_t end = 12 + 16 * size_t(fontU16(font, 4));
    for (uint32_t i = 0; i < fontU16(font, 4); i++) {
        const size_t entry = 12 + 16 * size_t(i);
        const size_t tableEnd = size_t(fontU32(font, entry + 8)) + fontU32(font, entry + 12);
        end = tableEnd > end ? tableEnd : end;
    }
    return end;
}

// Renames a table so that no reader finds it under its old tag.
inline void renameFontTable(std::vector<uint8_t>& font, const char* tag, const char* newTag)
{
    const size_t entry = fontTableEntry(font, tag);
    if (entry != 0)
        std::memcpy(&font.at(entry), newTag, 4);
}

// The offset in the file of a glyph of a font with short "loca" entries.
inline size_t fontGlyph(const std::vector<uint8_t>& font, int glyph)
{
    return fontTable(font, "glyf") + 2 * size_t(fontU16(font, fontTable(font, "loca") + 2 * size_t(glyph)));
}
