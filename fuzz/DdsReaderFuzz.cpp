// Random bytes as a sky cube map's DDS file, loaded by the sky without a GL context and then sampled and
// its sun read. Loading must never crash or read outside the bytes; after a load that passes, every
// sample is a finite colour with alpha 1 and the sun direction is a unit vector; a failed load changes
// neither the sun nor the samples.
#include "QuietStandardOutput.h"

#include "core/math/TVec3.h"
#include "core/text/TString.h"
#include "render/CubeMap.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

bool finiteColor(const TVec4& c)
{
    return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && c.w == 1.0f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every major axis and sign, the three-way tie, the ties of two axes with a zero third, and zero.
    static const TVec3 directions[] = {{1, 0, 0},   {-1, 0, 0},     {0, 1, 0},   {0, -1, 0},    {0, 0, 1},
                                       {0, 0, -1},  {1, 1, 1},      {-1, 1, 0},  {0.3f, -2, 1}, {1, -1, 0},
                                       {0, 0.5f, -0.5f}, {0.2f, 0.1f, -0.9f}, {0, 0, 0}};
    CubeMap sky(false);
    const TVec4 before = sky.sample(TVec3(1, 0, 0));
    const bool loaded = sky.loadData(data, size, "fuzz.dds", TVec3(1.0f, 0.5f, 2.0f), false);
    if (!loaded) {
        if (sky.faceCopies[0] != nullptr || sky.sunColor.r != 1.0f || lengthSquared(sky.sunDirection) != 0.0f ||
            sky.sample(TVec3(1, 0, 0)).x != before.x)
            __builtin_trap();
        return 0;
    }
    if (sky.faceCopySize != 2 || std::fabs(length(sky.sunDirection) - 1.0f) > 1e-4f)
        __builtin_trap();
    for (const TVec3& d : directions) {
        if (!finiteColor(sky.sample(d)))
            __builtin_trap();
    }
    return 0;
}
