#include "core/math/Random.h"

#include <cstdint>
#include <ctime>

namespace {

thread_local uint32_t randomState = 1;

// The classic 15-bit generator: bits 16..30 of the state after each step.
int nextRandom()
{
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int>((randomState >> 16) & 0x7fff);
}

// The float nearest 1/32766, so that the largest draw, 32767, scales to slightly above 1.
const float randomScale = 1.0f / 32766.0f;

} // namespace

void seedRandom()
{
    randomState = static_cast<uint32_t>(std::time(nullptr));
}

void seedRandom(int seed)
{
    randomState = static_cast<uint32_t>(seed);
}

int randomInt(int a, int b)
{
    const float r = static_cast<float>(nextRandom());
    // Widened so that extreme ranges neither overflow b - a nor the conversion back.
    const int64_t range = static_cast<int64_t>(b) - a;
    const int64_t step = static_cast<int64_t>(r * randomScale * static_cast<float>(range));
    int64_t result = a + step;
    if (result < a) {
        result = a;
    }
    if (result > static_cast<int64_t>(b) - 1) {
        result = static_cast<int64_t>(b) - 1;
    }
    return static_cast<int>(result);
}

float randomFloat(float a, float b)
{
    const float r = static_cast<float>(nextRandom());
    return r * randomScale * (b - a) + a;
}
