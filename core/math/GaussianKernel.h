// core/math/GaussianKernel.h
// Images of a separable Gaussian bump: pixel (column j, row i) is k² · exp(−π(u·k)²) · exp(−π(v·k)²)
// with k = 1 / radius, u = 2j/width − 1 and v = 2i/height − 1, filled row by row. The byte form
// limits the value to 0..1, × 255, truncated.
#pragma once
#include <cstdint>

void gaussianImage8(uint8_t* out, int width, int height, float radius);
void gaussianImageFloat(float* out, int width, int height, float radius);
