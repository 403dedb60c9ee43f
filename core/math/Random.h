// core/math/Random.h
// Random numbers for effects, sound variation and procedural noise. Each thread has its own generator
// (a 15-bit linear congruential sequence whose state starts at 1), so threads never disturb each other's
// sequences; only the main thread seeds its own from the clock.
// Threads: any thread; each call touches only the calling thread's state.
#pragma once

// Seeds the calling thread's generator with the calendar time in seconds.
void seedRandom();
void seedRandom(int seed);
// An integer in a .. b - 1; b - 1 when b <= a.
int randomInt(int a, int b);
// A float from a up to a + 1.0000305 * (b - a): the top of the range slightly exceeds b. Indices must
// come from randomInt, never from a truncated randomFloat.
float randomFloat(float a, float b);
