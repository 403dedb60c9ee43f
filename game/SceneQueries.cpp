// The Scene's queries over the physics world's trees and over its waters, and its tag look-ups.
#include "game/Scene.h"

#include "entity/Entity.h"
#include "voxel/QueryFilter.h"
#include "gameplay/Water.h"
#include "collision/CollisionContext.h"
#include "collision/ConvexPairQuery.h"
#include "collision/ConvexShapeDesc.h"
#include "physics/PhysicsWorld.h"
#include "voxel/Body.h"
#include "voxel/Convex.h"
#include "voxel/Material.h"
#include "voxel/Shape.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Room the candidate lists reserve up front, so that a typical query grows them at most once.
constexpr int CandidateRoom = 128;
// closestPoint reserves more than the other queries, and appendBodies uses the same number for its
// list of bodies already seen.
constexpr int ClosestCandidateRoom = 256;

// The candidates a query tests, for the caller that counts its work.
void addCandidates(const QueryFilter& filter, int count)
{
    // The filter is const but work points at the caller's own counter, so the sum reaches the
    // caller. Widening count first makes the product 64-bit.
    if (filter.work)
        *filter.work += int64_t(count) * QueryFilter::shapeWork;
}

// Gathers the candidates into a list first and hands them to into only once both tree walks are
// over. Nothing is filtered here: into must ask filter.accepts itself. The awake tree is searched
// on every call, the sleeping one on request.
template <class Query>
void collectBox(const PhysicsWorld& world, bool sleeping, const TVec3& min, const TVec3& max,
                const QueryFilter& filter, Query&& into)
{
    TArray<void*> found;
    found.reserve(CandidateRoom);
    if (sleeping)
        world.sleepingTree.queryBox(min, max, found);
    world.awakeTree.queryBox(min, max, found);
    // Counts what the trees returned, including shapes the filter then rejects, since looking at
    // those is work too.
    addCandidates(filter, found.count());
    for (void* user : found)
        into(static_cast<Shape*>(user));
}

void appendAccepted(const PhysicsWorld& world, bool sleeping, TArray<Shape*>& out, const TVec3& min,
                    const TVec3& max, const QueryFilter& filter)
{
    collectBox(world, sleeping, min, max, filter, [&](Shape* shape) {
        if (filter.accepts(shape))
            out.append(shape);
    });
}

// Several shapes can share a body, so seen lets each body through once while out keeps the order
// of first appearance. Shapes without a body are skipped. Bodies already in out before the call
// are not compared.
void appendBodies(const TArray<Shape*>& shapes, TArray<Body*>& out)
{
    TArray<Body*, ClosestCandidateRoom> seen;
    for (const Shape* shape : shapes) {
        Body* body = shape->body();
        if (body && seen.insertSorted(body))
            out.append(body);
    }
}

// How far along the ray a query needs to look: up to where it leaves the box of every shape in the world's
// trees, grown by reach and a metre, or maxDistance when that comes first. A far end past the scene
// costs the segment its precision (an end 1e20 m away rounds a crate 2 m ahead out of it), and an
// endless distance means the same as one across the scene. False when the ray meets no shape's box (the
// trees are empty, the ray passes by or points away) or maxDistance is not a number.
bool distanceWithinScene(const PhysicsWorld& world, const TVec3& origin, const TVec3& direction, float maxDistance,
                         float reach, float& outDistance)
{
    TAabb extent;
    TAabb box;
    if (world.sleepingTree.getBounds(box))
        extent.includeBox(box);
    if (world.awakeTree.getBounds(box))
        extent.includeBox(box);
    // An extent still inverted means neither tree had a box to include. A NaN limit has to be
    // caught here, because std::min below would hand it on as the distance.
    if (extent.min.x > extent.max.x || std::isnan(maxDistance))
        return false;
    const TVec3 grow(reach + 1.0f, reach + 1.0f, reach + 1.0f);
    extent.min -= grow;
    extent.max += grow;
    // The slab test in lengths of direction, as maxDistance counts.
    float entry = -FLT_MAX;
    float exit = FLT_MAX;
    for (int k = 0; k < 3; k++) {
        const float from = (&origin.x)[k], along = (&direction.x)[k];
        const float low = (&extent.min.x)[k], high = (&extent.max.x)[k];
        // A ray parallel to this pair of faces never crosses them, and dividing by zero would give
        // infinities or NaN. It either runs between the faces, leaving entry and exit alone, or
        // misses the box altogether.
        if (along == 0.0f) {
            if (from < low || from > high)
                return false;
            continue;
        }
        const float t0 = (low - from) / along, t1 = (high - from) / along;
        // Taking the smaller and larger of the two makes the sign of direction irrelevant. From x
        // = 0 along x = 2 through a slab from -1 to 5, t0 is -0.5 and t1 is 2.5, so the ray leaves
        // after 2.5 lengths of direction, 5 units away.
        entry = std::max(entry, std::min(t0, t1));
        exit = std::min(exit, std::max(t0, t1));
    }
    // An entry past the exit means the ray misses the box; a negative exit means the box lies
    // wholly behind the origin. A negative entry alone is fine: the origin is inside.
    if (!(entry <= exit) || exit < 0.0f)
        return false;
    // A limit of 1e20 with an exit at 40 becomes 40, while a limit of 15 stays 15. An infinite
    // limit always comes out finite, as exit starts at FLT_MAX.
    outDistance = std::min(maxDistance, exit);
    return true;
}

} // namespace

// Appends to out without clearing it, from both the sleeping and the awake tree.
void Scene::queryShapes(TArray<Shape*>& out, const TVec3& min, const TVec3& max, const QueryFilter& filter) const
{
    appendAccepted(*mPhysicsWorld, true, out, min, max, filter);
}

// As queryShapes, but leaves the sleeping tree out.
void Scene::queryActiveShapes(TArray<Shape*>& out, const TVec3& min, const TVec3& max,
                              const QueryFilter& filter) const
{
    appendAccepted(*mPhysicsWorld, false, out, min, max, filter);
}

void Scene::queryBodies(TArray<Body*>& out, const TVec3& min, const TVec3& max, const QueryFilter& filter) const
{
    TArray<Shape*> shapes;
    queryShapes(shapes, min, max, filter);
    appendBodies(shapes, out);
}

void Scene::queryActiveBodies(TArray<Body*>& out, const TVec3& min, const TVec3& max,
                              const QueryFilter& filter) const
{
    TArray<Shape*> shapes;
    queryActiveShapes(shapes, min, max, filter);
    appendBodies(shapes, out);
}

// Finds the nearest accepted hit among the shapes whose tree boxes the segment meets. The outputs
// may each be null, and are written only when a hit is found. A hit must be strictly nearer than
// the shortened limit to count.
bool Scene::raycast(const TVec3& origin, const TVec3& direction, float maxDistance, const QueryFilter& filter,
                    float* outDistance, TVec3* outNormal, Shape** outShape, Material* outMaterial) const
{
    // maxDistance goes in by value and comes back shortened through the reference, so everything
    // below works with the clipped length.
    if (!distanceWithinScene(*mPhysicsWorld, origin, direction, maxDistance, 0.0f, maxDistance))
        return false;
    TArray<void*> candidates;
    candidates.reserve(CandidateRoom);
    const TVec3 end = origin + direction * maxDistance;
    mPhysicsWorld->sleepingTree.querySegment(origin, end, candidates);
    mPhysicsWorld->awakeTree.querySegment(origin, end, candidates);
    addCandidates(filter, candidates.count());
    float best = maxDistance;
    for (void* user : candidates) {
        Shape* shape = static_cast<Shape*>(user);
        if (!filter.accepts(shape))
            continue;
        float distance;
        TVec3 normal;
        Material material;
        // Results land in locals first, so a farther hit cannot overwrite what a nearer one gave
        // the caller. On a tie the earlier candidate stays.
        if (!shape->raycast(origin, direction, maxDistance, &distance, &normal, &filter, &material) ||
            !(distance < best))
            continue;
        best = distance;
        if (outDistance)
            *outDistance = distance;
        if (outNormal)
            *outNormal = normal;
        if (outShape)
            *outShape = shape;
        if (outMaterial)
            *outMaterial = material;
    }
    return best < maxDistance;
}

// Narrows the search shape by shape and gives up once the filter's work budget is used. The
// outputs count only when the result is true: a search that runs out of budget may already have
// written some.
bool Scene::closestPoint(const TVec3& point, float maxDistance, const QueryFilter& filter, TVec3* outPoint,
                         TVec3* outNormal, Shape** outShape, Material* outMaterial) const
{
    TArray<Shape*> candidates;
    candidates.reserve(ClosestCandidateRoom);
    // A cube around the point, whose corners lie farther off than maxDistance; the search in each
    // shape sorts out those beyond reach.
    const TVec3 reach(maxDistance, maxDistance, maxDistance);
    queryShapes(candidates, point - reach, point + reach, filter);
    float best = maxDistance;
    // Without a work counter the budget never runs out.
    const auto spent = [&] { return filter.work && *filter.work >= filter.workLimit; };
    for (Shape* shape : candidates) {
        if (spent())
            return false;
        if (!filter.accepts(shape))
            continue;
        float distance;
        TVec3 closest, normal;
        Material material;
        // Each later shape is searched only within the best distance so far.
        if (!shape->closestPoint(point, best, &distance, &closest, &normal, &filter, &material) ||
            !(distance < best))
            continue;
        best = distance;
        if (outPoint)
            *outPoint = closest;
        if (outNormal)
            *outNormal = normal;
        if (outShape)
            *outShape = shape;
        if (outMaterial)
            *outMaterial = material;
    }
    // The budget is checked once more because the last shape may have used it up after the check
    // in the loop.
    return best < maxDistance && !spent();
}

// Sweeps by collecting all shapes in the box around the whole path, then casting against each and
// keeping the nearest hit. A long diagonal path makes a large box, so many candidates may lie well
// off it.
bool Scene::sphereCast(float radius, const TVec3& origin, const TVec3& direction, float maxDistance,
                       const QueryFilter& filter, float* outDistance, TVec3* outPoint, TVec3* outNormal,
                       Shape** outShape, Material* outMaterial) const
{
    if (!distanceWithinScene(*mPhysicsWorld, origin, direction, maxDistance, radius, maxDistance))
        return false;
    TAabb box;
    box.includePoint(origin);
    box.includePoint(origin + direction * maxDistance);
    // The box around the path of the centre needs the radius on every side. A radius of 0.5 moving
    // 10 along z from the origin searches from (-0.5, -0.5, -0.5) to (0.5, 0.5, 10.5).
    const TVec3 grow(radius, radius, radius);
    // best starts above any limit, so hit records success on its own; maxDistance is applied by
    // the shapes' casts.
    float best = FLT_MAX;
    bool hit = false;
    collectBox(*mPhysicsWorld, true, box.min - grow, box.max + grow, filter, [&](Shape* shape) {
        if (!filter.accepts(shape))
            return;
        float distance;
        TVec3 point, normal;
        Material material;
        if (!shape->sphereCast(radius, origin, direction, maxDistance, &distance, &point, &normal, &filter,
                               &material) ||
            !(distance < best))
            return;
        best = distance;
        hit = true;
        if (outDistance)
            *outDistance = distance;
        if (outPoint)
            *outPoint = point;
        if (outNormal)
            *outNormal = normal;
        if (outShape)
            *outShape = shape;
        if (outMaterial)
            *outMaterial = material;
    });
    return hit;
}

// Tests a sphere against the convex hulls of nearby shapes and stops at the first overlap. Shapes
// with a volume or without a hull are passed over, and without a collision context the answer is
// false.
bool Scene::overlapsConvex(const TVec3& center, float radius, const QueryFilter& filter) const
{
    const CollisionContext* context = mPhysicsWorld->collision;
    if (!context)
        return false;
    TArray<Shape*> candidates;
    const TVec3 reach(radius, radius, radius);
    queryShapes(candidates, center - reach, center + reach, filter);
    for (const Shape* shape : candidates) {
        if (shape->volume || !shape->convex)
            continue;
        TTransform pose;
        shape->worldTransform(pose);
        TVec3 local;
        // The centre in the shape's own axes. For an unrotated shape at (10, 0, 0) and a centre at
        // (12, 0, 0) this is (2, 0, 0), and the hull then sits at (-2, 0, 0) from the sphere.
        pose.rotation.inverseRotate(local, center - pose.position);
        ConvexShapeDesc sphere, hull;
        sphere.initSphere(radius);
        shape->convex->describe(hull);
        ConvexPairQuery query;
        query.a = &sphere;
        query.b = &hull;
        // The hull placed in the sphere's frame, which has the shape's axes and its origin at center.
        query.bInA.initTranslation(-local);
        int result = 0;
        context->intersects(query, result);
        if (result == 32)
            return true;
    }
    return false;
}

// Waters are tried one by one from the entity list, without trees or a filter. The outputs are
// written only on a hit.
bool Scene::raycastWater(const TVec3& origin, const TVec3& direction, float maxDistance, float* outDistance,
                         TVec3* outPoint, Water** outWater) const
{
    float best = FLT_MAX;
    bool hit = false;
    for (Entity* e : mEntitiesByType[EntityWater]) {
        Water* water = static_cast<Water*>(e);
        float distance = 0.0f;
        if (!water->raycast(origin, direction, maxDistance, &distance) || !(distance < best))
            continue;
        best = distance;
        hit = true;
        if (outDistance)
            *outDistance = distance;
        if (outPoint)
            *outPoint = origin + direction * distance;
        if (outWater)
            *outWater = water;
    }
    return hit;
}

// Reports the deepest water at the point. Requested outputs are written even when there is none,
// as depth 0 and a null water.
bool Scene::queryWaterDepth(const TVec3& point, float* outDepth, Water** outWater) const
{
    float best = 0.0f;
    Water* deepest = nullptr;
    for (Entity* e : mEntitiesByType[EntityWater]) {
        Water* water = static_cast<Water*>(e);
        float depth = 0.0f;
        if (!water->getDepth(point, &depth))
            continue;
        // With nothing to report, the first water that holds the point settles the answer.
        if (!outDepth && !outWater)
            return true;
        if (depth > best) {
            best = depth;
            deepest = water;
        }
    }
    if (outDepth)
        *outDepth = best;
    if (outWater)
        *outWater = deepest;
    return best > 0.0f;
}

// Walks the whole tag list and appends matches in its order, keeping what out already held.
void Scene::findEntitiesWithTag(const TString& key, TArray<Entity*>& out) const
{
    for (const EntityTag& tag : mTags) {
        if (tag.key == key.c_str())
            out.append(tag.entity);
    }
}

void Scene::findEntitiesWithTagOfType(const TString& key, int type, TArray<Entity*>& out) const
{
    for (const EntityTag& tag : mTags) {
        // The key is compared first, so the entity is looked at only for matching tags.
        if (tag.key == key.c_str() && tag.entity->type == type)
            out.append(tag.entity);
    }
}
