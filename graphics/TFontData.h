// graphics/TFontData.h
// What a TFont holds: its glyphs (signed-distance bitmaps, their places in the atlas, advances), the
// kerning pairs and the parsed font they come from, all in pixels of the font's one pixel size. Only
// TFont changes it; text layout reads it through TFont::getGlyph, tests read it directly.
// Threads: main thread.
#pragma once
#include "core/memory/TByteBuffer.h"
#include "core/containers/THashMap.h"
#include "graphics/TTexture.h"

#include <cstdint>

// The parsed font, as the font library describes it; only TFont.cpp sees inside.
struct TFontFace;

struct TFontGlyph
{
    int codepoint = 0;
    // The rectangle in the atlas in texture coordinates; 0 until the atlas is built, and for glyphs
    // without a bitmap.
    float uMin = 0.0f;
    float vMin = 0.0f;
    float uMax = 0.0f;
    float vMax = 0.0f;
    // The bitmap's top-left corner relative to the pen on the baseline, y growing downward.
    int xOffset = 0;
    int yOffset = 0;
    // Bitmap size, padding included; 0 for glyphs without a bitmap.
    int width = 0;
    int height = 0;
    // Pen advance in whole pixels.
    int advance = 0;
    // width × height distance values, rows top to bottom; null for glyphs without an outline.
    uint8_t* bitmap = nullptr;
    // False when the bitmap is shared with an earlier glyph of identical bitmap.
    bool ownsBitmap = false;
};

// The key of the kerning pair (first, second): second × 2^32 + first.
inline uint64_t fontKerningKey(int first, int second)
{
    return uint64_t(uint32_t(second)) << 32 | uint32_t(first);
}

struct TFontData
{
    // The bitmap of a glyph already added with the same size and bytes, or null. Glyphs without a bitmap
    // are skipped.
    const uint8_t* findSharedBitmap(int width, int height, const uint8_t* bitmap) const;

    THashMap<int, TFontGlyph> glyphs;
    // Points into bytes; null until a font parsed, and glyphs can be added only then.
    TFontFace* face = nullptr;
    TTexture atlas;
    // Font units to pixels: pixelSize / ("hhea" ascender − descender).
    float scale = 0.0f;
    // Also the line height of text layout.
    int pixelSize = 0;
    // A private copy of the whole font file.
    TByteBuffer bytes;
    // Whole pixels, keyed by fontKerningKey.
    THashMap<uint64_t, int> kerning;
    // What the distance fields made since the load cost, in pixel-vertex steps, against the font's
    // budget; and whether a glyph it could not pay for was reported.
    int64_t distanceFieldWork = 0;
    bool budgetSpentSaid = false;
};
