/*
 * Wraps the GL calls for 3D textures of 8-bit integers. Storage and uploads act on whatever
 * texture is bound to the active unit, so setUpVolumeTexture or bindVolumeTexture comes first;
 * setUpVolumeTexture leaves its texture bound.
 */
#include "graphics/TVolumeTexture.h"

#include <GL/glew.h>

void bindVolumeTexture(uint32_t name)
{
    glBindTexture(GL_TEXTURE_3D, name);
}

void bindVolumeTextureToUnit(int unit, uint32_t name)
{
    glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    glBindTexture(GL_TEXTURE_3D, name);
    // The other functions bind on the active unit, so leaving another one active would redirect
    // their binds.
    glActiveTexture(GL_TEXTURE0);
}

void setUpVolumeTexture(uint32_t name, int levelCount)
{
    glBindTexture(GL_TEXTURE_3D, name);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    // Integer textures cannot be filtered linearly; with a linear filter the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // No level beyond the ones sent, so that the texture is complete.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, levelCount - 1);
}

void allocateVolumeTextureStorage(int levelCount, int width, int height, int depth)
{
    // Immutable storage cannot be respecified, so later uploads must pass allocate as false.
    glTexStorage3D(GL_TEXTURE_3D, levelCount, GL_R8UI, width, height, depth);
}

void sendVolumeTextureLevel(int level, const TVolumeTextureBox& box, const uint8_t* texels, bool allocate)
{
    // With GL's default alignment of 4, a row 5 texels wide would be read as 8 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (allocate)
        glTexImage3D(GL_TEXTURE_3D, level, GL_R8UI, box.width, box.height, box.depth, 0, GL_RED_INTEGER,
                     GL_UNSIGNED_BYTE, texels);
    else
        glTexSubImage3D(GL_TEXTURE_3D, level, box.x, box.y, box.z, box.width, box.height, box.depth,
                        GL_RED_INTEGER, GL_UNSIGNED_BYTE, texels);
}

uint64_t makeVolumeTextureResident(uint32_t name)
{
    if (!glGetTextureHandleARB || !glMakeTextureHandleResidentARB)
        return 0;
    // Taking a handle freezes the texture's parameters and storage, so set-up must come earlier;
    // texels can still be replaced.
    const uint64_t handle = glGetTextureHandleARB(name);
    glMakeTextureHandleResidentARB(handle);
    return handle;
}

void makeVolumeTextureNonResident(uint64_t handle)
{
    if (glMakeTextureHandleNonResidentARB)
        glMakeTextureHandleNonResidentARB(handle);
}
