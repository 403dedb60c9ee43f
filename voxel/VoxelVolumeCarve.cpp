// Hole cutting on one voxel grid: the noisy sphere carve, the isolated-cell pass and the empty clone the
// debris goes into.
#include "voxel/VoxelVolume.h"

#include "core/math/TVec3.h"
#include "voxel/Material.h"
#include "voxel/Palette.h"
#include "voxel/PaletteStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// How far inside each radius the rim shell starts; removed cells in it vanish instead of falling.
constexpr float ShellThickness = 0.175f;
// The noisy radius factor is this plus a small angular ripple (never below 0.55).
constexpr float NoiseBase = 0.75f;
constexpr int MaxSlicingPlanes = 8;
constexpr float SliceHalfThickness = 0.1f;
// Centres further than this many cells from the grid cannot be turned into cell numbers safely; a
// hole that far away finds nothing to cut within any radius a caller passes.
constexpr double MaxCenterCells = 1.0e9;

float nonNegative(float radius)
{
    return radius > 0.0f ? radius : 0.0f;
}

int64_t clampCell(int64_t v, int64_t low, int64_t high)
{
    return v < low ? low : v > high ? high : v;
}

float signOf(float v)
{
    return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f;
}

// Every cell of v outside the cell box [x0, x1) × [y0, y1) × [z0, z1) is 0.
bool zeroOutside(const VoxelVolume& v, int64_t x0, int64_t x1, int64_t y0, int64_t y1, int64_t z0, int64_t z1)
{
    const int64_t row = v.sizeX, slice = int64_t(v.sizeX) * v.sizeY;
    for (int64_t z = 0; z < v.sizeZ; z++) {
        for (int64_t y = 0; y < v.sizeY; y++) {
            const uint8_t* line = v.voxels + row * y + slice * z;
            if (z < z0 || z >= z1 || y < y0 || y >= y1) {
                if (!isAllZero(line, uint64_t(row)))
                    return false;
            } else if (!isAllZero(line, uint64_t(x0)) || !isAllZero(line + x1, uint64_t(row - x1))) {
                return false;
            }
        }
    }
    return true;
}

// An empty grid of the cells of box, with v's voxelSize and paletteIndex; null when the cells cannot be
// allocated.
VoxelVolume* emptyGridOfBox(const VoxelVolume& v, const VoxelBox& box)
{
    VoxelVolume* grid = new VoxelVolume;
    grid->voxelSize = v.voxelSize;
    grid->paletteIndex = v.paletteIndex;
    if (!grid->allocate(box.hi[0] - box.lo[0], box.hi[1] - box.lo[1], box.hi[2] - box.lo[2])) {
        delete grid;
        return nullptr;
    }
    return grid;
}

} // namespace

void holeNoise(int64_t dx, int64_t dy, int64_t dz, float& outOffset, float& outFactor)
{
    const float len = std::sqrt(float(dx * dx + dy * dy + dz * dz));
    const TVec3 n = len > 0.0f ? TVec3(float(dx), float(dy), float(dz)) * (1.0f / len) : g_axisZ;
    // Both terms share one cosine: the library call is not merged by the compiler (it may set errno).
    const float cosine = std::cos(4.0f * n.y);
    const float a = 0.1f * std::sin(3.0f * n.x) * cosine * std::sin(2.5f * n.z);
    const float b = std::sin(9.0f * n.x) * cosine * std::sin(7.0f * n.z);
    // The argument is formed in double from the offsets, then rounded, so that it is the same everywhere.
    const float s = std::sin(float(0.65 * double(dx) + 0.81 * double(dy) + 1.49 * double(dz)));
    outOffset = 0.05f * std::sqrt((s + 1.0f) * 0.5f);
    outFactor = NoiseBase + a + 0.1f * signOf(b) * std::sqrt(std::fabs(b));
}

void hardnessTable(const Palette& palette, uint8_t out[256])
{
    for (int i = 0; i < 256; i++) {
        const int kind = palette.materials[i].kind;
        out[i] = kind >= 0 && kind < g_materialKindCount ? g_materialHardness[kind] : 3;
    }
}

VoxelVolume* VoxelVolume::cloneEmpty() const
{
    VoxelVolume* clone = new VoxelVolume;
    clone->voxelSize = voxelSize;
    clone->paletteIndex = paletteIndex;
    if (!clone->allocate(sizeX, sizeY, sizeZ)) {
        delete clone;
        return nullptr;
    }
    return clone;
}

int VoxelVolume::removeIsolatedVoxels()
{
    VoxelBox all;
    all.hi[0] = sizeX;
    all.hi[1] = sizeY;
    all.hi[2] = sizeZ;
    return removeIsolatedVoxels(all);
}

int VoxelVolume::removeIsolatedVoxels(const VoxelBox& box)
{
    int cleared = 0;
    const int x0 = std::max(box.lo[0], 0), x1 = std::min(box.hi[0], sizeX);
    const int y0 = std::max(box.lo[1], 0), y1 = std::min(box.hi[1], sizeY);
    const int z0 = std::max(box.lo[2], 0), z1 = std::min(box.hi[2], sizeZ);
    // Along a row, a run of two or more cells keeps every cell joined; only single cells need their
    // other four neighbours looked at (the earlier rows already as this pass left them). A run is
    // measured along the whole row, so that a cell at the box's side sees its neighbour beyond it.
    const int64_t row = sizeX, slice = int64_t(sizeX) * sizeY;
    for (int z = z0; z < z1; z++) {
        for (int y = y0; y < y1; y++) {
            uint8_t* line = voxels + row * y + slice * z;
            int x = x0;
            while (x < x1) {
                x += int(firstNonZeroByte(line + x, size_t(x1 - x)));
                if (x >= x1)
                    break;
                const void* gap = std::memchr(line + x, 0, size_t(sizeX - x));
                const int end = gap ? int(static_cast<const uint8_t*>(gap) - line) : sizeX;
                const bool alone = end - x == 1 && (x == 0 || line[x - 1] == 0);
                if (alone) {
                    const bool joined = (y > 0 && line[x - row]) || (y + 1 < sizeY && line[x + row]) ||
                                        (z > 0 && line[x - slice]) || (z + 1 < sizeZ && line[x + slice]);
                    if (!joined) {
                        line[x] = 0;
                        cleared++;
                    }
                }
                x = end;
            }
        }
    }
    return cleared;
}

size_t firstNonZeroByte(const uint8_t* bytes, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if (word)
            break;
    }
    while (i < n && bytes[i] == 0)
        i++;
    return i;
}

VoxelBox VoxelVolume::carveBox(const TVec3& localCenter, float softRadius) const
{
    VoxelBox box;
    const double cell[3] = {std::floor(localCenter.x / voxelSize), std::floor(localCenter.y / voxelSize),
                            std::floor(localCenter.z / voxelSize)};
    for (double c : cell) {
        if (!(std::fabs(c) < MaxCenterCells))
            return box;
    }
    const int64_t cx = int64_t(cell[0]), cy = int64_t(cell[1]), cz = int64_t(cell[2]);
    const double reach = std::ceil(double(nonNegative(softRadius)) / double(voxelSize)) + 1.0;
    const int64_t r = reach < 4096.0 ? int64_t(reach) : 4096;
    box.lo[0] = int(clampCell(cx - r, 0, sizeX));
    box.hi[0] = int(clampCell(cx + r + 1, 0, sizeX));
    box.lo[1] = int(clampCell(cy - r, 0, sizeY));
    box.hi[1] = int(clampCell(cy + r + 1, 0, sizeY));
    box.lo[2] = int(clampCell(cz - r, 0, sizeZ));
    box.hi[2] = int(clampCell(cz + r + 1, 0, sizeZ));
    return box;
}

VoxelVolume* VoxelVolume::carveSphere(const PaletteStore& store, const TVec3& localCenter, float softRadius,
                                      float mediumRadius, float hardRadius, int& removedCount)
{
    removedCount = 0;
    if (isEmpty() || paletteIndex < 0 || paletteIndex >= store.count())
        return nullptr;
    const double vs = voxelSize;
    // The centre cell as the float quotient gives it, so that a centre on a cell boundary lands where
    // every other user of the grid puts it.
    const double cell[3] = {std::floor(localCenter.x / voxelSize), std::floor(localCenter.y / voxelSize),
                            std::floor(localCenter.z / voxelSize)};
    for (double c : cell) {
        if (!(std::fabs(c) < MaxCenterCells))
            return nullptr;
    }
    const int64_t cx = int64_t(cell[0]), cy = int64_t(cell[1]), cz = int64_t(cell[2]);
    const float S = nonNegative(softRadius), M = nonNegative(mediumRadius), H = nonNegative(hardRadius);
    const float sS = nonNegative(S - ShellThickness), sM = nonNegative(M - ShellThickness),
                sH = nonNegative(H - ShellThickness);

    uint8_t hardness[256];
    hardnessTable(*store.getPalette(paletteIndex), hardness);

    // Only cells within S by plain distance are looked at: the box of cells around the centre cell.
    const VoxelBox box = carveBox(localCenter, softRadius);
    const int64_t x0 = box.lo[0], x1 = box.hi[0], y0 = box.lo[1], y1 = box.hi[1], z0 = box.lo[2], z1 = box.hi[2];

    VoxelVolume* debris = nullptr;
    bool debrisFailed = false;
    int64_t debrisCount = 0;
    int64_t boxTotal = 0;  // non-zero cells of the evaluated box; the grid's total is asked only if needed
    int64_t lo[3] = {sizeX, sizeY, sizeZ}, hi[3] = {-1, -1, -1};  // box of the debris cells
    const int64_t row = sizeX, slice = int64_t(sizeX) * sizeY;
    // The debris grid covers the carve box alone, so that a hole in a large grid allocates, clears and
    // later trims a grid of the hole's size.
    const int64_t debrisRow = x1 - x0, debrisSlice = (x1 - x0) * (y1 - y0);
    for (int64_t z = z0; z < z1; z++) {
        for (int64_t y = y0; y < y1; y++) {
            uint8_t* line = voxels + row * y + slice * z;
            for (int64_t x = x0; x < x1; x++) {
                const uint8_t k = line[x];
                if (k == 0)
                    continue;
                boxTotal++;
                const int64_t dx = x - cx, dy = y - cy, dz = z - cz;
                const float dist = float(std::sqrt(double(dx * dx + dy * dy + dz * dz)) * vs);
                if (dist > S)
                    continue;
                float offset, factor;
                holeNoise(dx, dy, dz, offset, factor);
                const float e = std::fmax((dist - offset) / factor, 0.0f);
                const int level = e < H ? 2 : e < M ? 1 : 0;
                if (!(e < S) || hardness[k] > level)
                    continue;
                const bool shell = e > sS || (sM < e && e < M) || (sH < e && e < H);
                if (!debris && !shell && !debrisFailed) {
                    debris = emptyGridOfBox(*this, box);
                    debrisFailed = !debris;  // without room the debris cells just vanish
                }
                if (!shell && debris) {
                    debris->voxels[(x - x0) + debrisRow * (y - y0) + debrisSlice * (z - z0)] = k;
                    debrisCount++;
                    const int64_t at[3] = {x, y, z};
                    for (int a = 0; a < 3; a++) {
                        lo[a] = at[a] < lo[a] ? at[a] : lo[a];
                        hi[a] = at[a] > hi[a] ? at[a] : hi[a];
                    }
                }
                line[x] = 0;
                removedCount++;
            }
        }
    }

    // Slicing planes through the centre break the debris into small pieces.
    const float rawPlanes = std::trunc(2.0f * softRadius);
    const int planes = rawPlanes > 0.0f ? (rawPlanes < float(MaxSlicingPlanes) ? int(rawPlanes) : MaxSlicingPlanes) : 0;
    for (int p = 0; p < planes; p++) {
        TVec3 n;
        randomVector(n, 1.0f);
        if (!debris)
            continue;  // the draws still happen, so the sequence does not depend on the grid
        const float offset = dot(n, localCenter);
        for (int64_t z = lo[2]; z <= hi[2]; z++) {
            for (int64_t y = lo[1]; y <= hi[1]; y++) {
                uint8_t* line = debris->voxels + debrisRow * (y - y0) + debrisSlice * (z - z0);
                for (int64_t x = lo[0]; x <= hi[0]; x++) {
                    if (line[x - x0] == 0)
                        continue;
                    const TVec3 centre = TVec3(float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f) * voxelSize;
                    if (std::fabs(dot(n, centre) - offset) < SliceHalfThickness) {
                        line[x - x0] = 0;
                        debrisCount--;
                    }
                }
            }
        }
    }

    if (debrisCount <= 0) {
        delete debris;
        return nullptr;
    }
    // Every non-zero cell of the grid went to the debris: only possible when no cell outside the box
    // is non-zero.
    if (debrisCount == boxTotal && zeroOutside(*this, x0, x1, y0, y1, z0, z1)) {
        // Every cell would fall out as one piece, untouched: the shape keeps them.
        for (int64_t z = lo[2]; z <= hi[2]; z++) {
            for (int64_t y = lo[1]; y <= hi[1]; y++) {
                const int64_t start = lo[0] + row * y + slice * z;
                const uint8_t* from = debris->voxels + (lo[0] - x0) + debrisRow * (y - y0) + debrisSlice * (z - z0);
                for (int64_t x = 0; x <= hi[0] - lo[0]; x++) {
                    if (from[x])
                        voxels[start + x] = from[x];
                }
            }
        }
        delete debris;
        return nullptr;
    }
    return debris;
}
