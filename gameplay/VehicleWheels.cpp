// gameplay/VehicleWheels.cpp
// The vehicle inside the physics step. A vehicle has no wheel joints: its wheels are bodies that neither
// collide nor move by themselves, and the chassis is held up, driven, braked and steered by one-dimensional
// rows between the ground under each wheel (A) and the body the wheel hangs on (B), added on thread row 0
// before the solve. A boat (no wheels) gets a thrust row and a turning row against the first static body.
// A positive row target moves B along the row's direction relative to A.
// After the solve each wheel reads its impulses, takes its spin and is placed on the chassis.
#include "gameplay/Vehicle.h"

#include "audio/SoundManager.h"
#include "core/math/Random.h"
#include "game/Game.h"
#include "voxel/QueryFilter.h"
#include "game/Scene.h"
#include "gameplay/Water.h"
#include "gameplay/Wheel.h"
#include "physics/PhysicsWorld.h"
#include "physics/TSolver.h"
#include "render/Particle.h"
#include "render/ParticleSystem.h"
#include "voxel/Body.h"
#include "voxel/Material.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float Epsilon = 1.1920929e-07f;
constexpr float TwoPi = 6.28318531f;
constexpr float RadiansToDegrees = 57.2957795f;

// Engine and brakes.
constexpr float EngineImpulse = 6.0f;
constexpr float EngineBraking = 0.6f;
constexpr float SpinAcceleration = 12.0f;
constexpr float AntiSpinAllowance = 0.15f;
constexpr float BrakeSpinKept = 0.9f;
constexpr float BrakeImpulse = 5.0f;
// Suspension cast, hub, spring and damper.
constexpr float CastMargin = 0.1f;
constexpr float HubMargin = 0.05f;
constexpr float HubMaxPenetration = 0.3f;
constexpr float HubTarget = 5.0f;
constexpr float HubImpulse = 3.0f;
constexpr float SpringTarget = 10.0f;
constexpr float SpringStiffness = 40.0f;
constexpr float DamperFactor = 3.0f;
constexpr float SuspensionSoundGain = 0.25f;
// Tyres.
constexpr float SkidSpeed = 5.0f;
constexpr float ClodSpeed = 8.0f;
constexpr float LooseGroundGrip = 0.8f;
constexpr float SteerHelpBlend = 0.07f;
// Boats.
constexpr float BoatThrust = 0.1f;
constexpr float BoatSteerSpeed = 0.25f;
constexpr float BoatSteerTorque = 0.3f;
constexpr float BoatThrustSteer = 0.5f;
constexpr float BoatHealthFloor = 0.7f;
constexpr float BoatReverseSpeed = 8.0f;

float massOf(const Body& body)
{
    return body.invMass > 0.0f ? 1.0f / body.invMass : 0.0f;
}

// The material kind of the voxel of shape at the world point; rock for a shape without voxels.
int groundKind(const Shape& shape, const TVec3& point)
{
    const VoxelVolume* volume = shape.volume;
    const PaletteStore* store = g_game ? g_game->paletteStore : nullptr;
    if (!volume || volume->isEmpty() || !store)
        return MaterialRock;
    TTransform frame;
    shape.worldTransform(frame);
    const TVec3 local = inverseTransformPoint(frame, point) * (1.0f / volume->voxelSize);
    const auto cell = [](float v, int size) {
        const float f = std::floor(v);
        return f != f ? 0 : int(std::clamp(f, 0.0f, float(size - 1)));
    };
    const uint8_t index = volume->getVoxel(cell(local.x, volume->sizeX), cell(local.y, volume->sizeY),
                                           cell(local.z, volume->sizeZ));
    const Palette* palette = volume->palette(*store);
    return palette ? palette->materials[index].kind : MaterialRock;
}

// A skid mark on the ground shape's voxels at the world point.
void paintSkid(Shape& shape, const TVec3& point)
{
    const PaletteStore* store = g_game ? g_game->paletteStore : nullptr;
    if (!shape.volume || !store)
        return;
    TTransform frame;
    shape.worldTransform(frame);
    shape.volume->paintSphere(*store, inverseTransformPoint(frame, point), 0.2f, 2, 1.0f);
}

void playLoop(TAudioLoop BuiltInSounds::*loop, const TVec3& position, float volume)
{
    SoundManager* sound = g_game ? g_game->soundManager : nullptr;
    if (sound && volume > 0.0f)
        (sound->builtIn.*loop).play(position, volume, true);
}

TVec3 randomOffset(float length)
{
    TVec3 out;
    randomVector(out, length);
    return out;
}

ParticleSystem* smokeSystem(Scene* scene)
{
    return scene ? scene->smokeParticles : nullptr;
}

Particle smokeRequest(const TColor& color, float radiusStart, float radiusEnd, float gravity, float drag)
{
    Particle p;
    p.startColor = color;
    p.endColor = color;
    p.emissiveStart = p.emissiveEnd = 0.0f;
    p.radiusStart = radiusStart;
    p.radiusEnd = radiusEnd;
    p.gravityStart = p.gravityEnd = gravity;
    p.dragStart = p.dragEnd = drag;
    p.flags[0] = 1;
    p.flags[1] = 1;
    return p;
}

} // namespace

float tyreGripCurve(float x, float rise, float plateau, float fall, float tail)
{
    if (x <= rise)
        return x / rise;
    if (x < rise + plateau)
        return 1.0f;
    if (x < rise + plateau + fall) {
        const float t = (x - rise - plateau) / fall;
        return (1.0f - t) + t * tail;
    }
    return tail;
}

void Vehicle::addDriveConstraints(TSolver* solver)
{
    // 1.
    if (!solver || !body || !isAwake())
        return;
    const float dt = solver->dt;
    const float m = massOf(*body);

    // 2. Engine share: an open differential gives the wheel with the least grip the most.
    int drivenWheels = 0;
    bool allGrip = true;
    float inverseGripSum = 0.0f;
    for (const Wheel* w : wheels) {
        if (!w || w->drive == 0.0f)
            continue;
        drivenWheels++;
        if (w->gripLong > 0.0f)
            inverseGripSum += 1.0f / w->gripLong;
        else
            allGrip = false;
    }
    const auto share = [&](const Wheel& w) {
        if (drivenWheels == 0)
            return 1.0f;
        const float open = allGrip && w.gripLong > 0.0f ? 1.0f / (w.gripLong * inverseGripSum) : 0.0f;
        return (1.0f - difflock) * open + difflock / float(drivenWheels);
    };

    // 3. Engine, spin target, anti-spin and brakes per wheel.
    const float hf = 0.5f + 0.5f * health;
    const float d = drive;
    for (Wheel* w : wheels) {
        if (!w || !w->usable())
            continue;
        const float r = w->radius;
        const float e = std::fabs(d) * EngineImpulse * strength * m * share(*w);
        const float maxSpeed = d > 0.0f ? topSpeed : reverseTopSpeed;
        const float t = hf * e * d * w->drive * dt;
        const float b = EngineBraking * m * w->drive * w->drive * (1.0f - std::fabs(d)) * dt;
        w->driveImpulseMin = std::min(-b, t);
        w->driveImpulseMax = std::max(t, b);
        const float desiredSpin = maxSpeed * d * w->drive * hf / r;
        const float limit = std::fabs(acceleration * SpinAcceleration * w->drive * dt / r);
        w->targetSpin = w->spin + std::clamp(desiredSpin - w->spin, -limit, limit);
        if (antispin > 0.0f && w->onGround) {
            const float u = std::fabs(w->groundSpin) * (AntiSpinAllowance * antispin + 1.0f - antispin);
            w->targetSpin = w->groundSpin + std::clamp(w->targetSpin - w->groundSpin, -u - 1.0f / r, u + 1.0f / r);
        }
        if (brake != 0.0f || (handbrake != 0.0f && w->steer == 0.0f)) {
            w->targetSpin = w->spin * BrakeSpinKept;
            w->driveImpulseMax = BrakeImpulse * m;
            w->driveImpulseMin = -BrakeImpulse * m;
        }
    }

    // 4.
    for (Wheel* w : wheels) {
        if (w)
            stepWheel(*w, *solver);
    }

    // 5. The boat step.
    if (!isBoat())
        return;
    Game* game = g_game;
    Scene* scene = game ? game->scene : nullptr;
    if (!scene)
        return;
    Body* anchor = scene->findStaticBody();
    const TQuat& rotation = transform.rotation;
    const TVec3 back = rotated(rotation, g_axisZ);
    const TVec3 forward = -normalize(back);
    TVec3 thrustAxis = back - BoatThrustSteer * steering * rotated(rotation, g_axisX);
    thrustAxis = lengthSquared(thrustAxis) > 0.0f ? -normalize(thrustAxis) : TVec3(0.0f, 0.0f, -1.0f);
    const TVec3 propeller = transformPoint(transform, propellerPoint);
    float depth = 0.0f;
    bool inWater = false;
    // The last water holding the propeller counts; each one it churns ripples every other frame.
    const bool evenFrame = g_game && g_game->frameCount % 2 == 0;
    for (Entity* e : *scene->waters) {
        Water* water = static_cast<Water*>(e);
        float here = 0.0f;
        if (water->getDepth(propeller, &here)) {
            inWater = true;
            depth = here;
            if (evenFrame)
                water->addRipple(propeller + randomOffset(1.0f), 1.6f);
        }
    }
    const float forwardSpeed = dot(forward, body->velocity);
    if (d != 0.0f && anchor && inWater) {
        const float df = std::clamp(5.0f * depth, 0.0f, 1.0f);
        const float k = d * strength * BoatThrust * m * df * (BoatHealthFloor + (1.0f - BoatHealthFloor) * health);
        const float cap = d < 0.0f ? std::min(topSpeed, BoatReverseSpeed) : topSpeed;
        const float target = (health + 0.6f * (1.0f - health)) * cap * d;
        solver->addLinearRow(0, anchor->solverIndex, body->solverIndex, inverseTransformPoint(anchor->transform, propeller),
                             inverseTransformPoint(body->transform, propeller), thrustAxis, target, std::min(k, 0.0f),
                             std::max(k, 0.0f), 0, 0);
        if (ParticleSystem* spray = scene->sprayParticles) {
            const float amount = std::fabs(d) * df;
            Particle p = smokeRequest(TColor(1.0f, 1.0f, 1.0f, amount), 0.5f * amount, 1.1f * amount, -10.0f, 0.0f);
            p.endColor = TColor(1.0f, 1.0f, 1.0f, 0.0f);
            p.flags[0] = 0;
            const TVec3 velocity = TVec3(0.0f, 0.5f, 0.0f) - 2.0f * strength * d * thrustAxis + randomOffset(0.1f);
            spray->spawn(p, propeller + randomOffset(0.1f), velocity, randomFloat(0.2f, 0.6f) * amount, -1);
        }
    }
    if (steering != 0.0f && anchor) {
        const float target = std::clamp(BoatSteerSpeed * forwardSpeed, -1.0f, 1.0f) * steering * 2.0f;
        const float limit = std::clamp(BoatSteerSpeed * std::fabs(forwardSpeed), 0.0f, 1.0f) * steerAssist * m *
                            BoatSteerTorque;
        solver->addAngularRow(0, anchor->solverIndex, body->solverIndex, g_axisY, target, -limit, limit, 0, 0);
    }
}

void Vehicle::stepWheel(Wheel& w, TSolver& solver)
{
    // Ids of an earlier step must never be read back: this step starts without rows.
    w.clearRows();
    Body* b = w.body;
    if (!w.usable() || !b->isAwake() || !b->dynamic)
        return;
    Game* game = g_game;
    Scene* scene = game ? game->scene : nullptr;
    if (!scene)
        return;
    PhysicsWorld& world = *scene->physicsWorld;
    const float dt = solver.dt;
    const float m = massOf(*b);
    const float r = w.radius;
    const float range = w.travel.y - w.travel.x;

    // 2. Suspension cast. A miss leaves the wheel hanging at travel min.
    const TTransform& pose = b->transform;
    const TVec3 top = transformPoint(pose, w.transform.position + TVec3(0.0f, w.travel.y, 0.0f));
    TQuat restRotation;
    pose.rotation.multiply(restRotation, w.transform.rotation);
    const TVec3 down = rotated(restRotation, TVec3(0.0f, -1.0f, 0.0f));
    QueryFilter filter;
    filter.anyMask = -1;
    filter.allMask = int(ShapeCollide | ShapeNotDebris);
    for (Body* own : bodies) {
        if (own)
            filter.rejectBodies.append(own);
    }
    float distance = range + CastMargin;
    TVec3 hit;
    TVec3 n = -down;
    Shape* ground = nullptr;
    w.onGround = scene->sphereCast(r, top - CastMargin * down, down, range + CastMargin, filter, &distance, &hit, &n,
                                   &ground, nullptr) &&
                 ground && ground->body();
    w.groundShape = w.onGround ? ground : nullptr;
    distance -= CastMargin;

    // 3. Compression, blended by how squarely the wheel stands on the surface.
    TTransform wt;
    w.currentTransform(wt);
    const TVec3 up = rotated(wt.rotation, g_axisY);
    const float c = std::clamp(dot(up, n), 0.0f, 1.0f);
    float f;
    if (range > 0.0f)
        f = std::clamp(1.0f - distance / range, 0.0f, 1.0f);
    else
        f = distance <= 0.0f ? 1.0f : 0.0f;
    w.compression = (1.0f - c) * w.compression + c * f;

    // 4. Axes.
    const TVec3 wheelX = rotated(wt.rotation, g_axisX);
    const TVec3 side = normalize(wheelX - dot(wheelX, n) * n);
    const TVec3 forward = normalize(cross(n, side));

    // 5. Hub: keeps the hub out of the ground when the suspension bottoms out.
    TVec3 hubPoint, hubNormal;
    Shape* hubShape = nullptr;
    if (scene->closestPoint(top, r - HubMargin, filter, &hubPoint, &hubNormal, &hubShape, nullptr) && hubShape &&
        hubShape->body()) {
        Body* a = hubShape->body();
        world.wakeBody(a);
        world.wakeBody(b);
        const float p = std::clamp((r - HubMargin) - dot(top - hubPoint, hubNormal), 0.0f, HubMaxPenetration * r);
        w.hubRow = solver.addLinearRow(0, a->solverIndex, b->solverIndex, inverseTransformPoint(a->transform, hubPoint),
                                       inverseTransformPoint(pose, hubPoint), hubNormal, HubTarget * p, 0.0f, HubImpulse * m * p,
                                       0, 0);
    }

    // 6. Tyre smoke.
    w.dustTimer = std::clamp(w.dustTimer - 0.4f * dt, 0.0f, 1.0f);
    if (w.dustTimer > 0.0f && w.wheelBody) {
        if (ParticleSystem* smoke = smokeSystem(scene)) {
            const float k = w.dustTimer;
            const Particle p = smokeRequest(TColor(1.0f, 1.0f, 1.0f, k * k), 0.5f * k, k, 0.5f, 0.05f);
            smoke->spawn(p, w.wheelBody->transform.position + randomOffset(0.1f), TVec3(), randomFloat(2.0f, 3.0f) * k,
                         -1);
        }
    }

    // 7.
    if (!w.onGround) {
        w.gripLong = w.gripLat = 0.0f;
        return;
    }

    // 8. The ground and its material.
    Body* g = ground->body();
    world.wakeBody(g);
    world.wakeBody(b);
    const int kind = groundKind(*ground, hit);
    const bool loose = kind == MaterialDirt || kind == MaterialFoliage;
    const float grip = loose ? LooseGroundGrip : 1.0f;

    // 9. Contact points: on the tyre's outer edge, raised toward the chassis origin by the anti-roll.
    TVec3 h = inverseTransformPoint(wt, hit);
    h.x = w.sideOffset;
    const TVec3 contact = transformPoint(wt, h);
    if (antiroll > 0.0f)
        h.y -= antiroll * inverseTransformPoint(pose, contact).y;
    const TVec3 wheelPoint = transformPoint(wt, h);
    const TVec3 groundLocal = inverseTransformPoint(g->transform, contact);
    const TVec3 wheelLocal = inverseTransformPoint(pose, wheelPoint);

    // 10.
    TVec3 groundVelocity, wheelVelocity;
    g->velocityAtPoint(groundVelocity, contact);
    b->velocityAtPoint(wheelVelocity, contact);
    playLoop(&BuiltInSounds::suspensionLoop, wheelPoint,
             SuspensionSoundGain * std::clamp(std::fabs(dot(groundVelocity - wheelVelocity, n)), 0.0f, 1.0f));

    // 11-13. Spring, damper, bump stop.
    const int groundIndex = g->solverIndex, wheelIndex = b->solverIndex;
    const float comp = range * w.compression;
    w.springRow = solver.addLinearRow(0, groundIndex, wheelIndex, groundLocal, wheelLocal, n, SpringTarget * comp, 0.0f,
                                      comp * m * spring * SpringStiffness * c * dt, 0, 0);
    w.damperRow = solver.addWheelConstraint(0, groundIndex, wheelIndex, groundLocal, wheelLocal, n, 0.0f,
                                            m * damping * DamperFactor * c * dt,
                                            0.0f, FLT_MAX, 0, 0);
    if (w.compression == 1.0f)
        w.bumpRow =
            solver.addLinearRow(0, groundIndex, wheelIndex, groundLocal, wheelLocal, up, 0.0f, 0.0f, FLT_MAX, 0, 0);

    // 14. Tyre state.
    const TVec3 v = inverseTransformPoint(TTransform(TVec3(), wt.rotation), wheelVelocity - groundVelocity);
    w.groundSpin = -v.z / r;
    const float longSlide = std::fabs(r * w.spin + v.z);
    const float slideRatio = longSlide / (std::fabs(v.z) + Epsilon);
    const float slideAngle =
        std::clamp(std::atan(std::fabs(v.x) / (std::fabs(v.z) + Epsilon)) * RadiansToDegrees, 0.0f, 90.0f);
    const float sliding = std::fabs(v.x) + longSlide;

    // 15, 16. Skids and tyre smoke on hard ground.
    if (sliding > SkidSpeed) {
        const float gain = std::clamp(0.05f * (sliding - SkidSpeed), 0.0f, 1.0f);
        if (loose) {
            playLoop(&BuiltInSounds::skidGravelLoop, contact, gain);
        } else {
            playLoop(&BuiltInSounds::skidLoop, contact, gain);
            paintSkid(*ground, contact);
        }
    }
    if (!loose)
        w.dustTimer += std::max(sliding - SkidSpeed, 0.0f) * dt * 0.05f;

    // 17. Dust and clods on loose ground.
    if (loose) {
        const float planar = std::sqrt(v.x * v.x + v.z * v.z);
        const float a = std::clamp(0.1f * (planar - 1.0f), 0.0f, 1.0f);
        float gravel = 0.0f;
        ParticleSystem* smoke = smokeSystem(scene);
        if (a > 0.0f) {
            gravel = a;
            if (smoke) {
                const Particle p = smokeRequest(TColor(0.4f, 0.3f, 0.2f, 0.2f * a), 0.2f * a, a, 0.5f, 0.05f);
                for (int i = 0; i < 2; i++)
                    smoke->spawn(p, contact + TVec3(0.0f, 0.2f, 0.0f) + randomOffset(0.1f), randomOffset(1.0f) * 0.1f,
                                 randomFloat(1.0f, 3.0f) * a, -1);
            }
            if (sliding > ClodSpeed) {
                const float clod = std::clamp(0.1f * (sliding - ClodSpeed), 0.0f, 1.0f);
                const float k = randomFloat(0.5f, 1.0f);
                if (smoke) {
                    const Particle p =
                        smokeRequest(TColor(0.8f * k, 0.6f * k, 0.4f * k, clod), 0.5f * clod, 2.0f * clod, 0.5f, 0.05f);
                    smoke->spawn(p, contact + TVec3(0.0f, 0.2f, 0.0f) + randomOffset(0.1f), randomOffset(1.0f) * 0.1f,
                                 randomFloat(2.0f, 4.0f) * clod, -1);
                }
                gravel = clod;
            }
        }
        paintSkid(*ground, contact);
        playLoop(&BuiltInSounds::gravelLoop, contact, gravel);
    }

    // 18. Grip from the slip, full at low speed.
    float fLong = tyreGripCurve(slideRatio, 0.1f, 0.1f, 0.6f, 0.85f);
    float fLat = tyreGripCurve(slideAngle, 10.0f, 20.0f, 50.0f, 0.85f);
    const float total = std::sqrt(fLong * fLong + fLat * fLat);
    if (total > 1.0f) {
        fLong /= total;
        fLat /= total;
    }
    const float low = std::clamp(1.0f - 0.1f * std::sqrt(v.x * v.x + v.z * v.z), 0.0f, 1.0f) *
                      std::clamp(1.0f - 0.25f * longSlide, 0.0f, 1.0f);
    fLong = (1.0f - low) * fLong + low;
    fLat = (1.0f - low) * fLat + low;
    const float q = grip * friction;
    w.gripLong = w.normalImpulse * q * fLong;
    w.gripLat = w.normalImpulse * q * fLat;

    // 19, 20. Drive and lateral rows.
    const float driveMin = std::max(-w.gripLong, w.driveImpulseMin);
    const float driveMax = std::min(w.gripLong, w.driveImpulseMax);
    w.driveRow = solver.addLinearRow(0, groundIndex, wheelIndex, groundLocal, wheelLocal, forward, w.targetSpin * r,
                                     driveMin, driveMax, 0, 0);
    solver.addLinearRow(0, groundIndex, wheelIndex, groundLocal, wheelLocal, side, 0.0f, -w.gripLat, w.gripLat, 0, 0);
}

void Vehicle::updateWheels(TSolver* solver)
{
    // 1, 2.
    if (!solver || !body || !isAwake())
        return;
    const float dt = solver->dt;
    TTransform inverseLocal;
    bodyLocal.inverse(inverseLocal);
    body->transform.multiply(transform, inverseLocal);

    for (Wheel* w : wheels) {
        if (!w || !w->usable())
            continue;
        // 3.
        if (w->body->isAwake())
            w->readImpulses(*solver);
        // 4. Spin: between rolling on the ground and what the engine asks, by how far the tyre held.
        if (w->onGround) {
            const float held = std::fabs(w->driveImpulse);
            const float limit = std::max(-w->driveImpulseMin, w->driveImpulseMax);
            if (held < w->gripLong) {
                const float t = std::clamp(limit / (w->gripLong + Epsilon), 0.0f, 1.0f);
                w->spin = (1.0f - t) * w->groundSpin + t * w->targetSpin;
            } else {
                const float t = std::clamp(held / (limit + Epsilon), 0.0f, 1.0f);
                w->spin = (1.0f - t) * w->targetSpin + t * w->groundSpin;
            }
        } else {
            w->spin = w->targetSpin;
        }
        if (!std::isfinite(w->spin))
            w->spin = 0.0f;
        // 5. Pose.
        w->spinAngle = std::fmod(w->spinAngle - dt * w->spin, TwoPi);
        if (w->wheelBody) {
            TTransform local = w->transform;
            local.position.y += w->travel.x + (w->travel.y - w->travel.x) * w->compression;
            TQuat turn, roll, turned;
            quatFromAxisAngle(turn, g_axisY, w->steer * steering);
            quatFromAxisAngle(roll, g_axisX, w->spinAngle);
            w->transform.rotation.multiply(turned, turn);
            turned.multiply(local.rotation, roll);
            TTransform placed;
            w->body->transform.multiply(placed, local);
            w->wheelBody->setTransform(placed);
        }
    }

    // 6. Steering help on the chassis's yaw rate.
    if (body->isAwake() && topSpeed > 0.0f) {
        const float s = std::clamp(length(body->velocity) / topSpeed, 0.0f, 1.0f) * steerAssist;
        if (s != 0.0f) {
            const float forwardSpeed = -inverseTransformPoint(TTransform(TVec3(), body->transform.rotation), body->velocity).z;
            const float dir = forwardSpeed > 0.0f ? 1.0f : forwardSpeed < 0.0f ? -1.0f : 0.0f;
            float& yaw = body->angularVelocity.y;
            yaw = (1.0f - SteerHelpBlend * s) * yaw + SteerHelpBlend * s * steerInput * steerAssistRate * dir;
        }
    }
}
