#include "voxel/VoxelVolume.h"

#include "core/math/Random.h"
#include "voxel/QueryFilter.h"
#include "graphics/GlFeatures.h"
#include "render/Renderer.h"
#include "support/GlTest.h"
#include "voxel/PaletteStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr uint8_t glass = 200;
constexpr uint8_t unphysical = 230;

// A store with one palette: every index 1..254 is rock with red = index / 255 (so a material copy names
// its cell), glass is transparent, unphysical is unphysical. tintTable[t][l][v] = v + 1 + t * 4 + l, kept
// within 1..254, so each tint and level maps to a value of its own.
std::unique_ptr<PaletteStore> testStore()
{
    auto store = std::make_unique<PaletteStore>();
    Palette& p = store->appendEmpty();
    for (int i = 1; i < 255; i++) {
        p.materials[i].kind = i == unphysical ? MaterialUnphysical : i == glass ? MaterialGlass : MaterialRock;
        p.materials[i].color = TColor(float(i) / 255.0f, 0.5f, 0.5f, i == glass ? 0.5f : 1.0f);
        for (int t = 0; t < 2; t++)
            for (int l = 0; l < 4; l++)
                p.tintTable[t][l][i] = uint8_t((i + t * 4 + l) % 254 + 1);
    }
    return store;
}

int indexOf(const Material& m)
{
    return int(std::lround(m.color.r * 255.0f));
}

uint8_t& cell(VoxelVolume& v, int x, int y, int z)
{
    return v.voxels[x + v.sizeX * (y + v.sizeY * z)];
}

// A grid with roughly the given share of non-zero cells; a few are glass or unphysical.
void randomGrid(VoxelVolume& v, int n, float share, std::mt19937& random, const PaletteStore& store)
{
    ASSERT_TRUE(v.allocate(n, n, n));
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < n * n * n; i++) {
        if (u(random) >= share)
            continue;
        const float kind = u(random);
        v.voxels[i] = kind < 0.1f ? glass : kind < 0.2f ? unphysical : uint8_t(1 + random() % 150);
    }
    v.updateFaceFlags(*store.getPalette(0));
}

// The entry distance of the ray into cell (x, y, z) grown by margin on every side (negative margins
// shrink it), by the slab test; negative when the ray misses it.
float cellEntry(const VoxelVolume& v, int x, int y, int z, const TVec3& o, const TVec3& d, float margin)
{
    const float s = v.voxelSize;
    const float lo[3] = {x * s - margin, y * s - margin, z * s - margin};
    const float hi[3] = {(x + 1) * s + margin, (y + 1) * s + margin, (z + 1) * s + margin};
    const float oa[3] = {o.x, o.y, o.z}, da[3] = {d.x, d.y, d.z};
    float enter = -FLT_MAX, leave = FLT_MAX;
    for (int a = 0; a < 3; a++) {
        if (da[a] == 0.0f) {
            if (oa[a] < lo[a] || oa[a] > hi[a])
                return -1.0f;
            continue;
        }
        const float t1 = (lo[a] - oa[a]) / da[a], t2 = (hi[a] - oa[a]) / da[a];
        enter = std::fmax(enter, std::fmin(t1, t2));
        leave = std::fmin(leave, std::fmax(t1, t2));
    }
    if (enter > leave || leave < 0.0f)
        return -1.0f;
    return std::fmax(enter, 0.0f);
}

// Brute force: the smallest entry distance into a non-zero cell grown by margin, below limit; negative
// when there is none.
float firstEntry(const VoxelVolume& v, const TVec3& o, const TVec3& d, float limit, float margin, bool skipGlass)
{
    float best = -1.0f;
    for (int z = 0; z < v.sizeZ; z++)
        for (int y = 0; y < v.sizeY; y++)
            for (int x = 0; x < v.sizeX; x++) {
                const uint8_t c = v.getVoxel(x, y, z);
                if (c == 0 || (skipGlass && c == glass))
                    continue;
                const float enter = cellEntry(v, x, y, z, o, d, margin);
                if (enter >= 0.0f && enter < limit && (best < 0.0f || enter < best))
                    best = enter;
            }
    return best;
}

// Whether the point at distance along the ray lies on a cell holding index (within a hair).
bool entersCellAt(const VoxelVolume& v, const TVec3& o, const TVec3& d, float distance, int index)
{
    const TVec3 p = (o + d * distance) * (1.0f / v.voxelSize);
    const float hair = 1e-2f;
    for (int z = 0; z < v.sizeZ; z++)
        for (int y = 0; y < v.sizeY; y++)
            for (int x = 0; x < v.sizeX; x++)
                if (v.getVoxel(x, y, z) == index && p.x >= x - hair && p.x <= x + 1 + hair && p.y >= y - hair &&
                    p.y <= y + 1 + hair && p.z >= z - hair && p.z <= z + 1 + hair)
                    return true;
    return false;
}

// The query against brute force with cells grown and shrunk by a hair: a ray that clearly enters a cell
// must hit no later than it, and any hit must lie on a cell the grown test also meets.
void checkRay(const VoxelVolume& v, const PaletteStore& store, const TVec3& o, const TVec3& d, float maxDistance,
              bool rejectTransparent)
{
    const float hair = 2e-4f;
    QueryFilter filter;
    filter.rejectTransparent = rejectTransparent;
    float distance = -1.0f;
    TVec3 normal;
    Material material;
    const bool hit = v.segmentQuery(store, o, d, maxDistance, &distance, &normal, filter, &material);
    const float inner = firstEntry(v, o, d, maxDistance - hair, -hair, rejectTransparent);
    const float outer = firstEntry(v, o, d, maxDistance + hair, hair, rejectTransparent);
    SCOPED_TRACE(testing::Message() << "origin " << o.x << " " << o.y << " " << o.z << " direction " << d.x << " "
                                    << d.y << " " << d.z << " max " << maxDistance);
    if (inner >= 0.0f) {
        ASSERT_TRUE(hit);
        EXPECT_LE(distance, inner + 1e-3f);
    }
    if (!hit) {
        EXPECT_LT(inner, 0.0f);
        return;
    }
    ASSERT_GE(outer, 0.0f) << "a hit where no cell is";
    EXPECT_GE(distance, outer - 1e-3f);
    EXPECT_NEAR(length(normal), 1.0f, 1e-6f);
    // The material is that of a cell the ray enters at the reported distance.
    const int index = indexOf(material);
    EXPECT_TRUE(entersCellAt(v, o, d, distance, index)) << "index " << index << " at " << distance;
    if (rejectTransparent) {
        EXPECT_NE(index, glass);
    }
}

} // namespace

TEST(VoxelVolumeQuery, segmentMatchesBruteForceOnRandomGrids)
{
    auto store = testStore();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int grid = 0; grid < 6; grid++) {
        VoxelVolume v;
        randomGrid(v, 16, grid < 3 ? 0.02f : 0.2f, random, *store);
        const float span = 16 * v.voxelSize;
        for (int ray = 0; ray < 400; ray++) {
            TVec3 o(span * 0.5f + u(random) * span, span * 0.5f + u(random) * span, span * 0.5f + u(random) * span);
            TVec3 d = normalize(TVec3(u(random), u(random), u(random)));
            const int kind = ray % 4;
            if (kind == 1) {
                // Along an axis, through cell edges (coordinates on the 0.1 grid) or inside cells.
                const int axis = random() % 3;
                d = TVec3(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f) *
                    (random() % 2 ? 1.0f : -1.0f);
                if (random() % 2)
                    o = TVec3(float(random() % 17) * 0.1f, float(random() % 17) * 0.1f, float(random() % 17) * 0.1f);
            } else if (kind == 2) {
                // Diagonal, through cell corners.
                o = TVec3(float(random() % 17) * 0.1f, float(random() % 17) * 0.1f, -0.3f);
                d = normalize(TVec3(random() % 2 ? 1.0f : -1.0f, random() % 2 ? 1.0f : -1.0f, 1.0f));
            }
            checkRay(v, *store, o, d, 0.2f + 3.0f * (u(random) + 1.0f), ray % 3 == 0);
            if (HasFailure())
                return;
        }
    }
}

// Hand-placed cases: the start cell, axis rays, corner ties, glass and unphysical cells.
TEST(VoxelVolumeQuery, segmentCases)
{
    auto store = testStore();
    VoxelVolume v;
    ASSERT_TRUE(v.allocate(6, 6, 6));
    const QueryFilter plain{};
    float distance = -1.0f;
    TVec3 normal;
    Material material;

    cell(v, 2, 2, 2) = 7;
    // Starting inside a non-zero cell: distance 0 and a normal along x.
    ASSERT_TRUE(v.segmentQuery(*store, TVec3(0.25f, 0.25f, 0.25f), normalize(TVec3(0.0f, 1.0f, 1.0f)), 5.0f,
                               &distance, &normal, plain, &material));
    EXPECT_EQ(distance, 0.0f);
    EXPECT_EQ(normal.x, 1.0f) << "+1 when the direction's x component is 0";
    EXPECT_EQ(indexOf(material), 7);

    // Along +z from outside: the -z face, at the face's distance.
    ASSERT_TRUE(v.segmentQuery(*store, TVec3(0.25f, 0.25f, -1.0f), TVec3(0.0f, 0.0f, 1.0f), 5.0f, &distance, &normal,
                               plain, nullptr));
    EXPECT_NEAR(distance, 1.2f, 1e-5f);
    EXPECT_EQ(normal.z, 1.0f - 2.0f * 1.0f) << "-1 when the direction's component is positive";
    EXPECT_EQ(normal.x, 0.0f);
    // Along -x: the +x face.
    ASSERT_TRUE(v.segmentQuery(*store, TVec3(2.0f, 0.25f, 0.25f), TVec3(-1.0f, 0.0f, 0.0f), 5.0f, &distance, &normal,
                               plain, nullptr));
    EXPECT_NEAR(distance, 1.7f, 1e-5f);
    EXPECT_EQ(normal.x, 1.0f);
    // Short of the cell, or pointing away: nothing. Every output pointer may be null.
    EXPECT_FALSE(v.segmentQuery(*store, TVec3(0.25f, 0.25f, -1.0f), TVec3(0.0f, 0.0f, 1.0f), 1.19f, nullptr, nullptr,
                                plain, nullptr));
    EXPECT_FALSE(v.segmentQuery(*store, TVec3(0.25f, 0.25f, -1.0f), TVec3(0.0f, 0.0f, -1.0f), 5.0f, nullptr, nullptr,
                                plain, nullptr));

    // Corner ties from the centre of an empty cell: y is taken before x, z before both.
    cell(v, 2, 2, 2) = 0;
    cell(v, 1, 0, 0) = 11; // the x neighbour
    cell(v, 0, 1, 0) = 12; // the y neighbour
    ASSERT_TRUE(v.segmentQuery(*store, TVec3(0.05f, 0.05f, 0.05f), normalize(TVec3(1.0f, 1.0f, 0.0f)), 5.0f, nullptr,
                               &normal, plain, &material));
    EXPECT_EQ(indexOf(material), 12);
    EXPECT_EQ(normal.y, -1.0f);
    cell(v, 0, 0, 1) = 13; // the z neighbour
    ASSERT_TRUE(v.segmentQuery(*store, TVec3(0.05f, 0.05f, 0.05f), normalize(TVec3(1.0f, 1.0f, 1.0f)), 5.0f, nullptr,
                               &normal, plain, &material));
    EXPECT_EQ(indexOf(material), 13);
    EXPECT_EQ(normal.z, -1.0f);

    // Glass in front of stone: the filter can pass through it.
    ASSERT_TRUE(v.allocate(6, 1, 1));
    cell(v, 2, 0, 0) = glass;
    cell(v, 4, 0, 0) = 40;
    QueryFilter noGlass;
    noGlass.rejectTransparent = true;
    const TVec3 o(-0.5f, 0.05f, 0.05f), d(1.0f, 0.0f, 0.0f);
    ASSERT_TRUE(v.segmentQuery(*store, o, d, 5.0f, &distance, nullptr, plain, &material));
    EXPECT_EQ(indexOf(material), glass);
    EXPECT_NEAR(distance, 0.7f, 1e-5f);
    ASSERT_TRUE(v.segmentQuery(*store, o, d, 5.0f, &distance, nullptr, noGlass, &material));
    EXPECT_EQ(indexOf(material), 40);
    EXPECT_NEAR(distance, 0.9f, 1e-5f);

    // An unphysical cell stops the segment; the sphere sweep goes through it.
    cell(v, 2, 0, 0) = unphysical;
    v.updateFaceFlags(*store->getPalette(0));
    ASSERT_TRUE(v.segmentQuery(*store, o, d, 5.0f, nullptr, nullptr, plain, &material));
    EXPECT_EQ(indexOf(material), unphysical);
    ASSERT_TRUE(v.sphereSweep(*store, 0.0f, o, d, 5.0f, nullptr, nullptr, nullptr, plain, &material));
    EXPECT_EQ(indexOf(material), 40);
}

// Inputs that once walked forever or read outside the grid find nothing and return.
TEST(VoxelVolumeQuery, unusableRaysFindNothing)
{
    auto store = testStore();
    VoxelVolume v;
    ASSERT_TRUE(v.allocate(4, 4, 4));
    std::memset(v.voxels, 5, 64);
    v.updateFaceFlags(*store->getPalette(0));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const QueryFilter filter{};
    struct Case
    {
        TVec3 origin, direction;
        float maxDistance;
    } cases[] = {
        {TVec3(nan, 0.1f, 0.1f), TVec3(1, 0, 0), 5.0f}, {TVec3(-1, 0.1f, 0.1f), TVec3(nan, 0, 0), 5.0f},
        {TVec3(-1, 0.1f, 0.1f), TVec3(1, 0, 0), nan},   {TVec3(-1, 0.1f, 0.1f), TVec3(1, 0, 0), inf},
        {TVec3(-1, 0.1f, 0.1f), TVec3(0, 0, 0), 5.0f},  {TVec3(inf, 0.1f, 0.1f), TVec3(-1, 0, 0), 5.0f},
    };
    for (const Case& c : cases) {
        float distance = 0.0f;
        EXPECT_FALSE(v.segmentQuery(*store, c.origin, c.direction, c.maxDistance, nullptr, nullptr, filter, nullptr));
        EXPECT_FALSE(v.sphereSweep(*store, 0.1f, c.origin, c.direction, c.maxDistance, &distance, nullptr, nullptr,
                                   filter, nullptr));
        EXPECT_EQ(distance, 3.4028235e38f);
    }
    EXPECT_EQ(v.countVoxelsInSphere(TVec3(nan, 0, 0), 1.0f), 0);
    EXPECT_EQ(v.countVoxelsInSphere(TVec3(0.2f, 0.2f, 0.2f), inf), 0);
    EXPECT_EQ(v.countVoxelsInSphere(TVec3(1e6f, 0, 0), 1e6f + 1.0f), 64) << "huge spheres are clamped to the grid";
    EXPECT_FALSE(v.closestVoxel(*store, TVec3(0.2f, nan, 0.2f), 1.0f, nullptr, nullptr, filter, nullptr));
    v.paintSphere(*store, TVec3(0.2f, 0.2f, 0.2f), nan, 2, 1.0f);
    v.paintSphere(*store, TVec3(-1e6f, 0.2f, 0.2f), 1e6f + 1.0f, 3, 2.0f);
    EXPECT_EQ(std::count(v.voxels, v.voxels + 64, 255), 64) << "a huge sphere paints the whole grid and nothing beyond";
}

// The sweep against the analytic distance to each cell's inscribed sphere, and against brute force.
TEST(VoxelVolumeQuery, sphereSweep)
{
    auto store = testStore();
    VoxelVolume v;
    ASSERT_TRUE(v.allocate(3, 3, 3));
    cell(v, 0, 0, 0) = 9;
    v.updateFaceFlags(*store->getPalette(0));
    const QueryFilter filter{};
    struct Case
    {
        float radius, offset, expected;
    } cases[] = {
        {0.0f, 0.0f, 1.0f},                                     // the inscribed sphere of radius 0.05
        {0.2f, 0.0f, 0.8f},                                     // grown by the radius
        {0.2f, 0.1f, 1.05f - std::sqrt(0.25f * 0.25f - 0.01f)}, // off the centre line
    };
    for (const Case& c : cases) {
        float distance = 0.0f;
        TVec3 point, normal;
        ASSERT_TRUE(v.sphereSweep(*store, c.radius, TVec3(-1.0f, 0.05f + c.offset, 0.05f), TVec3(1, 0, 0), 5.0f,
                                  &distance, &point, &normal, filter, nullptr));
        EXPECT_NEAR(distance, c.expected, 1e-5f);
        EXPECT_NEAR(length(point - TVec3(0.05f, 0.05f, 0.05f)), 0.05f, 1e-6f);
    }
    float distance = 0.0f;
    EXPECT_FALSE(v.sphereSweep(*store, 0.0f, TVec3(-1.0f, 0.05f, 0.05f), TVec3(1, 0, 0), 0.99f, &distance, nullptr,
                               nullptr, filter, nullptr));
    EXPECT_EQ(distance, 3.4028235e38f);

    // A -x face buried under a neighbour takes the x component out of the normal; an open one keeps it.
    for (bool buried : {false, true}) {
        ASSERT_TRUE(v.allocate(3, 3, 3));
        cell(v, 1, 0, 0) = 9;
        cell(v, 0, 0, 0) = buried ? 9 : 0;
        v.updateFaceFlags(*store->getPalette(0));
        TVec3 normal;
        ASSERT_TRUE(v.sphereSweep(*store, 0.0f, TVec3(0.12f, 1.0f, 0.05f), TVec3(0, -1, 0), 5.0f, nullptr, nullptr,
                                  &normal, filter, nullptr));
        if (buried) {
            EXPECT_EQ(normal.x, 0.0f);
            EXPECT_NEAR(normal.y, 1.0f, 1e-6f);
        } else {
            EXPECT_LT(normal.x, -0.5f);
            EXPECT_NEAR(length(normal), 1.0f, 1e-6f);
        }
    }

    // Brute force over every solid cell, with the sphere's entry found by bisection along the ray.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    VoxelVolume r;
    randomGrid(r, 12, 0.03f, random, *store);
    for (int ray = 0; ray < 200; ray++) {
        const TVec3 o(0.6f + u(random), 0.6f + u(random), 0.6f + u(random));
        const TVec3 d = normalize(TVec3(u(random), u(random), u(random)));
        const float radius = 0.1f * (u(random) + 1.0f), maxDistance = 1.5f;
        float expected = FLT_MAX;
        for (int z = 0; z < 12; z++)
            for (int y = 0; y < 12; y++)
                for (int x = 0; x < 12; x++) {
                    if (!(r.faceFlags[x + 12 * (y + 12 * z)] & 0x80))
                        continue;
                    const TVec3 c((x + 0.5f) * 0.1f, (y + 0.5f) * 0.1f, (z + 0.5f) * 0.1f);
                    const float reach = radius + 0.05f;
                    // The start must be outside and the closest approach inside the reach.
                    const float along = dot(c - o, d);
                    if (length(o - c) <= reach || along <= 0.0f || length(o + d * along - c) >= reach)
                        continue;
                    float lo = 0.0f, hi = along;
                    for (int i = 0; i < 60; i++) {
                        const float mid = 0.5f * (lo + hi);
                        (length(o + d * mid - c) > reach ? lo : hi) = mid;
                    }
                    if (hi <= maxDistance)
                        expected = std::fmin(expected, hi);
                }
        float got = 0.0f;
        const bool hit = r.sphereSweep(*store, radius, o, d, maxDistance, &got, nullptr, nullptr, filter, nullptr);
        if (expected < FLT_MAX) {
            ASSERT_TRUE(hit) << "ray " << ray;
            EXPECT_NEAR(got, expected, 1e-4f) << "ray " << ray;
        } else if (hit) {
            // Only a sphere the start already overlaps (entry parameter negative) may be missed by bisection.
            EXPECT_LE(got, maxDistance);
        }
    }
}

// The sweep leaves out the cells whose centres lie too far from the ray's line before it reads them: it
// must find, bit for bit, what raySphereHit over every solid cell in scan order finds. Rays of every
// direction and of lengths other than one, and the player's ground probes straight down, several of whose
// cells lie right at the reach.
TEST(VoxelVolumeQuery, sphereSweepFindsWhatEveryCellFinds)
{
    auto store = testStore();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    VoxelVolume v;
    randomGrid(v, 12, 0.35f, random, *store);
    const QueryFilter filter{};
    const float vs = v.voxelSize;
    for (int ray = 0; ray < 600; ray++) {
        const bool probe = ray % 3 == 0;
        const TVec3 o = probe ? TVec3(0.6f + 0.05f * float(ray % 7), 1.0f, 0.6f - 0.1f * float(ray % 5))
                              : TVec3(0.6f + u(random), 0.6f + u(random), 0.6f + u(random));
        const TVec3 d = probe ? TVec3(0.0f, -1.0f, 0.0f) : normalize(TVec3(u(random), u(random), u(random))) *
                                                               (ray % 3 == 1 ? 1.0f : 2.5f);
        const float radius = probe ? 0.2f : 0.15f * (u(random) + 1.0f), maxDistance = 1.2f;
        float expected = 3.4028235e38f;
        int expectedCell = -1;
        for (int z = 0; z < 12; z++)
            for (int y = 0; y < 12; y++)
                for (int x = 0; x < 12; x++) {
                    const int i = x + 12 * (y + 12 * z);
                    const TVec3 c((float(x) + 0.5f) * vs, (float(y) + 0.5f) * vs, (float(z) + 0.5f) * vs);
                    float t = 0.0f;
                    if ((v.faceFlags[i] & 0x80) && raySphereHit(o, d, radius, c, vs * 0.5f, &t) && t > 0.0f &&
                        t <= maxDistance && t < expected) {
                        expected = t;
                        expectedCell = i;
                    }
                }
        float got = 0.0f;
        Material material;
        const bool hit = v.sphereSweep(*store, radius, o, d, maxDistance, &got, nullptr, nullptr, filter, &material);
        SCOPED_TRACE(ray);
        ASSERT_EQ(hit, expectedCell >= 0);
        EXPECT_EQ(got, expected);
        if (hit) {
            EXPECT_EQ(indexOf(material), v.voxels[expectedCell]);
        }
    }
}

TEST(VoxelVolumeQuery, closestVoxelMatchesBruteForce)
{
    auto store = testStore();
    std::mt19937 random(3);
    std::uniform_real_distribution<float> u(-0.3f, 1.5f);
    VoxelVolume v;
    randomGrid(v, 12, 0.05f, random, *store);
    const QueryFilter filter{};
    for (int i = 0; i < 300; i++) {
        const TVec3 p(u(random), u(random), u(random));
        const float maxDistance = 0.05f + 0.4f * float(i % 5);
        float best = maxDistance * maxDistance;
        int bestIndex = -1;
        for (int z = 0; z < 12; z++)
            for (int y = 0; y < 12; y++)
                for (int x = 0; x < 12; x++) {
                    const uint8_t c = v.getVoxel(x, y, z);
                    const float d2 = lengthSquared(TVec3((x + 0.5f) * 0.1f, (y + 0.5f) * 0.1f, (z + 0.5f) * 0.1f) - p);
                    if (c != 0 && c != unphysical && d2 < best) {
                        best = d2;
                        bestIndex = x + 12 * (y + 12 * z);
                    }
                }
        float distance = 0.0f;
        TVec3 center;
        Material material;
        const bool found = v.closestVoxel(*store, p, maxDistance, &distance, &center, filter, &material);
        ASSERT_EQ(found, bestIndex >= 0) << "point " << i;
        if (found) {
            EXPECT_NEAR(distance, std::sqrt(best), 1e-5f);
            EXPECT_EQ(indexOf(material), v.voxels[bestIndex]);
        }
    }

    // Nothing within distance 0; ties go to the lowest z, then y, then x (cells of 1 m, so that the
    // distances are exact).
    VoxelVolume t;
    ASSERT_TRUE(t.allocate(3, 3, 3));
    t.voxelSize = 1.0f;
    cell(t, 1, 0, 0) = 1;
    cell(t, 0, 1, 0) = 2;
    cell(t, 0, 0, 1) = 3;
    cell(t, 1, 1, 1) = 4;
    t.updateFaceFlags(*store->getPalette(0));
    EXPECT_FALSE(t.closestVoxel(*store, TVec3(1.5f, 0.5f, 0.5f), 0.0f, nullptr, nullptr, filter, nullptr));
    struct Tie
    {
        TVec3 point;
        int index;
    } ties[] = {{TVec3(1.0f, 1.0f, 0.5f), 1}, {TVec3(0.5f, 1.0f, 1.0f), 2}, {TVec3(1.0f, 0.5f, 1.0f), 1},
                {TVec3(1.0f, 1.0f, 1.0f), 1}, {TVec3(0.5f, 1.5f, 1.5f), 2}};
    for (const Tie& tie : ties) {
        Material material;
        TVec3 center;
        ASSERT_TRUE(t.closestVoxel(*store, tie.point, 2.0f, nullptr, &center, filter, &material));
        EXPECT_EQ(indexOf(material), tie.index);
    }
}

// Counting at voxel sizes 0.1 and 0.05 against every cell of the grid: a sphere reaching further than ten
// cells per metre still counts all the cells it holds.
TEST(VoxelVolumeQuery, countMatchesBruteForce)
{
    auto store = testStore();
    std::mt19937 random(8);
    std::uniform_real_distribution<float> u(-0.2f, 1.0f);
    for (float size : {0.1f, 0.05f}) {
        VoxelVolume v;
        randomGrid(v, 16, 0.4f, random, *store);
        v.voxelSize = size;
        for (int i = 0; i < 100; i++) {
            const TVec3 c = TVec3(u(random), u(random), u(random)) * (size * 10.0f);
            const float radius = i == 0 ? 0.35f : 0.05f + 0.02f * float(i % 20);
            int expected = 0;
            for (int z = 0; z < 16; z++)
                for (int y = 0; y < 16; y++)
                    for (int x = 0; x < 16; x++)
                        if (v.getVoxel(x, y, z) != 0 &&
                            lengthSquared(TVec3((x + 0.5f) * size, (y + 0.5f) * size, (z + 0.5f) * size) - c) <
                                radius * radius)
                            expected++;
            ASSERT_EQ(v.countVoxelsInSphere(c, radius), expected) << "size " << size << " sphere " << i;
        }
    }
}

// Painting by mode with amount 2, so every cell in reach is drawn: each cell inside the sphere gets its
// mode's tint, cells outside keep theirs.
TEST(VoxelVolumePaint, modesThroughTheTintTables)
{
    auto store = testStore();
    const Palette& palette = *store->getPalette(0);
    const TVec3 center(0.42f, 0.37f, 0.45f);
    const float radius = 0.25f;
    for (int mode : {0, 1, 2, 3, 4}) {
        VoxelVolume v;
        ASSERT_TRUE(v.allocate(9, 9, 9));
        for (int i = 0; i < 729; i++)
            v.voxels[i] = uint8_t(i % 7 == 0 ? 0 : 1 + i % 100);
        std::vector<uint8_t> before(v.voxels, v.voxels + 729);
        seedRandom(17);
        v.paintSphere(*store, center, radius, mode, 2.0f);
        int painted = 0;
        for (int z = 0; z < 9; z++)
            for (int y = 0; y < 9; y++)
                for (int x = 0; x < 9; x++) {
                    const int i = x + 9 * (y + 9 * z);
                    const uint8_t old = before[i], now = v.voxels[i];
                    const float d = length(TVec3((x + 0.5f) * 0.1f, (y + 0.5f) * 0.1f, (z + 0.5f) * 0.1f) - center);
                    SCOPED_TRACE(testing::Message() << "mode " << mode << " cell " << x << " " << y << " " << z);
                    if (old == 0 || d >= radius || mode == 4) {
                        EXPECT_EQ(now, old);
                        continue;
                    }
                    painted++;
                    if (mode == 0) {
                        const int level = std::min(3, int((1.0f - d / radius) * 2.0f * 4.0f));
                        EXPECT_EQ(now, palette.tintTable[TintYellow][level][old]);
                    } else if (mode == 1) {
                        // s lies within ±0.5 of 6√(1 - d/r); the level is s - 1 clamped and truncated, and the
                        // cell keeps its value when s ≤ 1.
                        const float mid = 6.0f * std::sqrt(1.0f - d / radius);
                        const int lowest = int(std::fmin(std::fmax(mid - 1.5f, 0.0f), 3.0f));
                        const int highest = int(std::fmin(std::fmax(mid - 0.5f, 0.0f), 3.0f));
                        bool allowed = now == old && mid - 0.5f <= 1.0f;
                        for (int l = lowest; l <= highest; l++)
                            allowed = allowed || now == palette.tintTable[TintDark][l][old];
                        EXPECT_TRUE(allowed) << int(now) << " from " << int(old) << " at d/r " << d / radius;
                    } else if (mode == 2) {
                        EXPECT_EQ(now, palette.tintTable[TintDark][0][old]);
                    } else {
                        EXPECT_EQ(now, 255);
                    }
                }
        if (mode != 4) {
            EXPECT_GT(painted, 20);
        }
    }
}

TEST(VoxelVolumePaint, amountAndReach)
{
    auto store = testStore();
    VoxelVolume v;
    ASSERT_TRUE(v.allocate(20, 20, 20));
    std::memset(v.voxels, 3, 8000);
    // Amount 0 paints nothing.
    v.paintSphere(*store, TVec3(1, 1, 1), 0.5f, 2, 0.0f);
    EXPECT_EQ(std::count(v.voxels, v.voxels + 8000, 3), 8000);
    // At voxel size 0.02 a sphere of radius 0.2 spans ten cells each way, beyond one cell per 0.1 m.
    v.voxelSize = 0.02f;
    v.paintSphere(*store, TVec3(0.2f, 0.2f, 0.2f), 0.2f, 3, 2.0f);
    EXPECT_EQ(v.getVoxel(10, 10, 1), 255);
    EXPECT_EQ(v.getVoxel(1, 10, 10), 255);
    EXPECT_EQ(v.getVoxel(0, 0, 0), 3);
    EXPECT_EQ(int(std::count(v.voxels, v.voxels + 8000, 255)), v.countVoxelsInSphere(TVec3(0.2f, 0.2f, 0.2f), 0.2f))
        << "every cell is non-zero, so the count is the cells inside";
}

// Painting replaces level 0 of the texture over exactly the box of visited cells, from the new cells,
// except that holes keep showing the old index; nothing is uploaded when nothing changed, and a texture
// that no longer fits the grid is left alone.
class GlVoxelPaint : public GlTest
{
protected:
    static std::vector<uint8_t> level0(const VoxelVolume& v)
    {
        std::vector<uint8_t> texels(size_t(v.textureSize[0]) * v.textureSize[1] * v.textureSize[2]);
        glBindTexture(GL_TEXTURE_3D, v.texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_3D, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, texels.data());
        return texels;
    }
    static uint8_t texel(const std::vector<uint8_t>& texels, const VoxelVolume& v, int x, int y, int z)
    {
        return texels[x + v.textureSize[0] * (y + v.textureSize[1] * z)];
    }

    Renderer renderer;
    GlFeatures features;
};

TEST_F(GlVoxelPaint, uploadsTheVisitedBox)
{
    auto store = testStore();
    VoxelVolume v;
    ASSERT_TRUE(v.allocate(12, 10, 9));
    std::memset(v.voxels, 20, 12 * 10 * 9);
    v.uploadTexture(renderer, features, false);
    ASSERT_NE(v.texture, 0u);

    // Centre cell (5, 5, 4), radius 0.1: reach 2 cells, so the box is 3..7 × 3..7 × 2..6.
    const TVec3 center(0.55f, 0.55f, 0.45f);
    cell(v, 3, 3, 2) = 30; // in the box, outside the sphere: uploaded as it stands
    cell(v, 2, 5, 4) = 31; // just outside the box: not uploaded
    v.paintSphere(*store, center, 0.1f, 2, 0.0f);
    std::vector<uint8_t> texels = level0(v);
    EXPECT_EQ(texel(texels, v, 3, 3, 2), 20) << "amount 0 uploads nothing";

    v.paintSphere(*store, center, 0.1f, 2, 2.0f);
    texels = level0(v);
    const uint8_t tinted = store->getPalette(0)->tintTable[TintDark][0][20];
    EXPECT_EQ(texel(texels, v, 5, 5, 4), tinted);
    EXPECT_EQ(v.getVoxel(5, 5, 4), tinted);
    EXPECT_EQ(texel(texels, v, 3, 3, 2), 30);
    EXPECT_EQ(texel(texels, v, 7, 7, 6), 20);
    EXPECT_EQ(texel(texels, v, 2, 5, 4), 20);
    EXPECT_EQ(texel(texels, v, 8, 5, 4), 20);

    // Holes: the grid gets 255, the texture keeps the index it had.
    v.paintSphere(*store, center, 0.1f, 3, 2.0f);
    EXPECT_EQ(v.getVoxel(5, 5, 4), 255);
    EXPECT_EQ(texel(level0(v), v, 5, 5, 4), tinted);

    // An empty region uploads nothing.
    ASSERT_TRUE(v.allocate(12, 10, 9));
    v.uploadTexture(renderer, features, false);
    ASSERT_NE(v.texture, 0u);
    cell(v, 1, 1, 1) = 5; // changed in the grid after the upload; painting must not send it
    v.paintSphere(*store, TVec3(0.9f, 0.9f, 0.7f), 0.1f, 2, 2.0f);
    EXPECT_EQ(texel(level0(v), v, 1, 1, 1), 0);

    // A grid resized since its upload: the stale texture is not written (a mismatched upload is a GL error).
    ASSERT_TRUE(v.allocate(30, 10, 9));
    std::memset(v.voxels, 20, 30 * 10 * 9);
    v.paintSphere(*store, TVec3(2.5f, 0.5f, 0.5f), 0.2f, 2, 2.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    VoxelVolume none;
    ASSERT_TRUE(none.allocate(4, 4, 4));
    std::memset(none.voxels, 20, 64);
    none.paintSphere(*store, TVec3(0.2f, 0.2f, 0.2f), 0.2f, 2, 2.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
