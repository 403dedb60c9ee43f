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

void Player::addConstraints(TSolver* solver)
{
    Game* game = g_game;
    Scene* scene = game ? game->scene : nullptr;
    if (!solver || !scene || scene->drivenVehicle || flyMode)
        return;
    const float dt = solver->dt > 0.0f ? solver->dt : game->step;
    SoundManager* sound = game->soundManager;

    // 1, 2.
    if (game->mapOpen)
        moveInput = TVec2(0.0f, 0.0f);
    timeSinceJump += dt;
    timeSinceGround += dt;

    // 3. The feet close half the gap to the probed ground per step; only upward in deep water and
    // right after a jump.
    if (onGround) {
        stepOffset = std::clamp(0.5f * stepOffset, -0.1f, 0.1f);
        if (waterDepth > 0.5f || timeSinceJump < 0.5f)
            stepOffset = std::max(stepOffset, 0.0f);
        transform.position.y += stepOffset;
    }

    TVec3 forward, right;
    eyeBase.rotation.rotate(forward, TVec3(0.0f, 0.0f, -1.0f));
    eyeBase.rotation.rotate(right, TVec3(1.0f, 0.0f, 0.0f));
    forward = horizontalUnit(forward, TVec3(0.0f, 0.0f, -1.0f));
    right = horizontalUnit(right, TVec3(1.0f, 0.0f, 0.0f));
    const float forwardInput = moveInput.x;
    const float strafeInput = moveInput.y;

    // 4. Air control.
    if (!onWalkable) {
        float u = dot(velocity, forward);
        float v = dot(velocity, right);
        u += std::clamp(speed * forwardInput - u, -0.15f, 0.15f);
        v += std::clamp(speed * strafeInput - v, -0.15f, 0.15f);
        velocity = TVec3(0.0f, velocity.y, 0.0f) + forward * u + right * v;
    }

    // 5.
    solverBody = solver->addBody(transform, TTransform(), PlayerInvMass, TVec3(), velocity, angularVelocity, massPose,
                                 nullptr);

    QueryFilter filter;
    filter.anyMask = -1;
    filter.allMask = ShapeNotDebris;
    if (grabbedBody)
        filter.rejectBodies.append(grabbedBody);

    // 6. Ground probe.
    onGround = false;
    const TVec3 probeStart = transform.position + Up * (footHeight + footRadius);
    const float probeLength = footHeight + 0.2f;
    float t = 0.0f;
    TVec3 point, normal;
    Shape* groundShape = nullptr;
    if (scene->sphereCast(footRadius, probeStart, -Up, probeLength, filter, &t, &point, &normal, &groundShape,
                          nullptr)) {
        groundBody = groundShape->body();
        onGround = groundBody != nullptr;
        groundNormal = normal;
        groundPoint = point;
        timeSinceGround = 0.0f;
        stepOffset = footHeight - t;
        groundMaterial = voxelMaterial(*groundShape, point - normal * 0.01f);
    }

    // 7. The most upward normal of four nearby probes.
    if (onGround) {
        const TVec3 offsets[4] = {TVec3(-0.1f, 0.0f, 0.0f), TVec3(0.1f, 0.0f, 0.0f), TVec3(0.0f, 0.0f, -0.1f),
                                  TVec3(0.0f, 0.0f, 0.1f)};
        for (const TVec3& o : offsets) {
            TVec3 n;
            if (scene->sphereCast(footRadius, probeStart + o, -Up, probeLength, filter, nullptr, nullptr, &n, nullptr,
                                  nullptr) &&
                n.y > groundNormal.y)
                groundNormal = n;
        }
        groundNormal = lengthSquared(groundNormal) > 0.0f ? normalize(groundNormal) : Up;
    }

    // 8.
    if (onGround && groundNormal.y > WalkableNormalY) {
        onWalkable = true;
        timeSinceWalkable = 0.0f;
    } else {
        onWalkable = false;
        timeSinceWalkable += dt;
    }

    // 9. Water at the probe point 0.2 m above the feet; falling in fast splashes, except in the level's
    // first second.
    water = nullptr;
    float depth = 0.0f;
    scene->queryWaterDepth(transform.position + Up * 0.2f, &depth, &water);
    if (depth > 0.0f && waterDepth == 0.0f && game->gameTime > 1.0f && sound) {
        if (velocity.y < -10.0f)
            sound->builtIn.splashBanks[2].play(transform.position, 1.0f, 1.0f, true);
        else if (velocity.y < -5.0f)
            sound->builtIn.splashBanks[1].play(transform.position, 1.0f, 1.0f, true);
    }
    waterDepth = depth;

    // 10. The ground body takes part in this step.
    const int ground = groundBody ? groundIndex(groundBody) : -1;
    TVec3 groundLocal;
    if (ground >= 0)
        groundLocal = inverseTransformPoint(groundBody->transform, groundPoint);

    // 11. Support: the ground holds the player up with at most 25 per step.
    if (onGround && ground >= 0)
        solver->addLinearRow(0, solverBody, ground, TVec3(), groundLocal, onWalkable ? -Up : -groundNormal, 0.0f, 0.0f,
                             25.0f, 0, 0);

    // 12. Swimming: a row to a static anchor floats the probe point about 1 m under the surface, bobbing
    // by 0.1 m; it only pushes up, harder the deeper the player is. A jump press in deep water is a
    // stroke that sinks the float level by 1 m for a moment.
    if (waterDepth > 0.0f) {
        const int anchor = solver->addBody(transform, TTransform(), 0.0f, TVec3(), TVec3(), TVec3(), TTransform(),
                                           nullptr);
        const float level = 1.0f + 0.1f * std::sin(game->gameTime) - swimStroke;
        solver->addLinearRow(0, solverBody, anchor, TVec3(), TVec3(), -Up,
                             std::clamp((waterDepth - level) * 5.0f, -2.0f, 2.0f), 0.0f,
                             std::clamp(0.3f * waterDepth, 0.0f, 1.0f) * 25.0f, 0, 0);
        if (jumpRequested && waterDepth > 0.5f) {
            swimStroke = 1.0f;
            jumpRequested = false;
        }
        swimStroke = std::clamp(swimStroke - dt, 0.0f, 1.0f);
    } else {
        swimStroke = 0.0f;
    }

    const float stanceVolume = 0.5f * crouchBlend + (1.0f - crouchBlend);

    // 13. Jump: up to 0.2 s after leaving walkable ground, at most every 0.4 s.
    if (ground >= 0 && jumpRequested && timeSinceWalkable < 0.2f && timeSinceJump > 0.4f && game->gameTime > 0.1f) {
        solver->addLinearRow(0, solverBody, ground, TVec3(), groundLocal, -Up, jumpSpeed, 0.0f, 250.0f, 0, 0);
        timeSinceJump = 0.0f;
        jumpRequested = false;
        if (sound) {
            const int set = SoundManager::getSoundMaterial(groundMaterial.kind);
            sound->builtIn.jumpBanks[set].play(transform.position, stanceVolume, 1.0f, true);
            if (wetness != 0.0f)
                sound->builtIn.waterJumpBank.play(transform.position, wetness * stanceVolume, 1.0f, true);
        }
    }

    // 14. Walking, on the velocity relative to the ground under the feet.
    if (ground >= 0 && timeSinceWalkable < 0.1f) {
        TVec3 w;
        groundBody->velocityAtPoint(w, groundPoint);
        const TVec3 r = velocity - w;
        const float alpha = grabbedBody ? 0.28f : 0.4f;
        const float beta = grabbedBody ? 0.7f : 1.0f;
        if (r.y < -2.0f) {
            recoilTarget = std::min(std::max(std::min(0.05f * r.y + 0.1f, recoilTarget), -0.5f), 0.0f);
            if (sound) {
                const float volume = std::min((-r.y - 2.0f) * 0.2f, 1.0f);
                sound->builtIn.landBanks[SoundManager::getSoundMaterial(groundMaterial.kind)].play(transform.position, volume,
                                                                                           1.0f, true);
                if (wetness != 0.0f)
                    sound->builtIn.waterLandBank.play(transform.position, wetness * volume, 1.0f, true);
            }
        }
        if (r.y < -10.0f && fallDamageCooldown <= 0.0f) {
            health = std::max(health - std::min(std::max((-r.y - 10.0f) * 0.03f, 0.0f), 0.8f), 0.0f);
            fallDamageCooldown = 0.5f;
        }
        // Speeding up along the current motion is limited to alpha per step, slowing or reversing to beta.
        auto approach = [&](float current, float target) {
            const float change = target - current;
            return current + (current > 0.0f ? std::clamp(change, -beta, alpha) : std::clamp(change, -alpha, beta));
        };
        float a = approach(dot(r, forward), speed * forwardInput * groundNormal.y);
        float b = approach(dot(r, right), speed * strafeInput * groundNormal.y);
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
        solver->addLinearRow(0, solverBody, ground, playerLocal, groundLocal, -forward, a, -12.5f, 12.5f, 0, 0);
        solver->addLinearRow(0, solverBody, ground, playerLocal, groundLocal, -right, b, -12.5f, 12.5f, 0, 0);
    }

    // 15. Walls at two heights: pushed out by a tenth of the penetration per step, never pulled.
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 0 && waterDepth > 0.0f)
            continue;
        const float height = pass == 0 ? bodyLowHeight : bodyHighHeight;
        const TVec3 c = transform.position + Up * height;
        const float e = bodyRadius + 0.1f;
        TArray<Shape*>& shapes = wallShapes;
        shapes.clear();
        scene->queryShapes(shapes, c - TVec3(e, e, e), c + TVec3(e, e, e), filter);
        for (Shape* s : shapes) {
            float distance = 0.0f;
            TVec3 q;
            Body* body = s->body();
            if (!body || !s->closestPoint(c, e, &distance, &q, nullptr, &filter, nullptr))
                continue;
            const int wall = groundIndex(body);
            if (wall < 0)
                continue;
            const TVec3 toWall = q - c;
            const TVec3 n = lengthSquared(toWall) > 0.0f ? normalize(toWall) : TVec3(0.0f, 0.0f, 1.0f);
            const float bias = std::clamp((bodyRadius - distance) / dt * 0.1f, -5.0f, 5.0f);
            solver->addLinearRow(0, solverBody, wall, inverseTransformPoint(transform, q), inverseTransformPoint(body->transform, q), n, bias, 0.0f,
                                 FLT_MAX, 1, 0);
        }
    }

    // 16. The held body's rows.
    addHoldRows(solver, dt);

    // 17.
    jumpRequested = false;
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
