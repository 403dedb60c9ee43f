#include "render/ShadowVolume.h"

#include "core/math/TTransform.h"
#include "core/system/Assert.h"
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "core/threads/TThreadPool.h"
#include "core/threads/TWorkStop.h"
#include "voxel/QueryFilter.h"
#include "voxel/VoxelWorld.h"
#include "collision/CollisionContext.h"
#include "voxel/Convex.h"
#include "voxel/Material.h"
#include "voxel/Palette.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// The largest 3D texture side without a GL to ask (llvmpipe's, and the voxel grids' own limit).
constexpr int noContextMaxSide = 2048;
// Thickness of the slabs of a whole refill: enough of them for every worker.
constexpr float slabMetres = 5.0f;

int roundUpTo4(int v)
{
    return (v + 3) & ~3;
}

// v clamped to lo .. hi in float before it becomes an int, so that NaN (lo) and huge values are safe.
int clampToInt(float v, int lo, int hi)
{
    if (!(v > float(lo)))
        return lo;
    if (v >= float(hi))
        return hi;
    return int(v);
}

float axis(const TVec3& v, int a)
{
    return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}

// The mask of coarse texel x of one row of the coarser level: rows[dy + 2 dz] is fine row (2y + dy, 2z + dz),
// and bit dx + 2 dy + 4 dz tells that fine texel 2x + dx of that row is not zero.
inline uint8_t childMask(const uint8_t* const rows[4], int x)
{
    uint8_t mask = 0;
    for (int r = 0; r < 4; r++) {
        mask |= uint8_t((rows[r][2 * x] != 0 ? 1 : 0) << (2 * r));
        mask |= uint8_t((rows[r][2 * x + 1] != 0 ? 2 : 0) << (2 * r));
    }
    return mask;
}

// The coarser level, all zero, from the finer one of w × h × d bytes: bit dx + 2 dy + 4 dz of texel (x, y, z)
// tells that child (2x + dx, 2y + dy, 2z + dz) is not zero. fineRows flags the fine rows (y + h z) that may
// hold bits; coarseRows (null for the last level) gets the flags of the coarse rows that do. Most of a
// level's volume is empty air: a coarse row whose four fine rows were never written is not read or written
// (its pages stay untouched), and elsewhere eight fine bytes of each row are read at once and four coarse
// texels whose children are all zero left as they are.
void buildChildMasks(const uint8_t* fine, uint8_t* coarse, int w, int h, int d, const uint8_t* fineRows,
                     uint8_t* coarseRows)
{
    const int cw = w / 2, ch = h / 2, cd = d / 2;
    for (int z = 0; z < cd; z++) {
        for (int y = 0; y < ch; y++) {
            const uint8_t* rows[4];
            bool written = false;
            for (int r = 0; r < 4; r++) {
                const size_t row = size_t(2 * y + (r & 1)) + size_t(h) * size_t(2 * z + (r >> 1));
                rows[r] = fine + size_t(w) * row;
                written = written || fineRows[row] != 0;
            }
            if (!written)
                continue;
            uint8_t* out = coarse + size_t(cw) * (size_t(y) + size_t(ch) * size_t(z));
            uint8_t any = 0;
            int x = 0;
            for (; 2 * x + 8 <= w; x += 4) {
                uint64_t word = 0;
                for (const uint8_t* row : rows) {
                    uint64_t bytes;
                    std::memcpy(&bytes, row + 2 * x, sizeof bytes);
                    word |= bytes;
                }
                if (word == 0)
                    continue;
                for (int i = 0; i < 4; i++) {
                    out[x + i] = childMask(rows, x + i);
                    any |= out[x + i];
                }
            }
            for (; x < cw; x++) {
                out[x] = childMask(rows, x);
                any |= out[x];
            }
            if (coarseRows != nullptr && any != 0)
                coarseRows[size_t(y) + size_t(ch) * size_t(z)] = 1;
        }
    }
}

// The region's view of the task's bytes: level 0 and its size in texels, and the region's corner in the
// volume.
struct RegionGrid
{
    uint8_t* bytes;
    uint8_t* rows;  // a flag for each row y + h z of bytes written
    int w, h, d;
    int x0, y0, z0;
};

// Sets the octant bit of the point p given in region texel units, when it lies inside the region.
inline void setOctant(const RegionGrid& grid, float px, float py, float pz)
{
    if (!(px >= 0.0f && py >= 0.0f && pz >= 0.0f))
        return;
    if (px >= float(grid.w) || py >= float(grid.h) || pz >= float(grid.d))
        return;
    const int ix = int(px), iy = int(py), iz = int(pz);
    const int bx = int(2.0f * px) - 2 * ix, by = int(2.0f * py) - 2 * iy, bz = int(2.0f * pz) - 2 * iz;
    grid.bytes[ix + grid.w * (iy + grid.h * iz)] |= uint8_t(1 << (bx + 2 * by + 4 * bz));
    grid.rows[iy + grid.h * iz] = 1;
}

// False when looks says stop, the grid filled in part.
bool rasteriseVoxels(const RegionGrid& grid, const ShadowVolume& volume, const TAabb& regionBox, const Shape& shape,
                     const TTransform& pose, TWorkStop::Looks& looks)
{
    const VoxelVolume& voxels = *shape.volume;
    // A trimmed-away grid has a zero size: there is nothing to read.
    if (voxels.sizeX <= 0 || voxels.sizeY <= 0 || voxels.sizeZ <= 0 || voxels.voxels == nullptr)
        return true;
    const PaletteStore* palettes = volume.services.palettes;
    const Palette* palette = palettes ? voxels.palette(*palettes) : nullptr;
    if (palette == nullptr)
        return true;
    bool counts[256];
    counts[0] = false;
    for (int i = 1; i < 256; i++)
        counts[i] = palette->materials[i].color.a == 1.0f;

    TAabb local;
    voxels.localBounds(local);
    TTransform worldToShape;
    pose.inverse(worldToShape);
    TAabb overlap;
    aabbOverlapBounds(local, overlap, regionBox, worldToShape);
    if (!(overlap.min.x <= overlap.max.x && overlap.min.y <= overlap.max.y && overlap.min.z <= overlap.max.z))
        return true;
    const float v = voxels.voxelSize;
    const int sizes[3] = {voxels.sizeX, voxels.sizeY, voxels.sizeZ};
    int lo[3], hi[3];
    for (int a = 0; a < 3; a++) {
        lo[a] = clampToInt(std::floor((axis(overlap.min, a) - 0.5f * v) / v), 0, sizes[a] - 1);
        hi[a] = clampToInt(std::floor((axis(overlap.max, a) + 0.5f * v) / v), 0, sizes[a] - 1);
    }

    const float t = volume.texelSize;
    TVec3 firstCenter;
    pose.rotation.rotate(firstCenter, TVec3(float(lo[0]) + 0.5f, float(lo[1]) + 0.5f, float(lo[2]) + 0.5f) * v);
    const TVec3 first = (pose.position + firstCenter - volume.origin) * (1.0f / t) -
                        TVec3(float(grid.x0), float(grid.y0), float(grid.z0));
    TVec3 stepX, stepY, stepZ;
    pose.rotation.rotate(stepX, TVec3(v / t, 0.0f, 0.0f));
    pose.rotation.rotate(stepY, TVec3(0.0f, v / t, 0.0f));
    pose.rotation.rotate(stepZ, TVec3(0.0f, 0.0f, v / t));

    TVec3 pz = first;
    for (int z = lo[2]; z <= hi[2]; z++, pz = pz + stepZ) {
        TVec3 py = pz;
        for (int y = lo[1]; y <= hi[1]; y++, py = py + stepY) {
            if (looks.walked(hi[0] - lo[0] + 1))
                return false;
            const uint8_t* row = voxels.voxels + size_t(voxels.sizeX) * (size_t(y) + size_t(voxels.sizeY) * size_t(z));
            TVec3 p = py;
            for (int x = lo[0]; x <= hi[0]; x++, p = p + stepX) {
                if (counts[row[x]])
                    setOctant(grid, p.x, p.y, p.z);
            }
        }
    }
    return true;
}

// False when looks says stop, the grid filled in part. A texel costs eight point tests.
bool rasteriseSphere(const RegionGrid& grid, const ShadowVolume& volume, const Shape& shape, const TTransform& pose,
                     const CollisionContext& context, TWorkStop::Looks& looks)
{
    const float t = volume.texelSize;
    const TVec3 corner = volume.origin + TVec3(float(grid.x0), float(grid.y0), float(grid.z0)) * t;
    const int sizes[3] = {grid.w, grid.h, grid.d};
    int lo[3], hi[3];
    for (int a = 0; a < 3; a++) {
        const float low = (axis(shape.worldBounds.min, a) - axis(corner, a)) / t;
        const float high = (axis(shape.worldBounds.max, a) - axis(corner, a)) / t;
        // Truncation toward zero as the texel units give it, then one texel of margin.
        lo[a] = clampToInt(std::trunc(low) - 1.0f, 0, sizes[a]);
        hi[a] = clampToInt(std::trunc(high) + 1.0f, -1, sizes[a] - 1);
    }
    TTransform worldToShape;
    pose.inverse(worldToShape);
    for (int z = lo[2]; z <= hi[2]; z++) {
        for (int y = lo[1]; y <= hi[1]; y++) {
            if (looks.walked(8 * int64_t(hi[0] - lo[0] + 1)))
                return false;
            for (int x = lo[0]; x <= hi[0]; x++) {
                const TVec3 texelCorner = corner + TVec3(float(x), float(y), float(z)) * t;
                uint8_t bits = 0;
                for (int j = 0; j < 8; j++) {
                    const TVec3 offset((j & 1) ? 0.75f * t : 0.25f * t, (j & 2) ? 0.75f * t : 0.25f * t,
                                       (j & 4) ? 0.75f * t : 0.25f * t);
                    TVec3 local;
                    worldToShape.rotation.rotate(local, texelCorner + offset);
                    if (shape.convex->containsPoint(context, local + worldToShape.position))
                        bits |= uint8_t(1 << j);
                }
                if (bits != 0) {
                    grid.bytes[x + grid.w * (y + grid.h * z)] |= bits;
                    grid.rows[y + grid.h * z] = 1;
                }
            }
        }
    }
    return true;
}

} // namespace

ShadowVolume::ShadowTask::ShadowTask(ShadowTask&& other) noexcept
    : TTask(), scene(other.scene), volume(other.volume), stop(other.stop), box(other.box), regionGiven(other.regionGiven),
      regionX(other.regionX), regionY(other.regionY), regionZ(other.regionZ), regionWidth(other.regionWidth),
      regionHeight(other.regionHeight), regionDepth(other.regionDepth)
{
    std::swap(data.data, other.data.data);
    std::swap(data.size, other.data.size);
}

void ShadowVolume::ShadowTask::run()
{
    const float t = volume->texelSize;
    const TVec3 o = volume->origin;
    if (!regionGiven) {
        const TexelRegion region = volume->regionOfBox(box);
        regionX = region.lo[0];
        regionY = region.lo[1];
        regionZ = region.lo[2];
        regionWidth = region.hi[0] - region.lo[0];
        regionHeight = region.hi[1] - region.lo[1];
        regionDepth = region.hi[2] - region.lo[2];
    }
    const int lo[3] = {regionX, regionY, regionZ};
    const int hi[3] = {regionX + regionWidth, regionY + regionHeight, regionZ + regionDepth};
    const int64_t level0 = int64_t(regionWidth) * regionHeight * regionDepth;
    if (level0 == 0)
        return;
    // The constructor keeps the whole volume within maxTexels, so the three levels fit in an int.
    const int64_t bytes = level0 + level0 / 8 + level0 / 64;
    // The rows written of levels 0 and 1.
    const int rows0 = regionHeight * regionDepth;
    TByteBuffer rows;
    if (!data.resetZeroed(int(bytes)) || !rows.resetZeroed(rows0 + rows0 / 4)) {
        printText("Error: No memory for " + (TString() + int(bytes)) + " bytes of occupancy; region left empty\n");
        data.release();
        regionWidth = regionHeight = regionDepth = 0;
        return;
    }

    const RegionGrid grid = {data.data, rows.data, regionWidth, regionHeight, regionDepth, regionX, regionY, regionZ};
    const TAabb regionBox(o + TVec3(float(lo[0]), float(lo[1]), float(lo[2])) * t,
                          o + TVec3(float(hi[0]), float(hi[1]), float(hi[2])) * t);
    QueryFilter filter;
    filter.anyMask = ShapeOccluder;
    TArray<Shape*> shapes;
    scene->queryShapes(shapes, regionBox.min, regionBox.max, filter);
    CollisionContext* context = nullptr;
    TWorkStop::Looks looks(stop);
    bool whole = true;
    for (Shape* shape : shapes) {
        TTransform pose;
        shape->worldTransform(pose);
        if (shape->volume != nullptr) {
            whole = rasteriseVoxels(grid, *volume, regionBox, *shape, pose, looks);
        } else if (shape->convex != nullptr && shape->convex->sphereRadius > 0.0f) {
            if (context == nullptr)
                context = CollisionContext::create();
            if (context != nullptr)
                whole = rasteriseSphere(grid, *volume, *shape, pose, *context, looks);
        }
        if (!whole)
            break;
    }
    CollisionContext::destroy(context);
    if (!whole) {
        data.release();
        regionWidth = regionHeight = regionDepth = 0;
        return;
    }

    uint8_t* level = data.data;
    int w = regionWidth, h = regionHeight, d = regionDepth;
    for (int i = 0; i < 2; i++) {
        uint8_t* next = level + size_t(w) * size_t(h) * size_t(d);
        uint8_t* levelRows = rows.data + (i == 0 ? 0 : rows0);
        buildChildMasks(level, next, w, h, d, levelRows, i == 0 ? rows.data + rows0 : nullptr);
        level = next;
        w /= 2;
        h /= 2;
        d /= 2;
    }
}

void ShadowVolume::ShadowTask::upload() const
{
    if (regionWidth == 0 || regionHeight == 0 || regionDepth == 0)
        return;
    const uint8_t* level = data.data;
    int w = regionWidth, h = regionHeight, d = regionDepth;
    int x = regionX, y = regionY, z = regionZ;
    // Level n rows are w / 2^n bytes, a multiple of 4, 2 and 1 bytes.
    const int alignments[3] = {4, 2, 1};
    for (int n = 0; n < 3; n++) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignments[n]);
        glTexSubImage3D(GL_TEXTURE_3D, n, x, y, z, w, h, d, GL_RED_INTEGER, GL_UNSIGNED_BYTE, level);
        level += size_t(w) * size_t(h) * size_t(d);
        w /= 2;
        h /= 2;
        d /= 2;
        x /= 2;
        y /= 2;
        z /= 2;
    }
}

ShadowVolume::ShadowVolume(int sizeX, int sizeY, int sizeZ, float texelSize, const ShadowVolumeServices& services)
    : services(services)
{
    const bool withGl = services.withGl;
    int maxSide = noContextMaxSide;
    if (withGl) {
        GLint most = 0;
        glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &most);
        // The GL guarantees 256; keep to multiples of 4.
        maxSide = most >= 256 ? int(most) & ~3 : 256;
    }
    int sizes[3] = {sizeX, sizeY, sizeZ};
    bool clamped = false;
    for (int& size : sizes) {
        if (size < 1 || size > maxSide) {
            size = size < 1 ? 4 : maxSide;
            clamped = true;
        } else {
            size = roundUpTo4(size);
        }
    }
    // Halve the longest axis until the whole volume is within budget.
    while (int64_t(sizes[0]) * sizes[1] * sizes[2] > maxTexels) {
        int longest = 0;
        for (int a = 1; a < 3; a++)
            longest = sizes[a] > sizes[longest] ? a : longest;
        sizes[longest] = roundUpTo4(sizes[longest] / 2);
        clamped = true;
    }
    if (!(std::isfinite(texelSize) && texelSize > 0.0f)) {
        texelSize = 0.2f;
        clamped = true;
    }
    if (clamped) {
        printText("Warning: Occupancy volume of " + (TString() + sizeX) + " x " + sizeY + " x " + sizeZ +
                  " texels out of range; made " + sizes[0] + " x " + sizes[1] + " x " + sizes[2] + "\n");
    }
    this->sizeX = sizes[0];
    this->sizeY = sizes[1];
    this->sizeZ = sizes[2];
    this->texelSize = texelSize;
    origin = TVec3(-float(this->sizeX) * texelSize * 0.5f, 0.0f, -float(this->sizeZ) * texelSize * 0.5f);
    if (!withGl)
        return;

    GLuint name = 0;
    glGenTextures(1, &name);
    texture = name;
    glBindTexture(GL_TEXTURE_3D, texture);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_BORDER);
    const GLuint border[4] = {0, 0, 0, 0};
    glTexParameterIuiv(GL_TEXTURE_3D, GL_TEXTURE_BORDER_COLOR, border);
    int w = this->sizeX, h = this->sizeY, d = this->sizeZ;
    for (int level = 0;; level++) {
        glTexImage3D(GL_TEXTURE_3D, level, GL_R8UI, w, h, d, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, nullptr);
        if (w == 1 && h == 1 && d == 1)
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        d = d > 1 ? d / 2 : 1;
    }
}

ShadowVolume::~ShadowVolume()
{
    if (texture != 0) {
        const GLuint name = texture;
        glDeleteTextures(1, &name);
    }
    for (ShadowTask& task : tasks)
        task.data.release();
}

TAabb& ShadowVolume::getBounds(TAabb& out) const
{
    out.min = origin;
    out.max = origin + TVec3(float(sizeX), float(sizeY), float(sizeZ)) * texelSize;
    return out;
}

namespace {

int64_t texelsOf(const ShadowVolume::TexelRegion& r)
{
    return int64_t(r.hi[0] - r.lo[0]) * (r.hi[1] - r.lo[1]) * (r.hi[2] - r.lo[2]);
}

bool contains(const ShadowVolume::TexelRegion& outer, const ShadowVolume::TexelRegion& inner)
{
    for (int a = 0; a < 3; a++) {
        if (inner.lo[a] < outer.lo[a] || inner.hi[a] > outer.hi[a])
            return false;
    }
    return true;
}

// The largest multiple of 4 within limit / across, at least 4 and at most length.
int stepAlong(int64_t limit, int64_t across, int length)
{
    const int64_t fits = across > 0 ? (limit / across) & ~int64_t(3) : length;
    return int(std::min<int64_t>(std::max<int64_t>(fits, 4), length));
}

} // namespace

void ShadowVolume::updateAll(const VoxelWorld* scene, TWorkStop* stop)
{
    mStop = stop;
    TAabb bounds;
    getBounds(bounds);
    mWaitingSlabs.clear();
    for (int i = 0;; i++) {
        const float z = bounds.min.z + slabMetres * float(i);
        if (!(z < bounds.max.z))
            break;
        mWaitingSlabs.append(
            TAabb(TVec3(bounds.min.x, bounds.min.y, z), TVec3(bounds.max.x, bounds.max.y, z + slabMetres)));
    }
    mSlabsScene = scene;
    queueSlabBatch();
}

void ShadowVolume::queueSlabBatch()
{
    int count = 0;
    int64_t texels = 0;
    for (; count < mWaitingSlabs.count(); count++) {
        const int64_t slabTexels = texelsOf(regionOfBox(mWaitingSlabs[count]));
        if (count > 0 && texels + slabTexels > refillTexelsPerBatch)
            break;
        texels += slabTexels;
    }
    queue(mSlabsScene, mWaitingSlabs.data(), count);
    for (int i = 0; i < count; i++)
        mWaitingSlabs.removeAt(0, true);
}

ShadowVolume::TexelRegion ShadowVolume::regionOfBox(const TAabb& box) const
{
    const int sizes[3] = {sizeX, sizeY, sizeZ};
    TexelRegion region;
    for (int a = 0; a < 3; a++) {
        const float low = std::floor((axis(box.min, a) - axis(origin, a)) / texelSize) - 1.0f;
        const float high = std::ceil((axis(box.max, a) - axis(origin, a)) / texelSize) + 1.0f;
        region.lo[a] = clampToInt(low, 0, sizes[a]);
        region.hi[a] = clampToInt(high, region.lo[a], sizes[a]);
        region.lo[a] &= ~3;
        region.hi[a] = roundUpTo4(region.hi[a]);
    }
    return region;
}

void ShadowVolume::updateBoxes(const VoxelWorld* scene, const TArray<TAabb>& boxes)
{
    // Every caller finishes its update in the same call chain, so none is under way here.
    TASSERT(tasks.empty());
    for (const TAabb& box : boxes) {
        const TexelRegion region = regionOfBox(box);
        // An empty region (a box outside the volume) still takes part, as an empty task.
        bool within = false;
        for (const TexelRegion& waiting : mWaitingRegions)
            within = within || (texelsOf(region) > 0 && contains(waiting, region));
        if (!within)
            mWaitingRegions.append(region);
    }
    if (mWaitingRegions.count() > maxWaitingRegions) {
        TexelRegion all = mWaitingRegions[0];
        for (const TexelRegion& r : mWaitingRegions) {
            if (texelsOf(r) == 0)
                continue;
            if (texelsOf(all) == 0)
                all = r;
            for (int a = 0; a < 3; a++) {
                all.lo[a] = std::min(all.lo[a], r.lo[a]);
                all.hi[a] = std::max(all.hi[a], r.hi[a]);
            }
        }
        mWaitingRegions.clear();
        mWaitingRegions.append(all);
    }

    // Pieces from the front of the waiting regions, slabs along z (a region too wide for a slab of 4
    // texels first gives up such a slab, cut along y), until the texels of this update are spent.
    int64_t spent = 0;
    while (!mWaitingRegions.empty() && spent < refillTexelsPerUpdate) {
        TexelRegion& front = mWaitingRegions[0];
        const int64_t w = front.hi[0] - front.lo[0], h = front.hi[1] - front.lo[1];
        const int d = front.hi[2] - front.lo[2];
        if (texelsOf(front) == 0) {
            ShadowTask& task = tasks.add();
            task.scene = scene;
            task.volume = this;
            task.regionGiven = true;
            mWaitingRegions.removeAt(0, true);
            continue;
        }
        if (w * h * 4 > maxTaskTexels && d > 4) {
            TexelRegion slab = front;
            slab.hi[2] = front.lo[2] + 4;
            front.lo[2] += 4;
            mWaitingRegions.insert(0, slab);
            continue;
        }
        TexelRegion piece = front;
        int cut = 2;
        if (w * h * 4 <= maxTaskTexels) {
            piece.hi[2] = front.lo[2] + stepAlong(maxTaskTexels, w * h, d);
        } else {
            cut = 1;
            piece.hi[1] = front.lo[1] + stepAlong(maxTaskTexels, w * 4, int(h));
        }
        front.lo[cut] = piece.hi[cut];
        if (front.lo[cut] >= front.hi[cut])
            mWaitingRegions.removeAt(0, true);
        ShadowTask& task = tasks.add();
        task.scene = scene;
        task.volume = this;
        task.stop = mStop;
        task.regionGiven = true;
        task.regionX = piece.lo[0];
        task.regionY = piece.lo[1];
        task.regionZ = piece.lo[2];
        task.regionWidth = piece.hi[0] - piece.lo[0];
        task.regionHeight = piece.hi[1] - piece.lo[1];
        task.regionDepth = piece.hi[2] - piece.lo[2];
        task.box = TAabb(origin + TVec3(float(piece.lo[0]), float(piece.lo[1]), float(piece.lo[2])) * texelSize,
                         origin + TVec3(float(piece.hi[0]), float(piece.hi[1]), float(piece.hi[2])) * texelSize);
        spent += texelsOf(piece);
    }
    if (!mWaitingRegions.empty() && !mSpreadNoted) {
        mSpreadNoted = true;
        printText("Occupancy: the changes of this level pass " + (TString() + refillTexelsPerUpdate) +
                  " texels a frame; the rest is refilled over the next frames\n");
    }
    runTasks();
}

bool ShadowVolume::refillsWaiting() const
{
    return !mWaitingRegions.empty();
}

void ShadowVolume::queue(const VoxelWorld* scene, const TAabb* boxes, int count)
{
    // Every caller finishes its update in the same call chain, so none is under way here.
    TASSERT(tasks.empty());
    tasks.reserve(tasks.count() + count);
    for (int i = 0; i < count; i++) {
        ShadowTask& task = tasks.add();
        task.scene = scene;
        task.volume = this;
        task.box = boxes[i];
    }
    runTasks();
}

void ShadowVolume::runTasks()
{
    TThreadPool* pool = services.pool;
    for (ShadowTask& task : tasks) {
        if (pool != nullptr)
            pool->add(&task);
        else
            task.run();
    }
}

bool ShadowVolume::finishTasks()
{
    for (;;) {
        if (services.pool != nullptr) {
            if (mStop != nullptr)
                mStop->waitAll(*services.pool);
            else
                services.pool->waitAll();
        }
        if (mStop != nullptr && mStop->stopped()) {
            for (ShadowTask& task : tasks)
                task.data.release();
            tasks.clear();
            mWaitingSlabs.clear();
            mStop = nullptr;
            return false;
        }
        if (texture != 0) {
            glBindTexture(GL_TEXTURE_3D, texture);
            for (const ShadowTask& task : tasks)
                task.upload();
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        }
        for (ShadowTask& task : tasks) {
            growMatterBox(task);
            task.data.release();
        }
        tasks.clear();
        if (mWaitingSlabs.empty()) {
            mStop = nullptr;
            return true;
        }
        queueSlabBatch();
    }
}

void ShadowVolume::growMatterBox(const ShadowTask& task)
{
    const int32_t width = task.regionWidth / 4, height = task.regionHeight / 4, depth = task.regionDepth / 4;
    if (width == 0 || height == 0 || depth == 0 || task.data.data == nullptr)
        return;
    const int64_t fine = int64_t(task.regionWidth) * task.regionHeight * task.regionDepth;
    const uint8_t* level2 = task.data.data + fine + fine / 8;
    const int32_t region[3] = {task.regionX, task.regionY, task.regionZ};
    for (int32_t z = 0; z < depth; z++) {
        for (int32_t y = 0; y < height; y++) {
            for (int32_t x = 0; x < width; x++) {
                if (level2[x + width * (y + height * z)] == 0)
                    continue;
                const int32_t cell[3] = {x, y, z};
                for (int a = 0; a < 3; a++) {
                    matterLow[a] = std::min(matterLow[a], region[a] + 4 * cell[a]);
                    matterHigh[a] = std::max(matterHigh[a], region[a] + 4 * cell[a] + 4);
                }
            }
        }
    }
}

void ShadowVolume::getMatterBox(TVec3& outMin, TVec3& outMax) const
{
    if (matterLow[0] > matterHigh[0]) {
        outMin = outMax = TVec3(0.0f, 0.0f, 0.0f);
        return;
    }
    outMin = TVec3(float(matterLow[0]), float(matterLow[1]), float(matterLow[2])) * texelSize;
    outMax = TVec3(float(matterHigh[0]), float(matterHigh[1]), float(matterHigh[2])) * texelSize;
}
