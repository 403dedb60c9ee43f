#include "voxel/Destruction.h"

#include "core/data/LevelAccount.h"
#include "core/geometry/TIslandGraph.h"
#include "core/math/Random.h"
#include "core/system/Assert.h"
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "entity/EntityWorld.h"
#include "voxel/Body.h"
#include "voxel/PaletteStore.h"
#include "voxel/QueryFilter.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"
#include "voxel/VoxelWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Inline room of the per-call lists; they grow beyond it when a hole touches more.
constexpr int ShapeRoom = 64;
constexpr int SortedBodyRoom = 256;
constexpr int TouchedBodyRoom = 64;
constexpr int SplitShapeRoom = 128;
// A light moves to a piece holding its voxel within this distance.
constexpr float LightSearchRadius = 0.2f;
constexpr float LightBestDistance = 0.1f;
constexpr float SpinSpeed = 0.5f;

const Palette* paletteOf(const VoxelWorld& world, const VoxelVolume& volume)
{
    const PaletteStore* store = world.palettes();
    if (!store || volume.paletteIndex < 0 || volume.paletteIndex >= store->count())
        return nullptr;
    return store->getPalette(volume.paletteIndex);
}

// Closed intervals on all three axes.
bool boxesOverlap(const TAabb& a, const TAabb& b)
{
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

bool strictlyInside(const TAabb& inner, const TAabb& outer)
{
    return inner.min.x > outer.min.x && inner.min.y > outer.min.y && inner.min.z > outer.min.z &&
           inner.max.x < outer.max.x && inner.max.y < outer.max.y && inner.max.z < outer.max.z;
}

bool joined(VoxelWorld& world, Shape* a, Shape* b)
{
    return boxesOverlap(a->worldBounds, b->worldBounds) && world.shapesTouching(*a, *b);
}

int64_t cellCount(const VoxelVolume* volume)
{
    return volume ? int64_t(volume->sizeX) * volume->sizeY * volume->sizeZ : 0;
}

// 0 small up to the first limit, 1 medium up to the second, 2 large above.
int breakSoundClass(int removed, int smallLimit, int mediumLimit)
{
    return removed > mediumLimit ? 2 : removed > smallLimit ? 1 : 0;
}

// The offset (metres, in shape's frame) of a grid corner from shape's, in the frame of shape's body.
TVec3 shiftInBody(const Shape* shape, const TVec3& offset)
{
    TVec3 shift;
    shape->localTransform.rotation.rotate(shift, offset);
    return shift;
}

// The island's corner in metres of its source grid's frame.
TVec3 cornerOffset(const VoxelIsland& island)
{
    return TVec3(island.corner.x, island.corner.y, island.corner.z) * island.volume->voxelSize;
}

// A new shape at place like shape, holding grid (whose corner lies shift from shape's in the body's
// frame), repaired and filed.
Shape* pieceOf(Shape* shape, EntityPlace place, VoxelVolume* grid, const TVec3& shift = TVec3())
{
    Shape* piece = shape->newShapeLike(place);
    piece->localTransform.position += shift;
    piece->textureOrigin += shift;
    piece->volume = grid;
    piece->refreshVolume();
    return piece;
}

// The shapes in the box center ± radius that may be cut (of onlyBody when set, on a body, neither
// tagged "unbreakable", and not under a wheel when asked); touched gets their bodies in order of first
// appearance. The query's order is kept but for the dropped places, which the last shape fills.
void breakableShapes(const VoxelWorld& world, const TAabb& box, Body* onlyBody, bool skipWheels, TArray<Shape*>& shapes,
                     TArray<Body*, TouchedBodyRoom>& touched)
{
    shapes.reserve(ShapeRoom);
    world.queryShapes(shapes, box.min, box.max, QueryFilter());
    TArray<Body*, SortedBodyRoom> sorted;
    for (int i = 0; i < shapes.count();) {
        Shape* shape = shapes[i];
        Body* body = shape->body();
        if (!body || (onlyBody && body != onlyBody) ||
            ((body->Entity::flags | shape->Entity::flags) & EntityUnbreakable) ||
            (skipWheels && body->findAncestor(EntityWheel))) {
            shapes.removeAt(i, false);
            continue;
        }
        if (sorted.insertSorted(body))
            touched.append(body);
        i++;
    }
}

// The box center ± radius (a negative radius counts as 0), recorded as changed.
TAabb recordHoleBox(VoxelWorld& world, const TVec3& center, float radius)
{
    const float r = radius > 0.0f ? radius : 0.0f;
    const TVec3 extent(r, r, r);
    const TAabb box(center - extent, center + extent);
    world.addChangedBox(box);
    return box;
}

} // namespace

void refreshBody(Body* body)
{
    body->updateBounds(false);
    body->updateMass();
    if (body->dynamic)
        body->voxelWorld().wakeTouchingBodies(*body);
}

namespace {

// A body split off a cut one becomes dynamic and is refreshed; a light one gets a small random spin so
// that it tumbles as it falls.
void setSplitOffFree(Body* body)
{
    body->setDynamic(true);
    refreshBody(body);
    if (body->invMass > 0.0f && 1.0f / body->invMass < Destruction::SpinMassLimit) {
        TVec3 spin;
        randomVector(spin, 1.0f);
        body->angularVelocity += spin * SpinSpeed;
    }
}

// Fills graph's edges with every joined pair of list (both ways) and marks the list shapes that join an
// anchor.
void joinShapes(VoxelWorld& world, const TArray<Shape*, SplitShapeRoom>& list,
                const TArray<Shape*, SplitShapeRoom>& anchors, TIslandGraph& graph,
                TArray<uint8_t, SplitShapeRoom>& anchored)
{
    // A sweep along x over both lists by their boxes' lower x, keeping the list shapes and the anchors
    // whose x spans reach the current one: only pairs whose x spans overlap (closed, as boxesOverlap) are
    // tested further, and two anchors are never paired, so a cut that leaves thousands of pieces side by
    // side among thousands of static shapes costs about their number, not its square. Items below
    // list.count() are list shapes, the rest anchors. A box with a NaN overlaps nothing, so such shapes
    // stay out of the sweep (and of the sort).
    const int n = list.count();
    const auto shapeOf = [&](int item) { return item < n ? list[item] : anchors[item - n]; };
    TArray<int> order;
    for (int item = 0; item < n + anchors.count(); item++) {
        const TAabb& box = shapeOf(item)->worldBounds;
        if (isFinite(box.min) && isFinite(box.max))
            order.append(item);
    }
    std::sort(order.begin(), order.end(), [&](int l, int r) {
        const float a = shapeOf(l)->worldBounds.min.x, b = shapeOf(r)->worldBounds.min.x;
        return a < b || (a == b && l < r);
    });
    TArray<int> activeShapes, activeAnchors;
    for (const int item : order) {
        Shape* shape = shapeOf(item);
        const float low = shape->worldBounds.min.x;
        const bool isAnchor = item >= n;
        for (int k = 0; k < activeShapes.count();) {
            const int other = activeShapes[k];
            if (list[other]->worldBounds.max.x < low) {
                activeShapes.removeAt(k, false);
                continue;
            }
            k++;
            if (isAnchor) {
                if (!anchored[other] && joined(world, list[other], shape))
                    anchored[other] = 1;
            } else if (joined(world, list[std::min(item, other)], list[std::max(item, other)])) {
                graph.edges.append(uint32_t(item) | uint32_t(other) << 16);
                graph.edges.append(uint32_t(other) | uint32_t(item) << 16);
            }
        }
        if (isAnchor) {
            activeAnchors.append(item);
            continue;
        }
        for (int k = 0; k < activeAnchors.count();) {
            Shape* anchor = shapeOf(activeAnchors[k]);
            if (anchor->worldBounds.max.x < low) {
                activeAnchors.removeAt(k, false);
                continue;
            }
            k++;
            if (!anchored[item] && joined(world, shape, anchor))
                anchored[item] = 1;
        }
        activeShapes.append(item);
    }
}

// The first cell of the run of non-zero bytes of line that holds line[x] (itself non-zero), looked at a
// word at a time: a long run costs an eighth of the steps.
int runStart(const uint8_t* line, int x)
{
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    while (x >= 8) {
        uint64_t word;
        std::memcpy(&word, line + x - 8, 8);
        if ((word - ones) & ~word & highs)
            break;  // a zero byte among the eight
        x -= 8;
    }
    while (x > 0 && line[x - 1])
        x--;
    return x;
}

// The debris of box (a grid of that box's cells, which it takes) moved into an empty grid of cut's sizes;
// box becomes the whole grid. Null when that grid cannot be had.
VoxelVolume* debrisOfWholeGrid(const VoxelVolume& cut, VoxelVolume* debris, VoxelBox& box)
{
    VoxelVolume* whole = cut.cloneEmpty();
    if (whole) {
        const int64_t row = cut.sizeX, slice = int64_t(cut.sizeX) * cut.sizeY;
        const int64_t debrisRow = debris->sizeX, debrisSlice = int64_t(debris->sizeX) * debris->sizeY;
        for (int z = 0; z < debris->sizeZ; z++)
            for (int y = 0; y < debris->sizeY; y++)
                std::memcpy(whole->voxels + box.lo[0] + row * (box.lo[1] + y) + slice * (box.lo[2] + z),
                            debris->voxels + debrisRow * y + debrisSlice * z, size_t(debris->sizeX));
    }
    delete debris;
    box = VoxelBox();
    box.hi[0] = cut.sizeX;
    box.hi[1] = cut.sizeY;
    box.hi[2] = cut.sizeZ;
    return whole;
}

} // namespace

bool Destruction::splitVolumeIslands(VoxelVolume* volume, TArray<VoxelIsland>& out)
{
    const int64_t cells = cellCount(volume);
    if (cells == 0)
        return true;
    TASSERT(volume->sizeX <= 65535 && volume->sizeY <= 65535 && volume->sizeZ <= 65535);
    // The marks live in a buffer kept between calls: a fresh block of a large grid's size costs more in
    // page faults than the whole fill.
    if (cells > int64_t(marks.count())) {
        if (cells > int64_t(INT32_MAX)) {
            printText("A voxel grid is too large for the island search\n");
            return false;
        }
        marks.resize(int(cells));
    }
    uint8_t* const copy = marks.data();
    std::memcpy(copy, volume->voxels, size_t(cells));
    const int sx = volume->sizeX, sy = volume->sizeY, sz = volume->sizeZ;
    const int64_t row = sx, slice = int64_t(sx) * sy;
    int islands = 0;
    for (int z = 0; z < sz; z++) {
        for (int y = 0; y < sy; y++) {
            const int64_t lineStart = row * y + slice * z;
            for (int x = 0; x < sx; x++) {
                x += int(firstNonZeroByte(copy + lineStart + x, size_t(sx - x)));
                if (x >= sx)
                    break;
                // The first island stays where it is; every later one records its runs and box, and
                // moves once the fill is done, into a grid of that box.
                const bool moves = islands > 0;
                runs.clear();
                VoxelCoord lo = {uint16_t(x), uint16_t(y), uint16_t(z)}, hi = lo;
                // A scanline fill: each popped seed takes its whole run of marked cells along x, and
                // each run seeds the marked runs it touches in the four neighbouring rows. The islands
                // are the same as a cell-by-cell fill's; the stack holds runs instead of cells.
                stack.clear();
                stack.append({uint16_t(x), uint16_t(y), uint16_t(z)});
                while (!stack.empty()) {
                    const VoxelCoord c = stack[stack.count() - 1];
                    stack.removeAt(stack.count() - 1, false);
                    uint8_t* line = copy + row * c.y + slice * c.z;
                    if (line[c.x] == 0)
                        continue;  // taken by an earlier run
                    const int x0 = runStart(line, c.x);
                    const void* end = std::memchr(line + c.x, 0, size_t(sx - c.x));
                    const int x1 = end ? int(static_cast<const uint8_t*>(end) - line) - 1 : sx - 1;
                    std::memset(line + x0, 0, size_t(x1 - x0 + 1));
                    if (moves) {
                        runs.append({uint16_t(x0), uint16_t(x1), c.y, c.z});
                        lo = {std::min(lo.x, uint16_t(x0)), std::min(lo.y, c.y), std::min(lo.z, c.z)};
                        hi = {std::max(hi.x, uint16_t(x1)), std::max(hi.y, c.y), std::max(hi.z, c.z)};
                    }
                    const int ny[4] = {c.y - 1, c.y + 1, c.y, c.y};
                    const int nz[4] = {c.z, c.z, c.z - 1, c.z + 1};
                    for (int n = 0; n < 4; n++) {
                        if (ny[n] < 0 || ny[n] >= sy || nz[n] < 0 || nz[n] >= sz)
                            continue;
                        const uint8_t* next = copy + row * ny[n] + slice * nz[n];
                        // One seed per marked run of the neighbouring row over x0..x1.
                        int i = x0;
                        while (i <= x1) {
                            i += int(firstNonZeroByte(next + i, size_t(x1 - i + 1)));
                            if (i > x1)
                                break;
                            stack.append({uint16_t(i), uint16_t(ny[n]), uint16_t(nz[n])});
                            const void* gap = std::memchr(next + i, 0, size_t(x1 - i + 1));
                            i = gap ? int(static_cast<const uint8_t*>(gap) - next) : x1 + 1;
                        }
                    }
                }
                islands++;
                if (moves && !moveRuns(volume, lo, hi, out))
                    return false;  // without room the rest stays in the source grid
            }
        }
    }
    return true;
}

bool Destruction::moveRuns(VoxelVolume* volume, const VoxelCoord& lo, const VoxelCoord& hi,
                           TArray<VoxelIsland>& out)
{
    VoxelVolume* target = new VoxelVolume;
    target->voxelSize = volume->voxelSize;
    target->paletteIndex = volume->paletteIndex;
    if (!target->allocate(hi.x - lo.x + 1, hi.y - lo.y + 1, hi.z - lo.z + 1)) {
        delete target;
        return false;
    }
    const int64_t row = volume->sizeX, slice = int64_t(volume->sizeX) * volume->sizeY;
    const int64_t targetRow = target->sizeX, targetSlice = int64_t(target->sizeX) * target->sizeY;
    for (const VoxelRun& r : runs) {
        uint8_t* from = volume->voxels + r.x0 + row * r.y + slice * r.z;
        uint8_t* to = target->voxels + (r.x0 - lo.x) + targetRow * (r.y - lo.y) + targetSlice * (r.z - lo.z);
        const size_t length = size_t(r.x1 - r.x0 + 1);
        std::memcpy(to, from, length);
        std::memset(from, 0, length);
    }
    out.append({target, lo});
    return true;
}

Body* Destruction::newBodyLike(const Body* source)
{
    Body* body = new Body(source->world());
    body->Entity::flags |= EntitySplitOff;
    body->transform = source->transform;
    body->previousTransform = source->previousTransform;
    body->predictedTransform = source->transform;
    body->velocity = source->velocity;
    body->angularVelocity = source->angularVelocity;
    body->setDynamic(source->dynamic);
    if (source->Entity::flags & EntityInheritTags)
        Entity::copyTags(body, source);
    return body;
}

void Destruction::splitBody(const TAabb& region, Body* body, TArray<Body*>& out)
{
    TArray<Shape*, SplitShapeRoom> list, anchors;
    if (body->dynamic) {
        body->getShapes(list);
    } else {
        QueryFilter collide;
        collide.anyMask = ShapeCollide;
        TArray<Shape*> found;
        found.reserve(SplitShapeRoom);
        world->queryShapes(found, region.min, region.max, collide);
        for (Shape* shape : found) {
            const Body* owner = shape->body();
            if (owner == body)
                list.append(shape);
            else if (owner && !owner->dynamic)
                anchors.append(shape);
        }
    }
    // Node numbers are 16-bit in the island graph: a larger list would join the wrong shapes.
    if (list.empty() || list.count() > TIslandGraph::maxNodeCount)
        return;

    TIslandGraph graph;
    graph.nodeCount = list.count();
    TArray<uint8_t, SplitShapeRoom> anchored;
    anchored.resize(list.count());
    for (uint8_t& a : anchored)
        a = 0;
    joinShapes(*world, list, anchors, graph, anchored);
    if (!graph.findIslands())
        return;

    int kept = -1;
    if (body->dynamic) {
        int64_t largest = 0;
        for (int i = 0; i < list.count(); i++) {
            const int64_t count = cellCount(list[i]->volume);
            if (count > largest) {
                largest = count;
                kept = graph.islandOfNode[i];
            }
        }
    }

    // Members of each island in list order: a counting sort by island number.
    TArray<int, SplitShapeRoom> first, order;
    first.resize(graph.islandCount + 1);
    for (int& f : first)
        f = 0;
    for (int i = 0; i < list.count(); i++)
        first[graph.islandOfNode[i] + 1]++;
    for (int t = 0; t < graph.islandCount; t++)
        first[t + 1] += first[t];
    order.resize(list.count());
    TArray<int, SplitShapeRoom> fill;
    fill.resize(graph.islandCount);
    for (int t = 0; t < graph.islandCount; t++)
        fill[t] = first[t];
    for (int i = 0; i < list.count(); i++)
        order[fill[graph.islandOfNode[i]]++] = i;

    for (int t = 0; t < graph.islandCount; t++) {
        if (t == kept)
            continue;
        if (!body->dynamic) {
            bool stays = false;
            TAabb bounds;
            for (int k = first[t]; k < first[t + 1] && !stays; k++) {
                stays = anchored[order[k]] != 0;
                bounds.includeBox(list[order[k]]->worldBounds);
            }
            if (stays || !strictlyInside(bounds, region))
                continue;
        }
        Body* freed = newBodyLike(body);
        for (int k = first[t]; k < first[t + 1]; k++)
            list[order[k]]->setParent(freed);
        out.append(freed);
    }
}

void Destruction::moveAttachments(Shape* cut, TArray<Shape*>& pieces)
{
    const Body* owner = cut->body();
    TTransform bodyPose;
    if (owner)
        bodyPose = owner->transform;

    world->moveJointsToPieces(*cut, pieces);

    TArray<Entity*> lights;
    cut->collectChildren(lights, EntityLight, true);
    for (Entity* light : lights) {
        TVec3 voxelPoint;
        if (!world->lightVoxelPoint(*light, voxelPoint))
            continue;
        const TVec3 point = transformPoint(bodyPose, voxelPoint);
        float best = LightBestDistance;
        cut->closestPoint(point, LightSearchRadius, &best, nullptr, nullptr, nullptr, nullptr);
        for (Shape* piece : pieces) {
            float d = LightBestDistance;
            if (piece->closestPoint(point, LightSearchRadius, &d, nullptr, nullptr, nullptr, nullptr) && d < best)
                light->setParent(piece);
        }
    }
}

void Destruction::takeContentRoom(const Entity* entity)
{
    const LevelAccount* account = entity ? entity->world().levelAccount() : nullptr;
    mContentPassed = account && account->passed();
    if (mContentPassed && !contentPassedPrinted) {
        contentPassedPrinted = true;
        printText("The level's content passed its account: the material cut away from now on vanishes, and what "
                  "breaks off stays with its body\n");
    }
}

bool Destruction::takeOneDebris()
{
    if (mDebrisRoom > 0) {
        mDebrisRoom--;
        return true;
    }
    if (mContentPassed)
        return false;
    if (!debrisCapPrinted)
        printText(TString("More than ") + maxDebrisBodies + " debris bodies: the material cut away from now on vanishes\n");
    debrisCapPrinted = true;
    return false;
}

void Destruction::freeSplitOff(Body* body)
{
    setSplitOffFree(body);
    if (body->isDebris() && !takeOneDebris())
        world->deleteEntity(body);
}

void Destruction::countShrunkBody(Body* body, bool wasDebris)
{
    if (wasDebris || !body->isDebris() || takeOneDebris())
        return;
    // Past the room it stays an ordinary small body: deleting it is not ours to do (the caller may hold it).
    TArray<Shape*, 16> shapes;
    body->getShapes(shapes);
    for (Shape* shape : shapes)
        shape->flags = (shape->flags & ~uint32_t(ShapeDebris)) | ShapeNotDebris;
}

void Destruction::takeDebrisRoom(TArray<Shape*>& shapes)
{
    int debris = 0;
    for (Entity* e : world->bodyEntities())
        debris += static_cast<Body*>(e)->isDebris() ? 1 : 0;
    mDebrisRoom = std::max(maxDebrisBodies - debris, 0);
    takeContentRoom(shapes.empty() ? nullptr : shapes[0]);
    if (mContentPassed)
        mDebrisRoom = 0;
    if (mDebrisRoom > 0)
        return;
    // Cutting debris splits it into more debris: once the scene is full, debris is no longer cut.
    for (int i = 0; i < shapes.count();) {
        const Body* body = shapes[i]->body();
        if (body && body->isDebris())
            shapes.removeAt(i, true);
        else
            i++;
    }
}

void Destruction::makeDebrisBodies(Shape* shape, const Palette& palette, VoxelVolume* debris,
                                   const VoxelBox& carved, TArray<Body*>* out, int& soundSet)
{
    // The debris covers the carve box but fills only the hole: trimmed first, its island grids are
    // hole-sized too. The pieces are placed at the trimmed corner, taken in cells of the cut grid, so
    // they end where pieces of a debris grid of the cut grid's size would after their own trim.
    TVec3 trimmed;
    int corner[3];
    if (!debris->trim(trimmed, corner) && debris->isEmpty()) {
        delete debris;
        return;
    }
    const TVec3 offset = TVec3(float(carved.lo[0] + corner[0]), float(carved.lo[1] + corner[1]),
                               float(carved.lo[2] + corner[2])) *
                         debris->voxelSize;
    TArray<VoxelIsland> islands;
    splitVolumeIslands(debris, islands);
    islands.append({debris, {0, 0, 0}});
    for (const VoxelIsland& island : islands) {
        VoxelVolume* grid = island.volume;
        if (!grid->hasSolidVoxel(palette)) {
            delete grid;
            continue;
        }
        if (!takeOneDebris()) {
            delete grid;
            continue;
        }
        Body* body = newBodyLike(shape->body());
        Shape* piece = pieceOf(shape, body, grid, shiftInBody(shape, offset + cornerOffset(island)));
        soundSet = piece->soundMaterial();
        body->setDynamic(true);
        refreshBody(body);
        if (out)
            out->append(body);
    }
}

bool Destruction::repairCutShape(Shape* shape, const Palette& palette, const VoxelBox* changed)
{
    shape->broken = true;
    shape->emissiveScale = 0.0f;
    TArray<VoxelIsland> islands;
    if (!mContentPassed)
        splitVolumeIslands(shape->volume, islands);
    TArray<Shape*> pieces;
    // The pieces are the shape's siblings.
    const EntityPlace beside(shape->world(), shape->parent);
    for (const VoxelIsland& island : islands) {
        if (island.volume->hasSolidVoxel(palette))
            pieces.append(pieceOf(shape, beside, island.volume, shiftInBody(shape, cornerOffset(island))));
        else
            delete island.volume;
    }
    // Islands that moved out took cells from anywhere in the grid.
    if (islands.empty() && changed)
        shape->refreshVolume(*changed);
    else
        shape->refreshVolume();
    moveAttachments(shape, pieces);
    return !islands.empty();
}

void Destruction::makeHole(Body* onlyBody, const TVec3& center, float softRadius, float mediumRadius,
                           float hardRadius, bool playSound, TArray<Body*>* outDebris)
{
    TASSERT(world && world->physics());
    if (!isFinite(center) || !std::isfinite(softRadius))
        return;
    const TAabb hole = recordHoleBox(*world, center, softRadius);
    TArray<Shape*> shapes;
    TArray<Body*, TouchedBodyRoom> touched;
    breakableShapes(*world, hole, onlyBody, false, shapes, touched);
    takeDebrisRoom(shapes);
    bool split = shapes.count() > 1;
    TArray<uint8_t, TouchedBodyRoom> wasDebris;
    for (const Body* body : touched)
        wasDebris.append(body->isDebris() ? 1 : 0);

    const PaletteStore* store = world->palettes();
    for (Shape* shape : shapes) {
        VoxelVolume* volume = shape->volume;
        const Palette* palette = volume ? paletteOf(*world, *volume) : nullptr;
        if (!palette)
            continue;
        TTransform pose;
        shape->worldTransform(pose);
        TVec3 localCenter;
        pose.rotation.inverseRotate(localCenter, center - pose.position);
        int removed = 0;
        // The carve changes cells of this box only, and so leaves lone cells within one cell of it.
        const VoxelBox carved = volume->carveBox(localCenter, softRadius);
        VoxelBox changed = carved;
        for (int a = 0; a < 3; a++) {
            changed.lo[a]--;
            changed.hi[a]++;
        }
        VoxelVolume* debris = volume->carveSphere(*store, localCenter, softRadius, mediumRadius, hardRadius, removed);
        // The pass runs over the whole grid, so it may clear a lone cell far from the hole; the cells it
        // clears are the same in any order (a lone cell is nobody's neighbour), so the hole's
        // surroundings go first and the rest tells whether anything changed further away.
        const int nearHole = wholeGridPasses ? 0 : volume->removeIsolatedVoxels(changed);
        const int farAway = volume->removeIsolatedVoxels();
        const int isolated = nearHole + farAway;
        int soundSet = 0;
        if (debris) {
            // The debris grid is the carved box: its whole-grid pass is the pass over that box. The
            // reference puts it into a grid of the cut grid's size first, as the passes once did.
            VoxelBox debrisBox = carved;
            if (wholeGridPasses)
                debris = debrisOfWholeGrid(*volume, debris, debrisBox);
            if (debris) {
                debris->removeIsolatedVoxels();
                makeDebrisBodies(shape, *palette, debris, debrisBox, outDebris, soundSet);
            }
        }
        if (removed <= 0) {
            // Nothing was cut, so the shape is not broken, but its faces, texture and collision must
            // follow the cells that the pass cleared.
            if (isolated > 0)
                shape->refreshVolume();
            continue;
        }
        const bool regionOnly = !wholeGridPasses && farAway == 0;
        split = repairCutShape(shape, *palette, regionOnly ? &changed : nullptr) || split;
        if (playSound)
            world->playBreakSound(soundSet, breakSoundClass(removed, BreakSoundSmall, BreakSoundMedium), center);
    }

    TAabb region = hole;
    TArray<Body*> freed;
    for (int i = 0; i < touched.count(); i++) {
        Body* body = touched[i];
        body->wake();
        if (split) {
            const TVec3 growth(RegionGrowthXZ, RegionGrowthY, RegionGrowthXZ);
            region.min -= growth;
            region.max += growth;
            freed.clear();
            splitBody(region, body, freed);
            for (Body* b : freed)
                freeSplitOff(b);
        }
        refreshBody(body);
        countShrunkBody(body, wasDebris[i] != 0);
    }
}

VoxelVolume* Destruction::carveSphereByStrength(VoxelVolume* volume, int strength, const TVec3& localCenter,
                                                float radius, int& removedCount)
{
    removedCount = 0;
    const Palette* palette = volume ? paletteOf(*world, *volume) : nullptr;
    if (!palette || volume->isEmpty() || !isFinite(localCenter) || !(radius > 0.0f) || !std::isfinite(radius))
        return nullptr;
    const double vs = volume->voxelSize;
    const double cell[3] = {std::floor(localCenter.x / volume->voxelSize), std::floor(localCenter.y / volume->voxelSize),
                            std::floor(localCenter.z / volume->voxelSize)};
    for (double c : cell) {
        if (!(std::fabs(c) < 1.0e9))
            return nullptr;
    }
    uint8_t hardness[256];
    hardnessTable(*palette, hardness);
    const float depth = 1.75f * volume->voxelSize;
    const int64_t reach = int64_t(std::ceil(std::fmin(double(radius) * 1.5 / vs + 2.0, 4096.0)));
    const int64_t cx = int64_t(cell[0]), cy = int64_t(cell[1]), cz = int64_t(cell[2]);
    const auto range = [reach](int64_t c, int size, int64_t& lo, int64_t& hi) {
        lo = c - reach < 0 ? 0 : c - reach;
        hi = c + reach + 1 > size ? size : c + reach + 1;
    };
    int64_t x0, x1, y0, y1, z0, z1;
    range(cx, volume->sizeX, x0, x1);
    range(cy, volume->sizeY, y0, y1);
    range(cz, volume->sizeZ, z0, z1);
    VoxelVolume* debris = nullptr;
    const int64_t row = volume->sizeX, slice = int64_t(volume->sizeX) * volume->sizeY;
    for (int64_t z = z0; z < z1; z++) {
        for (int64_t y = y0; y < y1; y++) {
            for (int64_t x = x0; x < x1; x++) {
                const int64_t index = x + row * y + slice * z;
                const uint8_t k = volume->voxels[index];
                if (k == 0 || hardness[k] >= strength)
                    continue;
                const int64_t dx = x - cx, dy = y - cy, dz = z - cz;
                const float len = std::sqrt(float(dx * dx + dy * dy + dz * dz));
                const float dist = len * volume->voxelSize;
                if (dist > radius)
                    continue;
                float offset, factor;
                holeNoise(dx, dy, dz, offset, factor);
                const float noisy = offset + factor * radius;
                if (!(dist < noisy))
                    continue;
                if (dist < noisy - depth) {
                    if (!debris)
                        debris = volume->cloneEmpty();
                    if (debris)
                        debris->voxels[index] = k;
                }
                volume->voxels[index] = 0;
                removedCount++;
            }
        }
    }
    return debris;
}

void Destruction::carveBodies(int strength, Body* onlyBody, const TVec3& center, float radius, bool playSound,
                              TArray<Body*>& outDebris)
{
    const TVec3 extent(radius, radius, radius);
    const TAabb box(center - extent, center + extent);
    TArray<Shape*> shapes;
    TArray<Body*, TouchedBodyRoom> touched;
    breakableShapes(*world, box, onlyBody, true, shapes, touched);
    takeDebrisRoom(shapes);
    TArray<uint8_t, TouchedBodyRoom> wasDebris;
    for (const Body* body : touched)
        wasDebris.append(body->isDebris() ? 1 : 0);
    for (Shape* shape : shapes) {
        const Palette* palette = shape->volume ? paletteOf(*world, *shape->volume) : nullptr;
        if (!palette)
            continue;
        TTransform pose;
        shape->worldTransform(pose);
        TVec3 localCenter;
        pose.rotation.inverseRotate(localCenter, center - pose.position);
        int removed = 0;
        VoxelVolume* debris = carveSphereByStrength(shape->volume, strength, localCenter, radius, removed);
        int soundSet = 0;
        if (debris) {
            // This debris grid has the cut grid's sizes.
            VoxelBox whole;
            whole.hi[0] = debris->sizeX;
            whole.hi[1] = debris->sizeY;
            whole.hi[2] = debris->sizeZ;
            makeDebrisBodies(shape, *palette, debris, whole, &outDebris, soundSet);
        }
        if (removed <= 0)
            continue;
        repairCutShape(shape, *palette, nullptr);
        if (playSound)
            world->playBreakSound(soundSet, breakSoundClass(removed, 200, 500), center);
    }
    TAabb region = box;
    const TVec3 growth(RegionGrowthXZ, RegionGrowthY, RegionGrowthXZ);
    region.min -= growth;
    region.max += growth;
    TArray<Body*> freed;
    for (int i = 0; i < touched.count(); i++) {
        Body* body = touched[i];
        world->bodyRefiled(*body);
        body->wake();
        freed.clear();
        splitBody(region, body, freed);
        for (Body* b : freed)
            freeSplitOff(b);
        refreshBody(body);
        countShrunkBody(body, wasDebris[i] != 0);
    }
}

bool Destruction::fractureBody(Body* body, TArray<Body*>& out)
{
    // The weakest principal axis (largest inverse moment; z wins ties with x or y, y wins over x).
    const TVec3& inv = body->invInertia;
    TVec3 axis = inv.z >= inv.x && inv.z >= inv.y ? g_axisZ : inv.y >= inv.x ? g_axisY : g_axisX;
    TVec3 wobble;
    randomVector(wobble, 0.5f);
    TVec3 normal;
    body->massFrame.rotation.rotate(normal, normalize(axis + wobble));
    const TVec3 origin = body->massFrame.position;

    TArray<Shape*, SplitShapeRoom> shapes;
    body->getShapes(shapes);
    for (Shape* shape : shapes) {
        if (shape->volume && shape->volume->hasAnyVoxel()) {
            shape->broken = true;
            shape->emissiveScale = 0.0f;
        }
    }
    Body* other = nullptr;
    const auto otherBody = [&]() {
        if (!other)
            other = newBodyLike(body);
        return other;
    };
    for (Shape* shape : shapes) {
        VoxelVolume* volume = shape->volume;
        const Palette* palette = volume ? paletteOf(*world, *volume) : nullptr;
        if (!palette || !volume->hasAnyVoxel())
            continue;
        // The plane in the shape's frame: n · p = offset.
        TVec3 n;
        shape->localTransform.rotation.inverseRotate(n, normal);
        TVec3 o;
        shape->localTransform.rotation.inverseRotate(o, origin - shape->localTransform.position);
        const float offset = dot(n, o), half = 0.5f * volume->voxelSize;
        const int64_t row = volume->sizeX, slice = int64_t(volume->sizeX) * volume->sizeY;
        bool below = false, above = false;
        for (int z = 0; z < volume->sizeZ; z++)
            for (int y = 0; y < volume->sizeY; y++)
                for (int x = 0; x < volume->sizeX; x++) {
                    if (!volume->voxels[x + row * y + slice * z])
                        continue;
                    const float d = dot(n, TVec3(x + 0.5f, y + 0.5f, z + 0.5f) * volume->voxelSize) - offset;
                    below = below || d < -half;
                    above = above || d > half;
                }
        if (!below)
            continue;
        if (!above) {
            shape->setParent(otherBody());
            continue;
        }
        VoxelVolume* lower = volume->cloneEmpty();
        if (!lower)
            continue;
        for (int z = 0; z < volume->sizeZ; z++)
            for (int y = 0; y < volume->sizeY; y++)
                for (int x = 0; x < volume->sizeX; x++) {
                    uint8_t& cell = volume->voxels[x + row * y + slice * z];
                    if (!cell)
                        continue;
                    const float d = dot(n, TVec3(x + 0.5f, y + 0.5f, z + 0.5f) * volume->voxelSize) - offset;
                    if (d < -half)
                        lower->voxels[x + row * y + slice * z] = cell;
                    if (d <= half)
                        cell = 0;
                }
        Shape* piece = shape->newShapeLike(otherBody());
        piece->volume = lower;
        for (Shape* half2 : {shape, piece}) {
            TArray<VoxelIsland> islands;
            splitVolumeIslands(half2->volume, islands);
            for (const VoxelIsland& part : islands) {
                Body* island = newBodyLike(body);
                pieceOf(half2, island, part.volume, shiftInBody(half2, cornerOffset(part)));
                island->setDynamic(true);
                refreshBody(island);
                out.append(island);
            }
            half2->refreshVolume();
        }
    }
    if (other) {
        refreshBody(other);
        out.append(other);
    }
    refreshBody(body);
    out.append(body);
    return true;
}

void Destruction::makeHoleByStrength(int strength, Body* body, const TVec3& center, float radius, bool playSound,
                                     TArray<Body*>* out)
{
    if ((body && (body->Entity::flags & EntityUnbreakable)) || !isFinite(center) || !std::isfinite(radius))
        return;
    const float r = radius > 0.0f ? radius : 0.0f;
    const TAabb box = recordHoleBox(*world, center, r);
    takeContentRoom(body);

    TArray<Body*> pending;
    if (body && body->dynamic && strictlyInside(body->bounds, box)) {
        TArray<Shape*, SplitShapeRoom> shapes;
        body->getShapes(shapes);
        for (Shape* shape : shapes)
            world->detachJoints(*shape);
        pending.append(body);
    } else {
        carveBodies(strength, body, center, r, playSound, pending);
    }

    const float w = std::fmin(std::fmax(0.7f * r, 0.4f), 0.8f);
    TArray<Body*> next;
    for (int pass = 0; pass < 4 && !pending.empty(); pass++) {
        next.clear();
        for (Body* b : pending) {
            const float size = randomFloat(w, 2.0f * w);
            const TVec3 extent2 = b->bounds.max - b->bounds.min;
            if (!mContentPassed && (extent2.x >= size || extent2.y >= size || extent2.z >= size))
                fractureBody(b, next);
            else if (out)
                out->append(b);
        }
        pending = next;
    }
}
