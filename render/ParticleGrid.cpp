#include "render/ParticleGrid.h"

#include "core/threads/TThreadPool.h"

#include <cmath>
#include <cstring>

namespace {

// Cells along an axis of the given extent; a box that is empty, inverted or not finite still gets one,
// and a huge one is held to a size a level can have.
int32_t cellCount(float extent, float cellSize)
{
    constexpr float mostCells = 4096.0f;
    const float n = std::ceil(extent / cellSize);
    if (!(n >= 1.0f) || !std::isfinite(n))
        return 1;
    return n > mostCells ? int32_t(mostCells) : int32_t(n);
}

// The step toward the nearer face of the cell when the particle's reach crosses it and a cell lies there.
int32_t stepToward(float inCell, float reach, int32_t cell, int32_t cellCount, int32_t stride)
{
    if (inCell < reach && cell > 0)
        return -stride;
    if (1.0f - inCell < reach && cell < cellCount - 1)
        return stride;
    return 0;
}

} // namespace

ParticleGrid::ParticleGrid(const TVec3& boxMin, const TVec3& boxMax, float maxRadius)
    : origin(boxMin), cellSize(4.0f * maxRadius), maxRadius(maxRadius)
{
    cellsX = cellCount(boxMax.x - boxMin.x, cellSize);
    cellsY = cellCount(boxMax.y - boxMin.y, cellSize);
    cellsZ = cellCount(boxMax.z - boxMin.z, cellSize);
    strideY = cellsX;
    strideZ = cellsX * cellsY;
    cells.resize(strideZ * cellsZ);
    for (GridCell& cell : cells)
        cell = GridCell();
    records.reserve(8192);
    entries.reserve(8192);
}

template <class Visit>
void ParticleGrid::forEachCell(const GridRecord& record, Visit visit)
{
    const int32_t home = record.home;
    const int32_t x = record.stepX, y = record.stepY, z = record.stepZ;
    visit(home);
    if (x)
        visit(home + x);
    if (y) {
        visit(home + y);
        if (x)
            visit(home + y + x);
    }
    if (z) {
        visit(home + z);
        if (x)
            visit(home + z + x);
        if (y) {
            visit(home + z + y);
            if (x)
                visit(home + z + y + x);
        }
    }
}

void ParticleGrid::reset()
{
    records.clear();
    entries.clear();
    entryX.clear();
    entryY.clear();
    entryZ.clear();
    entryRadius.clear();
    pairs.clear();
    for (int32_t cell : touched)
        cells[cell] = GridCell();
    touched.clear();
}

int ParticleGrid::cellOf(const TVec3& point) const
{
    // The range test runs on floats, so that NaN and huge positions never reach the conversion.
    const TVec3 u = (point - origin) * (1.0f / cellSize);
    if (!(u.x >= 0.0f && u.x < float(cellsX) && u.y >= 0.0f && u.y < float(cellsY) && u.z >= 0.0f &&
          u.z < float(cellsZ)))
        return -1;
    return int32_t(u.x) + int32_t(u.y) * strideY + int32_t(u.z) * strideZ;
}

void ParticleGrid::insert(const TVec3& position, float radius, int index)
{
    const TVec3 u = (position - origin) * (1.0f / cellSize);
    if (!(u.x >= 0.0f && u.x < float(cellsX) && u.y >= 0.0f && u.y < float(cellsY) && u.z >= 0.0f &&
          u.z < float(cellsZ)))
        return;
    const int32_t cx = int32_t(u.x), cy = int32_t(u.y), cz = int32_t(u.z);
    const float reach = (radius + maxRadius) / cellSize;

    GridRecord record;
    record.position = position;
    record.radius = radius;
    record.index = index;
    record.home = cx + cy * strideY + cz * strideZ;
    record.stepX = stepToward(u.x - float(cx), reach, cx, cellsX, 1);
    record.stepY = stepToward(u.y - float(cy), reach, cy, cellsY, strideY);
    record.stepZ = stepToward(u.z - float(cz), reach, cz, cellsZ, strideZ);
    forEachCell(record, [this](int32_t cell) { countInCell(cell); });
    records.append(record);
}

void ParticleGrid::countInCell(int cell)
{
    if (cells[cell].count++ == 0)
        touched.append(cell);
}

void ParticleGrid::build(TThreadPool* pool)
{
    uint32_t total = 0;
    for (int32_t cell : touched) {
        cells[cell].start = total;
        total += cells[cell].count;
        cells[cell].count = 0;
    }
    entries.resize(int(total));
    entryX.resize(int(total));
    entryY.resize(int(total));
    entryZ.resize(int(total));
    entryRadius.resize(int(total));

    for (const GridRecord& record : records) {
        bool copy = false;
        forEachCell(record, [&](int32_t cell) {
            GridCell& c = cells[cell];
            const int at = int(c.start + c.count);
            c.count++;
            GridEntry& entry = entries[at];
            entry.position = record.position;
            entry.radius = record.radius;
            entry.index = uint32_t(record.index) | (copy ? copyBit : 0u);
            entryX[at] = record.position.x;
            entryY[at] = record.position.y;
            entryZ[at] = record.position.z;
            entryRadius[at] = record.radius;
            copy = true;
        });
    }

    // A few thousand entries are not worth the hand-over to the pool. The runs depend on the cells alone,
    // and their lists are joined in cell order: the same pairs in the same order on any pool.
    const int touchedCount = touched.count();
    if (!pool || entries.count() < 4096 || touchedCount < 2) {
        for (int32_t cell : touched)
            pairsInCell(cell, pairs);
        return;
    }
    const int taskCount = touchedCount < pairTaskCount ? touchedCount : pairTaskCount;
    for (int t = 0; t < taskCount; t++) {
        PairTask& task = mPairTasks[t];
        task.grid = this;
        task.firstTouched = int(int64_t(touchedCount) * t / taskCount);
        task.endTouched = int(int64_t(touchedCount) * (t + 1) / taskCount);
        task.pairs.clear();
        pool->add(&task);
    }
    for (int t = 0; t < taskCount; t++)
        pool->wait(&mPairTasks[t]);
    for (int t = 0; t < taskCount; t++) {
        for (const ParticlePair& pair : mPairTasks[t].pairs)
            pairs.append(pair);
    }
}

void ParticleGrid::PairTask::run()
{
    for (int i = firstTouched; i < endTouched; i++)
        grid->pairsInCell(grid->touched[i], pairs);
}

template <class Pairs>
void ParticleGrid::pairsInCell(int32_t cell, Pairs& out) const
{
    const GridCell& c = cells[cell];
    const GridEntry* first = entries.data() + c.start;
    const float* xs = entryX.data() + c.start;
    const float* ys = entryY.data() + c.start;
    const float* zs = entryZ.data() + c.start;
    const float* rs = entryRadius.data() + c.start;
    // The overlap tests of a block of later entries go into a byte mask first, a loop the compiler
    // vectorises; the few hits are then appended in entry order.
    // A crowded cell is bounded twice (see maxPartners and maxScanned): each home entry takes at most
    // maxPartners partners among at most maxScanned later entries.
    constexpr uint32_t block = 256;
    uint8_t hit[block];
    for (uint32_t j = 0; j < c.count; j++) {
        if (first[j].index & copyBit)
            continue;
        const float ax = xs[j], ay = ys[j], az = zs[j], ar = rs[j];
        const uint32_t end = c.count - j - 1 > uint32_t(maxScanned) ? j + 1 + uint32_t(maxScanned) : c.count;
        int partners = 0;
        for (uint32_t m0 = j + 1; m0 < end && partners < maxPartners; m0 += block) {
            const uint32_t length = end - m0 < block ? end - m0 : block;
            for (uint32_t k = 0; k < length; k++) {
                const float dx = xs[m0 + k] - ax, dy = ys[m0 + k] - ay, dz = zs[m0 + k] - az;
                const float reach = ar + rs[m0 + k];
                hit[k] = dx * dx + dy * dy + dz * dz < reach * reach;
            }
            for (uint32_t k = length; k % 8 != 0; k++)
                hit[k] = 0;
            for (uint32_t k = 0; k < length; k += 8) {
                uint64_t eight = 0;
                std::memcpy(&eight, hit + k, sizeof(eight));
                if (eight == 0)
                    continue;
                for (uint32_t e = k; e < k + 8 && partners < maxPartners; e++) {
                    if (hit[e]) {
                        out.append({int32_t(first[j].index), int32_t(first[m0 + e].index & ~copyBit)});
                        partners++;
                    }
                }
            }
        }
    }
}

void ParticleGrid::collect(const TVec3& point, TArray<int>& out) const
{
    const int cell = cellOf(point);
    if (cell < 0)
        return;
    const GridCell& c = cells[cell];
    // Between a reset and the next build the starts are zero and the counts partial: read only within
    // the entries there are.
    for (uint32_t i = 0; i < c.count && c.start + i < uint32_t(entries.count()); i++)
        out.append(int(entries[int(c.start + i)].index & ~copyBit));
}
