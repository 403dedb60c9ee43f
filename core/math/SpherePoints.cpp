#include "core/math/SpherePoints.h"

#include "core/system/Assert.h"
#include "core/math/Random.h"
#include "core/math/TVec3.h"

#include <cmath>
#include <cstring>

namespace {

TVec3 load(const char* base, int index, int strideBytes)
{
    TVec3 v;
    std::memcpy(&v, base + static_cast<long>(index) * strideBytes, sizeof(TVec3));
    return v;
}

void store(char* base, int index, int strideBytes, const TVec3& v)
{
    std::memcpy(base + static_cast<long>(index) * strideBytes, &v, sizeof(TVec3));
}

TVec3 unitLength(const TVec3& v)
{
    return v * (1.0f / (length(v) + 1e-7f));
}

} // namespace

void spherePoints(int iterations, float* out, int count, int strideBytes, bool hemisphere)
{
    static_assert(sizeof(TVec3) == 3 * sizeof(float));
    TASSERT(strideBytes >= static_cast<int>(sizeof(TVec3)) && strideBytes % 4 == 0);
    if (count <= 0)
        return;
    char* base = reinterpret_cast<char*>(out);

    // The project's own 15-bit generator: the C library's rand() on Linux yields 31 bits, which would put
    // every start point in one octant, too far apart for the relaxation to spread.
    for (int k = 0; k < count; k++) {
        TVec3 v;
        v.x = randomFloat(-1.0f, 1.0f);
        v.y = hemisphere ? randomFloat(0.0f, 1.0f) : randomFloat(-1.0f, 1.0f);
        v.z = randomFloat(-1.0f, 1.0f);
        store(base, k, strideBytes, unitLength(v));
    }

    // Points closer than the reach c push each other apart, harder the closer they are; c is about twice
    // the spacing of count evenly spread points.
    const float reach = 2.0f * std::sqrt((hemisphere ? 2.0f : 4.0f) / static_cast<float>(count));
    const float reachSquared = reach * reach;
    for (int pass = 0; pass < iterations; pass++) {
        for (int j = 0; j < count; j++) {
            TVec3 pj = load(base, j, strideBytes);
            for (int k = j + 1; k < count; k++) {
                TVec3 pk = load(base, k, strideBytes);
                const TVec3 delta = pk - pj;
                const float h = dot(delta, delta);
                if (!(h > 0.0f && h < reachSquared))
                    continue;
                const float distance = std::sqrt(h);
                const float s = (1.0f - distance / reach) * reach * 0.4f / distance;
                pj = unitLength(pj - delta * s);
                pk = unitLength(pk + delta * s);
                if (hemisphere) {
                    if (pj.y < 0.0f)
                        pj.y = 0.0f;
                    if (pk.y < 0.0f)
                        pk.y = 0.0f;
                }
                store(base, k, strideBytes, pk);
            }
            store(base, j, strideBytes, pj);
        }
    }
}
