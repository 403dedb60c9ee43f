// tests/support/GlTargets.h
// Reading a frame buffer's colour attachments back as floats, and filling one with a value: how the tests
// of the renderer's passes set up their inputs and check their outputs. Header only, for the test
// executables that link the graphics library.
#pragma once
#include "graphics/TFrameBuffer.h"

#include <GL/glew.h>

#include <cstddef>
#include <vector>

struct FloatPixel
{
    float r, g, b, a;
};

// Every pixel of colour attachment index of target, as floats, row by row from the bottom.
inline std::vector<FloatPixel> readTarget(const TFrameBuffer& target, int index = 0)
{
    std::vector<FloatPixel> pixels(size_t(target.getWidth() * target.getHeight()));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.getFramebuffer());
    glReadBuffer(GL_COLOR_ATTACHMENT0 + GLenum(index));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, target.getWidth(), target.getHeight(), GL_RGBA, GL_FLOAT, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

// The pixel at (x, y) of colour attachment index, y from the bottom row.
inline FloatPixel readTexel(const TFrameBuffer& target, int index, int x, int y)
{
    FloatPixel p = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.getFramebuffer());
    glReadBuffer(GL_COLOR_ATTACHMENT0 + GLenum(index));
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, &p);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return p;
}

// Fills colour attachment index of target with one value.
inline void fillTarget(const TFrameBuffer& target, int index, float r, float g, float b, float a)
{
    const GLfloat value[4] = {r, g, b, a};
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.getFramebuffer());
    glClearBufferfv(GL_COLOR, index, value);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}
