// The player's character controller inside the physics step: the player enters the solver as a 25 kg
// body without rotation, with rows that hold it on the ground, walk it, make it jump and swim and keep
// it out of walls. Rows follow the solver's convention: (velocity of B at pB - velocity of A at pA) · d
// is driven toward the bias within the impulse limits; A is the player body.
#include "gameplay/Player.h"

#include "audio/SoundManager.h"
#include "gameplay/GameplayWorld.h"
#include "voxel/QueryFilter.h"
#include "physics/PhysicsWorld.h"
#include "physics/TSolver.h"
#include "voxel/Body.h"
#include "voxel/Palette.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

const TVec3 Up(0.0f, 1.0f, 0.0f);
constexpr float PlayerInvMass = 0.04f;  // 25 kg
constexpr float WalkableNormalY = 0.75f;

TVec3 horizontalUnit(const TVec3& v, const TVec3& fallback)
{
    const TVec3 h(v.x, 0.0f, v.z);
    const float l = length(h);
    return l > 1e-6f ? h * (1.0f / l) : fallback;
}

// The material of the voxel of s at world point p (clamped into the grid); kind none without voxels or
// palettes.
Material voxelMaterial(const PaletteStore* palettes, const Shape& s, const TVec3& p)
{
    Material out;
    const VoxelVolume* v = s.volume;
    if (!v || !palettes || v->sizeX <= 0 || v->sizeY <= 0 || v->sizeZ <= 0 || !(v->voxelSize > 0.0f))
        return out;
    const Palette* palette = v->palette(*palettes);
    if (!palette)
        return out;
    TTransform world;
    s.worldTransform(world);
    const TVec3 local = inverseTransformPoint(world, p) * (1.0f / v->voxelSize);
    // Compared so that a NaN coordinate lands on 0.
    auto cell = [](float f, int size) {
        const float c = std::floor(f);
        return c > 0.0f ? std::min(int(std::min(c, 1e9f)), size - 1) : 0;
    };
    out = palette->materials[v->getVoxel(cell(local.x, v->sizeX), cell(local.y, v->sizeY), cell(local.z, v->sizeZ))];
    return out;
}

// The ground body woken and registered with this step's solver; its solver index, or -1.
int groundIndex(const GameplayWorld& world, Body* body)
{
    if (PhysicsWorld* physics = world.physics())
        physics->wakeBody(body);
    return body->solverIndex;
}

} // namespace

// What the controller's steps of one physics step share.
struct Player::ControllerStep
{
    ControllerStep(TSolver& solver, GameplayWorld& world, SoundManager* sound, float dt, float gameTime)
        : solver(solver), world(world), sound(sound), dt(dt), gameTime(gameTime)
    {
    }

    TSolver& solver;
    GameplayWorld& world;
    SoundManager* sound;
    float dt;
    float gameTime;
    TVec3 forward, right;  // the view's horizontal axes
    QueryFilter filter;    // every shape but debris and the held body
    int groundSolverBody = -1;  // the ground body's index in this step's solver
    TVec3 groundLocal;     // the ground point in the ground body's frame
};

void Player::addConstraints(TSolver* solver)
{
    if (!solver || !mWorld || mWorld->vehicleDriven() || controls.flyMode)
        return;
    const GameplayClock clock = mWorld->clock();
    ControllerStep step(*solver, *mWorld, mWorld->sound(), solver->dt > 0.0f ? solver->dt : clock.step,
                        clock.gameTime);
    if (clock.mapOpen)
        controls.moveInput = TVec2(0.0f, 0.0f);
    ground.timeSinceJump += step.dt;
    ground.timeSinceGround += step.dt;
    settleFeetOnGround();
    findViewAxes(step);
    steerInAir(step);
    pose.solverBody = solver->addBody(pose.transform, TTransform(), PlayerInvMass, TVec3(), pose.velocity,
                                      pose.angularVelocity, pose.massPose, nullptr);
    step.filter.anyMask = -1;
    step.filter.allMask = ShapeNotDebris;
    if (grab.grabbedBody)
        step.filter.rejectBodies.append(grab.grabbedBody);
    probeGround(step);
    probeWater(step);
    joinGroundToStep(step);
    addSupportRow(step);
    addSwimRows(step);
    const float stanceVolume = 0.5f * stance.crouchBlend + (1.0f - stance.crouchBlend);
    addJumpRow(step, stanceVolume);
    addWalkRows(step);
    addWallRows(step);
    addHoldRows(solver, step.dt);
    controls.jumpRequested = false;
}

void Player::settleFeetOnGround()
{
    // The feet close half the gap to the probed ground per step; only upward in deep water and right after
    // a jump.
    if (ground.onGround) {
        ground.stepOffset = std::clamp(0.5f * ground.stepOffset, -0.1f, 0.1f);
        if (water.waterDepth > 0.5f || ground.timeSinceJump < 0.5f)
            ground.stepOffset = std::max(ground.stepOffset, 0.0f);
        pose.transform.position.y += ground.stepOffset;
    }
}

void Player::findViewAxes(ControllerStep& step) const
{
    pose.eyeBase.rotation.rotate(step.forward, TVec3(0.0f, 0.0f, -1.0f));
    pose.eyeBase.rotation.rotate(step.right, TVec3(1.0f, 0.0f, 0.0f));
    step.forward = horizontalUnit(step.forward, TVec3(0.0f, 0.0f, -1.0f));
    step.right = horizontalUnit(step.right, TVec3(1.0f, 0.0f, 0.0f));
}

void Player::steerInAir(const ControllerStep& step)
{
    if (ground.onWalkable)
        return;
    const TVec3& forward = step.forward;
    const TVec3& right = step.right;
    float u = dot(pose.velocity, forward);
    float v = dot(pose.velocity, right);
    u += std::clamp(stance.speed * controls.moveInput.x - u, -0.15f, 0.15f);
    v += std::clamp(stance.speed * controls.moveInput.y - v, -0.15f, 0.15f);
    pose.velocity = TVec3(0.0f, pose.velocity.y, 0.0f) + forward * u + right * v;
}

void Player::probeGround(ControllerStep& step)
{
    ground.onGround = false;
    const TVec3 probeStart = pose.transform.position + Up * (stance.footHeight + stance.footRadius);
    const float probeLength = stance.footHeight + 0.2f;
    float t = 0.0f;
    TVec3 point, normal;
    Shape* groundShape = nullptr;
    if (step.world.sphereCast(stance.footRadius, probeStart, -Up, probeLength, step.filter, &t, &point, &normal,
                              &groundShape, nullptr)) {
        ground.groundBody = groundShape->body();
        ground.onGround = ground.groundBody != nullptr;
        ground.groundNormal = normal;
        ground.groundPoint = point;
        ground.timeSinceGround = 0.0f;
        ground.stepOffset = stance.footHeight - t;
        ground.groundMaterial = voxelMaterial(step.world.paletteStore(), *groundShape, point - normal * 0.01f);
    }

    // The most upward normal of four nearby probes.
    if (ground.onGround) {
        const TVec3 offsets[4] = {TVec3(-0.1f, 0.0f, 0.0f), TVec3(0.1f, 0.0f, 0.0f), TVec3(0.0f, 0.0f, -0.1f),
                                  TVec3(0.0f, 0.0f, 0.1f)};
        for (const TVec3& o : offsets) {
            TVec3 n;
            if (step.world.sphereCast(stance.footRadius, probeStart + o, -Up, probeLength, step.filter, nullptr,
                                      nullptr, &n, nullptr, nullptr) &&
                n.y > ground.groundNormal.y)
                ground.groundNormal = n;
        }
        ground.groundNormal = lengthSquared(ground.groundNormal) > 0.0f ? normalize(ground.groundNormal) : Up;
    }

    if (ground.onGround && ground.groundNormal.y > WalkableNormalY) {
        ground.onWalkable = true;
        ground.timeSinceWalkable = 0.0f;
    } else {
        ground.onWalkable = false;
        ground.timeSinceWalkable += step.dt;
    }
}

void Player::probeWater(const ControllerStep& step)
{
    // At the probe point 0.2 m above the feet; falling in fast splashes, except in the level's first second.
    water.water = nullptr;
    float depth = 0.0f;
    step.world.queryWaterDepth(pose.transform.position + Up * 0.2f, &depth, &water.water);
    if (depth > 0.0f && water.waterDepth == 0.0f && step.gameTime > 1.0f && step.sound) {
        if (pose.velocity.y < -10.0f)
            step.sound->builtIn().splashBanks[2].play(pose.transform.position, 1.0f, 1.0f, true);
        else if (pose.velocity.y < -5.0f)
            step.sound->builtIn().splashBanks[1].play(pose.transform.position, 1.0f, 1.0f, true);
    }
    water.waterDepth = depth;
}

void Player::joinGroundToStep(ControllerStep& step) const
{
    step.groundSolverBody = ground.groundBody ? groundIndex(step.world, ground.groundBody) : -1;
    if (step.groundSolverBody >= 0)
        step.groundLocal = inverseTransformPoint(ground.groundBody->transform, ground.groundPoint);
}

void Player::addSupportRow(const ControllerStep& step)
{
    // The ground holds the player up with at most 25 per step.
    if (ground.onGround && step.groundSolverBody >= 0)
        step.solver.addLinearRow(0, pose.solverBody, step.groundSolverBody, TVec3(), step.groundLocal,
                                 ground.onWalkable ? -Up : -ground.groundNormal, 0.0f, 0.0f, 25.0f, 0, 0);
}

void Player::addSwimRows(const ControllerStep& step)
{
    // A row to a static anchor floats the probe point about 1 m under the surface, bobbing by 0.1 m; it only
    // pushes up, harder the deeper the player is. A jump press in deep water is a stroke that sinks the
    // float level by 1 m for a moment.
    if (!(water.waterDepth > 0.0f)) {
        water.swimStroke = 0.0f;
        return;
    }
    const int anchor = step.solver.addBody(pose.transform, TTransform(), 0.0f, TVec3(), TVec3(), TVec3(), TTransform(),
                                           nullptr);
    const float level = 1.0f + 0.1f * std::sin(step.gameTime) - water.swimStroke;
    step.solver.addLinearRow(0, pose.solverBody, anchor, TVec3(), TVec3(), -Up,
                             std::clamp((water.waterDepth - level) * 5.0f, -2.0f, 2.0f), 0.0f,
                             std::clamp(0.3f * water.waterDepth, 0.0f, 1.0f) * 25.0f, 0, 0);
    if (controls.jumpRequested && water.waterDepth > 0.5f) {
        water.swimStroke = 1.0f;
        controls.jumpRequested = false;
    }
    water.swimStroke = std::clamp(water.swimStroke - step.dt, 0.0f, 1.0f);
}

void Player::addJumpRow(const ControllerStep& step, float stanceVolume)
{
    // Up to 0.2 s after leaving walkable ground, at most every 0.4 s.
    if (step.groundSolverBody < 0 || !controls.jumpRequested || !(ground.timeSinceWalkable < 0.2f) ||
        !(ground.timeSinceJump > 0.4f) || !(step.gameTime > 0.1f))
        return;
    step.solver.addLinearRow(0, pose.solverBody, step.groundSolverBody, TVec3(), step.groundLocal, -Up,
                             stance.jumpSpeed, 0.0f, 250.0f, 0, 0);
    ground.timeSinceJump = 0.0f;
    controls.jumpRequested = false;
    if (step.sound) {
        const int set = SoundManager::getSoundMaterial(ground.groundMaterial.kind);
        step.sound->builtIn().jumpBanks[set].play(pose.transform.position, stanceVolume, 1.0f, true);
        if (water.wetness != 0.0f)
            step.sound->builtIn().waterJumpBank.play(pose.transform.position, water.wetness * stanceVolume, 1.0f, true);
    }
}

void Player::addWalkRows(const ControllerStep& step)
{
    // On the velocity relative to the ground under the feet.
    if (step.groundSolverBody < 0 || !(ground.timeSinceWalkable < 0.1f))
        return;
    const TVec3& forward = step.forward;
    const TVec3& right = step.right;
    TVec3 w;
    ground.groundBody->velocityAtPoint(w, ground.groundPoint);
    const TVec3 r = pose.velocity - w;
    const float alpha = grab.grabbedBody ? 0.28f : 0.4f;
    const float beta = grab.grabbedBody ? 0.7f : 1.0f;
    if (r.y < -2.0f)
        land(step, r.y);
    if (r.y < -10.0f && vitals.fallDamageCooldown <= 0.0f) {
        vitals.health = std::max(vitals.health - std::min(std::max((-r.y - 10.0f) * 0.03f, 0.0f), 0.8f), 0.0f);
        vitals.fallDamageCooldown = 0.5f;
    }
    // Speeding up along the current motion is limited to alpha per step, slowing or reversing to beta.
    auto approach = [&](float current, float target) {
        const float change = target - current;
        return current + (current > 0.0f ? std::clamp(change, -beta, alpha) : std::clamp(change, -alpha, beta));
    };
    float a = approach(dot(r, forward), stance.speed * controls.moveInput.x * ground.groundNormal.y);
    float b = approach(dot(r, right), stance.speed * controls.moveInput.y * ground.groundNormal.y);
    // Carrying: walking away from a stretched hold slows down, the more the farther it is stretched.
    // Forward and back allow a little stretch along the view before they slow.
    const float stretch = length(grab.grabStretch);
    if (grab.grabbedBody && stretch > 0.2f) {
        const TVec3 g = grab.grabStretch * (1.0f / stretch);
        const float k = std::clamp(1.25f * stretch, 0.0f, 1.0f);
        const auto sign = [](float x) { return x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f; };
        const float ea = sign(a) * dot(forward, g) - 0.2f;
        if (ea > 0.0f)
            a *= std::clamp(1.0f - 1.1f * ea * k, 0.0f, 1.0f);
        const float eb = sign(b) * dot(right, g);
        if (eb > 0.0f)
            b *= std::clamp(1.0f - 1.1f * eb * k, 0.0f, 1.0f);
    }
    const TVec3 playerLocal = inverseTransformPoint(pose.transform, ground.groundPoint);
    const TVec3& groundLocal = step.groundLocal;
    TSolver& solver = step.solver;
    const int player = pose.solverBody, under = step.groundSolverBody;
    solver.addLinearRow(0, player, under, playerLocal, groundLocal, -forward, a, -12.5f, 12.5f, 0, 0);
    solver.addLinearRow(0, player, under, playerLocal, groundLocal, -right, b, -12.5f, 12.5f, 0, 0);
}

void Player::land(const ControllerStep& step, float fallSpeed)
{
    // A hard landing dips the view and is heard, the louder the faster.
    look.recoilTarget = std::min(std::max(std::min(0.05f * fallSpeed + 0.1f, look.recoilTarget), -0.5f), 0.0f);
    if (step.sound) {
        const float volume = std::min((-fallSpeed - 2.0f) * 0.2f, 1.0f);
        const int set = SoundManager::getSoundMaterial(ground.groundMaterial.kind);
        step.sound->builtIn().landBanks[set].play(pose.transform.position, volume, 1.0f, true);
        if (water.wetness != 0.0f)
            step.sound->builtIn().waterLandBank.play(pose.transform.position, water.wetness * volume, 1.0f, true);
    }
}

void Player::addWallRows(const ControllerStep& step)
{
    // At two heights: pushed out by a tenth of the penetration per step, never pulled. In water only the
    // upper one.
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 0 && water.waterDepth > 0.0f)
            continue;
        const float height = pass == 0 ? stance.bodyLowHeight : stance.bodyHighHeight;
        const TVec3 c = pose.transform.position + Up * height;
        const float e = stance.bodyRadius + 0.1f;
        TArray<Shape*>& shapes = wallShapes;
        shapes.clear();
        step.world.queryShapes(shapes, c - TVec3(e, e, e), c + TVec3(e, e, e), step.filter);
        for (Shape* s : shapes) {
            float distance = 0.0f;
            TVec3 q;
            Body* body = s->body();
            if (!body || !s->closestPoint(c, e, &distance, &q, nullptr, &step.filter, nullptr))
                continue;
            const int wall = groundIndex(step.world, body);
            if (wall < 0)
                continue;
            const TVec3 toWall = q - c;
            const TVec3 n = lengthSquared(toWall) > 0.0f ? normalize(toWall) : TVec3(0.0f, 0.0f, 1.0f);
            const float bias = std::clamp((stance.bodyRadius - distance) / step.dt * 0.1f, -5.0f, 5.0f);
            step.solver.addLinearRow(0, pose.solverBody, wall, inverseTransformPoint(pose.transform, q),
                                     inverseTransformPoint(body->transform, q), n, bias, 0.0f, FLT_MAX, 1, 0);
        }
    }
}

void Player::readBack(TSolver* solver)
{
    if (!solver || !mWorld || mWorld->vehicleDriven() || controls.flyMode)
        return;
    solver->readBody(pose.solverBody, pose.transform, pose.velocity, pose.angularVelocity, pose.massPose, nullptr);
    if (ground.timeSinceJump == 0.0f)
        pose.velocity.y = stance.jumpSpeed;
}
