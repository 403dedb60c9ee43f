// core/math/Noise.h
// Classic lattice value noise: a hashed value per integer lattice point, smoothed over its
// neighbours, blended with cosine weights and summed over octaves. The lattice arithmetic wraps
// at 32 bits (unsigned), so every int and float input, NaN included, gives a defined result.
#pragma once
#include <cstdint>

// The smoothed lattice value at (x, y), about -1..1: the point's value × 0.25, its four edge
// neighbours × 0.125 and its four corner neighbours × 0.0625.
float smoothedLatticeNoise(int x, int y);
// The four lattice values around (x, y) blended with weights (1 − cos(f·π)) / 2 of the fractions,
// along x, then along y. The integer parts are truncated toward zero.
float interpolatedNoise(float x, float y);
// Sum over octave i < octaves of interpolatedNoise at 2^i·frequency·(x, y), × 0.5^i × amplitude.
float fractalNoise(float x, float y, float frequency, float amplitude, int octaves);

// Fill a width × height image row by row: pixel (column j, row i) is the fractal sum at
// (j / width, i / height). The float form stores the sum; the byte form (sum + 1) / 2 limited to
// 0..1, × 255, truncated.
void fractalNoiseImage8(uint8_t* out, int width, int height, float frequency, float amplitude, int octaves);
void fractalNoiseImageFloat(float* out, int width, int height, float frequency, float amplitude, int octaves);
