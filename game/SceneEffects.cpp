// The Scene's effects: explosions, holes, paint, projectiles and light flashes.
#include "game/Scene.h"

#include "audio/SoundManager.h"
#include "core/math/Random.h"
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "game/Camera.h"
#include "game/Game.h"
#include "voxel/QueryFilter.h"
#include "gameplay/FireSystem.h"
#include "gameplay/Player.h"
#include "gameplay/Vehicle.h"
#include "physics/PhysicsWorld.h"
#include "render/Particle.h"
#include "render/ParticleSystem.h"
#include "voxel/Body.h"
#include "voxel/Destruction.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cmath>

namespace {

// Hole radii of an explosion of size s: soft HoleScale × s, medium and hard fractions of it.
constexpr float HoleScale = 2.1f;
constexpr float MediumFraction = 0.85f;
constexpr float HardFraction = 0.6f;
// The push reaches PushReach × the hole radius; impulses are capped at this velocity change.
constexpr float PushReach = 4.0f;
constexpr float PushImpulse = 10000.0f;
constexpr float PushVelocityLimit = 10.0f;
constexpr int FireCount = 5;
constexpr float ProjectileSpeed = 200.0f;
constexpr float RocketSpeed = 20.0f;
// An explosion this close (metres) to a waiting one, or to one gone off this step, joins it.
constexpr float MergeDistance = 1.0f;

// The result lies between 0 and maxHoleRadius for every input. A NaN fails the first comparison
// and becomes 0, while an infinity becomes the maximum, so callers that must refuse such values
// test for them first.
float clampRadius(float r)
{
    return r > 0.0f ? (r < Scene::maxHoleRadius ? r : Scene::maxHoleRadius) : 0.0f;
}

TVec3 randomOfLength(float length)
{
    TVec3 v;
    randomVector(v, length);
    return v;
}

float fourthPower(float u)
{
    return u * u * u * u;
}

// The smallest whole number not below n × size.
int particleCount(float n, float size)
{
    // Rounding up gives even the smallest explosion one particle of each kind: 32 × 0.01 is 0.32,
    // which becomes 1.
    return int(std::ceil(n * size));
}

// Sets both flags on the caller's particle; without a particle system the particle is simply
// dropped.
void spawnInto(ParticleSystem* system, Particle& p)
{
    p.flags[0] = p.flags[1] = 1;
    if (system)
        system->spawn(p);
}

// A hit of the ray nearer than length through both trees, passing over body.
bool blocked(const Scene& scene, const TVec3& origin, const TVec3& direction, float length, int anyMask, Body* body)
{
    // Callers pass a distance less the metre or two they skip, which can be zero or negative; such
    // a ray has no room for an obstacle. Written this way round, the test also catches NaN.
    if (!(length > 0.0f))
        return false;
    QueryFilter filter;
    filter.anyMask = anyMask;
    // The ray ends at or near the centre of the body being tested, so without this the body's own
    // shapes would count as its shield.
    if (body)
        filter.rejectBodies.append(body);
    float distance = length;
    return scene.raycast(origin, direction, length, filter, &distance, nullptr, nullptr, nullptr) && distance < length;
}

} // namespace

void Scene::makeHole(const TVec3& center, float softRadius, float mediumRadius, float hardRadius,
                     TArray<Body*>* outDebris)
{
    // Must come before the clamping, which would turn an infinite radius into the largest hole
    // allowed and a NaN into 0.
    if (!isFinite(center) || !std::isfinite(softRadius) || !std::isfinite(mediumRadius) || !std::isfinite(hardRadius))
        return;
    mDestruction->makeHole(nullptr, center, clampRadius(softRadius), clampRadius(mediumRadius),
                          clampRadius(hardRadius), true, outDebris);
}

// Finds the shapes around the sphere by its bounding box, then lets each volume paint itself with
// the centre moved into the shape's own frame. Position and rotation are all that is undone, so
// the radius carries over unchanged.
void Scene::paintSphere(const TVec3& center, float radius, int mode, float amount)
{
    if (!isFinite(center) || !std::isfinite(radius) || !(radius > 0.0f))
        return;
    const float r = clampRadius(radius);
    const TVec3 extent(r, r, r);
    TArray<Shape*> found;
    queryShapes(found, center - extent, center + extent, QueryFilter());
    const PaletteStore* store = g_game ? g_game->paletteStore() : nullptr;
    for (Shape* shape : found) {
        VoxelVolume* volume = shape->volume;
        // The palette index must name an entry of the store before the volume may look up its
        // colours. With no game there is no store, and every shape is passed over.
        if (!volume || !store || volume->paletteIndex < 0 || volume->paletteIndex >= store->count())
            continue;
        TTransform pose;
        shape->worldTransform(pose);
        TVec3 local;
        pose.rotation.inverseRotate(local, center - pose.position);
        volume->paintSphere(*store, local, r, mode, amount);
    }
    // One box covers the whole sphere and is recorded even when no shape was painted.
    mChangedBoxes.append(TAabb(center - extent, center + extent));
}

void Scene::addProjectile(const TVec3& origin, const TVec3& direction, int kind)
{
    if (!isFinite(origin))
        return;
    Projectile p;
    p.position = origin;
    p.kind = kind;
    // Kind 4 takes the direction as its velocity, length included. For the others only the heading
    // counts: kind 2 flies at 20 and the rest at 200, however long the vector given.
    p.velocity = kind == 4 ? direction : normalize(direction) * (kind == 2 ? RocketSpeed : ProjectileSpeed);
    mProjectiles.append(p);
}

// Adds a projectile that counts against maxProjectiles. addProjectile itself checks no limit, so
// shots added there directly neither use up this allowance nor are stopped by it.
void Scene::addLevelProjectile(const TVec3& origin, const TVec3& direction, int kind)
{
    // addProjectile refuses such an origin without a word. Without the same test here, the marking
    // below would hit an older projectile, or index -1 of an empty list.
    if (!isFinite(origin))
        return;
    if (mLevelProjectiles >= maxProjectiles) {
        if (!mProjectileCapPrinted)
            printText(TString("More than ") + maxProjectiles + " projectiles in flight: the later shots are dropped\n");
        mProjectileCapPrinted = true;
        return;
    }
    addProjectile(origin, direction, kind);
    mProjectiles[mProjectiles.count() - 1].byLevel = true;
    mLevelProjectiles++;
}

LightFlash& Scene::addLightFlash(const TVec3& position, float duration, const TVec4& color, float range, float fog)
{
    LightFlash& flash = mLightFlashes.add();
    // Gives the fields not set below their default values, whatever the new element held. The
    // returned reference is to the stored flash, so a caller can adjust it further.
    flash = LightFlash();
    flash.duration = duration;
    flash.position = position;
    flash.range = range;
    flash.color = color;
    flash.fog = fog;
    return flash;
}

// Takes one particle from the step's allowance; the caller may spawn it only on true.
// startStepBudgets refills the allowance but leaves the printed flag alone, so the message does
// not return each step.
bool Scene::takeScriptParticle()
{
    if (mScriptParticlesThisStep < maxScriptParticlesPerStep) {
        mScriptParticlesThisStep++;
        return true;
    }
    if (!mParticleCapPrinted)
        printText(TString("More than ") + maxScriptParticlesPerStep +
                  " particles spawned by scripts in one step: the later ones are dropped\n");
    mParticleCapPrinted = true;
    return false;
}

// A request takes the first course that fits: refused, absorbed by one already gone off, set off
// at once, merged into a waiting one, queued, or dropped when the queue is full.
void Scene::explode(const TVec3& c, float size)
{
    if (!isFinite(c) || !std::isfinite(size) || !(size > 0.0f)) {
        printText(TString("An explosion of size ") + size + " was refused\n");
        return;
    }
    // Limited before any comparison, so that two oversized requests at one point count as equal
    // and the second is absorbed.
    const float s = size < maxExplosionSize ? size : maxExplosionSize;
    // A thousand explosions at one point cut one crater: the rest would only repeat its work.
    for (const QueuedExplosion& done : mExplodedThisStep) {
        // Only an equal or smaller one is absorbed. After a size 1 explosion, a size 0.5 one half
        // a metre away is skipped, but a size 2 one still goes off.
        if (distance(done.center, c) < MergeDistance && s <= done.size)
            return;
    }
    if (mExplosionsThisStep < maxExplosionsPerStep) {
        // Counted and recorded before detonate runs, so that an explosion set off by this one sees
        // the used budget and can be absorbed by it instead of recursing at the same point.
        mExplosionsThisStep++;
        mExplodedThisStep.append({c, s});
        detonate(c, s);
        return;
    }
    for (QueuedExplosion& waiting : mQueuedExplosions) {
        if (distance(waiting.center, c) < MergeDistance) {
            // The waiting one keeps its centre and its place in the queue and takes the larger
            // size, not the sum: 1 and 1.5 make 1.5.
            waiting.size = std::max(waiting.size, s);
            return;
        }
    }
    if (mQueuedExplosions.count() < maxQueuedExplosions) {
        mQueuedExplosions.append({c, s});
        return;
    }
    if (!mExplosionCapPrinted)
        printText(TString("More than ") + maxQueuedExplosions + " explosions waiting: the later ones are dropped\n");
    mExplosionCapPrinted = true;
}

// Starts a new step: clears the counters, then sets off the explosions left waiting, oldest first.
// They draw on the new budget, so a long queue can use it up and send this step's new requests to
// the back.
void Scene::startStepBudgets()
{
    mExplosionsThisStep = 0;
    mExplodedThisStep.clear();
    mScriptParticlesThisStep = 0;
    mLevelHitsThisStep = 0;
    const int due = std::min(mQueuedExplosions.count(), int(maxExplosionsPerStep));
    if (due == 0)
        return;
    // Taken off the queue first: an explosion going off may ask for more (a rocket, an explosive).
    TArray<QueuedExplosion, maxExplosionsPerStep> now;
    for (int i = 0; i < due; i++)
        now.append(mQueuedExplosions[i]);
    const int left = mQueuedExplosions.count() - due;
    // Moves the rest to the front in order: with 10 waiting and 4 due, entries 4 to 9 become 0 to
    // 5.
    for (int i = 0; i < left; i++)
        mQueuedExplosions[i] = mQueuedExplosions[i + due];
    mQueuedExplosions.resize(left);
    // Set before the loop, so that explosions asked for by these get only what remains of the
    // budget and otherwise wait.
    mExplosionsThisStep = due;
    for (const QueuedExplosion& e : now) {
        mExplodedThisStep.append(e);
        detonate(e.center, e.size);
    }
}

void Scene::detonate(const TVec3& c, float s)
{
    const TColor flame(1.0f, 0.2f, 0.1f, 1.0f), flameEnd(1.0f, 0.2f, 0.1f, 0.0f);

    for (int i = 0, n = particleCount(32.0f, s); i < n; i++) {
        Particle p;
        p.position = c + randomOfLength(0.1f);
        p.velocity = randomOfLength(3.0f * s);
        p.lifetime = 0.2f + 0.3f * fourthPower(randomFloat(0.0f, 1.0f));
        p.tile = 5;
        p.startColor = flame;
        p.endColor = flameEnd;
        p.emissiveStart = 5.0f;
        p.radiusStart = 0.2f;
        p.radiusEnd = 0.5f;
        spawnInto(mFireParticles, p);
    }
    for (int i = 0, n = particleCount(100.0f, s); i < n; i++) {
        // One vector serves both offset and velocity, so each puff drifts straight away from the
        // centre.
        const TVec3 v = randomOfLength(1.0f);
        Particle p;
        p.position = c + v * (0.4f * s);
        p.velocity = v * (2.0f * s);
        p.lifetime = randomFloat(1.0f, 4.0f);
        p.tile = randomInt(0, 16);
        p.startColor = TColor(0.0f, 0.0f, 0.0f, 0.4f);
        p.endColor = TColor(0.9f, 0.8f, 0.7f, 1.0f);
        p.radiusStart = 0.4f;
        p.radiusEnd = 0.8f;
        spawnInto(mSmokeParticles, p);
    }
    // Drawn once, so all embers of one explosion share a size.
    const float emberRadius = randomFloat(0.01f, 0.02f);
    for (int i = 0, n = particleCount(64.0f, s); i < n; i++) {
        Particle p;
        p.position = c + randomOfLength(s);
        p.velocity = randomOfLength(randomFloat(2.0f, 6.0f));
        p.lifetime = 0.5f + 3.0f * fourthPower(randomFloat(0.0f, 1.0f));
        p.tile = 4;
        p.startColor = flame;
        p.endColor = flameEnd;
        p.emissiveStart = 2.0f;
        p.radiusStart = emberRadius;
        p.gravityStart = p.gravityEnd = -10.0f;
        spawnInto(mSparkParticles, p);
    }

    if (g_game && g_game->soundManager()) {
        const int sizeClass = s >= 2.0f ? 2 : s >= 1.0f ? 1 : 0;
        const float volume = s >= 2.0f ? 12.0f : s >= 1.0f ? 6.0f : 3.0f;
        g_game->soundManager()->builtIn().explosionBanks[sizeClass].play(c, volume, 1.0f, true);
    }

    // For s = 1 the soft, medium and hard radii are 2.1, 1.785 and 1.26, and the push below
    // reaches 8.4.
    const float h = HoleScale * s;
    TArray<Body*> debris;
    mDestruction->makeHole(nullptr, c, h, MediumFraction * h, HardFraction * h, true, &debris);
    // Painted after the cut, so that the colour lands on the surfaces the hole has bared.
    paintSphere(c, h, 1, 1.0f);
    for (int i = 0; i < FireCount; i++) {
        if (mFireSystem)
            mFireSystem->ignite(c + randomOfLength(randomFloat(0.1f, 0.6f) * h));
    }

    const float reach = PushReach * h;
    const TVec3 box(reach, reach, reach);
    TArray<Body*> bodies;
    queryBodies(bodies, c - box, c + box, QueryFilter());
    for (Body* body : bodies) {
        if (!body->dynamic)
            continue;
        const TVec3 b = (body->bounds.min + body->bounds.max) * 0.5f;
        const float l = length(b - c);
        // A body centred on the explosion is pushed up, never along a NaN direction.
        const TVec3 d = l > 0.0f ? (b - c) * (1.0f / l) : g_axisZ;
        // Bodies nearer than half the reach are shielded by static shapes only, farther ones by
        // anything that is not debris. The far ray skips the first 2 m and ends at the body's
        // centre: at 6 m it is 4 m long. In a small explosion a body can be past half the reach
        // yet within 2 m; it gets no test and counts as open.
        bool shielded = false;
        if (l < 0.5f * reach)
            shielded = blocked(*this, c + d, d, l, ShapeStatic, body);
        else if (l > 2.0f)
            shielded = blocked(*this, c + d * 2.0f, d, l - 2.0f, ShapeNotDebris, body);
        // The box query also returns bodies in its corners, beyond the reach; this leaves them
        // out. The push fades evenly: halfway out it is 5000.
        if (!shielded && l < reach)
            body->applyImpulse(b, d * ((1.0f - l / reach) * PushImpulse), PushVelocityLimit, true);
    }

    addLightFlash(c, 0.6f, TVec4(100.0f, 50.0f, 30.0f, 1.0f), 10.0f, 4.0f);

    Player* player = g_game ? g_game->player() : nullptr;
    if (player && !mDrivenVehicle) {
        // The same upper point that projectiles test.
        const TVec3 p = player->upperPoint();
        const float distanceToPlayer = length(p - c);
        if (distanceToPlayer < reach) {
            // Within a metre nothing can stand between: the ray would run backwards.
            const TVec3 e = distanceToPlayer > 0.0f ? (p - c) * (1.0f / distanceToPlayer) : g_axisY;
            if (!blocked(*this, c + e, e, distanceToPlayer - 1.0f, ShapeNotDebris, nullptr)) {
                // Damage depends on distance alone; the size only sets how far it reaches. Up to
                // about 3.3 m it is the full 0.8, at 5 m it is 0.75 × 0.8 = 0.6.
                const float amount = 1.5f - 0.15f * distanceToPlayer;
                player->damage((amount < 0.0f ? 0.0f : amount > 1.0f ? 1.0f : amount) * 0.8f);
                if (g_game->camera())
                    g_game->camera()->addExplosionShake(c, 1.0f);
            }
        }
    }
}

namespace {

constexpr float ExitClearance = 0.3f;
constexpr float ProbeReach = 1.0f;
constexpr int ProbeSteps = 20;  // 0.1 m each
constexpr float ClimbStep = 0.5f;
constexpr int ClimbChecks = 100;
constexpr float DropRadius = 0.2f;
constexpr float DropReach = 2.0f;

QueryFilter collideFilter()
{
    QueryFilter filter;
    filter.anyMask = ShapeCollide;
    return filter;
}

} // namespace

// Walks up to 2 m from base along a direction given in the vehicle's frame and keeps the point
// with the most room around it. spot is written only when such a point is found, so a failed probe
// leaves the caller's value intact.
bool Scene::probeExitClearance(const TVec3& base, const TVec3& direction, TVec3& spot, float& bestClearance) const
{
    bestClearance = 0.0f;
    const Vehicle* vehicle = mDrivenVehicle;
    if (!vehicle)
        return false;
    TVec3 step;
    vehicle->transform().rotation.rotate(step, direction);
    const QueryFilter filter = collideFilter();
    for (int i = 1; i <= ProbeSteps; i++) {
        const TVec3 q = base + step * (0.1f * float(i));
        TVec3 point;
        Shape* shape = nullptr;
        // With nothing in range the clearance counts as the full probe reach, the best possible.
        float clearance = ProbeReach;
        if (closestPoint(q, ProbeReach, filter, &point, nullptr, &shape, nullptr)) {
            clearance = length(q - point);
            // Another body this close ends the walk, so the player is not put on the far side of a
            // wall. The vehicle's own shapes only rule out the point, as the walk has to get clear
            // of them first.
            if (shape && shape->body() != vehicle->body() && clearance < ExitClearance)
                break;
            if (clearance <= ExitClearance)
                continue;
        }
        // Strictly greater, so among equally free points the one nearest the vehicle wins.
        if (clearance > bestClearance) {
            bestClearance = clearance;
            spot = q;
        }
    }
    return bestClearance > 0.0f;
}

// Tries the vehicle's exit point, then five directions from the driver's place, then straight up.
// The chosen spot is lowered towards the ground before the player is moved there.
void Scene::exitVehicle()
{
    Vehicle* vehicle = mDrivenVehicle;
    if (!vehicle)
        return;
    const TTransform& frame = vehicle->transform();
    const QueryFilter filter = collideFilter();
    const TVec3 driverSpot = transformPoint(frame, vehicle->driverPoint());
    TVec3 spot = driverSpot;
    bool placed = false;
    // An exit point of zero length counts as none given.
    if (lengthSquared(vehicle->exitPoint()) > 0.0f) {
        const TVec3 exit = transformPoint(frame, vehicle->exitPoint());
        if (!closestPoint(exit, ExitClearance, filter, nullptr, nullptr, nullptr, nullptr)) {
            spot = exit;
            placed = true;
        }
    }
    const TVec3 probes[5] = {TVec3(-1.0f, 0.0f, 0.0f), TVec3(1.0f, 0.0f, 0.0f), TVec3(0.0f, 0.0f, -1.0f),
                             TVec3(0.0f, 1.0f, 0.0f), TVec3(0.0f, 0.0f, 1.0f)};
    // The first direction that offers a spot wins, even if a later one has more room, so the order
    // of the probes is the order of preference.
    for (int i = 0; i < 5 && !placed; i++) {
        float clearance = 0.0f;
        placed = probeExitClearance(driverSpot, probes[i], spot, clearance);
    }
    if (!placed) {
        spot = driverSpot + TVec3(0.0f, 1.0f, 0.0f);
        // Climbs in half-metre steps until nothing collides within half a metre, for at most 50 m;
        // the limit keeps the loop finite.
        for (int i = 0; i < ClimbChecks; i++) {
            if (!closestPoint(spot, ClimbStep, filter, nullptr, nullptr, nullptr, nullptr))
                break;
            spot.y += ClimbStep;
        }
    }
    float drop = 0.0f;
    // Looks up to 2 m down for ground; where there is none the spot still sinks by 1 m.
    if (!sphereCast(DropRadius, spot, TVec3(0.0f, -1.0f, 0.0f), DropReach, filter, &drop, nullptr, nullptr, nullptr,
                    nullptr))
        drop = 1.0f;
    spot.y -= drop;

    Player* player = g_game ? g_game->player() : nullptr;
    if (player) {
        player->pose.transform.position = spot;
        // The player keeps the vehicle's horizontal motion but none of its rise or fall.
        player->pose.velocity = vehicle->body() ? vehicle->body()->velocity : TVec3();
        player->pose.velocity.y = 0.0f;
        // The look keeps its heading (the camera's horizontal direction) and levels out.
        player->setLookAngles(0.0f, player->look.yaw);
        player->vitals.fallDamageCooldown = 1.0f;
    }
    // Left to the end because probeExitClearance works on mDrivenVehicle and finds nothing once it
    // is null.
    vehicle->exit();
    mDrivenVehicle = nullptr;
}
