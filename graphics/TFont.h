// graphics/TFont.h
// A TrueType font at one pixel size: a cache of signed-distance glyph bitmaps packed into one
// single-channel atlas texture, with each glyph's quad, texture rectangle and advance, and the kerning
// between the glyphs added, all in pixels. Text layout and drawing (graphics/TTextLayout.h) ask it for
// glyphs. The interface's font cache loads a font, adds Latin-1 and builds the atlas once.
// Files are checked before the font library parses them (graphics/TrueTypeCheck.h).
// Cost: rasterising and kerning happen when glyphs are added (kerning pairs each new glyph with itself
// and every glyph before it); drawing only reads. Threads: main thread; only buildAtlas needs the GL context, so
// loading, adding glyphs and layout work without one.
#pragma once

class TInputStream;
class TString;
class TTexture;
struct TFontData;
struct TVec2;

class TFont
{
public:
    // An empty font; its data is null only when memory ran out, and then every call does nothing.
    TFont();
    // Frees the glyphs' bitmaps, the kerning, the font bytes and the atlas texture.
    ~TFont();
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;

    // Reads the plain file (no scrambled twin) whole, within the bound for fonts (core/files/LevelFile.h),
    // and loads it with loadFromMemory. A missing file prints "Error opening font file: " + path, a longer
    // one the bound's line, unread; both answer false.
    bool load(const TString& path, int pixelSize);
    // Loads size bytes of in with loadFromMemory.
    bool loadFromStream(TInputStream& in, int size, int pixelSize);
    // Copies the bytes and parses the first font in them for the pixel size. A file that fails the check
    // or has ascender − descender of less than 16 font units (the smallest em a TrueType font may have;
    // less would make a pixel size of 20 some pixels per font unit), and a pixel size outside 1..32767,
    // print "Failed to parse font" and answer false; the font is then left as it was (an unloaded font is
    // an empty font).
    bool loadFromMemory(const void* data, int size, int pixelSize);

    // Rasterises the code point's glyph (the font's missing-glyph shape when it has none), shares its
    // bitmap with an identical earlier one, and kerns it against itself and every glyph added before, in
    // both orders (the "GPOS" pair adjustment and the "kern" value added together). Nothing when the code point was
    // added before or no font is loaded. A glyph too large to rasterise at this size (over 4096 pixels a
    // side, or over 2^22 pixel-vertex steps of the distance field) keeps no bitmap; a line says so. The
    // distance fields of one load together get 2^24 steps, a fraction of a second: a glyph beyond what is
    // left keeps no bitmap, and the first such glyph prints a line.
    void addGlyph(int codepoint);
    // 32..126, then 160..255.
    void addLatin1Glyphs();
    // 32..127.
    void addAsciiGlyphs();
    void addGlyphs(const int* codepoints, int count);
    // Every code point of the UTF-8 text, in order (up to a decoding failure).
    void addGlyphs(const char* text);

    // Packs every glyph bitmap with a one-pixel border into a new square atlas (a multiple of 64 pixels a
    // side, 64 when no glyph has a bitmap), sets each glyph's texture rectangle and uploads the atlas as
    // a one-channel texture with mipmaps and linear filters. Needs the GL context.
    void buildAtlas();

    // False, with the outputs untouched, for a code point never added. Else the quad p0..p1 relative to
    // the pen in pixels (y down), its texture rectangle uv0..uv1, and the advance plus half the kerning
    // of the pair (codepoint, next) when next is not 0 and the pair is kerned.
    bool getGlyph(int codepoint, TVec2& p0, TVec2& p1, TVec2& uv0, TVec2& uv1, float& advance, int next) const;
    // The font's ascent, descent (negative) and line gap in pixels, truncated toward zero; all 0 when no
    // font is loaded. Null pointers are skipped.
    void getVerticalMetrics(int* ascent, int* descent, int* lineGap) const;
    void getVerticalMetrics(int& ascent, int& descent, int& lineGap) const
    {
        getVerticalMetrics(&ascent, &descent, &lineGap);
    }
    int getPixelSize() const;
    // The atlas; null only when the font's data is.
    TTexture* getTexture();
    // The glyphs, kerning and parsed font, for inspection; null only when memory ran out.
    const TFontData* getData() const { return mData; }

private:
    TFontData* mData = nullptr;
};
