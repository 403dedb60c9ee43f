// Frame buffers on Mesa: every colour format, depth and stencil storage, refusals, re-creation and the
// per-texture settings. Drawing into several targets is in TRenderContextTest.cpp.
#include "graphics/TFrameBuffer.h"

#include "graphics/TTexture.h"
#include "support/GlTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Asks the GL itself, so the tests check the real state and not what TFrameBuffer remembers. The
// texture stays bound afterwards, so callers must not count on an earlier binding.
GLint textureParameter(uint32_t texture, GLenum parameter)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    return value;
}

// A level that has no image reports width 0, which the mipmap test uses to tell whether a level
// exists.
GLint levelParameter(uint32_t texture, int level, GLenum parameter)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, parameter, &value);
    return value;
}

// Leaves the renderbuffer bound, as the texture helpers do with their texture.
GLint renderbufferFormat(uint32_t renderbuffer)
{
    GLint value = 0;
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &value);
    return value;
}

// The result is 0 when the window's frame buffer is bound.
GLint boundDrawFramebuffer()
{
    GLint value = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
    return value;
}

class GlFrameBuffer : public GlTest
{
};

} // namespace

TEST_F(GlFrameBuffer, everyColourFormatIsComplete)
{
    // The internal format each entry asks for.
    const GLint stored[] = {GL_RED,    GL_RG,     GL_RGB,     GL_RGBA,    GL_RGB8_SNORM, GL_R16,
                            GL_RG16,   GL_RGB16,  GL_RGBA16,  GL_R16F,    GL_RG16F,      GL_RGB16F,
                            GL_RGBA16F, GL_R32F,  GL_RG32F,   GL_RGB32F,  GL_RGBA32F, GL_RGBA8_SNORM};
    // The enum value is also the index into stored, so the table must follow the enum's order with
    // one entry for each value. With 18 entries the last valid index is 17; a format added to the
    // enum needs its entry at the same position.
    for (int format = int(TFrameBufferFormat::Red8); format <= int(TFrameBufferFormat::Rgba8Snorm); format++) {
        SCOPED_TRACE(format);
        TFrameBuffer target;
        // Width and height differ, so swapped sizes would show in the width check below.
        ASSERT_TRUE(target.create(TFrameBufferFormat(format), 8, 4, true, false));
        EXPECT_TRUE(target.isCreated());
        EXPECT_EQ(target.getColorCount(), 1);
        EXPECT_EQ(levelParameter(target.getColorTexture(0), 0, GL_TEXTURE_WIDTH), 8);
        // The format is compared as it was requested, so an unsized entry such as GL_RED is
        // expected back unsized and not as the sized format the driver picked.
        EXPECT_EQ(levelParameter(target.getColorTexture(0), 0, GL_TEXTURE_INTERNAL_FORMAT), stored[format]);
        EXPECT_EQ(textureParameter(target.getColorTexture(0), GL_TEXTURE_MIN_FILTER), GL_NEAREST);
        EXPECT_EQ(textureParameter(target.getColorTexture(0), GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
        // The creation leaves the window's frame buffer bound.
        EXPECT_EQ(boundDrawFramebuffer(), 0);
    }
}

TEST_F(GlFrameBuffer, depthAndStencilStorage)
{
    TFrameBuffer both;
    ASSERT_TRUE(both.create(TFrameBufferFormat::Rgba8, 8, 8, true, true));
    EXPECT_NE(both.getDepthRenderbuffer(), 0u);
    // The combined format is accepted here, so there is no stencil buffer of its own.
    EXPECT_EQ(both.getStencilRenderbuffer(), 0u);
    EXPECT_EQ(renderbufferFormat(both.getDepthRenderbuffer()), GL_DEPTH24_STENCIL8);

    TFrameBuffer depth;
    ASSERT_TRUE(depth.create(TFrameBufferFormat::Rgba8, 8, 8, true, false));
    // Without a stencil the renderbuffer holds depth alone, at 32 bits instead of the 24 of the
    // combined format.
    EXPECT_EQ(renderbufferFormat(depth.getDepthRenderbuffer()), GL_DEPTH_COMPONENT32);

    TFrameBuffer none;
    ASSERT_TRUE(none.create(TFrameBufferFormat::Rgba8, 8, 8, false, false));
    EXPECT_EQ(none.getDepthRenderbuffer(), 0u);
}

TEST_F(GlFrameBuffer, refusalsKeepTheBindingAndMakeNothing)
{
    TFrameBuffer bound;
    ASSERT_TRUE(bound.create(TFrameBufferFormat::Rgba8, 4, 4, false, false));
    // A frame buffer other than 0 is bound on purpose: if 0 were bound, a failed creation that
    // reset the binding to 0 would go unnoticed.
    glBindFramebuffer(GL_FRAMEBUFFER, bound.getFramebuffer());

    struct RefusalCase
    {
        const char* name;
        std::vector<TFrameBufferFormat> formats;
        bool depth, stencil;
        const char* message;
    };
    // Each case expects its own message. The last one puts a valid format before value 18, one
    // past the table's last index, so a creation that fails partway has a good texture to clean up
    // as well.
    const RefusalCase cases[] = {
        {"stencil without depth", {TFrameBufferFormat::Rgba8}, false, true, "Stencil without depth not supported\n"},
        {"no colour texture", {}, true, false, "Frame buffer needs 1 to 8 colour textures, not 0\n"},
        {"nine colour textures", std::vector<TFrameBufferFormat>(9, TFrameBufferFormat::Rgba8), true, false,
         "Frame buffer needs 1 to 8 colour textures, not 9\n"},
        {"a format outside the table", {TFrameBufferFormat::Rgba8, TFrameBufferFormat(18)}, true, false,
         "Frame buffer cannot be generated! Status: 36054\n"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        GLuint highestBefore = 0;
        // Generating a name and deleting it at once shows where the driver is handing out names.
        // The four names from there on are looked at after the failure, which is enough for the
        // two textures of the last case, provided the driver continues from that name.
        glGenTextures(1, &highestBefore);
        glDeleteTextures(1, &highestBefore);
        TFrameBuffer target;
        testing::internal::CaptureStdout();
        // For the case without formats the vector's data pointer may be null, so the count of 0
        // has to be what decides.
        const bool created = target.create(c.formats.data(), int(c.formats.size()), 4, 4, c.depth, c.stencil);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(created);
        EXPECT_EQ(printed, c.message);
        EXPECT_FALSE(target.isCreated());
        EXPECT_EQ(target.getFramebuffer(), 0u);
        EXPECT_EQ(target.getColorTexture(0), 0u);
        // The binding must be the one made before the loop, for the early refusals as well as for
        // the creation that fails late.
        EXPECT_EQ(boundDrawFramebuffer(), GLint(bound.getFramebuffer()));
        // What a failed creation made is gone again.
        for (GLuint name = highestBefore; name < highestBefore + 4; name++)
            EXPECT_FALSE(glIsTexture(name)) << name;
    }
    // The window's frame buffer is bound again so that the next user of the context does not
    // inherit this binding.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GlFrameBuffer, creatingAgainReplacesEverything)
{
    TFrameBuffer target;
    const TFrameBufferFormat formats[] = {TFrameBufferFormat::Rgba8, TFrameBufferFormat::Rgb16F};
    ASSERT_TRUE(target.create(formats, 2, 8, 8, true, true));
    // The names are saved now because the object no longer knows them after the second creation.
    const uint32_t oldTextures[] = {target.getColorTexture(0), target.getColorTexture(1)};
    const uint32_t oldDepth = target.getDepthRenderbuffer();
    const uint32_t oldFramebuffer = target.getFramebuffer();

    // The second creation differs in the number of textures, format, size and depth storage, so
    // anything left from the first would show.
    ASSERT_TRUE(target.create(TFrameBufferFormat::R16, 16, 2, false, false));
    // A GL may hand out a deleted name again, so these checks hold only when the new objects got
    // names other than the old ones.
    for (uint32_t texture : oldTextures)
        EXPECT_FALSE(glIsTexture(texture));
    EXPECT_FALSE(glIsRenderbuffer(oldDepth));
    EXPECT_FALSE(glIsFramebuffer(oldFramebuffer));
    EXPECT_EQ(target.getColorCount(), 1);
    // Index 1 was valid before. It has to read as 0 now, not as the name of the deleted texture.
    EXPECT_EQ(target.getColorTexture(1), 0u);
    EXPECT_EQ(target.getWidth(), 16);
    EXPECT_EQ(levelParameter(target.getColorTexture(0), 0, GL_TEXTURE_HEIGHT), 2);

    target.release();
    EXPECT_FALSE(target.isCreated());
    EXPECT_EQ(target.getColorTexture(0), 0u);
}

TEST_F(GlFrameBuffer, filtersWrapsAndMipmapsPerTexture)
{
    TFrameBuffer target;
    const TFrameBufferFormat formats[] = {TFrameBufferFormat::Rgba8, TFrameBufferFormat::Rgba8, TFrameBufferFormat::Rgba8};
    ASSERT_TRUE(target.create(formats, 3, 8, 8, false, false));
    // A bystander that is not part of the target: a setting applied to the wrong texture could
    // show up here. It keeps GL_NEAREST_MIPMAP_LINEAR, the GL's initial minifying filter.
    TTexture other;
    other.create(TTextureFormat::Rgba, 1, 1);

    // The first flag is for minifying and the second for magnifying; they differ so that a swap
    // would show. Index -1 means all colour textures.
    target.setFilter(true, false, -1);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(textureParameter(target.getColorTexture(i), GL_TEXTURE_MIN_FILTER), GL_LINEAR) << i;
        EXPECT_EQ(textureParameter(target.getColorTexture(i), GL_TEXTURE_MAG_FILTER), GL_NEAREST) << i;
    }
    EXPECT_EQ(textureParameter(other.getName(), GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR); // untouched

    // An index from 0 up changes that texture alone; its neighbours on both sides keep the
    // clamping set at creation.
    target.setWrap(TWrapMode::Repeat, 1);
    EXPECT_EQ(textureParameter(target.getColorTexture(0), GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(textureParameter(target.getColorTexture(1), GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(textureParameter(target.getColorTexture(2), GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    target.setWrap(TWrapMode::ClampToBorder, TColor(1.0f, 0.0f, 0.0f, 1.0f), -1);
    GLfloat border[4] = {};
    // Bound by hand because the border colour is four floats and textureParameter returns a single
    // integer.
    glBindTexture(GL_TEXTURE_2D, target.getColorTexture(2));
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_EQ(border[0], 1.0f);
    EXPECT_EQ(textureParameter(target.getColorTexture(0), GL_TEXTURE_WRAP_T), GL_CLAMP_TO_BORDER);
    target.setFilter(true, true, 3); // no such texture: nothing changes
    target.setWrap(TWrapMode(4), -1); // no such mode: nothing changes
    // Checked after both ignored calls: the wrap mode is still the one set with the border colour.
    EXPECT_EQ(textureParameter(target.getColorTexture(1), GL_TEXTURE_WRAP_T), GL_CLAMP_TO_BORDER);

    EXPECT_EQ(levelParameter(target.getColorTexture(0), 1, GL_TEXTURE_WIDTH), 0);
    // Only the first texture gets mipmaps: its level 1 goes from no image to width 4, half of 8,
    // while texture 1 still has none.
    target.generateMipmaps();
    EXPECT_EQ(levelParameter(target.getColorTexture(0), 1, GL_TEXTURE_WIDTH), 4);
    EXPECT_EQ(levelParameter(target.getColorTexture(1), 1, GL_TEXTURE_WIDTH), 0);
}

// A frame buffer over another's texture draws into it and counts no storage; released or made anew, it
// leaves the texture to its owner. One over a frame buffer not created is refused with a line.
TEST_F(GlFrameBuffer, sharingDrawsIntoTheOwnersTextureAndLeavesItToTheOwner)
{
    TFrameBuffer owner;
    ASSERT_TRUE(owner.create(TFrameBufferFormat::Rgba16F, 8, 4, false, false));
    TFrameBuffer sharer;
    ASSERT_TRUE(sharer.createSharing(owner));
    EXPECT_EQ(sharer.getColorTexture(0), owner.getColorTexture(0));
    // The texture is shared but the frame buffer object is not, so each side can be bound and
    // deleted on its own.
    EXPECT_NE(sharer.getFramebuffer(), owner.getFramebuffer());
    EXPECT_EQ(sharer.getWidth(), 8);
    EXPECT_EQ(sharer.getHeight(), 4);
    // The storage is counted at the owner alone, so adding up both objects does not count the
    // texture twice.
    EXPECT_EQ(sharer.storageBytesAtMost(), 0);
    EXPECT_GT(owner.storageBytesAtMost(), 0);

    glBindFramebuffer(GL_FRAMEBUFFER, sharer.getFramebuffer());
    // Quarters and halves are exact in 16-bit floats, so the values read back can be compared for
    // equality.
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // 8 × 4 texels with 4 channels make 128 floats.
    float texels[8 * 4 * 4] = {};
    glBindTexture(GL_TEXTURE_2D, owner.getColorTexture(0));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels);
    // Texel 31 is the last of the 32, so its red is at 4 × 31 = 124 and its blue at 126. A match
    // there shows that the clear reached the far corner of the owner's texture.
    EXPECT_EQ(texels[4 * 31 + 0], 0.25f);
    EXPECT_EQ(texels[4 * 31 + 2], 0.75f);

    const uint32_t texture = owner.getColorTexture(0);
    const uint32_t sharedFramebuffer = sharer.getFramebuffer();
    // Creating storage of its own ends the sharing: the sharer's old frame buffer object is
    // deleted, while the owner's texture must live on.
    ASSERT_TRUE(sharer.create(TFrameBufferFormat::Rgba8, 2, 2, false, false));
    EXPECT_TRUE(glIsTexture(texture));
    EXPECT_FALSE(glIsFramebuffer(sharedFramebuffer));
    EXPECT_NE(sharer.getColorTexture(0), texture);
    EXPECT_GT(sharer.storageBytesAtMost(), 0);
    // Shares once more so that release is tested on a borrowed texture too, not only creation over
    // it.
    ASSERT_TRUE(sharer.createSharing(owner));
    sharer.release();
    EXPECT_TRUE(glIsTexture(texture));
    EXPECT_EQ(owner.getColorTexture(0), texture);

    TFrameBuffer notCreated;
    testing::internal::CaptureStdout();
    // The refusal returns false and leaves the sharer, released just above, as not created, with 0
    // for its texture.
    const bool shared = sharer.createSharing(notCreated);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Frame buffer cannot share a texture of a frame buffer not created\n");
    EXPECT_FALSE(shared);
    EXPECT_FALSE(sharer.isCreated());
    EXPECT_EQ(sharer.getColorTexture(0), 0u);
}
