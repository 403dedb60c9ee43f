// The geometric queries of a voxel volume and painting in place.
#include "core/containers/TArray.h"
#include "core/geometry/TAabb.h"
#include "core/math/Random.h"
#include "core/math/TVec3.h"
#include "graphics/TVolumeTexture.h"
#include "voxel/QueryFilter.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxelVolume.h"

#include <cmath>

namespace {

constexpr float epsilon = 1.1920929e-7f;
constexpr float noHit = 3.4028235e38f;
constexpr uint8_t solidBit = 0x80;

// A usable ray: finite, with a direction of non-zero length.
bool validRay(const TVec3& origin, const TVec3& direction, float maxDistance)
{
    return isFinite(origin) && isFinite(direction) && std::isfinite(maxDistance) && lengthSquared(direction) > 0.0f;
}

float component(const TVec3& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// floor(value) limited to lo..hi, clamped as a float first so that no huge value reaches an int.
int clampedCell(float value, int lo, int hi)
{
    const float f = std::floor(value);
    if (!(f > float(lo)))
        return lo;
    if (!(f < float(hi)))
        return hi;
    return int(f);
}

// A box of cells, lo to hi per axis; empty when lo > hi on some axis.
struct CellRange
{
    int lo[3], hi[3];
    bool empty() const { return lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2]; }
};

// The cells from floor(min / vs) to floor(max / vs) within the grid.
CellRange cellsOfBox(const TVec3& min, const TVec3& max, float vs, const int32_t size[3])
{
    CellRange r;
    for (int a = 0; a < 3; a++) {
        r.lo[a] = clampedCell(component(min, a) / vs, 0, size[a]);
        r.hi[a] = clampedCell(component(max, a) / vs, -1, size[a] - 1);
    }
    return r;
}

// The centre cell of a sphere and a reach of 1 + ceil(radius / vs) cells each way: every cell whose
// centre the sphere can hold, whatever the voxel size.
CellRange cellsOfSphere(const TVec3& center, float radius, float vs, const int32_t size[3])
{
    const float reach = 1.0f + std::ceil(radius / vs);
    CellRange r;
    for (int a = 0; a < 3; a++) {
        const float c = std::floor(component(center, a) / vs);
        r.lo[a] = clampedCell(c - reach, 0, size[a]);
        r.hi[a] = clampedCell(c + reach, -1, size[a] - 1);
    }
    return r;
}

TVec3 cellCenter(int x, int y, int z, float vs)
{
    return TVec3((float(x) + 0.5f) * vs, (float(y) + 0.5f) * vs, (float(z) + 0.5f) * vs);
}

bool rejected(const QueryFilter& filter, const Palette& palette, uint8_t v)
{
    return filter.rejectTransparent && palette.materials[v].color.a < 1.0f;
}

// The work a query did, for the caller that counts it.
void addWork(const QueryFilter& filter, int64_t cells)
{
    if (filter.work)
        *filter.work += cells;
}

int paddedSize(int size)
{
    return (size + 3) & ~3;
}

} // namespace

bool raySphereHit(const TVec3& origin, const TVec3& direction, float radiusA, const TVec3& center, float radiusB,
                  float* outT)
{
    const float r = radiusA + radiusB;
    const TVec3 w = center - origin;
    if (length(cross(direction, w)) >= r)
        return false;
    if (!outT)
        return true;
    const float dw = 2.0f * dot(direction, w);
    const float dd = lengthSquared(direction);
    const float disc = dw * dw + 4.0f * dd * (r * r - lengthSquared(w));
    if (disc < 0.0f)
        return false;
    *outT = (dw - std::sqrt(disc)) / (2.0f * dd - epsilon);
    return true;
}

float pointLineDistance(const TVec3& p, const TVec3& direction, const TVec3& x)
{
    return length(cross(direction, x - p));
}

bool VoxelVolume::segmentQuery(const PaletteStore& store, const TVec3& origin, const TVec3& direction,
                               float maxDistance, float* outDistance, TVec3* outNormal, const QueryFilter& filter,
                               Material* outMaterial) const
{
    if (isEmpty() || !validRay(origin, direction, maxDistance))
        return false;
    TAabb box;
    localBounds(box);
    float tIn = 0.0f, tOut = 0.0f;
    if (!box.rayOverlap(origin, direction, &tIn, &tOut))
        return false;
    const float vs = voxelSize;
    const float t0 = std::fmax(0.0f, tIn - vs * 0.5f);
    const float t1 = std::fmin(tOut + vs * 0.5f, maxDistance);
    const float walk = (t1 - t0) / vs;
    if (!(walk > 0.0f))
        return false;

    const Palette& palette = *this->palette(store);
    const TVec3 q = (origin + direction * t0) * (1.0f / vs);
    const int32_t size[3] = {sizeX, sizeY, sizeZ};
    int cell[3], step[3];
    float tMax[3], tDelta[3];
    for (int a = 0; a < 3; a++) {
        const float qa = component(q, a), da = component(direction, a);
        // The walk starts at most half a cell outside the box; the clamp only keeps a far, imprecise start
        // within int range.
        cell[a] = clampedCell(qa, -2, size[a] + 1);
        step[a] = da >= 0.0f ? 1 : -1;
        tDelta[a] = 1.0f / (std::fabs(da) + epsilon);
        tMax[a] = (step[a] > 0 ? float(cell[a]) + 1.0f - qa : qa - float(cell[a])) * tDelta[a];
    }

    // A finite ray crosses at most every plane of the box plus the half cell on either side.
    const int64_t maxSteps = int64_t(sizeX) + sizeY + sizeZ + 6;
    float t = 0.0f;
    int axis = 0;
    for (int64_t steps = 0; steps <= maxSteps; steps++) {
        if (cell[0] >= 0 && cell[1] >= 0 && cell[2] >= 0 && cell[0] < sizeX && cell[1] < sizeY && cell[2] < sizeZ) {
            const uint8_t v = voxels[cell[0] + int64_t(sizeX) * (cell[1] + int64_t(sizeY) * cell[2])];
            if (v != 0 && !rejected(filter, palette, v)) {
                if (outDistance)
                    *outDistance = t0 + t * vs;
                if (outNormal) {
                    TVec3 n;
                    const float sign = component(direction, axis) <= 0.0f ? 1.0f : -1.0f;
                    (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = sign;
                    *outNormal = n;
                }
                if (outMaterial)
                    *outMaterial = palette.materials[v];
                addWork(filter, steps + 1);
                return true;
            }
        }
        // Ties go to y over x and to z over both.
        const int j = tMax[0] < tMax[1] ? 0 : 1;
        axis = tMax[j] < tMax[2] ? j : 2;
        t = tMax[axis];
        cell[axis] += step[axis];
        tMax[axis] += tDelta[axis];
        if (t >= walk) {
            addWork(filter, steps + 1);
            return false;
        }
    }
    addWork(filter, maxSteps + 1);
    return false;
}

bool VoxelVolume::sphereSweep(const PaletteStore& store, float radius, const TVec3& origin, const TVec3& direction,
                              float maxDistance, float* outDistance, TVec3* outPoint, TVec3* outNormal,
                              const QueryFilter& filter, Material* outMaterial) const
{
    if (outDistance)
        *outDistance = noHit;
    if (isEmpty() || !faceFlags || !validRay(origin, direction, maxDistance) || !std::isfinite(radius))
        return false;
    const float vs = voxelSize;
    const TVec3 end = origin + direction * maxDistance;
    const float grow = vs + radius;
    const TVec3 lo(std::fmin(origin.x, end.x) - grow, std::fmin(origin.y, end.y) - grow, std::fmin(origin.z, end.z) - grow);
    const TVec3 hi(std::fmax(origin.x, end.x) + grow, std::fmax(origin.y, end.y) + grow, std::fmax(origin.z, end.z) + grow);
    const int32_t size[3] = {sizeX, sizeY, sizeZ};
    const CellRange range = cellsOfBox(lo, hi, vs, size);
    if (range.empty())
        return false;

    const Palette& palette = *this->palette(store);
    // raySphereHit takes a cell only when the length of cross(direction, centre - origin) is below
    // radius + vs / 2. That length is at least the root of each component's square, as rounded (the
    // rounded sum of squares is no smaller than any of its terms, and the root is monotone), so a cell
    // one of whose components gives a root of reach or more is never taken. Such cells are left out
    // without their flags being read: a row whose constant component is that large, and the cells at
    // either end of a row where one of the two others is (along a row they move one way with x, so the
    // cells left lie together). The cells tested, and their order, are those of a scan of every cell.
    const float reach = radius + vs * 0.5f;
    const auto beyondReach = [reach](float component) { return std::sqrt(component * component) >= reach; };
    float best = noHit;
    int bestCell[3] = {-1, -1, -1};
    // Each row is one unit of work, and each cell of a row that is not left out (trimmed or tested).
    int64_t work = 0;
    for (int z = range.lo[2]; z <= range.hi[2]; z++)
        for (int y = range.lo[1]; y <= range.hi[1]; y++) {
            work++;
            // The cross product's components as raySphereHit works them out, from the centre's offsets.
            const float wy = (float(y) + 0.5f) * vs - origin.y;
            const float wz = (float(z) + 0.5f) * vs - origin.z;
            if (beyondReach(direction.y * wz - direction.z * wy))
                continue;
            const auto outside = [&](int x) {
                const float wx = (float(x) + 0.5f) * vs - origin.x;
                return beyondReach(direction.z * wx - direction.x * wz) ||
                       beyondReach(direction.x * wy - direction.y * wx);
            };
            int first = range.lo[0], last = range.hi[0];
            while (first <= last && outside(first))
                first++;
            while (last > first && outside(last))
                last--;
            work += range.hi[0] - range.lo[0] + 1;
            for (int x = first; x <= last; x++) {
                const int64_t i = x + int64_t(sizeX) * (y + int64_t(sizeY) * z);
                if (!(faceFlags[i] & solidBit))
                    continue;
                // A solid cell's sphere test takes about three cells' time in all.
                work += 2;
                float t = 0.0f;
                if (!raySphereHit(origin, direction, radius, cellCenter(x, y, z, vs), vs * 0.5f, &t))
                    continue;
                if (rejected(filter, palette, voxels[i]) || !(t > 0.0f) || t > maxDistance || !(t < best))
                    continue;
                best = t;
                bestCell[0] = x;
                bestCell[1] = y;
                bestCell[2] = z;
            }
        }
    addWork(filter, work);
    if (outDistance)
        *outDistance = best;
    if (bestCell[0] < 0)
        return false;
    const TVec3 c = cellCenter(bestCell[0], bestCell[1], bestCell[2], vs);
    const TVec3 n = normalize(origin + direction * best - c);
    if (outPoint)
        *outPoint = c + n * (vs * 0.5f);
    if (outNormal)
        *outNormal = restrictNormal(bestCell[0], bestCell[1], bestCell[2], n);
    if (outMaterial)
        *outMaterial = palette.materials[getVoxel(bestCell[0], bestCell[1], bestCell[2])];
    return true;
}

TVec3 VoxelVolume::restrictNormal(int x, int y, int z, const TVec3& normal) const
{
    if (!faceFlags || x < 0 || y < 0 || z < 0 || x >= sizeX || y >= sizeY || z >= sizeZ)
        return normal;
    const uint8_t f = faceFlags[x + int64_t(sizeX) * (y + int64_t(sizeY) * z)];
    TVec3 n = normal;
    // Bits 0..5: the -x, +x, -y, +y, -z, +z faces are open.
    float* parts[3] = {&n.x, &n.y, &n.z};
    for (int a = 0; a < 3; a++) {
        const float c = *parts[a];
        if ((c < 0.0f && !(f & (1 << (2 * a)))) || (c > 0.0f && !(f & (2 << (2 * a)))))
            *parts[a] = 0.0f;
    }
    return normalize(n);
}

bool VoxelVolume::closestVoxel(const PaletteStore& store, const TVec3& point, float maxDistance, float* outDistance,
                               TVec3* outCenter, const QueryFilter& filter, Material* outMaterial) const
{
    if (isEmpty() || !faceFlags || !isFinite(point) || !(maxDistance > 0.0f) || std::isnan(maxDistance))
        return false;
    const float vs = voxelSize;
    const float r = vs + maxDistance;
    const int32_t size[3] = {sizeX, sizeY, sizeZ};
    const CellRange range = cellsOfBox(point - TVec3(r, r, r), point + TVec3(r, r, r), vs, size);
    if (range.empty())
        return false;
    const int64_t cells =
        int64_t(range.hi[0] - range.lo[0] + 1) * (range.hi[1] - range.lo[1] + 1) * (range.hi[2] - range.lo[2] + 1);
    if (filter.work && cells >= filter.workLimit - *filter.work) {
        *filter.work = std::max(*filter.work, filter.workLimit);
        return false;
    }
    addWork(filter, cells);
    const Palette& palette = *this->palette(store);
    const float limit = maxDistance * maxDistance;
    float best = limit;
    int64_t bestIndex = -1;
    TVec3 bestCenter;
    for (int z = range.lo[2]; z <= range.hi[2]; z++)
        for (int y = range.lo[1]; y <= range.hi[1]; y++)
            for (int x = range.lo[0]; x <= range.hi[0]; x++) {
                const int64_t i = x + int64_t(sizeX) * (y + int64_t(sizeY) * z);
                if (!(faceFlags[i] & solidBit) || rejected(filter, palette, voxels[i]))
                    continue;
                const TVec3 c = cellCenter(x, y, z, vs);
                const float d2 = lengthSquared(c - point);
                if (d2 < best) {
                    best = d2;
                    bestIndex = i;
                    bestCenter = c;
                }
            }
    if (bestIndex < 0 || !(best < limit))
        return false;
    if (outDistance)
        *outDistance = std::sqrt(best);
    if (outCenter)
        *outCenter = bestCenter;
    if (outMaterial)
        *outMaterial = palette.materials[voxels[bestIndex]];
    return true;
}

int VoxelVolume::countVoxelsInSphere(const TVec3& center, float radius) const
{
    if (isEmpty() || !isFinite(center) || !(radius > 0.0f) || !std::isfinite(radius))
        return 0;
    const float vs = voxelSize;
    const int32_t size[3] = {sizeX, sizeY, sizeZ};
    const CellRange range = cellsOfSphere(center, radius, vs, size);
    const float r2 = radius * radius;
    int count = 0;
    for (int z = range.lo[2]; z <= range.hi[2]; z++)
        for (int y = range.lo[1]; y <= range.hi[1]; y++)
            for (int x = range.lo[0]; x <= range.hi[0]; x++)
                if (voxels[x + int64_t(sizeX) * (y + int64_t(sizeY) * z)] != 0 &&
                    lengthSquared(cellCenter(x, y, z, vs) - center) < r2)
                    count++;
    return count;
}

void VoxelVolume::paintSphere(const PaletteStore& store, const TVec3& center, float radius, int mode, float amount)
{
    if (isEmpty() || !isFinite(center) || !(radius > 0.0f) || !std::isfinite(radius) || std::isnan(amount))
        return;
    const float vs = voxelSize;
    const int32_t size[3] = {sizeX, sizeY, sizeZ};
    const CellRange range = cellsOfSphere(center, radius, vs, size);
    if (range.empty())
        return;
    const Palette& palette = *this->palette(store);
    const int bx = range.hi[0] - range.lo[0] + 1, by = range.hi[1] - range.lo[1] + 1, bz = range.hi[2] - range.lo[2] + 1;
    // What the texture shows over the box: the new indices, except that a hole keeps showing the old one.
    TArray<uint8_t> shown;
    shown.resize(bx * by * bz);
    bool changed = false;
    int k = 0;
    for (int z = range.lo[2]; z <= range.hi[2]; z++)
        for (int y = range.lo[1]; y <= range.hi[1]; y++)
            for (int x = range.lo[0]; x <= range.hi[0]; x++, k++) {
                uint8_t& cell = voxels[x + int64_t(sizeX) * (y + int64_t(sizeY) * z)];
                const uint8_t v = cell;
                shown[k] = v;
                if (v == 0)
                    continue;
                const float d = length(cellCenter(x, y, z, vs) - center);
                if (!(d < radius) || !(randomFloat(0.0f, 1.0f) < amount))
                    continue;
                int next = -1;
                if (mode == 0) {
                    const float level = std::fmin(std::fmax((1.0f - d / radius) * amount * 4.0f, 0.0f), 3.0f);
                    next = palette.tintTable[TintYellow][int(level)][v];
                } else if (mode == 1) {
                    const float s = randomFloat(-0.5f, 0.5f) + 6.0f * std::sqrt(1.0f - d / radius);
                    if (s > 1.0f)
                        next = palette.tintTable[TintDark][int(std::fmin(s - 1.0f, 3.0f))][v];
                } else if (mode == 2) {
                    next = palette.tintTable[TintDark][0][v];
                } else if (mode == 3) {
                    cell = 255;
                    changed = true;
                }
                if (next >= 0) {
                    cell = uint8_t(next);
                    shown[k] = uint8_t(next);
                    changed = true;
                }
            }
    // Without a texture of this grid's padded size there is nothing current to refresh.
    if (!changed || texture == 0 || textureSize[0] != paddedSize(sizeX) || textureSize[1] != paddedSize(sizeY) ||
        textureSize[2] != paddedSize(sizeZ))
        return;
    bindVolumeTexture(texture);
    TVolumeTextureBox box;
    box.x = range.lo[0];
    box.y = range.lo[1];
    box.z = range.lo[2];
    box.width = bx;
    box.height = by;
    box.depth = bz;
    sendVolumeTextureLevel(0, box, shown.data(), false);
}
