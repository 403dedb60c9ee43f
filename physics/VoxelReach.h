// physics/VoxelReach.h
// The cells along one axis of a voxel grid whose centres a probe can reach, found with one multiplication
// where the exact cell bounds of the probe's reach take two divisions. The voxel pass takes the three axes
// of every probing voxel at once, a lane to an axis.
// Cost: a few flops. Threads: any.
#pragma once

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// reachableCells of x, y and z (axes 0, 1 and 2 of size, lo and hi) at once, each lane with the same
// operations on its axis. Returns a bit for each axis written (bit 0 for x), where reachableCells would
// return true; an axis without its bit is left as it was, for the caller's exact bounds.
inline int reachableCells(const VoxelReach& reach, float x, float y, float z, const int size[3], int lo[3],
                          int hi[3])
{
    if (!reach.valid)
        return 0;
#if defined(__SSE2__)
    const __m128 coordinate = _mm_setr_ps(x, y, z, 0.0f);
    const __m128 t = _mm_sub_ps(_mm_mul_ps(coordinate, _mm_set1_ps(reach.inverseVoxelSize)), _mm_set1_ps(0.5f));
    // A lane not a number fails both comparisons, as in the one-axis test.
    const __m128 inside = _mm_and_ps(_mm_cmpge_ps(t, _mm_set1_ps(-VoxelReach::MaxCoordinateCells)),
                                     _mm_cmple_ps(t, _mm_set1_ps(VoxelReach::MaxCoordinateCells)));
    const int proved = _mm_movemask_ps(inside) & 7;
    if (!proved)
        return 0;
    const __m128 cells = _mm_set1_ps(reach.reachCells);
    const __m128 low = _mm_sub_ps(t, cells);
    const __m128 high = _mm_add_ps(t, cells);
    // Ceiling and floor by truncation; a true comparison is -1 in its lane, so the ceiling subtracts it
    // and the floor adds it. The lanes of a failed axis hold nothing of use and are not written.
    const __m128i truncatedLow = _mm_cvttps_epi32(low);
    const __m128i truncatedHigh = _mm_cvttps_epi32(high);
    const __m128i first =
        _mm_sub_epi32(truncatedLow, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(truncatedLow), low)));
    const __m128i last =
        _mm_add_epi32(truncatedHigh, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(truncatedHigh), high)));
    // max(first, 0) and min(last, size - 1) with the comparisons SSE2 has.
    const __m128i lowest = _mm_and_si128(first, _mm_cmpgt_epi32(first, _mm_setzero_si128()));
    const __m128i top = _mm_setr_epi32(size[0] - 1, size[1] - 1, size[2] - 1, 0);
    const __m128i over = _mm_cmpgt_epi32(last, top);
    const __m128i highest = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, last));
    alignas(16) int firsts[4], lasts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(firsts), lowest);
    _mm_store_si128(reinterpret_cast<__m128i*>(lasts), highest);
    for (int axis = 0; axis < 3; axis++) {
        if (proved & (1 << axis)) {
            lo[axis] = firsts[axis];
            hi[axis] = lasts[axis];
        }
    }
    return proved;
#else
    const float coordinates[3] = {x, y, z};
    int proved = 0;
    for (int axis = 0; axis < 3; axis++) {
        if (reachableCells(reach, coordinates[axis], size[axis], lo[axis], hi[axis]))
            proved |= 1 << axis;
    }
    return proved;
#endif
}
