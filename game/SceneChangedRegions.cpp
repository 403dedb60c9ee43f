// The Scene's changed regions (the occupancy volume kept in step with the world) and the rain.
#include "game/Scene.h"

#include "core/math/Random.h"
#include "game/Camera.h"
#include "game/DebugOverlay.h"
#include "game/Environment.h"
#include "game/Game.h"
#include "voxel/QueryFilter.h"
#include "physics/PhysicsWorld.h"
#include "render/Particle.h"
#include "render/ParticleSystem.h"
#include "render/Renderer.h"
#include "render/ShadowVolume.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

#include <algorithm>
#include <cmath>

namespace {

// The sides are multiplied with their signs, so a box inverted on one axis gives a negative
// volume. mergeChangedBoxes tests isProper before its boxes reach this point; a flat box counts as
// 0.
float boxVolume(const TAabb& b)
{
    return (b.max.x - b.min.x) * (b.max.y - b.min.y) * (b.max.z - b.min.z);
}

TAabb unionOf(const TAabb& a, const TAabb& b)
{
    TAabb u = a;
    u.includeBox(b);
    return u;
}

// The merge rule: the union adds less than 0.5 m³ to m, or m is small and the union stays under 1.3 times
// both volumes (plus 0.5 m³).
bool acceptsUnion(const TAabb& m, const TAabb& b, TAabb& u)
{
    // u is written even when the answer is false, so callers may use it only on true. Two 1 m
    // cubes 0.2 m apart on one axis have a union of 2.2 m³: too much for the first test (1.5), but
    // under 2 x 1.3 + 0.5 = 3.1, so they join.
    u = unionOf(m, b);
    const float vu = boxVolume(u), vm = boxVolume(m);
    return vu < vm + 0.5f || (vm < 8.0f && vu < (boxVolume(b) + vm) * 1.3f + 0.5f);
}

// max ≥ min on every axis.
bool isProper(const TAabb& b)
{
    // Comparisons with NaN are false, so a box holding one is not proper. Zero thickness passes.
    return b.max.x >= b.min.x && b.max.y >= b.min.y && b.max.z >= b.min.z;
}

// Boxes that only touch at a face count as overlapping.
bool overlaps(const TAabb& a, const TAabb& b)
{
    return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
           a.min.z <= b.max.z && b.min.z <= a.max.z;
}

TVec3 applyPose(const TTransform& pose, const TVec3& local)
{
    TVec3 turned;
    pose.rotation.rotate(turned, local);
    return pose.position + turned;
}

// The ground probe: a ray from p + 50 m straight down for 53 m through every accepted shape whose box
// the segment crosses. Returns the nearest hit distance, or a negative value without a hit.
float probeGround(const Scene& scene, const TVec3& p, TArray<void*>& candidates)
{
    // The segment is 53 m long, matching the raycast limit below. A hit at t lies 50 - t above p:
    // t = 47 is 3 m above it, t = 53 is 3 m below.
    const TVec3 start = p + TVec3(0.0f, 50.0f, 0.0f);
    const TVec3 end = p - TVec3(0.0f, 3.0f, 0.0f);
    const QueryFilter filter{};
    candidates.clear();
    scene.physics()->sleepingTree.querySegment(start, end, candidates);
    scene.physics()->awakeTree.querySegment(start, end, candidates);
    // Negative means no hit yet, which lets the first hit in whatever its distance; a hit at 0
    // stays valid.
    float nearest = -1.0f;
    for (void* user : candidates) {
        const Shape* shape = static_cast<const Shape*>(user);
        if (!filter.accepts(shape))
            continue;
        float t = 0.0f;
        if (shape->raycast(start, TVec3(0.0f, -1.0f, 0.0f), 53.0f, &t, nullptr, &filter, nullptr) &&
            (nearest < 0.0f || t < nearest))
            nearest = t;
    }
    return nearest;
}

Particle rainParticle(const TVec3& position, const TVec3& velocity, float alphaStart, float alphaEnd,
                      float radiusStart, float radiusEnd, float gravity, float lifetime, int tile)
{
    Particle p;
    p.startColor = TColor(1.0f, 1.0f, 1.0f, alphaStart);
    p.endColor = TColor(1.0f, 1.0f, 1.0f, alphaEnd);
    p.radiusStart = radiusStart;
    p.radiusEnd = radiusEnd;
    p.gravityStart = gravity;
    p.gravityEnd = gravity;
    p.flags[0] = 1;
    p.flags[1] = 1;
    p.position = position;
    p.velocity = velocity;
    p.lifetime = lifetime;
    p.tile = tile;
    return p;
}

} // namespace

// Works in two stages: each box is clipped and joined to the first region that accepts it, then
// the regions are merged among themselves until no pair qualifies. The results stay inside clip,
// since a union of clipped boxes cannot leave it, but they may still overlap one another.
void mergeChangedBoxes(const TArray<TAabb>& boxes, const TAabb& clip, TArray<TAabb>& merged)
{
    merged.clear();
    for (const TAabb& box : boxes) {
        // An empty box (a body without shapes) or a NaN one would reach the refill tasks as a region of
        // negative or undefined size.
        if (!isFinite(box.min) || !isFinite(box.max) || !isProper(box))
            continue;
        // A box wholly outside clip comes out inverted and is dropped by the next test: x 12..14
        // against a clip of 0..10 gives min 12, max 10.
        TAabb b(TVec3(std::max(box.min.x, clip.min.x), std::max(box.min.y, clip.min.y), std::max(box.min.z, clip.min.z)),
                TVec3(std::min(box.max.x, clip.max.x), std::min(box.max.y, clip.max.y), std::min(box.max.z, clip.max.z)));
        if (!isProper(b))
            continue;
        bool joined = false;
        for (TAabb& m : merged) {
            TAabb u;
            if (acceptsUnion(m, b, u)) {
                m = u;
                joined = true;
                break;
            }
        }
        if (!joined)
            merged.append(b);
    }

    // Another round is needed after a merge because a grown region may now accept one it rejected
    // earlier. Each merge removes one region, so the loop ends.
    bool mergedAny = true;
    while (mergedAny) {
        mergedAny = false;
        for (int i = 0; i < merged.count(); i++) {
            for (int j = i + 1; j < merged.count();) {
                TAabb u;
                if (acceptsUnion(merged[i], merged[j], u)) {
                    merged[i] = u;
                    merged[j] = merged[merged.count() - 1];
                    merged.resize(merged.count() - 1);
                    mergedAny = true;
                    continue;  // the box moved into place j is tried next
                }
                j++;
            }
        }
    }
}

void Scene::updateChangedRegions()
{
    Game* game = g_game;
    Renderer* renderer = game ? game->renderer() : nullptr;
    ShadowVolume* volume = renderer ? renderer->shadowVolume : nullptr;
    if (volume) {
        TAabb bounds;
        volume->getBounds(bounds);
        // Only shapes of awake bodies are gathered here; any other change must already be in
        // mChangedBoxes.
        for (Entity* e : mEntitiesByType[EntityShape]) {
            const Shape* shape = static_cast<Shape*>(e);
            const Body* body = shape->body();
            if (body && body->isAwake() && isProper(shape->worldBounds) && overlaps(shape->worldBounds, bounds))
                mChangedBoxes.append(shape->worldBounds);
        }
        if (mMergedBoxes.capacity() < 256)
            mMergedBoxes.reserve(256);
        mergeChangedBoxes(mChangedBoxes, bounds, mMergedBoxes);
        if (game->debugOverlay() && game->debugOverlay()->drawShadowUpdates) {
            for (const TAabb& box : mMergedBoxes)
                renderer->debugBox(box.min, box.max, TTransform(), TColor(1.0f, 1.0f, 1.0f, 1.0f));
        }
        // With refills waiting, updateBoxes is called even when the merged list is empty.
        if (mMergedBoxes.count() > 0 || volume->refillsWaiting()) {
            volume->updateBoxes(this, mMergedBoxes);
            volume->finishTasks();
        }
    }
    // Cleared even without a shadow volume, so that the list cannot grow from call to call.
    mChangedBoxes.clear();

    // The game test also protects spawnRain, which dereferences g_game unchecked.
    if (mEnvironment && mEnvironment->rain > 0.0f && game && !game->paused())
        spawnRain(mEnvironment->rain);
}

void Scene::spawnRain(float rain)
{
    const Camera* camera = g_game->camera();
    if (!camera || !mPhysicsWorld || !mRainParticles || !mRainSplashParticles)
        return;
    TArray<void*> candidates;
    // The counts are per call and truncated: rain 1 gives 8 near and 2 far drops. Far drops begin
    // at rain 0.75 and stop at 4 from rain 1.5.
    const int nearCount = int(rain * 8.0f);
    const int farCount = int(std::min(std::max(rain - 0.5f, 0.0f), 1.0f) * 4.0f);

    for (int i = 0; i < nearCount; i++) {
        const float r = randomFloat(0.0f, 1.0f);
        // d runs from 1 to 9 m, and r = 0.25 gives 5. The square root favours larger distances,
        // where the sideways range -d..d is wider, so drops do not crowd near the camera.
        const float d = 1.0f + 8.0f * std::sqrt(r);
        const float x = randomFloat(-d, d);
        const TVec3 p = applyPose(camera->levelPose, TVec3(x, 0.0f, -d));
        TVec3 drop = p + TVec3(0.0f, 3.0f, 0.0f);
        const float t = probeGround(*this, p, candidates);
        if (t >= 0.0f && t < 47.0f)
            continue;  // under a roof
        // A miss (negative t) skips this block: the drop then starts 3 m above p and makes no
        // splash.
        if (t >= 47.0f) {
            const TVec3 landing = p + TVec3(0.0f, 50.0f - t, 0.0f);
            // The drop falls at 10 for a lifetime of 0.6, which is 6 m, so it ends at the landing
            // point. Changing height, speed or lifetime alone breaks that match.
            drop = landing + TVec3(0.0f, 6.0f, 0.0f);
            const float lifetime = randomFloat(0.3f, 0.5f);
            const float k = randomFloat(0.4f, 1.0f);
            mRainParticles->spawn(rainParticle(landing, TVec3(0.0f, 1.0f, 0.0f), 0.5f, 0.0f, 0.05f * k, 0.15f * k,
                                              -4.0f, lifetime, 14));
            mRainSplashParticles->spawn(
                rainParticle(landing, TVec3(), 0.25f, 0.0f, 0.1f, 0.2f, 0.0f, 0.4f, 15));
        }
        mRainParticles->spawn(rainParticle(drop, TVec3(0.0f, -10.0f, 0.0f), 0.1f, 0.1f, 0.5f, 0.5f, 0.0f, 0.6f, 12));
    }

    for (int i = 0; i < farCount; i++) {
        const float a = randomFloat(-20.0f, -8.0f);
        const float x = randomFloat(-15.0f, 15.0f);
        const TVec3 p = applyPose(camera->pose, TVec3(x, 0.0f, a));
        TVec3 drop = p + TVec3(0.0f, 3.0f, 0.0f);
        const float t = probeGround(*this, p, candidates);
        if (t >= 0.0f && t < 47.0f)
            continue;
        // The start is 6.1 m above the hit, and 7 x 0.9 = 6.3 m of fall carries the drop just past
        // the surface.
        if (t >= 47.0f)
            drop = p + TVec3(0.0f, 50.0f - (t - 0.1f), 0.0f) + TVec3(0.0f, 6.0f, 0.0f);
        mRainParticles->spawn(rainParticle(drop, TVec3(0.0f, -7.0f, 0.0f), 0.1f, 0.1f, 1.0f, 2.0f, 0.0f, 0.9f, 13));
    }
}
