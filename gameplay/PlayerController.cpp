// The player's character controller inside the physics step: the player enters the solver as a 25 kg
// body without rotation, with rows that hold it on the ground, walk it, make it jump and swim and keep
// it out of walls. Rows follow the solver's convention: (velocity of B at pB - velocity of A at pA) · d
// is driven toward the bias within the impulse limits; A is the player body.
#include "gameplay/Player.h"

#include "audio/SoundManager.h"
#include "game/Game.h"
#include "voxel/QueryFilter.h"
#include "game/Scene.h"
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

// The material of the voxel of s at world point p (clamped into the grid); kind none without voxels.
Material voxelMaterial(const Shape& s, const TVec3& p)
{
    Material out;
    const VoxelVolume* v = s.volume;
    if (!v || !g_game || !g_game->paletteStore || v->sizeX <= 0 || v->sizeY <= 0 || v->sizeZ <= 0 || !(v->voxelSize > 0.0f))
        return out;
    const Palette* palette = v->palette(*g_game->paletteStore);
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
int groundIndex(Body* body)
{
    Scene* scene = g_game ? g_game->scene : nullptr;
    if (scene && scene->physicsWorld)
        scene->physicsWorld->wakeBody(body);
    return body->solverIndex;
}

} // namespace

// What the controller's steps of one physics step share.
struct Player::ControllerStep
{
    ControllerStep(TSolver& solver, Scene& scene, SoundManager* sound, float dt, float gameTime)
        : solver(solver), scene(scene), sound(sound), dt(dt), gameTime(gameTime)
    {
    }

    TSolver& solver;
    Scene& scene;
    SoundManager* sound;
    float dt;
    float gameTime;
    TVec3 forward, right;  // the view's horizontal axes
    QueryFilter filter;    // every shape but debris and the held body
    int ground = -1;       // the ground body's solver index
    TVec3 groundLocal;     // the ground point in the ground body's frame
};

void Player::addConstraints(TSolver* solver)
{
    Game* game = g_game;
    Scene* scene = game ? game->scene : nullptr;
    if (!solver || !scene || scene->drivenVehicle || flyMode)
        return;
    ControllerStep step(*solver, *scene, game->soundManager, solver->dt > 0.0f ? solver->dt : game->step,
                        game->gameTime);
    if (game->mapOpen)
        moveInput = TVec2(0.0f, 0.0f);
    timeSinceJump += step.dt;
    timeSinceGround += step.dt;
    settleFeetOnGround();
    findViewAxes(step);
    steerInAir(step);
    solverBody = solver->addBody(transform, TTransform(), PlayerInvMass, TVec3(), velocity, angularVelocity, massPose,
                                 nullptr);
    step.filter.anyMask = -1;
    step.filter.allMask = ShapeNotDebris;
    if (grabbedBody)
        step.filter.rejectBodies.append(grabbedBody);
    probeGround(step);
    probeWater(step);
    joinGroundToStep(step);
    addSupportRow(step);
    addSwimRows(step);
    const float stanceVolume = 0.5f * crouchBlend + (1.0f - crouchBlend);
    addJumpRow(step, stanceVolume);
    addWalkRows(step);
    addWallRows(step);
    addHoldRows(solver, step.dt);
    jumpRequested = false;
}

void Player::settleFeetOnGround()
{
    // The feet close half the gap to the probed ground per step; only upward in deep water and right after
    // a jump.
    if (onGround) {
        stepOffset = std::clamp(0.5f * stepOffset, -0.1f, 0.1f);
        if (waterDepth > 0.5f || timeSinceJump < 0.5f)
            stepOffset = std::max(stepOffset, 0.0f);
        transform.position.y += stepOffset;
    }
}

void Player::findViewAxes(ControllerStep& step) const
{
    eyeBase.rotation.rotate(step.forward, TVec3(0.0f, 0.0f, -1.0f));
    eyeBase.rotation.rotate(step.right, TVec3(1.0f, 0.0f, 0.0f));
    step.forward = horizontalUnit(step.forward, TVec3(0.0f, 0.0f, -1.0f));
    step.right = horizontalUnit(step.right, TVec3(1.0f, 0.0f, 0.0f));
}

void Player::steerInAir(const ControllerStep& step)
{
    if (onWalkable)
        return;
    const TVec3& forward = step.forward;
    const TVec3& right = step.right;
    float u = dot(velocity, forward);
    float v = dot(velocity, right);
    u += std::clamp(speed * moveInput.x - u, -0.15f, 0.15f);
    v += std::clamp(speed * moveInput.y - v, -0.15f, 0.15f);
    velocity = TVec3(0.0f, velocity.y, 0.0f) + forward * u + right * v;
}

void Player::probeGround(ControllerStep& step)
{
    onGround = false;
    const TVec3 probeStart = transform.position + Up * (footHeight + footRadius);
    const float probeLength = footHeight + 0.2f;
    float t = 0.0f;
    TVec3 point, normal;
    Shape* groundShape = nullptr;
    if (step.scene.sphereCast(footRadius, probeStart, -Up, probeLength, step.filter, &t, &point, &normal, &groundShape,
                              nullptr)) {
        groundBody = groundShape->body();
        onGround = groundBody != nullptr;
        groundNormal = normal;
        groundPoint = point;
        timeSinceGround = 0.0f;
        stepOffset = footHeight - t;
        groundMaterial = voxelMaterial(*groundShape, point - normal * 0.01f);
    }

    // The most upward normal of four nearby probes.
    if (onGround) {
        const TVec3 offsets[4] = {TVec3(-0.1f, 0.0f, 0.0f), TVec3(0.1f, 0.0f, 0.0f), TVec3(0.0f, 0.0f, -0.1f),
                                  TVec3(0.0f, 0.0f, 0.1f)};
        for (const TVec3& o : offsets) {
            TVec3 n;
            if (step.scene.sphereCast(footRadius, probeStart + o, -Up, probeLength, step.filter, nullptr, nullptr, &n,
                                      nullptr, nullptr) &&
                n.y > groundNormal.y)
                groundNormal = n;
        }
        groundNormal = lengthSquared(groundNormal) > 0.0f ? normalize(groundNormal) : Up;
    }

    if (onGround && groundNormal.y > WalkableNormalY) {
        onWalkable = true;
        timeSinceWalkable = 0.0f;
    } else {
        onWalkable = false;
        timeSinceWalkable += step.dt;
    }
}

void Player::probeWater(const ControllerStep& step)
{
    // At the probe point 0.2 m above the feet; falling in fast splashes, except in the level's first second.
    water = nullptr;
    float depth = 0.0f;
    step.scene.queryWaterDepth(transform.position + Up * 0.2f, &depth, &water);
    if (depth > 0.0f && waterDepth == 0.0f && step.gameTime > 1.0f && step.sound) {
        if (velocity.y < -10.0f)
            step.sound->builtIn.splashBanks[2].play(transform.position, 1.0f, 1.0f, true);
        else if (velocity.y < -5.0f)
            step.sound->builtIn.splashBanks[1].play(transform.position, 1.0f, 1.0f, true);
    }
    waterDepth = depth;
}

void Player::joinGroundToStep(ControllerStep& step) const
{
    step.ground = groundBody ? groundIndex(groundBody) : -1;
    if (step.ground >= 0)
        step.groundLocal = inverseTransformPoint(groundBody->transform, groundPoint);
}

void Player::addSupportRow(const ControllerStep& step)
{
    // The ground holds the player up with at most 25 per step.
    if (onGround && step.ground >= 0)
        step.solver.addLinearRow(0, solverBody, step.ground, TVec3(), step.groundLocal,
                                 onWalkable ? -Up : -groundNormal, 0.0f, 0.0f, 25.0f, 0, 0);
}

void Player::addSwimRows(const ControllerStep& step)
{
    // A row to a static anchor floats the probe point about 1 m under the surface, bobbing by 0.1 m; it only
    // pushes up, harder the deeper the player is. A jump press in deep water is a stroke that sinks the
    // float level by 1 m for a moment.
    if (!(waterDepth > 0.0f)) {
        swimStroke = 0.0f;
        return;
    }
    const int anchor = step.solver.addBody(transform, TTransform(), 0.0f, TVec3(), TVec3(), TVec3(), TTransform(),
                                           nullptr);
    const float level = 1.0f + 0.1f * std::sin(step.gameTime) - swimStroke;
    step.solver.addLinearRow(0, solverBody, anchor, TVec3(), TVec3(), -Up,
                             std::clamp((waterDepth - level) * 5.0f, -2.0f, 2.0f), 0.0f,
                             std::clamp(0.3f * waterDepth, 0.0f, 1.0f) * 25.0f, 0, 0);
    if (jumpRequested && waterDepth > 0.5f) {
        swimStroke = 1.0f;
        jumpRequested = false;
    }
    swimStroke = std::clamp(swimStroke - step.dt, 0.0f, 1.0f);
}

void Player::addJumpRow(const ControllerStep& step, float stanceVolume)
{
    // Up to 0.2 s after leaving walkable ground, at most every 0.4 s.
    if (step.ground < 0 || !jumpRequested || !(timeSinceWalkable < 0.2f) || !(timeSinceJump > 0.4f) ||
        !(step.gameTime > 0.1f))
        return;
    step.solver.addLinearRow(0, solverBody, step.ground, TVec3(), step.groundLocal, -Up, jumpSpeed, 0.0f, 250.0f, 0, 0);
    timeSinceJump = 0.0f;
    jumpRequested = false;
    if (step.sound) {
        const int set = SoundManager::getSoundMaterial(groundMaterial.kind);
        step.sound->builtIn.jumpBanks[set].play(transform.position, stanceVolume, 1.0f, true);
        if (wetness != 0.0f)
            step.sound->builtIn.waterJumpBank.play(transform.position, wetness * stanceVolume, 1.0f, true);
    }
}

void Player::addWalkRows(const ControllerStep& step)
{
    // On the velocity relative to the ground under the feet.
    if (step.ground < 0 || !(timeSinceWalkable < 0.1f))
        return;
    const TVec3& forward = step.forward;
    const TVec3& right = step.right;
    TVec3 w;
    groundBody->velocityAtPoint(w, groundPoint);
    const TVec3 r = velocity - w;
    const float alpha = grabbedBody ? 0.28f : 0.4f;
    const float beta = grabbedBody ? 0.7f : 1.0f;
    if (r.y < -2.0f)
        land(step, r.y);
    if (r.y < -10.0f && fallDamageCooldown <= 0.0f) {
        health = std::max(health - std::min(std::max((-r.y - 10.0f) * 0.03f, 0.0f), 0.8f), 0.0f);
        fallDamageCooldown = 0.5f;
    }
    // Speeding up along the current motion is limited to alpha per step, slowing or reversing to beta.
    auto approach = [&](float current, float target) {
        const float change = target - current;
        return current + (current > 0.0f ? std::clamp(change, -beta, alpha) : std::clamp(change, -alpha, beta));
    };
    float a = approach(dot(r, forward), speed * moveInput.x * groundNormal.y);
    float b = approach(dot(r, right), speed * moveInput.y * groundNormal.y);
    // Carrying: walking away from a stretched hold slows down, the more the farther it is stretched.
    // Forward and back allow a little stretch along the view before they slow.
    const float stretch = length(grabStretch);
    if (grabbedBody && stretch > 0.2f) {
        const TVec3 g = grabStretch * (1.0f / stretch);
        const float k = std::clamp(1.25f * stretch, 0.0f, 1.0f);
        const auto sign = [](float x) { return x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f; };
        const float ea = sign(a) * dot(forward, g) - 0.2f;
        if (ea > 0.0f)
            a *= std::clamp(1.0f - 1.1f * ea * k, 0.0f, 1.0f);
        const float eb = sign(b) * dot(right, g);
        if (eb > 0.0f)
            b *= std::clamp(1.0f - 1.1f * eb * k, 0.0f, 1.0f);
    }
    const TVec3 playerLocal = inverseTransformPoint(transform, groundPoint);
    step.solver.addLinearRow(0, solverBody, step.ground, playerLocal, step.groundLocal, -forward, a, -12.5f, 12.5f, 0, 0);
    step.solver.addLinearRow(0, solverBody, step.ground, playerLocal, step.groundLocal, -right, b, -12.5f, 12.5f, 0, 0);
}

void Player::land(const ControllerStep& step, float fallSpeed)
{
    // A hard landing dips the view and is heard, the louder the faster.
    recoilTarget = std::min(std::max(std::min(0.05f * fallSpeed + 0.1f, recoilTarget), -0.5f), 0.0f);
    if (step.sound) {
        const float volume = std::min((-fallSpeed - 2.0f) * 0.2f, 1.0f);
        step.sound->builtIn.landBanks[SoundManager::getSoundMaterial(groundMaterial.kind)].play(transform.position,
                                                                                               volume, 1.0f, true);
        if (wetness != 0.0f)
            step.sound->builtIn.waterLandBank.play(transform.position, wetness * volume, 1.0f, true);
    }
}

void Player::addWallRows(const ControllerStep& step)
{
    // At two heights: pushed out by a tenth of the penetration per step, never pulled. In water only the
    // upper one.
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 0 && waterDepth > 0.0f)
            continue;
        const float height = pass == 0 ? bodyLowHeight : bodyHighHeight;
        const TVec3 c = transform.position + Up * height;
        const float e = bodyRadius + 0.1f;
        TArray<Shape*>& shapes = wallShapes;
        shapes.clear();
        step.scene.queryShapes(shapes, c - TVec3(e, e, e), c + TVec3(e, e, e), step.filter);
        for (Shape* s : shapes) {
            float distance = 0.0f;
            TVec3 q;
            Body* body = s->body();
            if (!body || !s->closestPoint(c, e, &distance, &q, nullptr, &step.filter, nullptr))
                continue;
            const int wall = groundIndex(body);
            if (wall < 0)
                continue;
            const TVec3 toWall = q - c;
            const TVec3 n = lengthSquared(toWall) > 0.0f ? normalize(toWall) : TVec3(0.0f, 0.0f, 1.0f);
            const float bias = std::clamp((bodyRadius - distance) / step.dt * 0.1f, -5.0f, 5.0f);
            step.solver.addLinearRow(0, solverBody, wall, inverseTransformPoint(transform, q),
                                     inverseTransformPoint(body->transform, q), n, bias, 0.0f, FLT_MAX, 1, 0);
        }
    }
}

void Player::readBack(TSolver* solver)
{
    Scene* scene = g_game ? g_game->scene : nullptr;
    if (!solver || !scene || scene->drivenVehicle || flyMode)
        return;
    solver->readBody(solverBody, transform, velocity, angularVelocity, massPose, nullptr);
    if (timeSinceJump == 0.0f)
        velocity.y = jumpSpeed;
}
