/*
 * Builds offscreen render targets from OpenGL textures and render buffers and takes them apart
 * again. Both ways of creating follow one path: release the old objects, let beginCreate save the
 * current bindings and bind a new frame buffer, attach the storage, then let endCreate check the
 * result, restore the bindings and release on failure. The methods that touch existing objects
 * test mCreated first, so they do nothing on an object that was never created or was released.
 * Texture settings are made by binding a colour texture to the active unit, and that binding is
 * left changed.
 */
#include "graphics/TFrameBuffer.h"

#include "core/system/Print.h"
#include "core/text/TString.h"
#include "graphics/TTexture.h"

#include <GL/glew.h>

namespace {

// The three arguments glTexImage2D needs for one format. No pixels are passed when the storage is
// made, but the GL still checks that format and type suit the internal format.
struct ColorStorage
{
    GLint internalFormat;
    GLenum format;
    GLenum type;
};

// By TFrameBufferFormat.
const ColorStorage colorStorage[] = {
    {GL_RED, GL_RED, GL_UNSIGNED_BYTE},
    {GL_RG, GL_RG, GL_UNSIGNED_BYTE},
    {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_RGB8_SNORM, GL_RGB, GL_BYTE},
    {GL_R16, GL_RED, GL_UNSIGNED_SHORT},
    {GL_RG16, GL_RG, GL_UNSIGNED_SHORT},
    {GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT},
    {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT},
    {GL_R16F, GL_RED, GL_HALF_FLOAT},
    {GL_RG16F, GL_RG, GL_HALF_FLOAT},
    {GL_RGB16F, GL_RGB, GL_HALF_FLOAT},
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT},
    {GL_R32F, GL_RED, GL_FLOAT},
    {GL_RG32F, GL_RG, GL_FLOAT},
    {GL_RGB32F, GL_RGB, GL_FLOAT},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT},
    {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE},
};
// Counted from the table itself, 18 entries at present, so the range check in create follows when
// a row is added.
constexpr int ColorFormatCount = int(sizeof colorStorage / sizeof colorStorage[0]);

// The bytes of one component of each TFrameBufferFormat.
const int componentBytes[] = {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 1};
// A format added to one table but not the other stops the build here, where create would otherwise
// read past the end of the shorter one.
static_assert(sizeof componentBytes / sizeof componentBytes[0] == ColorFormatCount);

} // namespace

TFrameBuffer::~TFrameBuffer()
{
    release();
}

bool TFrameBuffer::create(TFrameBufferFormat format, int width, int height, bool depth, bool stencil)
{
    return create(&format, 1, width, height, depth, stencil);
}

bool TFrameBuffer::create(const TFrameBufferFormat* formats, int count, int width, int height, bool depth, bool stencil)
{
    // Checked before anything is made: there are eight places for colour textures, and a stencil
    // buffer of its own is not offered.
    if (count < 1 || count > MaxColorTextures || !formats) {
        printText(TString("Frame buffer needs 1 to 8 colour textures, not ") + count + "\n");
        return false;
    }
    if (stencil && !depth) {
        printText("Stencil without depth not supported\n");
        return false;
    }

    // Must come before the members are overwritten, since release deletes mColorCount textures,
    // and before beginCreate reads the bindings: deleting a bound frame buffer binds 0, so the
    // name of a deleted one is not saved and bound again.
    release();
    mWidth = width;
    mHeight = height;
    mColorCount = count;
    // The colour formats are added in the loop below. One Rgba16F texture with depth and stencil
    // gives 4 + 4 + 4 * 2 = 16 bytes a pixel.
    mPixelBytesAtMost = depth ? 4 + (stencil ? 4 : 0) : 0;
    mMipmapped = false;

    int previous[2] = {};
    beginCreate(previous);

    glGenTextures(count, mColorTextures);
    GLenum drawBuffers[MaxColorTextures];
    for (int i = 0; i < count; i++) {
        glBindTexture(GL_TEXTURE_2D, mColorTextures[i]);
        // A format outside the table gets no storage, so the frame buffer is reported incomplete below.
        const int format = int(formats[i]);
        if (format >= 0 && format < ColorFormatCount) {
            mPixelBytesAtMost += 4 * componentBytes[format];
            const ColorStorage& storage = colorStorage[format];
            glTexImage2D(GL_TEXTURE_2D, 0, storage.internalFormat, width, height, 0, storage.format, storage.type,
                         nullptr);
        }
        // Needed for more than looks: the GL's default minification filter reads mipmaps, and a
        // texture with only level 0 would count as incomplete when sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + GLenum(i), GL_TEXTURE_2D, mColorTextures[i], 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        drawBuffers[i] = GL_COLOR_ATTACHMENT0 + GLenum(i);
    }
    // A new frame buffer draws to attachment 0 alone, so without this call the outputs of the
    // further colour textures would be lost.
    glDrawBuffers(count, drawBuffers);

    if (depth) {
        glGenRenderbuffers(1, &mDepthRenderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, mDepthRenderbuffer);
        if (stencil) {
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      mDepthRenderbuffer);
            // The colour textures are already attached, so a colour format the driver refuses also
            // leads here; the split buffers do not cure that, and endCreate reports it.
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                // Drivers that refuse the combined format may take the two apart.
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
                // mDepthRenderbuffer is still bound, so the same name gets new storage for depth
                // alone.
                glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, mDepthRenderbuffer);
                glGenRenderbuffers(1, &mStencilRenderbuffer);
                glBindRenderbuffer(GL_RENDERBUFFER, mStencilRenderbuffer);
                glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                          mStencilRenderbuffer);
            }
        } else {
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, mDepthRenderbuffer);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    // Set before endCreate, because release returns at once on an object not created and a failed
    // attempt would then leave its GL names behind.
    mCreated = true;
    return endCreate(previous, true);
}

bool TFrameBuffer::createSharing(const TFrameBuffer& owner)
{
    // Sharing with itself is refused because the release below would delete the very texture to be
    // shared.
    if (&owner == this || !owner.mCreated || owner.mColorCount < 1) {
        printText("Frame buffer cannot share a texture of a frame buffer not created\n");
        release();
        return false;
    }
    release();
    int previous[2] = {};
    beginCreate(previous);
    mColorTextures[0] = owner.mColorTextures[0];
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mColorTextures[0], 0);
    const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &drawBuffer);
    mWidth = owner.mWidth;
    mHeight = owner.mHeight;
    mColorCount = 1;
    // The owner already counts this storage, so storageBytesAtMost gives 0 here and a sum over
    // both objects counts it once.
    mPixelBytesAtMost = 0;
    mMipmapped = false;
    // Has to follow release, which sets it back to true; otherwise this object would delete the
    // owner's texture.
    mOwnsTextures = false;
    mCreated = true;
    // Not cleared, since that would wipe what the owner has drawn.
    return endCreate(previous, false);
}

// Drawing and reading have separate bindings, while binding to GL_FRAMEBUFFER sets both, so both
// are saved.
void TFrameBuffer::beginCreate(int previous[2])
{
    GLint draw = 0;
    GLint read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    previous[0] = int(draw);
    previous[1] = int(read);
    glGenFramebuffers(1, &mFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
}

// The check and the clear act on the bound frame buffer, so they come before the old bindings
// return. The release comes after, when the failed frame buffer is no longer bound.
bool TFrameBuffer::endCreate(const int previous[2], bool clear)
{
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (clear && status == GL_FRAMEBUFFER_COMPLETE)
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous[0]));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous[1]));
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return true;

    printText(TString("Frame buffer cannot be generated! Status: ") + int(status) + "\n");
    // Nothing half-made stays behind to be drawn into.
    release();
    return false;
}

template <class Apply>
void TFrameBuffer::forEachColorTexture(int index, Apply apply)
{
    // With three textures, index -1 gives the range 0 to 3, index 2 gives 2 to 3, and index 3
    // gives an end of 4 and is turned away, as is -2 by its negative start.
    if (!mCreated)
        return;
    const int first = index == -1 ? 0 : index;
    const int end = index == -1 ? mColorCount : index + 1;
    if (first < 0 || end > mColorCount)
        return;
    for (int i = first; i < end; i++) {
        glBindTexture(GL_TEXTURE_2D, mColorTextures[i]);
        apply();
    }
}

void TFrameBuffer::setFilter(bool linearMin, bool linearMag, int index)
{
    forEachColorTexture(index, [&] {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, linearMin ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linearMag ? GL_LINEAR : GL_NEAREST);
    });
}

void TFrameBuffer::setWrap(TWrapMode mode, const TColor& border, int index)
{
    // applyWrap is given no texture; it works on the one forEachColorTexture has just bound.
    forEachColorTexture(index, [&] { TTexture::applyWrap(mode, border); });
}

void TFrameBuffer::setWrap(TWrapMode mode, int index)
{
    setWrap(mode, TColor(0.0f, 0.0f, 0.0f, 1.0f), index);
}

void TFrameBuffer::generateMipmaps()
{
    if (!mCreated)
        return;
    glBindTexture(GL_TEXTURE_2D, mColorTextures[0]);
    glGenerateMipmap(GL_TEXTURE_2D);
    // Only storageBytesAtMost reads this. It stays set until the next creation.
    mMipmapped = true;
}

int64_t TFrameBuffer::storageBytesAtMost() const
{
    if (!mCreated || mWidth <= 0 || mHeight <= 0)
        return 0;
    // Adding 63 and clearing the low six bits rounds up to 64: 1920 x 1080 becomes 1920 x 1088, or
    // 2088960 pixels. With Rgba8 and depth at 8 bytes a pixel that is 16711680 bytes. Widening
    // before the sum keeps large sides from overflowing.
    const int64_t pixels = ((int64_t(mWidth) + 63) & ~int64_t(63)) * ((int64_t(mHeight) + 63) & ~int64_t(63));
    const int64_t bytes = pixels * mPixelBytesAtMost;
    // A full mipmap chain adds about a third, so a half leaves room for rounding.
    return mMipmapped ? bytes + bytes / 2 : bytes;
}

void TFrameBuffer::release()
{
    if (!mCreated)
        return;
    if (mOwnsTextures)
        glDeleteTextures(mColorCount, mColorTextures);
    if (mDepthRenderbuffer != 0)
        glDeleteRenderbuffers(1, &mDepthRenderbuffer);
    if (mStencilRenderbuffer != 0)
        glDeleteRenderbuffers(1, &mStencilRenderbuffer);
    glDeleteFramebuffers(1, &mFramebuffer);
    // Stale names would name whatever the GL makes next under them.
    for (uint32_t& texture : mColorTextures)
        texture = 0;
    mDepthRenderbuffer = 0;
    mStencilRenderbuffer = 0;
    mFramebuffer = 0;
    mCreated = false;
    // Back to the default, so that a create after a shared use owns, and later deletes, its own
    // textures.
    mOwnsTextures = true;
}

uint32_t TFrameBuffer::getColorTexture(int index) const
{
    // mColorCount keeps its value after a release, so mCreated has to be tested as well.
    return index >= 0 && index < mColorCount && mCreated ? mColorTextures[index] : 0;
}
