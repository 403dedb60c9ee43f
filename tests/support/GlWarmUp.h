// tests/support/GlWarmUp.h
// Mesa's software renderer builds its mipmap generator on the first glGenerateMipmap of a process and
// keeps it where the leak checker does not look, so that first call reports a leak that is not ours.
// Fixtures whose code generates mipmaps call warmUpGlMipmaps once the context is current: it makes that
// first call on a small one-channel texture with the leak checker looking away.
#pragma once
#include <GL/glew.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

inline void warmUpGlMipmaps()
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // A single pixel has no levels to generate, so the generator would not run.
    const unsigned char pixels[8 * 8] = {};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, 8, 8, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    glGenerateMipmap(GL_TEXTURE_2D);
    glFinish();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    glDeleteTextures(1, &texture);
}
