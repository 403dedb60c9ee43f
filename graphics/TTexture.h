// graphics/TTexture.h
// An 8-bit 2D texture of one, three or four channels: created empty and uploaded from memory, or loaded
// from a PNG or JPEG file (or the file's scrambled ".bve" twin), with optional conversion of the colour
// channels to linear light, mipmaps, filtering and wrapping. Images, palettes, font atlases and the
// interface's pictures live in these.
// Threads: main thread, with the GL context current.
#pragma once
#include "core/math/TColor.h"

#include <cstdint>

class TString;

// Formats of a TTexture; 8 bits per channel, unsigned. Callers and stored settings use these values.
enum class TTextureFormat : int
{
    None = 0,
    Red = 1, // one channel, GL_RED
    Rgb = 2,
    Rgba = 3,
};

// Minification and magnification filters; minification takes the mipmap variant when there are mipmaps.
enum class TTextureFilter : int
{
    Nearest = 0,
    Linear = 1,
};

// Wrap modes of textures and frame-buffer colour textures. A value outside these changes nothing.
enum class TWrapMode : int
{
    Clamp = 0,          // clamp to edge
    Repeat = 1,
    MirroredRepeat = 2,
    ClampToBorder = 3,  // clamp to a border colour
};

// What an image file's header says (PNG IHDR, JPEG SOF), read without decoding its pixels: the size and
// the format load would give it.
struct TImageHeader
{
    int width = 0;
    int height = 0;
    TTextureFormat format = TTextureFormat::None;
    // What the decode holds beside the pixels while it runs: the wide samples of a 16-bit PNG, the
    // coefficients of a progressive JPEG (2 bytes a sample).
    int64_t decodeBytes = 0;
    // The sides are a file's and may be anything up to INT_MAX: the three below saturate at INT64_MAX,
    // which every bound refuses, rather than overflow.
    // The bytes of its decoded pixels.
    int64_t pixelBytes() const;
    // The bytes of its texture, with the whole chain of mipmaps when mipmaps.
    int64_t textureBytes(bool mipmaps) const;
    // What its load holds at the most, at the upload: the pixels, the decode's own and the texture.
    int64_t loadBytes(bool mipmaps) const;
};

class TTexture
{
public:
    // No format, no GL texture, nearest filters, no mipmaps.
    TTexture() = default;
    ~TTexture();
    TTexture(const TTexture&) = delete;
    TTexture& operator=(const TTexture&) = delete;

    // Releases an earlier GL texture of this object, stores the format and size, makes a GL texture with
    // wrap S and T clamped to the edge, and leaves it bound. It has no storage until upload. False, with
    // a line naming the format and size and the object unchanged, for a format other than Red, Rgb and
    // Rgba or a size outside 1 to the GL's largest texture.
    bool create(TTextureFormat format, int width, int height);
    // Sends width × height pixels of the format (rows packed without padding) as level 0, with mipmaps
    // when asked, then applies the filters. False, with a line and nothing sent, when the texture was not
    // created.
    bool upload(const void* pixels, bool mipmaps);
    // Sends rows [firstRow, firstRow + rows) of level (levelWidth x levelHeight pixels of the format, rows
    // packed) into the created texture; the first rows of a level (firstRow 0) make its storage. A large
    // image goes up this way over several frames. False, with a line, when the texture was not created.
    bool uploadRows(int level, int levelWidth, int levelHeight, int firstRow, int rows, const void* pixels);
    // After the last uploadRows: the texture has mipmaps when levels below 0 went up, and its filters.
    void finishRows(bool mipmaps);
    // Trades GL texture, format, size, filters and mipmaps with other.
    void swap(TTexture& other);
    // Sends the filters to the GL, with the mipmap variant for minification when the last upload made
    // mipmaps; a value outside TTextureFilter leaves that filter unchanged.
    void applyFilter();
    void setFilter(TTextureFilter minFilter, TTextureFilter magFilter);
    // Wrap S and T by the mode; ClampToBorder also sets the border colour.
    void setWrap(TWrapMode mode, const TColor& border = TColor(0.0f, 0.0f, 0.0f, 1.0f));
    // Deletes the GL texture; format, name and size become 0.
    void release();

    // Reads path, or path + ".bve" when only the scrambled twin exists, once, and decodes it by its ending
    // (".png" to RGBA, ".jpg" or ".jpeg" to RGB, any letter case), the bottom row first with flipY (the GL
    // order): TImageLoad's judgement, decode and upload in place. linearize raises each colour byte c to
    // (int)(255 × (c / 255)^2.2); alpha stays. False, with the object unchanged and one line naming the
    // file and the reason, when the file is missing or empty, has another ending, does not decode, is
    // longer than its image can need, or is larger than the GL allows (or maxSide, when above 0).
    bool load(const TString& path, bool flipY, bool mipmaps, bool linearize, int maxSide = 0);
    // Fills a created texture with 16-pixel squares, black at (0, 0) and white next to
    // it, alpha 127 for RGBA, and uploads it with mipmaps: the stand-in for an image that is missing.
    void fillCheckerboard();

    // 1, 3 or 4 for Red, Rgb and Rgba; 0 otherwise.
    int bytesPerPixel() const;
    // The bytes of its level-0 pixels.
    int64_t pixelBytes() const;
    TTextureFormat getFormat() const { return mFormat; }
    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }
    uint32_t getName() const { return mName; }
    TTextureFilter getMinFilter() const { return mMinFilter; }
    TTextureFilter getMagFilter() const { return mMagFilter; }
    bool hasMipmaps() const { return mMipmaps; }

    // Replaces each of count pixels' first three bytes c (of bytesPerPixel each, at least 3) by
    // (int)(255 × (c × 0.003921569)^2.2); the other bytes stay.
    static void linearizePixels(uint8_t* pixels, int64_t count, int bytesPerPixel);
    // Wrap S and T of the 2D texture bound to the active unit by the mode.
    static void applyWrap(TWrapMode mode, const TColor& border);

private:
    TTextureFormat mFormat = TTextureFormat::None;
    int mWidth = 0;
    int mHeight = 0;
    uint32_t mName = 0;
    TTextureFilter mMinFilter = TTextureFilter::Nearest;
    TTextureFilter mMagFilter = TTextureFilter::Nearest;
    bool mMipmaps = false;
};
