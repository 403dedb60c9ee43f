// The broad phase, the near phase and contact generation: voxel against voxel, voxel against convex and
// convex against convex, with the breaking caps of voxel contacts and waking from contact jobs.
#include "physics/PhysicsWorld.h"

#include "core/memory/Prefetch.h"
#include "core/system/Assert.h"
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "core/threads/TScopedLock.h"
#include "collision/CollisionContext.h"
#include "collision/ContactManifold.h"
#include "collision/ConvexManifoldQuery.h"
#include "collision/ConvexPairQuery.h"
#include "collision/ConvexQueryResult.h"
#include "collision/ConvexShapeDesc.h"
#include "physics/PhysicsScene.h"
#include "physics/SpeedLimit.h"
#include "physics/VoxelReach.h"
#include "core/math/TTransform.h"
#include "voxel/Body.h"
#include "voxel/Convex.h"
#include "voxel/Material.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Classes by exposed-face bits: the count of axes with an exposed face, 0 -> 0, 1 -> 2, 2 -> 1, 3 -> 3.
const uint8_t g_voxelFaceClass[64] = {
    0, 2, 2, 2, 2, 1, 1, 1, 2, 1, 1, 1, 2, 1, 1, 1,
    2, 1, 1, 1, 1, 3, 3, 3, 1, 3, 3, 3, 1, 3, 3, 3,
    2, 1, 1, 1, 1, 3, 3, 3, 1, 3, 3, 3, 1, 3, 3, 3,
    2, 1, 1, 1, 1, 3, 3, 3, 1, 3, 3, 3, 1, 3, 3, 3,
};

void printVoxelFaceClasses()
{
    TString text;
    for (uint8_t value : g_voxelFaceClass) {
        text += ",";
        text += int(value);
    }
    text += "\n";
    printText(text);
}

namespace {

enum VoxelClass : uint8_t
{
    ClassInterior = 0,
    ClassEdge = 1,
    ClassFace = 2,
    ClassCorner = 3,
};

constexpr uint8_t ExposedFaces = 0x3f;
// A probe farther than this from a cell centre (and moving farther than this in a step: the swept test)
// is out of reach; squared below.
constexpr float ProbeReach = 0.12f;
constexpr float ProbeReachSquared = 0.0144f;
// Swept samples per metre of relative travel, and at least one per this many of the target's voxels.
constexpr float SweepSamplesPerMetre = 10.0f;
constexpr float SweepSampleSpacing = 0.5f;
// A probe path is sampled at most this often: 4096 samples at half a 0.1 m voxel cover 200 m in a step.
constexpr int MaxSweepSamples = 4096;
constexpr float SweptSeparation = 0.02f;
// Two directions of one probe closer than about 18 degrees give one contact.
constexpr float SameDirectionDot = 0.95f;
// The separation of neighbouring voxels is measured from centre to centre less one voxel.
constexpr float NeighbourSeparationOffset = 0.1f;
// Contact points sit this far from the probe's centre along the normal.
constexpr float ContactPointOffset = 0.06f;
// The box each grid searches with, beyond its cells.
constexpr float SearchGrowth = 0.02f;
// Voxel spheres against convex shapes, and the margins of convex queries.
constexpr float VoxelSphereRadius = 0.03f;
constexpr float ConvexMarginBase = 0.04f;
constexpr float NearBoundsExtra = 0.05f;
// Contacts faster than this at the point can break material; limits are strength × this.
constexpr float HardContactSpeed = 6.0f;
constexpr SpeedLimit HardSpeed(HardContactSpeed);
constexpr float BreakImpulsePerStrength = 1200.0f;
// Points, penetration and margin; the 0x02 bit is no query flag and is ignored.
constexpr int ContactQueryFlags = 0x33;

float component(const TVec3& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// The cell of a coordinate in voxels. Coordinates beyond any grid (a huge velocity, a voxel size of 0)
// and those that are not numbers give a cell far outside every grid instead of an int conversion that
// has no result.
int floorCell(float value)
{
    constexpr float Far = 1073741824.0f;  // 2^30
    // The floor without a library call (every probe takes six): truncation, one lower for a negative
    // fraction. Floats beyond 2^23 are whole, so this is the floor wherever it is taken.
    if (value >= -Far && value <= Far) {
        const int truncated = int(value);
        return float(truncated) > value ? truncated - 1 : truncated;
    }
    return value > 0.0f ? int(Far) : -int(Far);
}

// d with each component that points through a buried face of faces zeroed. Selects, not branches: the
// signs of a probe's offsets follow no pattern a branch could predict.
float clampByFaces(float value, uint8_t faces, int negativeFace, int positiveFace)
{
    const bool buried = (value < 0.0f && !(faces & negativeFace)) | (value > 0.0f && !(faces & positiveFace));
    return buried ? 0.0f : value;
}

TVec3 clampByFaces(const TVec3& d, uint8_t faces)
{
    return TVec3(clampByFaces(d.x, faces, 0x01, 0x02), clampByFaces(d.y, faces, 0x04, 0x08),
                 clampByFaces(d.z, faces, 0x10, 0x20));
}

bool isZero(const TVec3& v)
{
    return (v.x == 0.0f) & (v.y == 0.0f) & (v.z == 0.0f);
}

float speedOf(const Body* body)
{
    return body ? length(body->velocity) : 0.0f;
}

// The palette of a grid in the scene's store, or null where there is none (every voxel then has no
// material). A voxel pass takes both grids' palettes once instead of at every contact.
const Palette* gridPalette(const PhysicsScene* scene, const VoxelVolume& volume)
{
    const PaletteStore* store = scene ? scene->palettes() : nullptr;
    if (!store)
        return nullptr;
    return volume.palette(*store);
}

// The material kind of a voxel of volume (PhysicsWorld::voxelKind) with the grid's palette taken.
int voxelKindIn(const Palette* palette, const VoxelVolume& volume, int index)
{
    if (!palette)
        return MaterialNone;
    const int kind = palette->materials[volume.voxels[index]].kind;
    return kind >= 0 && kind < g_materialKindCount ? kind : MaterialNone;
}

// One probe voxel's view of the other grid during a one-way pass.
struct VoxelPass
{
    Shape* a;
    Shape* b;
    const VoxelVolume* va;
    const VoxelVolume* vb;
    TTransform currentA;
    TTransform currentB;
    TTransform bInA;  // current
    int probeIndex;
    uint8_t probeFaces;
    bool edgeProbe;
    TVec3 p;  // the probe's centre in A's frame
    TVec3 q;  // the probe's centre in B's frame
    // The probe's world centre, placed on first use: most probes make no contact.
    bool placed;
    TVec3 w;
};

const TVec3& worldCentre(VoxelPass& pass)
{
    if (!pass.placed) {
        pass.w = transformPoint(pass.currentA, pass.p);
        pass.placed = true;
    }
    return pass.w;
}

// Bit 0 of each byte of flags (the face bits of eight cells) where the cell has exposed faces on at least
// probeAxes (2 or 3) axes: the probing cells of a pass.
uint64_t probingCells(uint64_t flags, int probeAxes)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    const uint64_t xFaces = (flags | flags >> 1) & ones;
    const uint64_t yFaces = (flags >> 2 | flags >> 3) & ones;
    const uint64_t zFaces = (flags >> 4 | flags >> 5) & ones;
    if (probeAxes == 3)
        return xFaces & yFaces & zFaces;
    return (xFaces & yFaces) | (xFaces & zFaces) | (yFaces & zFaces);
}
// The cells' bytes are read eight at a time into a word, the first cell lowest.
static_assert(std::endian::native == std::endian::little);

// transformPoint(t, p) of the centres of the eight cells first .. first + 7 of a row (p.x = (x + 0.5) ×
// voxelSize, p.y and p.z the row's), for the halves whose bit is set in halves (1 the first four, 2 the
// last). Four cells at a time, each lane doing TQuat::rotate's operations in its order, so that every
// centre is the one-point result bit for bit; the cross product's x and the row's terms are shared.
void placeRowCentres(const TTransform& t, int first, float py, float pz, float voxelSize, int halves,
                     float outX[8], float outY[8], float outZ[8])
{
#if defined(__SSE2__)
    const TQuat& r = t.rotation;
    const float a = 2.0f * r.w;
    const float b = 2.0f * r.w * r.w - 1.0f;
    const float cx = r.y * pz - r.z * py;
    const float xAcross = a * cx;
    const float yAlong = b * py;
    const float zAlong = b * pz;
    const __m128 ux = _mm_set1_ps(r.x);
    const __m128 uy = _mm_set1_ps(r.y);
    const __m128 uz = _mm_set1_ps(r.z);
    const __m128 av = _mm_set1_ps(a);
    const __m128 bv = _mm_set1_ps(b);
    const __m128 pyv = _mm_set1_ps(py);
    const __m128 pzv = _mm_set1_ps(pz);
    const __m128 uyy = _mm_set1_ps(r.y * py);
    for (int half = 0; half < 2; half++) {
        if (!(halves & (1 << half)))
            continue;
        const __m128 cells = _mm_add_ps(_mm_cvtepi32_ps(_mm_set1_epi32(first + 4 * half)),
                                        _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f));
        const __m128 px = _mm_mul_ps(_mm_add_ps(cells, _mm_set1_ps(0.5f)), _mm_set1_ps(voxelSize));
        const __m128 cy = _mm_sub_ps(_mm_mul_ps(uz, px), _mm_mul_ps(ux, pzv));
        const __m128 cz = _mm_sub_ps(_mm_mul_ps(ux, pyv), _mm_mul_ps(uy, px));
        const __m128 uv = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ux, px), uyy), _mm_set1_ps(r.z * pz));
        const __m128 d = _mm_mul_ps(_mm_set1_ps(2.0f), uv);
        const __m128 x = _mm_add_ps(_mm_add_ps(_mm_set1_ps(xAcross), _mm_mul_ps(bv, px)), _mm_mul_ps(d, ux));
        const __m128 y =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(av, cy), _mm_set1_ps(yAlong)), _mm_mul_ps(d, uy));
        const __m128 z =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(av, cz), _mm_set1_ps(zAlong)), _mm_mul_ps(d, uz));
        _mm_storeu_ps(outX + 4 * half, _mm_add_ps(x, _mm_set1_ps(t.position.x)));
        _mm_storeu_ps(outY + 4 * half, _mm_add_ps(y, _mm_set1_ps(t.position.y)));
        _mm_storeu_ps(outZ + 4 * half, _mm_add_ps(z, _mm_set1_ps(t.position.z)));
    }
#else
    for (int i = 0; i < 8; i++) {
        if (!(halves & (1 << (i / 4))))
            continue;
        const TVec3 q = transformPoint(t, TVec3((float(first + i) + 0.5f) * voxelSize, py, pz));
        outX[i] = q.x;
        outY[i] = q.y;
        outZ[i] = q.z;
    }
#endif
}

bool isUnitTurn(const TQuat& q)
{
    return std::fabs(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w - 1.0f) <= 1e-5f;
}

// Whether a cell centre of a grid reaching gridReach from its origin can move farther than the probe's
// reach between the poses now and next: a bound on every centre's travel, the position's change and the
// turn's (a unit turn moves a point by at most twice the quaternions' distance times its distance from
// the origin), with room for rounding and turns a unit to 1e-5. Below it no probe is swept, and none
// needs its next place.
bool mayTravelFar(const TTransform& now, const TTransform& next, float gridReach)
{
    if (!isUnitTurn(now.rotation) || !isUnitTurn(next.rotation))
        return true;
    const TQuat& q = now.rotation;
    const TQuat& r = next.rotation;
    const float turn = std::sqrt((r.x - q.x) * (r.x - q.x) + (r.y - q.y) * (r.y - q.y) + (r.z - q.z) * (r.z - q.z) +
                                 (r.w - q.w) * (r.w - q.w));
    const float bound = length(next.position - now.position) + (2.02f * turn + 1e-4f) * gridReach +
                        1e-5f * (length(now.position) + length(next.position) + gridReach) + 1e-4f;
    return !(bound < 0.9f * ProbeReach);
}

bool isTarget(const VoxelVolume& vb, int cell, bool edgeProbe)
{
    const uint8_t faces = vb.faceFlags[cell];
    if (faces == 0)
        return false;
    const uint8_t cls = g_voxelFaceClass[faces & ExposedFaces];
    return cls != ClassInterior && (!edgeProbe || cls == ClassEdge);
}

// The world normal of the contact of the probe with cell along d (probe minus cell centre, B's frame);
// false when the faces leave no direction.
bool contactNormal(const VoxelPass& pass, int cell, const TVec3& d, TVec3& outNormal)
{
    const TVec3 dc = clampByFaces(d, pass.vb->faceFlags[cell]);
    if (isZero(dc))
        return false;
    const TVec3 v = clampByFaces(rotated(pass.bInA.rotation, -dc), pass.probeFaces);
    if (isZero(v))
        return false;
    const float len = length(v);
    const TVec3 n = len > 0.0f ? v * (1.0f / len) : TVec3(0.0f, 0.0f, 1.0f);
    outNormal = rotated(pass.currentA.rotation, n);
    return true;
}

bool sameTransform(const TTransform& a, const TTransform& b)
{
    return std::memcmp(&a.position, &b.position, sizeof(TVec3)) == 0 &&
           std::memcmp(&a.rotation, &b.rotation, sizeof(TQuat)) == 0;
}

bool isEmptyBox(const TAabb& box)
{
    return !(box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z);
}

// std::clamp(floorCell(value), 0, size - 1) of each lane, for sizes of 1 or more. The value clamped to
// [-1, size] first gives every lane the same cell and leaves only small floats to floor; a NaN goes to -1,
// below the grid, where floorCell sends it.
__m128i clampedCells(__m128 value, __m128 size)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 clamped = _mm_min_ps(_mm_max_ps(value, _mm_set1_ps(-1.0f)), size);
    const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(clamped));
    const __m128 floored = _mm_sub_ps(truncated, _mm_and_ps(_mm_cmpgt_ps(truncated, clamped), one));
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(floored, _mm_setzero_ps()), _mm_sub_ps(size, one)));
}

// The cells of a's grid within the overlap bounds of a and b at both poses of b: lo and hi per axis;
// false when they do not overlap. The bounds matter only through these cells, and floor and clamp keep
// order, so where the corner bracket puts both ends of each axis in one cell the exact bounds (two edge
// clippings a pose) are not needed; elsewhere they are computed. The cells are the same either way.
bool overlapCells(const TAabb& boxA, const TAabb& boxB, const TTransform& bInA, const TTransform& predictedBInA,
                  float voxelSize, const int size[3], int lo[3], int hi[3])
{
    // A pair at rest has one pose twice: its bounds once.
    const bool moved = !sameTransform(bInA, predictedBInA);
    // The cells of a box's ends on each axis, the three axes side by side (the fourth lane is not used).
    const __m128 gridSize = _mm_setr_ps(float(size[0]), float(size[1]), float(size[2]), 1.0f);
    const __m128 cellSize = _mm_set1_ps(voxelSize);
    auto cells = [&](const TAabb& box, __m128i& low, __m128i& high) {
        low = clampedCells(_mm_div_ps(_mm_setr_ps(box.min.x, box.min.y, box.min.z, 0.0f), cellSize), gridSize);
        high = clampedCells(_mm_div_ps(_mm_setr_ps(box.max.x, box.max.y, box.max.z, 0.0f), cellSize), gridSize);
    };
    auto write = [&](__m128i low, __m128i high) {
        alignas(16) int lows[4], highs[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
        _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
        for (int axis = 0; axis < 3; axis++) {
            lo[axis] = lows[axis];
            hi[axis] = highs[axis];
        }
    };

    // The bracket of the current pose alone nearly always tells whether that of both can decide: an end
    // of the bounds within the bracket's room of a cell's boundary leaves it open.
    auto decide = [&](const TAabbOverlapBracket& bracket) {
        if (!bracket.overlaps)
            return false;
        __m128i outerLo, outerHi, innerLo, innerHi;
        cells(bracket.outer, outerLo, outerHi);
        cells(bracket.inner, innerLo, innerHi);
        write(outerLo, outerHi);
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(outerLo, innerLo), _mm_cmpeq_epi32(outerHi, innerHi));
        return (_mm_movemask_ps(_mm_castsi128_ps(same)) & 7) == 7;
    };
    TAabbOverlapBracket bracket, predictedBracket;
    if (voxelSize > 0.0f && voxelSize < FLT_MAX && aabbOverlapBracket(boxA, boxB, bInA, bracket)) {
        const bool decided = decide(bracket);
        // At rest the bracket of both poses is this one: decided or not, it is not taken again.
        if (!moved && (decided || isEmptyBox(bracket.outer)))
            return !isEmptyBox(bracket.outer);
        // A pair barely moving (a standing stack kept awake) widens this bracket by its move instead of
        // taking a second one.
        if (decided) {
            TAabbOverlapBracket widened = bracket;
            if (aabbOverlapBracketMove(boxA, boxB, bInA, predictedBInA, widened) && decide(widened))
                return true;
        }
        if ((decided || isEmptyBox(bracket.outer)) && aabbOverlapBracket(boxA, boxB, predictedBInA, predictedBracket)) {
            bracket.include(predictedBracket);
            if (isEmptyBox(bracket.outer))
                return false;
            if (decide(bracket))
                return true;
        }
    }

    TAabb region, predictedRegion;
    aabbOverlapBounds(boxA, region, boxB, bInA);
    if (moved)
        aabbOverlapBounds(boxA, predictedRegion, boxB, predictedBInA);
    region.includeBox(predictedRegion);
    if (isEmptyBox(region))
        return false;
    __m128i low, high;
    cells(region, low, high);
    write(low, high);
    return true;
}

// Fetches the face flags of every row of cells into the cache, up to a bound that the regions of
// resting boxes stay under: a larger region's rows would push out what was fetched first. Always inlined,
// as prefetchBytes is (core/memory/Prefetch.h).
__attribute__((always_inline)) inline void prefetchCellRows(const VoxelVolume& volume, const VoxelPassCells& cells)
{
    constexpr int MaxFetchedRows = 64;
    if (!cells.overlaps || (cells.hi[2] - cells.lo[2] + 1) * (cells.hi[1] - cells.lo[1] + 1) > MaxFetchedRows)
        return;
    for (int z = cells.lo[2]; z <= cells.hi[2]; z++) {
        for (int y = cells.lo[1]; y <= cells.hi[1]; y++) {
            const uint8_t* row = volume.faceFlags + volume.sizeX * (y + volume.sizeY * z);
            __builtin_prefetch(row + cells.lo[0]);
            __builtin_prefetch(row + cells.hi[0]);
        }
    }
}

// Marks a body touched this step. Read first: the ground and other much-touched bodies are marked by every
// contact job, and a store each time would pass their cache line from core to core.
void markTouched(Body* body)
{
    if (!body->touched.load(std::memory_order_relaxed))
        body->touched.store(1, std::memory_order_relaxed);
}

} // namespace

uint64_t PhysicsWorld::pairSortKey(const Entity* a, const Entity* b)
{
    constexpr uint64_t handleMask = (uint64_t(1) << 22) - 1;
    return (uint64_t(b->handle) & handleMask) << 42 | (uint64_t(a->handle) & handleMask) << 20;
}

namespace {

// A pair's first reads (the shapes, then through them the bodies and the grids) miss the cache, each
// waiting on the one before. The pair this many places ahead has its shapes fetched, and the one
// pairFetchLead / 2 ahead its bodies and grids through the shapes fetched by then; fetching reads nothing
// the step computes with, so the contacts stay the same.
constexpr int pairFetchLead = 4;

__attribute__((always_inline)) inline void prefetchShape(const Shape* shape)
{
    prefetchBytes(shape, sizeof(Shape));
}

// The parent is fetched as far as a Body reaches whatever its kind: a fetch never faults.
__attribute__((always_inline)) inline void prefetchBodyAndGrid(const Shape* shape)
{
    if (shape->parent)
        prefetchBytes(shape->parent, sizeof(Body));
    if (shape->volume)
        prefetchBytes(shape->volume, sizeof(VoxelVolume));
}

const Shape* firstShape(const ShapePair& pair)
{
    return pair.a;
}

const Shape* secondShape(const ShapePair& pair)
{
    return pair.b;
}

const Shape* firstShape(const TAabbTreePair& pair)
{
    return static_cast<const Shape*>(pair.userA);
}

const Shape* secondShape(const TAabbTreePair& pair)
{
    return static_cast<const Shape*>(pair.userB);
}

// The fetches made before pair index of the list is handled.
template <class Pair>
__attribute__((always_inline)) inline void prefetchAhead(const Pair* pairs, int count, int index)
{
    if (index + pairFetchLead < count) {
        prefetchShape(firstShape(pairs[index + pairFetchLead]));
        prefetchShape(secondShape(pairs[index + pairFetchLead]));
    }
    if (index + pairFetchLead / 2 < count) {
        prefetchBodyAndGrid(firstShape(pairs[index + pairFetchLead / 2]));
        prefetchBodyAndGrid(secondShape(pairs[index + pairFetchLead / 2]));
    }
}

} // namespace

void BroadPhaseJob::run()
{
    treePairs->clear();
    capped = walks ? !TAabbTree::queryWalks(walks, walkCount, *treePairs, world->maxTreePairs, skipGroups)
                   : !treeA->queryPairs(*treeB, *treePairs, world->maxTreePairs, skipGroups);
    const bool sameTree = treeA == treeB;
    const TAabbTreePair* raw = treePairs->data();
    const int rawCount = treePairs->count();
    for (int i = 0; i < rawCount; i++) {
        prefetchAhead(raw, rawCount, i);
        const TAabbTreePair& pair = raw[i];
        Shape* a = static_cast<Shape*>(pair.userA);
        Shape* b = static_cast<Shape*>(pair.userB);
        // Which side of a pair within one tree comes first follows the tree's shape, which follows the
        // order bodies were filed in (woken bodies are filed from contact jobs, in any order); the lower
        // handle first keeps the pair's contacts the same on any pool.
        if (sameTree && a->handle > b->handle)
            std::swap(a, b);
        if (world->acceptPair(a, b))
            out->append(ShapePair{a, b});
    }
}

void NearPhaseJob::run()
{
    TASSERT(row >= 0 && row < TSolver::threadListCount);
    for (int i = 0; i < pairs.count(); i++) {
        prefetchAhead(pairs.data(), pairs.count(), i);
        world->collidePair(pairs[i], row);
    }
    if (next) {
        const TArray<ShapePair, 256>& nextPairs = next->pairs;
        for (int i = 0; i < nextPairs.count(); i++) {
            prefetchAhead(nextPairs.data(), nextPairs.count(), i);
            world->collidePair(nextPairs[i], row);
        }
    }
}

bool PhysicsWorld::acceptPair(const Shape* a, const Shape* b) const
{
    const Body* bodyA = a->body();
    const Body* bodyB = b->body();
    if (!bodyA || !bodyB || bodyA == bodyB)
        return false;
    if (!(a->flags & ShapeCollide) || !(b->flags & ShapeCollide))
        return false;
    if (!bodyA->dynamic && !bodyB->dynamic)
        return false;
    if ((bodyA->dynamic && bodyA->invMass == 0.0f) || (bodyB->dynamic && bodyB->invMass == 0.0f))
        return false;
    const bool debrisA = (a->flags & ShapeDebris) != 0;
    const bool debrisB = (b->flags & ShapeDebris) != 0;
    if ((debrisA && debrisB) || (debrisA && bodyB->dynamic) || (debrisB && bodyA->dynamic))
        return false;
    return !jointForbidsCollision(a, b);
}

int PhysicsWorld::collidePair(const ShapePair& pair, int row)
{
    Shape* a = pair.a;
    Shape* b = pair.b;
    if (a->volume && b->volume)
        return collideVoxels(a, b, row);
    if (a->volume && b->convex)
        return collideVoxelConvex(b, a, row);
    if (b->volume && a->convex)
        return collideVoxelConvex(a, b, row);
    if (a->convex && b->convex)
        return collideConvexPair(a, b, row);
    return 0;
}

int PhysicsWorld::collideVoxels(Shape* a, Shape* b, int row)
{
    const VoxelVolume& va = *a->volume;
    const VoxelVolume& vb = *b->volume;
    if (va.isEmpty() || vb.isEmpty() || !va.faceFlags || !vb.faceFlags)
        return 0;
    // The second pass looks from B at A: its relative poses are the first pass's the other way round.
    VoxelPairPoses ab;
    placeVoxelPair(a, b, ab);
    const VoxelPairPoses ba = {ab.currentB, ab.currentA, ab.aInB, ab.predictedAInB, ab.bInA, ab.predictedBInA};
    VoxelPassCells forward, back;
    findVoxelPassCells(a, b, ab, forward, back);
    // The scan reads the face flags of its cells row by row, and the first pass reads those of b's cells
    // near the overlap, one probe at a time: both grids' rows are fetched now, so that the misses overlap
    // instead of each stalling the scan.
    prefetchCellRows(va, forward);
    prefetchCellRows(vb, back);
    return collideVoxelsOneWay(a, b, ab, forward, true, row) + collideVoxelsOneWay(b, a, ba, back, false, row);
}

void PhysicsWorld::findVoxelPassCells(const Shape* a, const Shape* b, const VoxelPairPoses& poses,
                                      VoxelPassCells& forward, VoxelPassCells& back)
{
    const VoxelVolume& va = *a->volume;
    const VoxelVolume& vb = *b->volume;
    const TVec3 grow(SearchGrowth, SearchGrowth, SearchGrowth);
    TAabb boxA, boxB;
    va.localBounds(boxA);
    vb.localBounds(boxB);
    boxA = TAabb(boxA.min - grow, boxA.max + grow);
    boxB = TAabb(boxB.min - grow, boxB.max + grow);
    const int sizeA[3] = {va.sizeX, va.sizeY, va.sizeZ};
    const int sizeB[3] = {vb.sizeX, vb.sizeY, vb.sizeZ};
    forward.overlaps =
        overlapCells(boxA, boxB, poses.bInA, poses.predictedBInA, va.voxelSize, sizeA, forward.lo, forward.hi);
    back.overlaps =
        overlapCells(boxB, boxA, poses.aInB, poses.predictedAInB, vb.voxelSize, sizeB, back.lo, back.hi);
}

void PhysicsWorld::placeVoxelPair(const Shape* a, const Shape* b, VoxelPairPoses& out)
{
    const Body* bodyA = a->body();
    const Body* bodyB = b->body();
    bodyA->transform.multiply(out.currentA, a->localTransform);
    bodyB->transform.multiply(out.currentB, b->localTransform);
    out.currentA.relativeTo(out.bInA, out.currentB);
    out.currentB.relativeTo(out.aInB, out.currentA);
    // A body whose predicted pose is its pose bit for bit (static, or at rest) gives its shape the same
    // predicted pose as the current one, worked out once; when both do, so are the relative poses.
    const bool stillA = sameTransform(bodyA->predictedTransform, bodyA->transform);
    const bool stillB = sameTransform(bodyB->predictedTransform, bodyB->transform);
    if (stillA && stillB) {
        out.predictedBInA = out.bInA;
        out.predictedAInB = out.aInB;
        return;
    }
    TTransform predictedA = out.currentA, predictedB = out.currentB;
    if (!stillA)
        bodyA->predictedTransform.multiply(predictedA, a->localTransform);
    if (!stillB)
        bodyB->predictedTransform.multiply(predictedB, b->localTransform);
    predictedA.relativeTo(out.predictedBInA, predictedB);
    predictedB.relativeTo(out.predictedAInB, predictedA);
}

int PhysicsWorld::collideVoxelsOneWay(Shape* a, Shape* b, const VoxelPairPoses& poses, const VoxelPassCells& cells,
                                      bool firstPass, int row)
{
    if (!cells.overlaps)
        return 0;
    const VoxelVolume& va = *a->volume;
    const VoxelVolume& vb = *b->volume;
    const TTransform& currentB = poses.currentB;
    const TTransform& aInB = poses.aInB;
    const TTransform& predictedAInB = poses.predictedAInB;

    VoxelPass pass;
    pass.a = a;
    pass.b = b;
    pass.va = &va;
    pass.vb = &vb;
    pass.currentA = poses.currentA;
    pass.currentB = currentB;
    pass.bInA = poses.bInA;

    const float sa = va.voxelSize;
    const float sb = vb.voxelSize;
    const int sizeA[3] = {va.sizeX, va.sizeY, va.sizeZ};
    const int sizeB[3] = {vb.sizeX, vb.sizeY, vb.sizeZ};
    const int* lo = cells.lo;
    const int* hi = cells.hi;

    // A cell probes when it has exposed faces on this many axes: corners (three) in both passes, edges
    // (two) in the first (g_voxelFaceClass by its axis count).
    const int probeAxes = firstPass ? 2 : 3;

    ContactSound record;
    record.a = a;
    record.b = b;
    TArray<TVec3, 8> directions;
    const Palette* paletteA = gridPalette(scene, va);
    const Palette* paletteB = gridPalette(scene, vb);
    uint64_t sortKey = pairSortKey(a, b);
    int contacts = 0;

    auto emit = [&](int cell, const TVec3& normal, float separation) {
        const TVec3 point = worldCentre(pass) + normal * ContactPointOffset;
        // The bodies and their origins serve every contact of the pass and its sound record alike, and the
        // contact's relative velocity both the contact and the record.
        record.takeBodies();
        const TVec3 relativeVelocity = record.relativeVelocity(point);
        addContact(row, a, b, voxelKindIn(paletteA, va, pass.probeIndex), voxelKindIn(paletteB, vb, cell), point,
                   normal, separation, sortKey, contacts == 0, relativeVelocity);
        sortKey++;
        contacts++;
        updateContactSound(record, pass.probeIndex, cell, point, normal, relativeVelocity);
    };

    // A cell of B within the probe's reach (d the probe's centre less the cell's, B's frame): a contact
    // when it is a target with a direction no earlier cell of this probe gave.
    auto reachCell = [&](int i, int j, int k, const TVec3& d) {
        const int cell = i + vb.sizeX * (j + vb.sizeY * k);
        if (!isTarget(vb, cell, pass.edgeProbe))
            return;
        TVec3 normal;
        if (!contactNormal(pass, cell, d, normal))
            return;
        for (const TVec3& used : directions) {
            if (dot(used, normal) > SameDirectionDot)
                return;
        }
        directions.append(normal);
        const TVec3 centre = TVec3(float(i) + 0.5f, float(j) + 0.5f, float(k) + 0.5f) * sb;
        const float separation =
            dot(transformPoint(currentB, centre) - worldCentre(pass), normal) - NeighbourSeparationOffset;
        emit(cell, normal, separation);
    };

    const float gridReach = length(TVec3(float(sizeA[0]), float(sizeA[1]), float(sizeA[2]))) * std::fabs(sa);
    const bool swept = mayTravelFar(aInB, predictedAInB, gridReach);
    const int cellCount = va.sizeX * va.sizeY * va.sizeZ;
    // The cells of B around a probe: those whose centres the distance test below can let through.
    const VoxelReach reachB(ProbeReach, sb);

    // A probe's own voxel is read (its material) where it makes a contact, after the probe's work: it is
    // fetched as the probe starts, so that a grid not in the cache does not stall the contact.
    const bool fetchVoxels = va.voxels != nullptr;

    for (int z = lo[2]; z <= hi[2]; z++) {
        for (int y = lo[1]; y <= hi[1]; y++) {
            // Eight cells of the row at a time: most rows of a region lie inside the grid and probe nowhere.
            const int rowStart = va.sizeX * (y + va.sizeY * z);
            for (int first = lo[0]; first <= hi[0]; first += 8) {
                const int count = std::min(8, hi[0] - first + 1);
                uint64_t flags = 0;
                // One load where eight bytes lie within the grid, the cells past the range masked off.
                if (rowStart + first + 8 <= cellCount) {
                    std::memcpy(&flags, va.faceFlags + rowStart + first, 8);
                    if (count < 8)
                        flags &= (uint64_t(1) << (8 * count)) - 1;
                } else {
                    for (int i = 0; i < count; i++)
                        flags |= uint64_t(va.faceFlags[rowStart + first + i]) << (8 * i);
                }
                uint64_t probing = probingCells(flags, probeAxes);
                if (!probing)
                    continue;
                // The probes' centres in B's frame, placed for the chunk's half or halves that probe.
                alignas(16) float rowX[8], rowY[8], rowZ[8];
                const int halves = (probing & 0xffffffffull ? 1 : 0) | (probing >> 32 ? 2 : 0);
                placeRowCentres(aInB, first, (float(y) + 0.5f) * sa, (float(z) + 0.5f) * sa, sa, halves, rowX, rowY,
                                rowZ);
                for (; probing; probing &= probing - 1) {
                    const int lane = std::countr_zero(probing) / 8;
                    const int x = first + lane;
                    const int index = x + va.sizeX * (y + va.sizeY * z);
                    if (fetchVoxels)
                        __builtin_prefetch(va.voxels + index);
                    const uint8_t faces = va.faceFlags[index] & ExposedFaces;
                    const uint8_t cls = g_voxelFaceClass[faces];
                    pass.probeIndex = index;
                    pass.probeFaces = faces;
                    pass.edgeProbe = cls == ClassEdge;
                    // Written to the pass a component at a time: a copy of a whole vector built in registers
                    // was stored in halves and read back whole, which the processor cannot forward.
                    pass.p.x = (float(x) + 0.5f) * sa;
                    pass.p.y = (float(y) + 0.5f) * sa;
                    pass.p.z = (float(z) + 0.5f) * sa;
                    pass.placed = false;
                    const TVec3 p = pass.p;
                    pass.q.x = rowX[lane];
                    pass.q.y = rowY[lane];
                    pass.q.z = rowZ[lane];
                    const TVec3 travel = swept ? transformPoint(predictedAInB, p) - pass.q : TVec3();

                    // Swept test: a fast probe samples its path so that it cannot pass through a thin wall.
                    // Samples lie at most half of B's voxel apart: sparser ones can step over a wall's outer
                    // layer into one whose only open face points away, which gives no direction.
                    const float travelSquared = dot(travel, travel);
                    if (swept && travelSquared > ProbeReachSquared) {
                        const float travelLength = std::sqrt(travelSquared);
                        // Bounded: a path that needs more samples than MaxSweepSamples (a speed no real body
                        // reaches, or a voxel size of 0) is sampled that many times.
                        const float wanted = std::max(travelLength * SweepSamplesPerMetre,
                                                      std::ceil(travelLength / (SweepSampleSpacing * sb)));
                        const int samples =
                            wanted < float(MaxSweepSamples) ? std::max(1, int(wanted)) : MaxSweepSamples;
                        for (int s = 1; s <= samples; s++) {
                            const TVec3 sample = pass.q + travel * (float(s) / float(samples));
                            const int cx = floorCell(sample.x / sb);
                            const int cy = floorCell(sample.y / sb);
                            const int cz = floorCell(sample.z / sb);
                            if (cx < 0 || cy < 0 || cz < 0 || cx >= sizeB[0] || cy >= sizeB[1] || cz >= sizeB[2])
                                continue;
                            const int cell = cx + vb.sizeX * (cy + vb.sizeY * cz);
                            if (!isTarget(vb, cell, pass.edgeProbe))
                                continue;
                            const TVec3 centre = TVec3(float(cx) + 0.5f, float(cy) + 0.5f, float(cz) + 0.5f) * sb;
                            TVec3 normal;
                            if (contactNormal(pass, cell, pass.q - centre, normal))
                                emit(cell, normal, SweptSeparation);
                        }
                    }

                    // Neighbourhood test.
                    directions.clear();
                    int clo[3], chi[3];
                    const int proved = reachableCells(reachB, pass.q.x, pass.q.y, pass.q.z, sizeB, clo, chi);
                    for (int axis = 0; axis < 3; axis++) {
                        if (!(proved & (1 << axis))) {
                            const float qa = component(pass.q, axis);
                            clo[axis] = std::clamp(floorCell((qa - ProbeReach) / sb), 0, sizeB[axis] - 1);
                            chi[axis] = std::clamp(floorCell((qa + ProbeReach) / sb), 0, sizeB[axis] - 1);
                        }
                    }
#if defined(__SSE2__)
                    const int countX = chi[0] - clo[0] + 1;
                    const int countY = chi[1] - clo[1] + 1;
                    const int countZ = chi[2] - clo[2] + 1;
                    if (countX <= 0 || countY <= 0 || countZ <= 0)
                        continue;
                    // Up to four cells an axis (the reach of 0.1 m voxels spans three): the distances of a
                    // row's cells in the lanes of one vector, each summed as dot(d, d) sums it (x, y, then z),
                    // and the cells within reach as bits in the order of the loops below.
                    if (countX <= 4 && countY <= 4 && countZ <= 4) {
                        const __m128 lanes = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
                        auto offsets = [&](float centre, int first) {
                            const __m128 cells = _mm_add_ps(_mm_set1_ps(float(first)), lanes);
                            const __m128 centres = _mm_mul_ps(_mm_add_ps(cells, _mm_set1_ps(0.5f)), _mm_set1_ps(sb));
                            return _mm_sub_ps(_mm_set1_ps(centre), centres);
                        };
                        alignas(16) float dx[4], dy[4], dz[4], dyy[4], dzz[4];
                        const __m128 offsetX = offsets(pass.q.x, clo[0]);
                        const __m128 offsetY = offsets(pass.q.y, clo[1]);
                        const __m128 offsetZ = offsets(pass.q.z, clo[2]);
                        _mm_store_ps(dx, offsetX);
                        _mm_store_ps(dy, offsetY);
                        _mm_store_ps(dz, offsetZ);
                        _mm_store_ps(dyy, _mm_mul_ps(offsetY, offsetY));
                        _mm_store_ps(dzz, _mm_mul_ps(offsetZ, offsetZ));
                        const __m128 dxx = _mm_mul_ps(offsetX, offsetX);
                        const __m128 reachSquared = _mm_set1_ps(ProbeReachSquared);
                        const uint64_t rowCells = (uint64_t(1) << countX) - 1;
                        uint64_t within = 0;
                        for (int kk = 0; kk < countZ; kk++) {
                            const __m128 zz = _mm_set1_ps(dzz[kk]);
                            for (int jj = 0; jj < countY; jj++) {
                                const __m128 sum = _mm_add_ps(_mm_add_ps(dxx, _mm_set1_ps(dyy[jj])), zz);
                                const uint64_t bits = uint64_t(_mm_movemask_ps(_mm_cmplt_ps(sum, reachSquared)));
                                within |= (bits & rowCells) << (4 * (jj + 4 * kk));
                            }
                        }
                        for (; within; within &= within - 1) {
                            const int bit = std::countr_zero(within);
                            const int ii = bit & 3, jj = (bit >> 2) & 3, kk = bit >> 4;
                            reachCell(clo[0] + ii, clo[1] + jj, clo[2] + kk, TVec3(dx[ii], dy[jj], dz[kk]));
                        }
                        continue;
                    }
#endif
                    // A layer or row whose distance on its own axes is out of reach has no cell within reach:
                    // the distance's sum only grows as terms are added, rounding included.
                    for (int k = clo[2]; k <= chi[2]; k++) {
                        const float dz = pass.q.z - (float(k) + 0.5f) * sb;
                        const float dzz = dz * dz;
                        if (!(dzz < ProbeReachSquared))
                            continue;
                        for (int j = clo[1]; j <= chi[1]; j++) {
                            const float dy = pass.q.y - (float(j) + 0.5f) * sb;
                            if (!(dy * dy + dzz < ProbeReachSquared))
                                continue;
                            for (int i = clo[0]; i <= chi[0]; i++) {
                                const TVec3 d = pass.q - TVec3(float(i) + 0.5f, float(j) + 0.5f, float(k) + 0.5f) * sb;
                                if (dot(d, d) < ProbeReachSquared)
                                    reachCell(i, j, k, d);
                            }
                        }
                    }
                }
            }
        }
    }

    if (record.maxNormalSpeed > 0.0f || record.maxTangentSpeed > 0.0f) {
        TScopedLock lock(soundMutex);
        contactSounds.append(record);
    }
    return contacts;
}

int PhysicsWorld::collideVoxelConvex(Shape* convexShape, Shape* voxelShape, int row)
{
    return voxelConvexProbe(convexShape, voxelShape, row, true);
}

int PhysicsWorld::voxelConvexProbe(Shape* c, Shape* v, int row, bool addContacts)
{
    const VoxelVolume& vv = *v->volume;
    const TAabb& cb = c->worldBounds;
    if (vv.isEmpty() || !collision || !(cb.min.x <= cb.max.x))
        return 0;
    ConvexShapeDesc convexDesc;
    c->convex->describe(convexDesc);
    ConvexShapeDesc voxelDesc;
    voxelDesc.initSphere(VoxelSphereRadius);
    TTransform poseC, poseV;
    c->worldTransform(poseC);
    v->worldTransform(poseV);

    const float s = vv.voxelSize;
    const int size[3] = {vv.sizeX, vv.sizeY, vv.sizeZ};
    int lo[3] = {size[0] - 1, size[1] - 1, size[2] - 1};
    int hi[3] = {0, 0, 0};
    TVec3 corners[8];
    cb.corners(corners);
    for (const TVec3& corner : corners) {
        const TVec3 local = inverseTransformPoint(poseV, corner);
        for (int axis = 0; axis < 3; axis++) {
            const int cell = std::clamp(floorCell(component(local, axis) / s), 0, size[axis] - 1);
            lo[axis] = std::min(lo[axis], cell);
            hi[axis] = std::max(hi[axis], cell);
        }
    }
    for (int axis = 0; axis < 3; axis++) {
        lo[axis] = std::max(lo[axis] - 1, 0);
        hi[axis] = std::min(hi[axis] + 1, size[axis] - 1);
    }

    Body* bodyC = c->body();
    Body* bodyV = v->body();
    const float step = gameStep();
    const float margin = speedOf(bodyC) * step + ConvexMarginBase + speedOf(bodyV) * step;
    uint64_t sortKey = pairSortKey(c, v);
    int contacts = 0;
    for (int z = lo[2]; z <= hi[2]; z++) {
        for (int y = lo[1]; y <= hi[1]; y++) {
            for (int x = lo[0]; x <= hi[0]; x++) {
                if (vv.voxels[x + vv.sizeX * (y + vv.sizeY * z)] == 0)
                    continue;
                const TVec3 local = TVec3(float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f) * s;
                const TVec3 centre = transformPoint(poseV, local);
                if (!c->nearBounds(centre, margin + NearBoundsExtra))
                    continue;
                ConvexPairQuery query;
                query.flags = ContactQueryFlags;
                query.a = &convexDesc;
                query.b = &voxelDesc;
                query.bInA.initTranslation(inverseTransformPoint(poseC, centre));
                query.margin = margin;
                ConvexQueryResult result;
                collision->distance(query, result);
                if (!(result.flags & ConvexResultFlags::distanceValid) || !(result.distance < margin) ||
                    !(result.flags & ConvexResultFlags::pointsValid))
                    continue;
                if (!addContacts)
                    return 1;
                wakeBody(bodyC);
                wakeBody(bodyV);
                markTouched(bodyC);
                markTouched(bodyV);
                solver.addContact(row, bodyC->solverIndex, bodyV->solverIndex, transformPoint(poseC, result.pointA),
                                  rotated(poseC.rotation, result.normal), result.distance, FLT_MAX, sortKey++, 0);
                contacts++;
            }
        }
    }
    return contacts;
}

int PhysicsWorld::collideConvexPair(Shape* a, Shape* b, int row)
{
    const Convex& ca = *a->convex;
    const Convex& cbx = *b->convex;
    if (ca.vertices.empty() || cbx.vertices.empty() || !collision)
        return 0;
    ConvexShapeDesc descA, descB;
    descA.initHull(ca.vertices.count(), int(sizeof(ConvexVertex)), ca.vertices.data());
    descB.initHull(cbx.vertices.count(), int(sizeof(ConvexVertex)), cbx.vertices.data());
    TTransform poseA, poseB, bInA;
    a->worldTransform(poseA);
    b->worldTransform(poseB);
    poseA.relativeTo(bInA, poseB);
    Body* bodyA = a->body();
    Body* bodyB = b->body();

    ConvexManifoldQuery query;
    query.flags = ContactQueryFlags;
    query.a = &descA;
    query.b = &descB;
    query.bInA.initPose(bInA.position, bInA.rotation);
    query.margin = (speedOf(bodyA) + speedOf(bodyB)) * dt + ConvexMarginBase;
    query.maxPoints = 4;
    // Pairs closer than the margin count as one: a round or pointed touch gives one contact, not four
    // nearly equal ones.
    query.pointTolerance = query.margin;
    ContactManifold manifold;
    collision->updateManifold(manifold, query);
    uint64_t sortKey = pairSortKey(a, b);
    const TVec3 normal = rotated(poseA.rotation, manifold.normal);
    for (int i = 0; i < manifold.count; i++) {
        wakeBody(bodyA);
        wakeBody(bodyB);
        markTouched(bodyA);
        markTouched(bodyB);
        const TVec3 pa = transformPoint(poseA, manifold.pointsA[i]);
        const TVec3 pb = transformPoint(poseB, manifold.pointsB[i]);
        solver.addContact(row, bodyA->solverIndex, bodyB->solverIndex, (pa + pb) * 0.5f, normal, dot(pb - pa, normal),
                          FLT_MAX, sortKey++, 0);
    }
    return manifold.count;
}

int PhysicsWorld::addContact(int row, Shape* a, Shape* b, int voxelA, int voxelB, const TVec3& point,
                             const TVec3& normal, float separation, uint64_t sortKey, bool wake)
{
    ContactSound bodies;
    bodies.a = a;
    bodies.b = b;
    bodies.takeBodies();
    return addContact(row, a, b, voxelKind(*a, voxelA), voxelKind(*b, voxelB), point, normal, separation, sortKey,
                      wake, bodies.relativeVelocity(point));
}

int PhysicsWorld::addContact(int row, Shape* a, Shape* b, int kindA, int kindB, const TVec3& point,
                             const TVec3& normal, float separation, uint64_t sortKey, bool wake,
                             const TVec3& relativeVelocity)
{
    Body* bodyA = a->body();
    Body* bodyB = b->body();
    if (wake) {
        wakeBody(bodyA);
        wakeBody(bodyB);
        markTouched(bodyA);
        markTouched(bodyB);
    }
    // A side breaks only with a positive strength on both the material and the shape: a level's shape
    // strength of 0 or below must not give a zero or negative impulse cap (bodies passing through each
    // other or pulled together, and a division by that limit when holes are sized).
    const float strengthA = g_materialStrength[kindA] * a->strength;
    const float strengthB = g_materialStrength[kindB] * b->strength;
    const bool breakA = !(a->Entity::flags & EntityUnbreakable) && !(bodyA->Entity::flags & EntityUnbreakable) &&
                        strengthA > 0.0f;
    const bool breakB = !(b->Entity::flags & EntityUnbreakable) && !(bodyB->Entity::flags & EntityUnbreakable) &&
                        strengthB > 0.0f;
    bool limited = false;
    float limitA = FLT_MAX;
    float limitB = FLT_MAX;
    if (breakA || breakB) {
        const bool hard = bodyA->driven || bodyB->driven || exceedsSpeed(relativeVelocity, HardSpeed);
        if (hard && !(b->firstJoint && shapesJointed(a, b))) {
            limited = true;
            if (breakA)
                limitA = strengthA * BreakImpulsePerStrength;
            if (breakB)
                limitB = strengthB * BreakImpulsePerStrength;
        }
    }
    const int id = solver.addContact(row, bodyA->solverIndex, bodyB->solverIndex, point, normal, separation,
                                     std::min(limitA, limitB), sortKey, 0);
    if (limited)
        recordImpact(id, a, b, point, limitA, limitB, sortKey);
    return id;
}

void PhysicsWorld::wakeBody(Body* body)
{
    if (!body || !body->dynamic)
        return;
    const uint8_t countdown = body->awakeCountdown.load(std::memory_order_relaxed);
    // 60 may mean "being woken by another job right now": then only the lock, or inSolver, tells when
    // solverIndex is set. Every awake body of a busy step counts 60, so the flag keeps the jobs off the lock.
    if (countdown >= 1 && (countdown < Body::wakeCountdown || body->inSolver.load(std::memory_order_acquire)))
        return;
    TScopedLock lock(wakeMutex);
    if (body->awakeCountdown.load(std::memory_order_relaxed) != 0)
        return;
    // Body::wake, filed through this world rather than the game's current one.
    body->awakeCountdown.store(Body::wakeCountdown, std::memory_order_relaxed);
    if (fileWokenLater)
        wokenInStep.append(body);
    else
        updateBodyProxies(body);
    body->solverIndex = solver.addBody(body->transform, body->massFrame, body->invMass, body->invInertia,
                                       body->velocity, body->angularVelocity, body->solverPose, body);
    body->inSolver.store(1, std::memory_order_release);
}

int PhysicsWorld::voxelKind(const Shape& shape, int index) const
{
    const VoxelVolume* volume = shape.volume;
    return volume ? voxelKindIn(gridPalette(scene, *volume), *volume, index) : MaterialNone;
}
