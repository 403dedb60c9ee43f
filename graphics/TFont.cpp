#include "graphics/TFont.h"

#include "core/memory/Memory.h"
#include "core/system/Print.h"
#include "core/containers/TArray.h"
#include "core/files/FileSystem.h"
#include "core/files/LevelFile.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"
#include "core/math/TVec2.h"
#include "graphics/TFontData.h"
#include "graphics/TrueTypeCheck.h"
#include "graphics/Utf8.h"

#include <stb_rect_pack.h>
#include <stb_truetype.h>

#include <cmath>
#include <cstring>
#include <new>

struct TFontFace
{
    stbtt_fontinfo info;
};

namespace {

// The distance field: 4 pixels of padding, 127 on the outline, 31.75 per pixel of distance, so that
// 0..255 spans the padding on both sides of the outline.
constexpr int SdfPadding = 4;
constexpr unsigned char SdfOnEdge = 127;
constexpr float SdfPixelDistanceScale = 31.75f;

// The distance field costs every pixel a visit of every outline vertex, some 15 to 50 ns each in an
// optimised build. A glyph beyond the first two bounds is a damaged font or a size no text is drawn at
// (the largest Latin-1 glyph of DejaVu Sans at 256 pixels takes 2.2 million); the third bounds a whole
// font, so that no file holds a load for long (all of Latin-1 in DejaVu Sans takes 7.5 million at 64
// pixels and 15 million at 96; text drawn larger scales a smaller font, which distance fields allow).
constexpr int64_t MaxGlyphSide = 4096;
constexpr int64_t MaxGlyphDistanceFieldWork = int64_t(1) << 22;
constexpr int64_t MaxFontDistanceFieldWork = int64_t(1) << 24;

// The smallest em a TrueType font may have ("head" units per em, 16 to 16384): a font whose line is
// shorter has a scale of more than a pixel per font unit at small sizes, which only a damaged or hostile
// file has, and would make every glyph a huge distance field.
constexpr int MinLineUnits = 16;

constexpr int AtlasStep = 64;

// Advances and kerning of up to 65535 font units per unit of height stay within int at this size.
constexpr int MaxPixelSize = 32767;

// The glyph of a code point, the missing-glyph shape (0) for code points the font does not map. The
// character map may name glyphs beyond the font's count; those are missing too.
int glyphIndexOf(const stbtt_fontinfo& info, int codepoint)
{
    if (codepoint < 0)
        return 0;
    const int index = stbtt_FindGlyphIndex(&info, codepoint);
    return index > 0 && index < info.numGlyphs ? index : 0;
}

// The kerning of the pair in font units: the "GPOS" pair adjustment plus the "kern" value. The library
// answers the "GPOS" value when the font has that table and the "kern" value only without it, so the
// "kern" value is asked of a copy that does not see "GPOS".
int kerningUnits(const stbtt_fontinfo& info, const stbtt_fontinfo& kernOnly, int first, int second)
{
    int units = 0;
    if (info.gpos != 0)
        units += stbtt_GetGlyphKernAdvance(&info, first, second);
    if (info.kern != 0)
        units += stbtt_GetGlyphKernAdvance(&kernOnly, first, second);
    return units;
}

void storeKerning(TFontData& data, int first, int second, int units)
{
    if (units != 0)
        data.kerning.set({fontKerningKey(first, second), int(std::floor(float(units) * data.scale + 0.5f))});
}

enum class RasteriseResult { Done, TooLarge, OverBudget };

// The distance field of a glyph with an outline into glyph, unless it is too large to make or the font's
// budget cannot pay for it.
RasteriseResult rasterise(TFontData& data, int index, TFontGlyph& glyph)
{
    const stbtt_fontinfo& info = data.face->info;
    int x0, y0, x1, y1;
    if (!stbtt_GetGlyphBox(&info, index, &x0, &y0, &x1, &y1))
        return RasteriseResult::Done;
    const double scale = data.scale;
    const int64_t width = int64_t(std::ceil(x1 * scale)) - int64_t(std::floor(x0 * scale)) + 2 * SdfPadding;
    const int64_t height = int64_t(std::ceil(-y0 * scale)) - int64_t(std::floor(-y1 * scale)) + 2 * SdfPadding;
    if (width <= 2 * SdfPadding || height <= 2 * SdfPadding)
        return RasteriseResult::Done;
    if (width > MaxGlyphSide || height > MaxGlyphSide)
        return RasteriseResult::TooLarge;
    stbtt_vertex* vertices = nullptr;
    const int64_t vertexCount = stbtt_GetGlyphShape(&info, index, &vertices);
    stbtt_FreeShape(&info, vertices);
    // Every pixel also tests its side of the outline once.
    const int64_t work = width * height * ((vertexCount > 0 ? vertexCount : 0) + 1);
    if (work > MaxGlyphDistanceFieldWork)
        return RasteriseResult::TooLarge;
    if (data.distanceFieldWork + work > MaxFontDistanceFieldWork)
        return RasteriseResult::OverBudget;
    data.distanceFieldWork += work;

    int w = 0, h = 0, xOffset = 0, yOffset = 0;
    uint8_t* bitmap = stbtt_GetGlyphSDF(&info, data.scale, index, SdfPadding, SdfOnEdge, SdfPixelDistanceScale,
                                        &w, &h, &xOffset, &yOffset);
    if (bitmap == nullptr)
        return RasteriseResult::Done;
    glyph.width = w;
    glyph.height = h;
    glyph.xOffset = xOffset;
    glyph.yOffset = yOffset;
    const uint8_t* shared = data.findSharedBitmap(w, h, bitmap);
    if (shared != nullptr) {
        glyph.bitmap = const_cast<uint8_t*>(shared);
        glyph.ownsBitmap = false;
    } else {
        glyph.bitmap = static_cast<uint8_t*>(memAlloc(uint64_t(w) * uint64_t(h)));
        if (glyph.bitmap != nullptr) {
            std::memcpy(glyph.bitmap, bitmap, size_t(w) * size_t(h));
            glyph.ownsBitmap = true;
        } else {
            glyph.width = glyph.height = 0;
        }
    }
    stbtt_FreeSDF(bitmap, nullptr);
    return RasteriseResult::Done;
}

} // namespace

const uint8_t* TFontData::findSharedBitmap(int width, int height, const uint8_t* bitmap) const
{
    for (const auto& pair : glyphs) {
        const TFontGlyph& glyph = pair.value;
        if (glyph.bitmap != nullptr && glyph.width == width && glyph.height == height &&
            std::memcmp(glyph.bitmap, bitmap, size_t(width) * size_t(height)) == 0)
            return glyph.bitmap;
    }
    return nullptr;
}

TFont::TFont()
{
    void* memory = memAlloc(sizeof(TFontData));
    if (memory != nullptr)
        mData = new (memory) TFontData;
}

TFont::~TFont()
{
    if (mData == nullptr)
        return;
    for (auto& pair : mData->glyphs) {
        if (pair.value.ownsBitmap)
            memFree(pair.value.bitmap);
    }
    memFree(mData->face);
    mData->~TFontData();
    memFree(mData);
}

bool TFont::load(const TString& path, int pixelSize)
{
    // A file past the bound for fonts is refused unread, with its own line.
    LevelFileBytes bytes;
    if (!readLevelFile(LevelFileKind::Font, path, bytes)) {
        if (!isFile(path))
            printText("Error opening font file: " + path + "\n");
        return false;
    }
    return loadFromMemory(bytes.data(), int(bytes.size()), pixelSize);
}

bool TFont::loadFromStream(TInputStream& in, int size, int pixelSize)
{
    TMemoryStream bytes;
    if (size > 0)
        in.readInto(bytes, uint64_t(size));
    return loadFromMemory(bytes.data(), int(bytes.size()), pixelSize);
}

bool TFont::loadFromMemory(const void* data, int size, int pixelSize)
{
    if (mData == nullptr)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The caller's bytes are parsed first, so that a failure leaves the font as it was.
    stbtt_fontinfo info;
    int ascent = 0, descent = 0, lineGap = 0;
    const bool parsed = pixelSize > 0 && pixelSize <= MaxPixelSize && checkTrueTypeFont(bytes, size) && stbtt_InitFont(&info, bytes, 0);
    if (parsed)
        stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
    if (!parsed || ascent - descent < MinLineUnits) {
        printText("Failed to parse font\n");
        return false;
    }
    if (mData->face == nullptr)
        mData->face = static_cast<TFontFace*>(memAllocInternal(sizeof(TFontFace)));
    if (!mData->bytes.reserve(size)) {
        printText(TString("Font of ") + size + " bytes: out of memory\n");
        return false;
    }
    std::memcpy(mData->bytes.data, bytes, size_t(size));
    // The same bytes parsed above: this cannot fail.
    stbtt_InitFont(&mData->face->info, mData->bytes.data, 0);
    mData->pixelSize = pixelSize;
    mData->scale = stbtt_ScaleForPixelHeight(&mData->face->info, float(pixelSize));
    // Each load starts a budget of its own.
    mData->distanceFieldWork = 0;
    mData->budgetSpentSaid = false;
    return true;
}

void TFont::addGlyph(int codepoint)
{
    if (mData == nullptr || mData->face == nullptr || mData->glyphs.find(codepoint) != nullptr)
        return;
    TFontData& data = *mData;
    const stbtt_fontinfo& info = data.face->info;
    TFontGlyph glyph;
    glyph.codepoint = codepoint;
    const int index = glyphIndexOf(info, codepoint);
    // Code points that share a glyph (every unmapped one shares the missing-glyph shape) share its
    // distance field, which costs every pixel a visit of every outline vertex to make.
    const TFontGlyph* sameGlyph = nullptr;
    for (const auto& pair : data.glyphs) {
        if (glyphIndexOf(info, pair.value.codepoint) == index) {
            sameGlyph = &pair.value;
            break;
        }
    }
    if (sameGlyph != nullptr) {
        glyph.width = sameGlyph->width;
        glyph.height = sameGlyph->height;
        glyph.xOffset = sameGlyph->xOffset;
        glyph.yOffset = sameGlyph->yOffset;
        glyph.bitmap = sameGlyph->bitmap;
        glyph.ownsBitmap = false;
    } else if (!stbtt_IsGlyphEmpty(&info, index)) {
        const RasteriseResult result = rasterise(data, index, glyph);
        if (result == RasteriseResult::TooLarge) {
            printText(TString("Glyph ") + codepoint + " is too large to rasterise at " + data.pixelSize + " pixels\n");
        } else if (result == RasteriseResult::OverBudget && !data.budgetSpentSaid) {
            // Said once: most glyphs after it would say the same.
            data.budgetSpentSaid = true;
            printText(TString("Glyph ") + codepoint + " and others get no bitmap at " + data.pixelSize +
                      " pixels: the font's distance fields would take too long to make\n");
        }
    }

    int advanceWidth = 0, leftSideBearing = 0;
    stbtt_GetGlyphHMetrics(&info, index, &advanceWidth, &leftSideBearing);
    glyph.advance = int(std::floor(float(advanceWidth) * data.scale + 0.5f));

    if (info.kern != 0 || info.gpos != 0) {
        stbtt_fontinfo kernOnly = info;
        kernOnly.gpos = 0;
        for (const auto& pair : data.glyphs) {
            const int other = pair.value.codepoint;
            const int otherIndex = glyphIndexOf(info, other);
            storeKerning(data, codepoint, other, kerningUnits(info, kernOnly, index, otherIndex));
            storeKerning(data, other, codepoint, kerningUnits(info, kernOnly, otherIndex, index));
        }
        // The pair of the glyph with itself ("TT"), which the glyphs before it cannot give.
        storeKerning(data, codepoint, codepoint, kerningUnits(info, kernOnly, index, index));
    }
    bool existed;
    if (data.glyphs.insert({codepoint, glyph}, existed) == nullptr && glyph.ownsBitmap)
        memFree(glyph.bitmap);
}

void TFont::addLatin1Glyphs()
{
    for (int c = 32; c <= 126; c++)
        addGlyph(c);
    for (int c = 160; c <= 255; c++)
        addGlyph(c);
}

void TFont::addAsciiGlyphs()
{
    for (int c = 32; c <= 127; c++)
        addGlyph(c);
}

void TFont::addGlyphs(const int* codepoints, int count)
{
    for (int i = 0; i < count; i++)
        addGlyph(codepoints[i]);
}

void TFont::addGlyphs(const char* text)
{
    TArray<uint32_t> codepoints;
    decodeUtf8(text, codepoints);
    for (uint32_t c : codepoints)
        addGlyph(int(c));
}

void TFont::buildAtlas()
{
    if (mData == nullptr)
        return;
    TArray<stbrp_rect> rects;
    int64_t area = 0;
    for (const auto& pair : mData->glyphs) {
        const TFontGlyph& glyph = pair.value;
        if (glyph.width * glyph.height <= 0)
            continue;
        stbrp_rect& rect = rects.add();
        rect = stbrp_rect{};
        rect.id = glyph.codepoint;
        rect.w = glyph.width + 2;
        rect.h = glyph.height + 2;
        area += int64_t(rect.w) * rect.h;
    }
    int side = (int(std::sqrt(double(area))) / AtlasStep + 1) * AtlasStep;
    if (!rects.empty()) {
        TArray<stbrp_node> nodes;
        nodes.resize(rects.count());
        for (;;) {
            stbrp_context context;
            stbrp_init_target(&context, side, side, nodes.data(), nodes.count());
            if (stbrp_pack_rects(&context, rects.data(), rects.count()))
                break;
            side += AtlasStep;
        }
    }

    uint8_t* pixels = static_cast<uint8_t*>(memAlloc(uint64_t(side) * uint64_t(side)));
    if (pixels == nullptr)
        return;
    std::memset(pixels, 0, size_t(side) * size_t(side));
    const float inverseSide = 1.0f / float(side);
    for (const stbrp_rect& rect : rects) {
        TFontGlyph& glyph = mData->glyphs.find(rect.id)->value;
        for (int row = 0; row < glyph.height; row++)
            std::memcpy(pixels + size_t(rect.y + 1 + row) * size_t(side) + size_t(rect.x + 1),
                        glyph.bitmap + size_t(row) * size_t(glyph.width), size_t(glyph.width));
        glyph.uMin = float(rect.x + 1) * inverseSide;
        glyph.vMin = float(rect.y + 1) * inverseSide;
        glyph.uMax = float(rect.x + 1 + glyph.width) * inverseSide;
        glyph.vMax = float(rect.y + 1 + glyph.height) * inverseSide;
    }
    mData->atlas.create(TTextureFormat::Red, side, side);
    mData->atlas.upload(pixels, true);
    mData->atlas.setFilter(TTextureFilter::Linear, TTextureFilter::Linear);
    memFree(pixels);
}

bool TFont::getGlyph(int codepoint, TVec2& p0, TVec2& p1, TVec2& uv0, TVec2& uv1, float& advance, int next) const
{
    if (mData == nullptr)
        return false;
    const auto* found = mData->glyphs.find(codepoint);
    if (found == nullptr)
        return false;
    const TFontGlyph& glyph = found->value;
    p0 = TVec2(float(glyph.xOffset), float(glyph.yOffset));
    p1 = TVec2(float(glyph.xOffset + glyph.width), float(glyph.yOffset + glyph.height));
    uv0 = TVec2(glyph.uMin, glyph.vMin);
    uv1 = TVec2(glyph.uMax, glyph.vMax);
    advance = float(glyph.advance);
    if (next != 0) {
        // Half the stored kerning, as the text has always been spaced.
        const auto* kerning = mData->kerning.find(fontKerningKey(codepoint, next));
        if (kerning != nullptr)
            advance += 0.5f * float(kerning->value);
    }
    return true;
}

void TFont::getVerticalMetrics(int* ascent, int* descent, int* lineGap) const
{
    int a = 0, d = 0, g = 0;
    if (mData != nullptr && mData->face != nullptr)
        stbtt_GetFontVMetrics(&mData->face->info, &a, &d, &g);
    const float scale = mData != nullptr ? mData->scale : 0.0f;
    if (ascent != nullptr)
        *ascent = int(float(a) * scale);
    if (descent != nullptr)
        *descent = int(float(d) * scale);
    if (lineGap != nullptr)
        *lineGap = int(float(g) * scale);
}

int TFont::getPixelSize() const
{
    return mData != nullptr ? mData->pixelSize : 0;
}

TTexture* TFont::getTexture()
{
    return mData != nullptr ? &mData->atlas : nullptr;
}
