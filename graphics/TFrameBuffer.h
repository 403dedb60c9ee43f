// graphics/TFrameBuffer.h
// A render target of up to eight colour textures of chosen formats, with optional depth and stencil
// storage. The renderer's passes, the game's offscreen image and the in-world screens draw into these;
// TRenderContext::setTarget selects one and TRenderState::setTexture reads its first colour texture.
// Threads: main thread, with the GL context current.
#pragma once
#include "core/math/TColor.h"
#include "graphics/TTexture.h"

#include <cstdint>

// Colour formats of a frame buffer: internal format / pixel format / component type of the storage.
enum class TFrameBufferFormat : int
{
    Red8 = 0,      // GL_RED, unsigned byte
    Rg8 = 1,       // GL_RG, unsigned byte
    Rgb8 = 2,      // GL_RGB, unsigned byte
    Rgba8 = 3,     // GL_RGBA, unsigned byte
    Rgb8Snorm = 4, // GL_RGB8_SNORM, byte
    R16 = 5,       // GL_R16, unsigned short
    Rg16 = 6,
    Rgb16 = 7,
    Rgba16 = 8,
    R16F = 9,      // half float
    Rg16F = 10,
    Rgb16F = 11,
    Rgba16F = 12,
    R32F = 13,     // float
    Rg32F = 14,
    Rgb32F = 15,
    Rgba32F = 16,
    Rgba8Snorm = 17, // GL_RGBA8_SNORM, byte: where a driver refuses Rgb8Snorm as a target
};

class TFrameBuffer
{
public:
    static constexpr int MaxColorTextures = 8;

    // All names 0, size 0, not created.
    TFrameBuffer() = default;
    ~TFrameBuffer();
    TFrameBuffer(const TFrameBuffer&) = delete;
    TFrameBuffer& operator=(const TFrameBuffer&) = delete;

    // Releases an earlier frame buffer of this object, then makes count colour textures of width × height
    // in formats[0 .. count - 1] (nearest filters, clamped to the edge) drawn by attachments 0 to count - 1,
    // with depth (24 bits with an 8-bit stencil, or 32 bits without stencil) when asked. Completed, it is
    // cleared and the frame buffers bound before are bound again: true. Each failure prints one line and
    // returns false with the earlier bindings kept: a count outside 1 to 8 and stencil without depth are
    // refused before anything changes; a frame buffer the GL reports incomplete (a value outside
    // TFrameBufferFormat makes it so) is released again, leaving the object not created.
    bool create(const TFrameBufferFormat* formats, int count, int width, int height, bool depth, bool stencil);
    // The same with one colour texture.
    bool create(TFrameBufferFormat format, int width, int height, bool depth, bool stencil);
    // Releases an earlier frame buffer of this object, then makes one that draws into the first colour
    // texture of owner, which keeps it: for passes that never need both at once, so that they take the
    // storage once. The texture's size, format, filter and wrap are owner's (a change through either
    // object is seen by both); no depth. False, with one printed line and the object not created, when
    // owner is not. owner is released after this object, or its texture lives on until this one goes.
    bool createSharing(const TFrameBuffer& owner);

    // Minification and magnification linear or nearest (no mipmap modes) on colour texture index, or on
    // every colour texture for index -1. An index out of range changes nothing.
    void setFilter(bool linearMin, bool linearMag, int index);
    // The wrap mode on colour texture index, or on every colour texture for index -1.
    void setWrap(TWrapMode mode, const TColor& border, int index);
    void setWrap(TWrapMode mode, int index);
    // Generates the mipmaps of colour texture 0.
    void generateMipmaps();
    // When created: deletes the colour textures (those it owns), the render buffers and the frame buffer;
    // every name becomes 0 and the object is no longer created.
    void release();

    // The most memory a driver may take for the storage: each colour texel at four components of its
    // format's size (a driver may keep three as four), depth and stencil at 4 bytes a pixel, each side
    // rounded up to 64 pixels (a software rasteriser's tiles), and half as much again for mipmaps once
    // made; 0 when not created, or when sharing another's texture.
    int64_t storageBytesAtMost() const;

    bool isCreated() const { return mCreated; }
    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }
    int getColorCount() const { return mColorCount; }
    uint32_t getFramebuffer() const { return mFramebuffer; }
    // Colour texture index in attachment order; 0 outside 0 to getColorCount() - 1.
    uint32_t getColorTexture(int index) const;
    // The depth buffer, or the combined depth-and-stencil buffer.
    uint32_t getDepthRenderbuffer() const { return mDepthRenderbuffer; }
    // A separate stencil buffer, made only when the combined format is refused.
    uint32_t getStencilRenderbuffer() const { return mStencilRenderbuffer; }

private:
    // The start of a creation: the frame buffers bound for drawing and reading into previous, then the
    // frame buffer made and bound.
    void beginCreate(int previous[2]);
    // The end of a creation, once created: when complete, cleared if asked, and true; the frame buffers
    // bound before are bound again either way; otherwise one printed line and the object released.
    bool endCreate(const int previous[2], bool clear);
    // Binds each colour texture in range of index (-1 for all) in turn and calls apply.
    template <class Apply>
    void forEachColorTexture(int index, Apply apply);

    uint32_t mFramebuffer = 0;
    uint32_t mDepthRenderbuffer = 0;
    uint32_t mStencilRenderbuffer = 0;
    uint32_t mColorTextures[MaxColorTextures] = {};
    int mWidth = 0;
    int mHeight = 0;
    int mColorCount = 0;
    int mPixelBytesAtMost = 0;  // the colour textures' texels and the depth and stencil, as storageBytesAtMost
    bool mMipmapped = false;
    bool mCreated = false;
    bool mOwnsTextures = true;  // false when sharing another's texture (createSharing)
};
