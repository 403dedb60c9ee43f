/*
 * Rasterises voxel shapes into a solid/free cell grid and runs a resumable A* search over it.
 * generate and update both go through runTasks, where each Task fills a private block that
 * copyBack later writes into the grid, so the grid itself is only written by the calling thread. A
 * search begins with start, which snaps both ends to walkable cells, and advances through repeated
 * run calls until done is set. Each run step closes the cheapest open node and expands it; on
 * arrival finish rebuilds the path and smooth turns it into points. The search reads the grid live
 * through isWalkable and isBlocked, so the grid must be filled before start and left unchanged
 * until done.
 */
#include "gameplay/NavigationVolume.h"

#include "core/math/TColor.h"
#include "core/math/TTransform.h"
#include "core/system/Print.h"
#include "core/system/TTimer.h"
#include "core/text/TString.h"
#include "core/threads/TThreadPool.h"
#include "gameplay/GameplayWorld.h"
#include "voxel/QueryFilter.h"
#include "render/Renderer.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

int clampedCells(float extent, float cellSize)
{
    // Part cells are dropped: an extent of 10.1 with cells of 0.25 gives 40.4, so 40. The negated
    // test below also sends NaN to 0.
    const float n = extent / cellSize;
    if (!(n > 0.0f))
        return 0;
    return n >= float(NavigationVolume::maxCellsPerAxis) ? NavigationVolume::maxCellsPerAxis : int(n);
}

float axisOf(const TVec3& v, int a)
{
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

// The limits are compared as floats before the cast, because converting an out-of-range float to
// int is undefined. NaN fails the first test and gives lo.
int clampInt(float value, int lo, int hi)
{
    if (!(value >= float(lo)))
        return lo;
    if (value >= float(hi))
        return hi;
    return int(value);
}

// Slabs of the grid along z this deep.
constexpr float slabDepth = 5.0f;

} // namespace

NavigationVolume::NavigationVolume(float width, float height, float depth, float size)
{
    TASSERT(size > 0.0f && std::isfinite(size));
    // Every later conversion between world and cells divides by cellSize, so a zero, negative or
    // non-finite size is replaced by 1.
    cellSize = size > 0.0f && std::isfinite(size) ? size : 1.0f;
    TASSERT(width / cellSize <= float(maxCellsPerAxis) && height / cellSize <= float(maxCellsPerAxis) &&
            depth / cellSize <= float(maxCellsPerAxis));
    sizeX = clampedCells(width, cellSize);
    sizeY = clampedCells(height, cellSize);
    sizeZ = clampedCells(depth, cellSize);
    // Centred from the whole cells, not from the requested width: 40 cells of 0.25 put origin.x at
    // -5 even when the width was 10.1.
    origin = TVec3(-float(sizeX) * cellSize * 0.5f, 0.0f, -float(sizeZ) * cellSize * 0.5f);
    cells.resize(sizeX * sizeY * sizeZ);
    if (cells.count() > 0)
        std::memset(cells.data(), 0, size_t(cells.count()));
}

bool NavigationVolume::isSolid(int x, int y, int z) const
{
    // Callers probe neighbours without checking bounds themselves, so outside coordinates must be
    // answered before the index is formed.
    if (x < 0 || y < 0 || z < 0 || x >= sizeX || y >= sizeY || z >= sizeZ)
        return false;
    return cells[x + sizeX * (y + sizeY * z)] != 0;
}

bool NavigationVolume::isWalkable(int x, int y, int z) const
{
    // These margins keep each cell probed below inside the grid. A grid needs at least 6 cells in
    // y and 3 in x and z to hold a walkable cell; with sizeY = 6 only y = 1 qualifies.
    if (x < 1 || x > sizeX - 2 || y < 1 || y > sizeY - 5 || z < 1 || z > sizeZ - 2)
        return false;
    if (!isSolid(x, y - 1, z) || isSolid(x, y, z) || isSolid(x, y + 3, z))
        return false;
    // The side neighbours are tested only from y + 1 up, so a one-cell step beside the cell does
    // not make it unwalkable. Diagonal neighbours are not looked at.
    for (int dy = 1; dy <= 2; dy++) {
        if (isSolid(x, y + dy, z) || isSolid(x - 1, y + dy, z) || isSolid(x + 1, y + dy, z) ||
            isSolid(x, y + dy, z - 1) || isSolid(x, y + dy, z + 1))
            return false;
    }
    return true;
}

// Looser than isWalkable: it asks neither for ground below nor for free sides, which lets expand
// pass through cells in mid-jump.
bool NavigationVolume::isBlocked(int x, int y, int z) const
{
    if (x < 1 || x >= sizeX - 1 || y < 0 || y >= sizeY - 3 || z < 1 || z >= sizeZ - 1)
        return true;
    return isSolid(x, y, z) || isSolid(x, y + 1, z);
}

bool NavigationVolume::canReach(int x, int y, int z, int dx, int dy, int dz) const
{
    // With the step (1, -1, 0) from (10, 5, 10) the last cell tried is (14, 1, 10). expand passes
    // the direction it has just moved in, so a jump is judged along a straight line.
    for (int i = 0; i <= 4; i++) {
        if (isWalkable(x + i * dx, y + i * dy, z + i * dz))
            return true;
    }
    return false;
}

// Neighbours are tested at the same height, so a ledge or a step counts just as a wall does.
// expand turns the count into a cost that keeps routes away from edges.
float NavigationVolume::wallCount(int x, int y, int z) const
{
    int n = 0;
    n += isWalkable(x - 1, y, z) ? 0 : 1;
    n += isWalkable(x + 1, y, z) ? 0 : 1;
    n += isWalkable(x, y, z - 1) ? 0 : 1;
    n += isWalkable(x, y, z + 1) ? 0 : 1;
    return float(n);
}

TVec3 NavigationVolume::cellCentre(int x, int y, int z) const
{
    return origin + TVec3(float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f) * cellSize;
}

void NavigationVolume::cellOf(const TVec3& p, int out[3]) const
{
    const int sizes[3] = {sizeX, sizeY, sizeZ};
    for (int a = 0; a < 3; a++) {
        // Because of the truncation, a point less than one cell below the low face still lands in
        // cell 0: c = -0.4 gives 0, while c = -1.5 gives -1.
        const float c = (axisOf(p, a) - axisOf(origin, a)) / cellSize;
        // Truncation toward zero, kept just outside the grid for points far away (or not numbers).
        out[a] = c > -1.0f && c < float(sizes[a]) ? int(c) : (c >= float(sizes[a]) ? sizes[a] : -1);
    }
}

void NavigationVolume::generate(const GameplayWorld& world)
{
    if (cells.count() > 0)
        std::memset(cells.data(), 0, size_t(cells.count()));
    TTimer timer;
    TArray<TAabb> slabs;
    const float end = origin.z + float(sizeZ) * cellSize;
    const TVec3 top = origin + TVec3(float(sizeX), float(sizeY), 0.0f) * cellSize;
    for (int i = 0;; i++) {
        // Computed from the index instead of accumulated, so rounding does not build up. A grid 12
        // deep starts at -6 and gives the slabs -6..-1, -1..4 and 4..6; a grid without depth gives
        // none.
        const float z0 = origin.z + float(i) * slabDepth;
        if (!(z0 < end))
            break;
        slabs.append(TAabb(TVec3(origin.x, origin.y, z0), TVec3(top.x, top.y, std::min(z0 + slabDepth, end))));
    }
    runTasks(world, slabs);
    printText(TString("Navigation volume generation: ") + TString::fromFloat(timer.getSeconds(), 5) + " s" + "\n");
}

// Only the blocks around the boxes are rewritten. For a shape that moved, the boxes must cover its
// old place as well as its new one, or the cells it left stay solid.
void NavigationVolume::update(const GameplayWorld& world, const TArray<TAabb>& boxes)
{
    runTasks(world, boxes);
}

void NavigationVolume::runTasks(const GameplayWorld& world, const TArray<TAabb>& boxes)
{
    TArray<Task> tasks;
    // Sized once before any task is handed out: the pool keeps pointers to the elements, so the
    // array must not grow or go out of scope until they have run.
    tasks.resize(boxes.count());
    for (int i = 0; i < boxes.count(); i++) {
        tasks[i].world = &world;
        tasks[i].volume = this;
        tasks[i].box = boxes[i];
    }
    TThreadPool* pool = world.workerPool();
    for (Task& task : tasks) {
        if (pool)
            pool->add(&task);
        else
            task.run();
    }
    // The buffers may be read, and the local task array destroyed, only after the workers are
    // finished.
    if (pool)
        pool->waitAll();
    // Grown blocks overlap their neighbours, so copying from several threads would write the same
    // cells at once. In an overlap the later task overwrites the earlier one.
    for (const Task& task : tasks)
        task.copyBack();
}

// May run on a worker: it reads the volume's origin and sizes but never its cells, and writes only
// its own members.
void NavigationVolume::Task::run()
{
    const NavigationVolume& v = *volume;
    const int sizes[3] = {v.sizeX, v.sizeY, v.sizeZ};
    int hi[3];
    for (int a = 0; a < 3; a++) {
        // The extra cell on each side absorbs rounding at the box's faces. With origin -6 and
        // cells of 0.5, a box from -1 to 4 spans 10..20 and becomes first = 9, hi = 21, so size =
        // 12.
        const float lo = std::floor((axisOf(box.min, a) - axisOf(v.origin, a)) / v.cellSize) - 1.0f;
        const float up = std::ceil((axisOf(box.max, a) - axisOf(v.origin, a)) / v.cellSize) + 1.0f;
        first[a] = clampInt(lo, 0, sizes[a]);
        // Using first as the lower limit keeps size from going negative; a box wholly outside the
        // grid gets size 0 and an empty buffer, which copyBack skips.
        hi[a] = clampInt(up, first[a], sizes[a]);
        size[a] = hi[a] - first[a];
    }
    const int count = size[0] * size[1] * size[2];
    cells.resize(count);
    if (count == 0)
        return;
    // Cells that no voxel reaches must come out as 0, since copyBack overwrites the old contents
    // and that is how removed shapes disappear from the grid.
    std::memset(cells.data(), 0, size_t(count));

    const TAabb range(v.origin + TVec3(float(first[0]), float(first[1]), float(first[2])) * v.cellSize,
                      v.origin + TVec3(float(hi[0]), float(hi[1]), float(hi[2])) * v.cellSize);
    TArray<Shape*> shapes;
    world->queryShapes(shapes, range.min, range.max, QueryFilter());
    const float inverseCell = 1.0f / v.cellSize;
    for (const Shape* shape : shapes) {
        const VoxelVolume* voxels = shape->volume;
        if (!voxels || !voxels->voxels || voxels->sizeX <= 0 || voxels->sizeY <= 0 || voxels->sizeZ <= 0)
            continue;
        TTransform pose;
        shape->worldTransform(pose);
        TTransform worldToShape;
        pose.inverse(worldToShape);
        TAabb local;
        voxels->localBounds(local);
        // The range's corners in the shape's frame, boxed, then cut to the grid: a box that holds every
        // voxel centre inside the range, whatever the turn.
        TAabb overlap;
        // Each bit of corner picks min or max on one axis: corner 5 takes max x, min y and max z.
        for (int corner = 0; corner < 8; corner++) {
            const TVec3 p((corner & 1) ? range.max.x : range.min.x, (corner & 2) ? range.max.y : range.min.y,
                          (corner & 4) ? range.max.z : range.min.z);
            TVec3 turned;
            worldToShape.rotation.rotate(turned, p);
            overlap.includePoint(turned + worldToShape.position);
        }
        overlap = TAabb(TVec3(std::max(overlap.min.x, local.min.x), std::max(overlap.min.y, local.min.y),
                              std::max(overlap.min.z, local.min.z)),
                        TVec3(std::min(overlap.max.x, local.max.x), std::min(overlap.max.y, local.max.y),
                              std::min(overlap.max.z, local.max.z)));
        // Without an overlap the cut box is inverted on some axis. The negated test also skips
        // boxes with NaN in them.
        if (!(overlap.min.x <= overlap.max.x && overlap.min.y <= overlap.max.y && overlap.min.z <= overlap.max.z))
            continue;
        const float vs = voxels->voxelSize;
        const int vsizes[3] = {voxels->sizeX, voxels->sizeY, voxels->sizeZ};
        int vlo[3], vhi[3];
        for (int a = 0; a < 3; a++) {
            // Voxel i has its centre at (i + 0.5) * vs, and the bounds are rounded outward. With
            // vs = 0.1, an overlap of 0.32..0.78 gives voxels 2..8, although only the centres of
            // 3..7 lie inside; the extra ones are dropped by the block test below.
            vlo[a] = clampInt(std::floor((axisOf(overlap.min, a) - 0.5f * vs) / vs), 0, vsizes[a] - 1);
            vhi[a] = clampInt(std::floor((axisOf(overlap.max, a) + 0.5f * vs) / vs), 0, vsizes[a] - 1);
        }
        for (int z = vlo[2]; z <= vhi[2]; z++) {
            for (int y = vlo[1]; y <= vhi[1]; y++) {
                const uint8_t* row = voxels->voxels + size_t(vsizes[0]) * (size_t(y) + size_t(vsizes[1]) * size_t(z));
                for (int x = vlo[0]; x <= vhi[0]; x++) {
                    if (row[x] == 0)
                        continue;
                    // Each centre is placed on its own (no stepping), so that every block that holds a
                    // cell marks it alike, whatever block it starts from.
                    TVec3 centre;
                    pose.rotation.rotate(centre, TVec3(float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f) * vs);
                    const TVec3 c = (pose.position + centre - v.origin) * inverseCell;
                    // floor is needed because a cast rounds toward zero: a centre at c.x = -0.3
                    // would be counted in cell 0, while floor gives -1 and the voxel is dropped.
                    const int cx = int(std::floor(c.x)) - first[0];
                    const int cy = int(std::floor(c.y)) - first[1];
                    const int cz = int(std::floor(c.z)) - first[2];
                    if (cx < 0 || cy < 0 || cz < 0 || cx >= size[0] || cy >= size[1] || cz >= size[2])
                        continue;
                    cells[cx + size[0] * (cy + size[1] * cz)] = 1;
                }
            }
        }
    }
}

void NavigationVolume::Task::copyBack() const
{
    NavigationVolume& v = *volume;
    if (cells.count() == 0)
        return;
    for (int z = 0; z < size[2]; z++) {
        for (int y = 0; y < size[1]; y++) {
            const uint8_t* from = cells.data() + size_t(size[0]) * (size_t(y) + size_t(size[1]) * size_t(z));
            // Cells are contiguous along x in both arrays, so a row is one copy. In a grid with
            // sizeX = 40 and sizeY = 20, a block starting at (8, 2, 4) begins at 8 + 40 * (2 + 20
            // * 4) = 3288.
            uint8_t* to = v.cells.data() + size_t(first[0]) +
                          size_t(v.sizeX) * (size_t(first[1] + y) + size_t(v.sizeY) * size_t(first[2] + z));
            std::memcpy(to, from, size_t(size[0]));
        }
    }
}

// ---- The search

NavigationQuery::NavigationQuery()
{
    nodes.reserve(8192);
    closed.rehash(0x5fff);
}

NavigationQuery::NavigationQuery(const GameplayWorld& world) : NavigationQuery()
{
    mWorld = &world;
    // Read once, here: start does not ask the world again, so a volume the world gets later is not
    // picked up.
    volume = world.navigation();
}

void NavigationQuery::reset()
{
    nodes.clear();
    closed.clear();
    path.clear();
    points.clear();
    // An empty open list together with done makes run a no-op until the next start.
    openHead = -1;
    done = true;
}

bool NavigationQuery::snap(const TVec3& p, int16_t out[3]) const
{
    int c[3];
    volume->cellOf(p, c);
    if (volume->isWalkable(c[0], c[1], c[2])) {
        out[0] = int16_t(c[0]);
        out[1] = int16_t(c[1]);
        out[2] = int16_t(c[2]);
        return true;
    }
    // cellOf returns coordinates within -1..size, so no grid cell is farther than this on any axis
    // and the last shell covers the whole grid.
    const int maxRadius = std::max(volume->sizeX, std::max(volume->sizeY, volume->sizeZ));
    // Shells grow by the largest axis offset, not by true distance, and the first hit in scan
    // order wins. At i = 2 the corner (-2, -2, -2), 3.46 cells away, is taken before (0, 0, 2),
    // only 2 away.
    for (int i = 1; i <= maxRadius; i++) {
        for (int dz = -i; dz <= i; dz++) {
            for (int dy = -i; dy <= i; dy++) {
                // Inside the shell's faces along z and y only x = -i and x = i lie on it.
                const bool wholeRow = dz == -i || dz == i || dy == -i || dy == i;
                for (int dx = -i; dx <= i; dx += wholeRow ? 1 : 2 * i) {
                    if (volume->isWalkable(c[0] + dx, c[1] + dy, c[2] + dz)) {
                        // The narrowing is exact: a walkable cell lies inside the grid, whose
                        // indices stay below maxCellsPerAxis.
                        out[0] = int16_t(c[0] + dx);
                        out[1] = int16_t(c[1] + dy);
                        out[2] = int16_t(c[2] + dz);
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

void NavigationQuery::start(const NavigationRequest& r)
{
    reset();
    request = r;
    done = true;
    // Set before the snapping so that the early return below already reports a finished, failed
    // search.
    failed = true;
    int16_t from[3];
    if (!volume || !snap(r.to, goalCell) || !snap(r.from, from))
        return;
    done = false;
    failed = false;
    NavigationNode node;
    node.cell[0] = from[0];
    node.cell[1] = from[1];
    node.cell[2] = from[2];
    // The factor raises the estimate above the straight distance (10 away counts as 17), so the
    // search heads for the target and opens fewer nodes, but the route found need not be the
    // cheapest.
    node.h = length(r.to - volume->cellCentre(from[0], from[1], from[2])) * 1.7f;
    nodes.append(node);
    bool existed = false;
    // Despite its name, closed holds each cell that has a node, open or not, and maps it to the
    // node's index. The start is node 0.
    closed.insert({NavigationCell{from[0], from[1], from[2]}, 0}, existed);
    openHead = 0;
}

// All search state lives in the members, so the work can be spread over many calls; once done is
// set, further calls change nothing.
void NavigationQuery::run(int maxSteps)
{
    for (int step = 0; step < maxSteps && !done; step++) {
        // Take the open node with the smallest g + h off the open list; the first met wins a tie, so the
        // search is the same every run.
        if (openHead < 0) {
            done = true;
            failed = true;
            return;
        }
        int best = openHead, bestPrevious = -1;
        float bestCost = nodes[openHead].g + nodes[openHead].h;
        // The open list is singly linked and unsorted, so the whole list is scanned and the node
        // before the best one is remembered for unlinking.
        for (int previous = openHead, i = nodes[openHead].next; i >= 0; previous = i, i = nodes[i].next) {
            const float cost = nodes[i].g + nodes[i].h;
            if (cost < bestCost) {
                bestCost = cost;
                best = i;
                bestPrevious = previous;
            }
        }
        if (bestPrevious < 0)
            openHead = nodes[best].next;
        else
            nodes[bestPrevious].next = nodes[best].next;
        // Must follow the unlinking above, which still reads next. From here on -2 marks the node
        // as closed.
        nodes[best].next = -2;

        // Arrived: at the goal's cell, or within the request's radius of it when it gives one.
        const NavigationNode& node = nodes[best];
        bool arrived;
        if (request.arriveRadius == 0.0f) {
            arrived = node.cell[0] == goalCell[0] && node.cell[1] == goalCell[1] && node.cell[2] == goalCell[2];
        } else {
            const TVec3 a = volume->cellCentre(node.cell[0], node.cell[1], node.cell[2]);
            const TVec3 b = volume->cellCentre(goalCell[0], goalCell[1], goalCell[2]);
            // Measured between cell centres and strict: with cells of 0.5, a radius of 0.6 accepts
            // a neighbour across a face (0.5) but not one across an edge (0.71).
            arrived = length(b - a) < request.arriveRadius;
        }
        if (arrived) {
            finish(best);
            return;
        }
        // Not there yet: open the node's neighbours.
        expand(best);
    }
}

void NavigationQuery::expand(int index)
{
    const NavigationVolume& v = *volume;
    // Copied: appending nodes may move the array.
    const NavigationNode node = nodes[index];
    // Indexed by how many axes the step changes; a step on two axes with cells of 0.5 is 0.707
    // long.
    static constexpr float stepFactors[4] = {0.0f, 1.0f, 1.41421f, 1.73205f};
    for (int dz = -1; dz <= 1; dz++) {
        for (int dy = -1; dy <= 1; dy++) {
            for (int dx = -1; dx <= 1; dx++) {
                const int axes = (dx != 0) + (dy != 0) + (dz != 0);
                if (axes == 0)
                    continue;
                const int x = node.cell[0] + dx, y = node.cell[1] + dy, z = node.cell[2] + dz;
                const float stepLength = v.cellSize * stepFactors[axes];
                const float g = node.g + stepLength;
                const NavigationCell key{int16_t(x), int16_t(y), int16_t(z)};
                if (x < 0 || y < 0 || z < 0 || x >= v.sizeX || y >= v.sizeY || z >= v.sizeZ)
                    continue;
                // The lookup keeps each cell to a single node, which the path and the stored
                // indices rely on.
                if (const THashMap<NavigationCell, int>::Pair* found = closed.find(key)) {
                    NavigationNode& other = nodes[found->value];
                    if (other.next != -2 && g < other.g) {
                        other.g = g + other.penalty;
                        other.parent = index;
                        if (other.airTime > 0.0f)
                            other.airTime = stepLength + node.airTime;
                    }
                    continue;
                }
                if (v.isBlocked(x, y, z))
                    continue;
                const bool walkable = v.isWalkable(x, y, z);
                bool jump = false;
                // The limit is on the parent's air distance, so the last airborne cell may exceed
                // it. In a straight line with cells of 0.5 the values run 0.5, 1.0, 1.5 and then
                // no further airborne cell is opened.
                if (!walkable && node.airTime < 1.2f)
                    jump = v.canReach(x, y, z, dx, dy, dz);
                const float gx = float(x - goalCell[0]), gy = float(y - goalCell[1]), gz = float(z - goalCell[2]);
                const float toGoal = std::sqrt(gx * gx + gy * gy + gz * gz) * v.cellSize;
                if (!(toGoal < request.maxDistance) || !(walkable || jump))
                    continue;
                NavigationNode added;
                added.cell[0] = key.x;
                added.cell[1] = key.y;
                added.cell[2] = key.z;
                // Costs scale with the cell size. An airborne cell with four unwalkable neighbours
                // and cells of 0.5 costs 2.0 + 1.5 = 3.5 on top of the step. Walkable cells keep
                // airTime 0, which ends a jump.
                added.penalty = v.wallCount(x, y, z) * v.cellSize;
                if (!walkable) {
                    added.penalty += 3.0f * v.cellSize;
                    added.airTime = stepLength + node.airTime;
                }
                added.h = length(request.to - v.cellCentre(x, y, z)) * 1.7f;
                added.g = added.penalty + g;
                added.parent = index;
                // Order matters: next takes the old head first, then the head becomes the index
                // the append is about to fill. Pushing at the front also means that, of equal
                // costs, the newest node is expanded first.
                added.next = openHead;
                openHead = nodes.count();
                nodes.append(added);
                bool existed = false;
                closed.insert({key, openHead}, existed);
            }
        }
    }
}

void NavigationQuery::finish(int goalIndex)
{
    path.clear();
    // Parents lead from the goal back to the start, whose parent is -1, hence the reversal below.
    // They are indices, so they stay valid when nodes moves in memory.
    for (int i = goalIndex; i >= 0; i = nodes[i].parent)
        path.append(i);
    for (int a = 0, b = path.count() - 1; a < b; a++, b--)
        std::swap(path[a], path[b]);
    done = true;
    failed = false;
    smooth();
}

void NavigationQuery::smooth()
{
    const NavigationVolume& v = *volume;
    points.clear();
    for (int i : path) {
        const NavigationNode& n = nodes[i];
        points.append(v.cellCentre(n.cell[0], n.cell[1], n.cell[2]));
    }
    const TVec3 offsets[6] = {TVec3(v.cellSize, 0.0f, 0.0f), TVec3(-v.cellSize, 0.0f, 0.0f),
                              TVec3(0.0f, v.cellSize, 0.0f), TVec3(0.0f, -v.cellSize, 0.0f),
                              TVec3(0.0f, 0.0f, v.cellSize), TVec3(0.0f, 0.0f, -v.cellSize)};
    const int n = points.count();
    for (int pass = 0; pass < 4; pass++) {
        // Away from walls: the average with the neighbouring points that stand on walkable cells.
        for (TVec3& p : points) {
            TVec3 sum = p;
            int count = 1;
            for (const TVec3& o : offsets) {
                int c[3];
                v.cellOf(p + o, c);
                // With only the +x neighbour walkable the point moves half a cell that way; with
                // both +x and -x walkable the two cancel out.
                if (v.isWalkable(c[0], c[1], c[2])) {
                    sum += p + o;
                    count++;
                }
            }
            p = sum * (1.0f / float(count));
        }
        // Along the route: each point toward its neighbours, the earlier one already moved.
        for (int i = 0; i < n; i++) {
            // An end point stands in for its missing neighbour, so the ends move too: ends at 0
            // with the next point at 1 become 0.25.
            const TVec3 previous = points[i > 0 ? i - 1 : i];
            const TVec3 next = points[i + 1 < n ? i + 1 : i];
            points[i] = points[i] * 0.5f + (previous + next) * 0.25f;
        }
    }
    // Onto the ground.
    const GameplayWorld* world = mWorld;
    if (!world)
        return;
    const QueryFilter filter{};
    for (TVec3& p : points) {
        float t = 0.0f;
        // The sphere starts 0.1 above the point, and the subtraction takes that back out: t = 0.35
        // lowers the point by 0.25, and t = 0.05 leaves it, as a point is never raised. Without a
        // hit it keeps its height.
        if (world->sphereCast(0.1f, p + TVec3(0.0f, 0.1f, 0.0f), TVec3(0.0f, -1.0f, 0.0f), 3.0f * v.cellSize, filter, &t,
                              nullptr, nullptr, nullptr, nullptr))
            p.y -= std::max(t - 0.1f, 0.0f);
    }
}

void NavigationVolume::draw(const GameplayWorld& world) const
{
    Renderer* renderer = world.renderer();
    if (!renderer)
        return;
    const TVec3 extent(float(sizeX) * cellSize, float(sizeY) * cellSize, float(sizeZ) * cellSize);
    renderer->debugBox(origin, origin + extent, TTransform(), TColor(0.0f, 0.5f, 1.0f, 1.0f));
    int drawn = 0;
    // The limit is tested in all three loops so that reaching it ends the whole scan, not just the
    // current row.
    for (int z = 0; z < sizeZ && drawn < maxDrawnCells; z++) {
        for (int y = 0; y < sizeY && drawn < maxDrawnCells; y++) {
            for (int x = 0; x < sizeX && drawn < maxDrawnCells; x++) {
                if (!isWalkable(x, y, z))
                    continue;
                renderer->debugCross(cellCentre(x, y, z), TColor(0.0f, 0.5f, 1.0f, 0.5f), cellSize * 0.25f);
                drawn++;
            }
        }
    }
}

void NavigationQuery::draw() const
{
    Renderer* renderer = mWorld ? mWorld->renderer() : nullptr;
    if (!renderer || !volume)
        return;
    const NavigationVolume& v = *volume;
    for (const NavigationNode& n : nodes) {
        // Closed nodes are red and open ones green, so drawing during a search shows its frontier.
        const TColor color = n.next == -2 ? TColor(1.0f, 0.0f, 0.0f, 0.2f) : TColor(0.0f, 1.0f, 0.0f, 0.2f);
        renderer->debugCross(v.cellCentre(n.cell[0], n.cell[1], n.cell[2]), color, 0.02f);
    }
    // The path stays empty until a search succeeds, and i + 1 < count draws nothing for zero or
    // one node.
    for (int i = 0; i + 1 < path.count(); i++) {
        const NavigationNode& a = nodes[path[i]];
        const NavigationNode& b = nodes[path[i + 1]];
        renderer->debugLine(v.cellCentre(a.cell[0], a.cell[1], a.cell[2]), v.cellCentre(b.cell[0], b.cell[1], b.cell[2]),
                            TColor(1.0f, 1.0f, 0.0f, 1.0f));
    }
    for (int i = 0; i + 1 < points.count(); i++)
        renderer->debugLine(points[i], points[i + 1], TColor(0.0f, 1.0f, 1.0f, 1.0f));
}
