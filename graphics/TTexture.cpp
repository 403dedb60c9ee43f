/*
 * Manages one GL 2D texture and the memory arithmetic for images that are to become textures.
 * create checks the format and size and makes the GL name; upload then sends a whole image, or
 * uploadRows sends it in strips with finishRows as the closing step. Both ways end in applyFilter,
 * which depends on the mipmap flag recorded just before it. load measures a file against the size
 * limit first and leaves the decoding and upload to TImageLoad. The upload, filter and wrap calls
 * leave this texture bound to the active unit.
 */
#include "graphics/TTexture.h"

#include "core/math/CheckedMath.h"
#include "core/memory/Memory.h"
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "graphics/TImageLoad.h"

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// The GL's own format of each TTextureFormat, used as both internal and pixel format.
GLenum glFormatOf(TTextureFormat format)
{
    // The result 0 stands for None and for values outside the enum; create and bindForUpload both
    // refuse on it.
    switch (format) {
    case TTextureFormat::Red:
        return GL_RED;
    case TTextureFormat::Rgb:
        return GL_RGB;
    case TTextureFormat::Rgba:
        return GL_RGBA;
    default:
        return 0;
    }
}

// The channels load gives an image of this format: four for PNG files, three for JPEG files.
int imageChannels(TTextureFormat format)
{
    // Red gives 0 because load never produces it, so the byte counts of such a header come out as
    // 0.
    return format == TTextureFormat::Rgba ? 4 : format == TTextureFormat::Rgb ? 3 : 0;
}

// Returns 0 when the query writes nothing. create then refuses every size, while load keeps a
// positive maxSide given by its caller.
GLint largestTextureSize()
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    return maxSize;
}

// Decoded pixels in a block of our own; freed with the object.
struct PixelBlock
{
    uint8_t* bytes = nullptr;
    ~PixelBlock() { memFree(bytes); }
};

// Binds texture name for an upload of tightly packed rows and gives its GL format; 0, with a line, when the
// texture was not created (create lets only known formats and sizes through, so a texture with a name has both).
GLenum bindForUpload(GLuint name, TTextureFormat format)
{
    const GLenum glFormat = glFormatOf(format);
    if (name == 0 || glFormat == 0) {
        printText("Cannot upload to a texture that was not created\n");
        return 0;
    }
    glBindTexture(GL_TEXTURE_2D, name);
    // The GL assumes rows padded to 4 bytes by default: an RGB row of 5 pixels has 15 bytes and
    // would be read as 16, skewing every later row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    return glFormat;
}

} // namespace

TTexture::~TTexture()
{
    release();
}

bool TTexture::create(TTextureFormat format, int width, int height)
{
    const GLint maxSize = largestTextureSize();
    // Tested before release, so a refused call keeps the texture that was there.
    if (glFormatOf(format) == 0 || width <= 0 || height <= 0 || width > maxSize || height > maxSize) {
        printText(TString("Cannot create a texture of format ") + int(format) + " and " + width + " x " + height +
                  " pixels: the formats are 1 to 3 and the sizes 1 to " + int(maxSize) + "\n");
        return false;
    }
    // A second create on the same object would otherwise lose the first GL texture.
    release();
    mFormat = format;
    mWidth = width;
    mHeight = height;
    glGenTextures(1, &mName);
    glBindTexture(GL_TEXTURE_2D, mName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
}

bool TTexture::upload(const void* pixels, bool mipmaps)
{
    const GLenum format = bindForUpload(mName, mFormat);
    if (format == 0)
        return false;
    // Allocates level 0 anew on each call, so an upload can be repeated on the same texture.
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), mWidth, mHeight, 0, format, GL_UNSIGNED_BYTE, pixels);
    if (mipmaps)
        glGenerateMipmap(GL_TEXTURE_2D);
    // Must be stored before applyFilter, which picks the minification variant from it.
    mMipmaps = mipmaps;
    applyFilter();
    return true;
}

// Strips of a level must start with row 0. For 1024 rows in strips of 256, the first call
// allocates the level and fills rows 0 to 255, and the later ones fill from 256, 512 and 768.
// Sending row 0 again allocates the level afresh, and the rows sent before are lost.
bool TTexture::uploadRows(int level, int levelWidth, int levelHeight, int firstRow, int rows, const void* pixels)
{
    const GLenum format = bindForUpload(mName, mFormat);
    if (format == 0)
        return false;
    if (firstRow == 0)
        glTexImage2D(GL_TEXTURE_2D, level, GLint(format), levelWidth, levelHeight, 0, format, GL_UNSIGNED_BYTE, nullptr);
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, firstRow, levelWidth, rows, format, GL_UNSIGNED_BYTE, pixels);
    return true;
}

// The GL's default minification filter expects mipmaps, so a texture sent by rows without them
// cannot be sampled properly until the filters are set here.
void TTexture::finishRows(bool mipmaps)
{
    mMipmaps = mipmaps;
    applyFilter();
}

// Makes no GL call. The wrap mode belongs to the GL texture and so travels with the name; the
// stored filters move along to keep matching the texture they were set on.
void TTexture::swap(TTexture& other)
{
    std::swap(mFormat, other.mFormat);
    std::swap(mWidth, other.mWidth);
    std::swap(mHeight, other.mHeight);
    std::swap(mName, other.mName);
    std::swap(mMinFilter, other.mMinFilter);
    std::swap(mMagFilter, other.mMagFilter);
    std::swap(mMipmaps, other.mMipmaps);
}

void TTexture::applyFilter()
{
    glBindTexture(GL_TEXTURE_2D, mName);
    // The mipmap variants also blend between the two nearest levels, even for Nearest.
    // Magnification has no such variants, so mMagFilter ignores mMipmaps.
    if (mMinFilter == TTextureFilter::Nearest)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mMipmaps ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST);
    else if (mMinFilter == TTextureFilter::Linear)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mMipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    if (mMagFilter == TTextureFilter::Nearest)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    else if (mMagFilter == TTextureFilter::Linear)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// The stored filters outlive release and create, and the next upload or finishRows applies them to
// the new texture.
void TTexture::setFilter(TTextureFilter minFilter, TTextureFilter magFilter)
{
    mMinFilter = minFilter;
    mMagFilter = magFilter;
    applyFilter();
}

// Static and without a bind of its own, so it also serves textures that no TTexture owns. The
// caller must bind the right one first.
void TTexture::applyWrap(TWrapMode mode, const TColor& border)
{
    GLint wrap = 0;
    switch (mode) {
    case TWrapMode::Clamp:
        wrap = GL_CLAMP_TO_EDGE;
        break;
    case TWrapMode::Repeat:
        wrap = GL_REPEAT;
        break;
    case TWrapMode::MirroredRepeat:
        wrap = GL_MIRRORED_REPEAT;
        break;
    case TWrapMode::ClampToBorder: {
        wrap = GL_CLAMP_TO_BORDER;
        const GLfloat color[4] = {border.r, border.g, border.b, border.a};
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, color);
        break;
    }
    default:
        return;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

// The mode is not stored in the object: after another create the texture clamps to the edge again.
void TTexture::setWrap(TWrapMode mode, const TColor& border)
{
    glBindTexture(GL_TEXTURE_2D, mName);
    applyWrap(mode, border);
}

// Clearing the name makes a repeated release skip the GL call; create and the destructor both call
// this whether or not a texture exists.
void TTexture::release()
{
    if (mName != 0)
        glDeleteTextures(1, &mName);
    mName = 0;
    mFormat = TTextureFormat::None;
    mWidth = 0;
    mHeight = 0;
}

int64_t TImageHeader::pixelBytes() const
{
    // Two int sides multiply to less than 2^62, which fits in 64 bits; only the factor for the
    // channels can pass the limit, hence the saturating step.
    return saturatedMul(int64_t(width) * int64_t(height), imageChannels(format));
}

int64_t TImageHeader::textureBytes(bool mipmaps) const
{
    int64_t bytes = pixelBytes();
    if (!mipmaps || bytes == 0)
        return bytes;
    const int channels = imageChannels(format);
    // Halves each side, rounding down but not below 1, until both are 1. A 4 x 2 RGBA image has 32
    // bytes, then 8 for 2 x 1 and 4 for 1 x 1: 44 in all.
    for (int64_t w = width, h = height; w > 1 || h > 1;) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        bytes = saturatedAdd(bytes, saturatedMul(w * h, channels));
    }
    return bytes;
}

int64_t TImageHeader::loadBytes(bool mipmaps) const
{
    // For that 4 x 2 RGBA image with mipmaps and no extra decode bytes this is 32 + 0 + 44 = 76.
    return saturatedAdd(saturatedAdd(pixelBytes(), decodeBytes), textureBytes(mipmaps));
}

int64_t TTexture::pixelBytes() const
{
    return saturatedMul(int64_t(mWidth) * int64_t(mHeight), bytesPerPixel());
}

int TTexture::bytesPerPixel() const
{
    switch (mFormat) {
    case TTextureFormat::Red:
        return 1;
    case TTextureFormat::Rgb:
        return 3;
    case TTextureFormat::Rgba:
        return 4;
    default:
        return 0;
    }
}

void TTexture::linearizePixels(uint8_t* pixels, int64_t count, int bytesPerPixel)
{
    // The formula per byte, worked out once for each of the 256 values: the same bytes, without a
    // power per channel.
    static const struct Table
    {
        uint8_t values[256];
        Table()
        {
            // The cast truncates: 128 gives about 55.98 and is stored as 55. The table is built on
            // the first call and kept for the rest of the run.
            for (int c = 0; c < 256; c++)
                values[c] = uint8_t(int(255.0f * std::pow(float(c) * 0.003921569f, 2.2f)));
        }
    } table;
    for (int64_t i = 0; i < count; i++) {
        uint8_t* pixel = pixels + i * bytesPerPixel;
        pixel[0] = table.values[pixel[0]];
        pixel[1] = table.values[pixel[1]];
        pixel[2] = table.values[pixel[2]];
    }
}

bool TTexture::load(const TString& path, bool flipY, bool mipmaps, bool linearize, int maxSide)
{
    const GLint largest = largestTextureSize();
    // The smaller of the caller's cap and the GL limit wins: with a limit of 16384, a maxSide of 0
    // becomes 16384 and 2048 stays.
    if (maxSide <= 0 || (largest > 0 && largest < maxSide))
        maxSide = int(largest);
    TImageLoad image;
    // The verdict comes before any decoding, so a refused file costs no pixel memory and leaves
    // this texture alone.
    if (image.judge(path, maxSide, flipY) != TImageLoad::Verdict::Ready)
        return false;
    image.run();
    return image.upload(*this, mipmaps, linearize);
}

void TTexture::fillCheckerboard()
{
    const int channels = bytesPerPixel();
    if (channels == 0 || mWidth <= 0 || mHeight <= 0)
        return;
    PixelBlock pixels;
    // The sides are widened before multiplying, so the product is not computed in int.
    pixels.bytes = static_cast<uint8_t*>(memAlloc(uint64_t(mWidth) * uint64_t(mHeight) * uint64_t(channels)));
    if (!pixels.bytes)
        return;
    // The divisions on integers give 16-pixel squares for sizes that are multiples of 16.
    const int64_t squaresX = mWidth / 16;
    // A side of 64 has 4 squares: 15 * 4 / 64 is 0 and 16 * 4 / 64 is 1, so the colour changes at
    // pixel 16. A side of 40 has 2 squares of 20 pixels, and one below 16 has no change along it.
    const int64_t squaresY = mHeight / 16;
    uint8_t* pixel = pixels.bytes;
    for (int64_t y = 0; y < mHeight; y++) {
        for (int64_t x = 0; x < mWidth; x++) {
            const int64_t parity = ((y * squaresY) / mHeight + (x * squaresX) / mWidth) % 2;
            const uint8_t value = parity == 1 ? 255 : 0;
            for (int c = 0; c < channels; c++)
                pixel[c] = value;
            // Replaces the alpha that the loop over the channels has just written.
            if (mFormat == TTextureFormat::Rgba)
                pixel[3] = 127;
            pixel += channels;
        }
    }
    upload(pixels.bytes, true);
}
