#include "core/math/Noise.h"

#include "core/system/Assert.h"

#include <cmath>
#include <cstddef>

namespace {

// The hashed value of lattice index n, in -1..1. Unsigned arithmetic wraps at 32 bits as the
// hash needs; signed overflow would be undefined. Subtracting 771171059 equals adding the classic
// 1376312589 in the low 31 bits that are kept.
float latticeValue(uint32_t n)
{
    const uint32_t m = n ^ (n << 13);
    const uint32_t hashed = (m * (m * m * 15731u + 789221u) - 771171059u) & 0x7fffffffu;
    return float(1.0 - double(hashed) / 1073741824.0);
}

float smoothedLatticeValue(uint32_t x, uint32_t y)
{
    const uint32_t n = x + 57u * y;
    const float corners = latticeValue(n - 58u) + latticeValue(n - 56u) + latticeValue(n + 56u) + latticeValue(n + 58u);
    const float edges = latticeValue(n - 1u) + latticeValue(n + 1u) + latticeValue(n - 57u) + latticeValue(n + 57u);
    return latticeValue(n) * 0.25f + edges * 0.125f + corners * 0.0625f;
}

// The integer part of a coordinate as a lattice index, wrapped to 32 bits like the lattice
// arithmetic, so that values beyond the int range stay defined; NaN and infinities give 0.
uint32_t latticeCoordinate(float whole)
{
    if (!std::isfinite(whole))
        return 0;
    double wrapped = std::fmod(double(whole), 4294967296.0);
    if (wrapped < 0.0)
        wrapped += 4294967296.0;
    return uint32_t(wrapped);
}

float cosineWeight(float fraction)
{
    return (1.0f - std::cos(fraction * 3.1415927f)) * 0.5f;
}

float fractalSum(float x, float y, float frequency, float amplitude, int octaves)
{
    float sum = 0.0f;
    float scale = 1.0f;
    float weight = 1.0f;
    for (int octave = 0; octave < octaves; ++octave) {
        sum += interpolatedNoise(x * scale * frequency, y * scale * frequency) * weight * amplitude;
        scale *= 2.0f;
        weight *= 0.5f;
    }
    return sum;
}

} // namespace

float smoothedLatticeNoise(int x, int y)
{
    return smoothedLatticeValue(uint32_t(x), uint32_t(y));
}

float interpolatedNoise(float x, float y)
{
    const float wholeX = std::trunc(x);
    const float wholeY = std::trunc(y);
    const uint32_t ix = latticeCoordinate(wholeX);
    const uint32_t iy = latticeCoordinate(wholeY);
    const float wx = cosineWeight(x - wholeX);
    const float wy = cosineWeight(y - wholeY);

    const float v00 = smoothedLatticeValue(ix, iy);
    const float v10 = smoothedLatticeValue(ix + 1u, iy);
    const float v01 = smoothedLatticeValue(ix, iy + 1u);
    const float v11 = smoothedLatticeValue(ix + 1u, iy + 1u);
    const float bottom = v00 * (1.0f - wx) + v10 * wx;
    const float top = v01 * (1.0f - wx) + v11 * wx;
    return bottom * (1.0f - wy) + top * wy;
}

float fractalNoise(float x, float y, float frequency, float amplitude, int octaves)
{
    return fractalSum(x, y, frequency, amplitude, octaves);
}

void fractalNoiseImageFloat(float* out, int width, int height, float frequency, float amplitude, int octaves)
{
    TASSERT(out != nullptr || width <= 0 || height <= 0);
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            out[size_t(i) * size_t(width) + size_t(j)] =
                fractalSum(float(j) / float(width), float(i) / float(height), frequency, amplitude, octaves);
        }
    }
}

void fractalNoiseImage8(uint8_t* out, int width, int height, float frequency, float amplitude, int octaves)
{
    TASSERT(out != nullptr || width <= 0 || height <= 0);
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            const float sum = fractalSum(float(j) / float(width), float(i) / float(height), frequency, amplitude, octaves);
            const float level = (sum + 1.0f) * 0.5f;
            // Limited in float first: NaN, or a value beyond 0..1, must not reach the conversion.
            const float limited = level > 0.0f ? (level < 1.0f ? level : 1.0f) : 0.0f;
            out[size_t(i) * size_t(width) + size_t(j)] = uint8_t(limited * 255.0f);
        }
    }
}
