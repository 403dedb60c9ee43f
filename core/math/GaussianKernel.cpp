/*
 * Samples a Gaussian at each pixel through one shared helper, so the float and byte images differ
 * only in how they store a value.
 */
#include "core/math/GaussianKernel.h"

#include "core/system/Assert.h"

#include <cmath>
#include <cstddef>

namespace {

float gaussianAt(int j, int i, int width, int height, float k)
{
    const float pi = 3.1415927f;
    // Width 4 gives u = −1, −0.5, 0, 0.5: the last column stops short of 1, and an even width puts
    // the peak on column width / 2.
    const float u = 2.0f * float(j) / float(width) - 1.0f;
    const float v = 2.0f * float(i) / float(height) - 1.0f;
    // The factor k² keeps the integral over the whole plane at 1. Radius 2 gives k = 0.5 and a
    // peak of 0.25, byte 63.
    return k * k * std::exp(-pi * (u * k) * (u * k)) * std::exp(-pi * (v * k) * (v * k));
}

} // namespace

void gaussianImageFloat(float* out, int width, int height, float radius)
{
    TASSERT(out != nullptr || width <= 0 || height <= 0);
    const float k = 1.0f / radius;
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j)
            out[size_t(i) * size_t(width) + size_t(j)] = gaussianAt(j, i, width, height, k);
    }
}

void gaussianImage8(uint8_t* out, int width, int height, float radius)
{
    TASSERT(out != nullptr || width <= 0 || height <= 0);
    const float k = 1.0f / radius;
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            const float value = gaussianAt(j, i, width, height, k);
            // Limited in float first: NaN, or a value beyond 0..1, must not reach the conversion.
            const float limited = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
            out[size_t(i) * size_t(width) + size_t(j)] = uint8_t(limited * 255.0f);
        }
    }
}
