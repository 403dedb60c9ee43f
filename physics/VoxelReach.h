// physics/VoxelReach.h
// The cells along one axis of a voxel grid whose centres a probe can reach, found with one multiplication
// where the exact cell bounds of the probe's reach take two divisions. The voxel pass runs it three times
// for every probing voxel.
// Cost: a few flops. Threads: any.
#pragma once

#include <algorithm>
#include <cmath>

// Cell units of a reach, with room for the rounding of reachableCells: the bound it proves holds for up
// to a 64-cell reach and coordinates within MaxCoordinateCells cells of the grid's origin.
struct VoxelReach
{
    static constexpr float MaxReachCells = 64.0f;
    static constexpr float MaxCoordinateCells = 16384.0f;
    static constexpr float RoundingCells = 0.0625f;

    // inverseVoxelSize 1 / voxelSize, reachCells reach / voxelSize plus RoundingCells; valid false when
    // the voxel size leaves the bound unproved (zero, negative, not finite, or under reach / 64).
    float inverseVoxelSize = 0.0f;
    float reachCells = 0.0f;
    bool valid = false;

    VoxelReach(float reach, float voxelSize);
};

inline VoxelReach::VoxelReach(float reach, float voxelSize)
{
    if (!(voxelSize > 0.0f) || !std::isfinite(voxelSize) || !(reach >= 0.0f))
        return;
    inverseVoxelSize = 1.0f / voxelSize;
    const float cells = reach * inverseVoxelSize;
    valid = cells <= MaxReachCells;
    reachCells = cells + RoundingCells;
}

// Writes lo and hi (lo > hi when no cell is left) so that they hold every cell i of 0 .. size - 1 whose
// centre lies within the reach of coordinate as the voxel pass measures it: d = coordinate - (float(i) +
// 0.5f) * voxelSize gives d * d < reach * reach in float, alone or as a term of a sum of squares. The
// range may hold a few cells beyond the reach, never miss one within it. Returns false, writing nothing,
// where that is not proved (an invalid reach, a coordinate not a number or farther than
// MaxCoordinateCells cells): the caller then takes the exact bounds.
//
// Why it holds: a term d * d below reach² in float puts |d| below reach (1 + 3e-7), and d is the centre's
// distance to within 6e-8 of the centre's coordinate; the scaled coordinate, less a half and the reach,
// carries at most 0.03 cells of rounding within 2^14 cells, under RoundingCells.
inline bool reachableCells(const VoxelReach& reach, float coordinate, int size, int& lo, int& hi)
{
    // The coordinate in cells, less the half to the first cell's centre.
    const float t = coordinate * reach.inverseVoxelSize - 0.5f;
    if (!reach.valid || !(t >= -VoxelReach::MaxCoordinateCells && t <= VoxelReach::MaxCoordinateCells))
        return false;
    const float low = t - reach.reachCells;
    const float high = t + reach.reachCells;
    // Ceiling and floor by truncation: both values lie well within int.
    int first = int(low);
    first += float(first) < low ? 1 : 0;
    int last = int(high);
    last -= float(last) > high ? 1 : 0;
    lo = std::max(first, 0);
    hi = std::min(last, size - 1);
    return true;
}
