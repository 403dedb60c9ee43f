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
#include "voxel/QueryFilter.h"
#include "gameplay/GameplayWorld.h"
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
int groundKind(const Shape& shape, const TVec3& point, const PaletteStore* store)
{
    const VoxelVolume* volume = shape.volume;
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
void paintSkid(Shape& shape, const TVec3& point, const PaletteStore* store)
{
    if (!shape.volume || !store)
        return;
    TTransform frame;
    shape.worldTransform(frame);
    shape.volume->paintSphere(*store, inverseTransformPoint(frame, point), 0.2f, 2, 1.0f);
}

void playLoop(SoundManager* sound, TAudioLoop BuiltInSounds::*loop, const TVec3& position, float volume)
{
    if (sound && volume > 0.0f)
        (sound->builtIn().*loop).play(position, volume, true);
}

TVec3 randomOffset(float length)
{
    TVec3 out;
    randomVector(out, length);
    return out;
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

// What the steps of one wheel in one physics step share, filled in step by step.
struct WheelStep
{
    WheelStep(GameplayWorld& level, TSolver& solver, Wheel& w)
        : level(level), world(*level.physics()), solver(solver), w(w), b(*w.body), dt(solver.dt), m(massOf(b)),
          r(w.radius), range(w.travel.y - w.travel.x)
    {
    }

    GameplayWorld& level;
    PhysicsWorld& world;
    TSolver& solver;
    Wheel& w;
    Body& b;               // the body the wheel hangs on
    const float dt;
    const float m;         // b's mass
    const float r;         // the wheel's radius
    const float range;     // its travel
    // The suspension cast, from the top of the travel down the wheel's rest axis.
    QueryFilter filter;    // every collidable shape but the vehicle's own bodies and debris
    TVec3 top, down;
    float distance = 0.0f; // below the top of the travel
    TVec3 hit, n;          // the ground point and normal
    Shape* ground = nullptr;
    TTransform wt;         // the wheel's current pose
    TVec3 up;
    float c = 0.0f;        // how squarely the wheel stands on the ground, 0..1
    TVec3 side, forward;   // the tyre's axes along the ground
    // The contact with the ground.
    Body* g = nullptr;     // the ground body
    bool loose = false;    // dirt or foliage
    float grip = 1.0f;
    TVec3 contact;         // on the tyre's outer edge
    TVec3 wheelPoint;      // raised by the anti-roll
    TVec3 groundLocal, wheelLocal;
    TVec3 groundVelocity, wheelVelocity;
    // The tyre's slip.
    TVec3 v;               // the wheel's velocity over the ground, in the wheel frame
    float longSlide = 0.0f, slideRatio = 0.0f, slideAngle = 0.0f, sliding = 0.0f;
};

// A miss leaves the wheel hanging at travel min.
void castSuspension(WheelStep& s, const TArray<Body*, 2>& ownBodies)
{
    Wheel& w = s.w;
    const TTransform& pose = s.b.transform;
    s.top = transformPoint(pose, w.transform.position + TVec3(0.0f, w.travel.y, 0.0f));
    TQuat restRotation;
    pose.rotation.multiply(restRotation, w.transform.rotation);
    s.down = rotated(restRotation, TVec3(0.0f, -1.0f, 0.0f));
    s.filter.anyMask = -1;
    s.filter.allMask = int(ShapeCollide | ShapeNotDebris);
    for (Body* own : ownBodies) {
        if (own)
            s.filter.rejectBodies.append(own);
    }
    s.distance = s.range + CastMargin;
    s.n = -s.down;
    w.onGround = s.level.sphereCast(s.r, s.top - CastMargin * s.down, s.down, s.range + CastMargin, s.filter,
                                    &s.distance, &s.hit, &s.n, &s.ground, nullptr) &&
                 s.ground && s.ground->body();
    w.groundShape = w.onGround ? s.ground : nullptr;
    s.distance -= CastMargin;
}

// Blended by how squarely the wheel stands on the surface.
void compressSuspension(WheelStep& s)
{
    Wheel& w = s.w;
    w.currentTransform(s.wt);
    s.up = rotated(s.wt.rotation, g_axisY);
    s.c = std::clamp(dot(s.up, s.n), 0.0f, 1.0f);
    float f;
    if (s.range > 0.0f)
        f = std::clamp(1.0f - s.distance / s.range, 0.0f, 1.0f);
    else
        f = s.distance <= 0.0f ? 1.0f : 0.0f;
    w.compression = (1.0f - s.c) * w.compression + s.c * f;
}

void findWheelAxes(WheelStep& s)
{
    const TVec3 wheelX = rotated(s.wt.rotation, g_axisX);
    s.side = normalize(wheelX - dot(wheelX, s.n) * s.n);
    s.forward = normalize(cross(s.n, s.side));
}

// Keeps the hub out of the ground when the suspension bottoms out.
void addHubRow(WheelStep& s)
{
    TVec3 hubPoint, hubNormal;
    Shape* hubShape = nullptr;
    if (!s.level.closestPoint(s.top, s.r - HubMargin, s.filter, &hubPoint, &hubNormal, &hubShape, nullptr) ||
        !hubShape || !hubShape->body())
        return;
    Body* a = hubShape->body();
    s.world.wakeBody(a);
    s.world.wakeBody(&s.b);
    const float p = std::clamp((s.r - HubMargin) - dot(s.top - hubPoint, hubNormal), 0.0f, HubMaxPenetration * s.r);
    const TVec3 groundLocal = inverseTransformPoint(a->transform, hubPoint);
    const TVec3 wheelLocal = inverseTransformPoint(s.b.transform, hubPoint);
    s.w.hubRow = s.solver.addLinearRow(0, a->solverIndex, s.b.solverIndex, groundLocal, wheelLocal, hubNormal,
                                       HubTarget * p, 0.0f, HubImpulse * s.m * p, 0, 0);
}

// The smoke a sliding tyre raised fades over 2.5 s.
void spawnTyreSmoke(WheelStep& s)
{
    Wheel& w = s.w;
    w.dustTimer = std::clamp(w.dustTimer - 0.4f * s.dt, 0.0f, 1.0f);
    if (w.dustTimer > 0.0f && w.wheelBody) {
        if (ParticleSystem* smoke = s.level.particles(GameplayParticles::Smoke)) {
            const float k = w.dustTimer;
            const Particle p = smokeRequest(TColor(1.0f, 1.0f, 1.0f, k * k), 0.5f * k, k, 0.5f, 0.05f);
            smoke->spawn(p, w.wheelBody->transform.position + randomOffset(0.1f), TVec3(), randomFloat(2.0f, 3.0f) * k,
                         -1);
        }
    }
}

// The ground, its material, and the contact points: on the tyre's outer edge, raised toward the chassis
// origin by the anti-roll.
void findGroundContact(WheelStep& s, float antiroll)
{
    s.g = s.ground->body();
    s.world.wakeBody(s.g);
    s.world.wakeBody(&s.b);
    const int kind = groundKind(*s.ground, s.hit, s.level.paletteStore());
    s.loose = kind == MaterialDirt || kind == MaterialFoliage;
    s.grip = s.loose ? LooseGroundGrip : 1.0f;

    TVec3 h = inverseTransformPoint(s.wt, s.hit);
    h.x = s.w.sideOffset;
    s.contact = transformPoint(s.wt, h);
    if (antiroll > 0.0f)
        h.y -= antiroll * inverseTransformPoint(s.b.transform, s.contact).y;
    s.wheelPoint = transformPoint(s.wt, h);
    s.groundLocal = inverseTransformPoint(s.g->transform, s.contact);
    s.wheelLocal = inverseTransformPoint(s.b.transform, s.wheelPoint);
}

void playSuspensionSound(WheelStep& s)
{
    s.g->velocityAtPoint(s.groundVelocity, s.contact);
    s.b.velocityAtPoint(s.wheelVelocity, s.contact);
    playLoop(s.level.sound(), &BuiltInSounds::suspensionLoop, s.wheelPoint,
             SuspensionSoundGain * std::clamp(std::fabs(dot(s.groundVelocity - s.wheelVelocity, s.n)), 0.0f, 1.0f));
}

// Spring, damper and, fully compressed, the bump stop.
void addSuspensionRows(WheelStep& s, float spring, float damping)
{
    Wheel& w = s.w;
    const int groundIndex = s.g->solverIndex, wheelIndex = s.b.solverIndex;
    const float comp = s.range * w.compression;
    w.springRow = s.solver.addLinearRow(0, groundIndex, wheelIndex, s.groundLocal, s.wheelLocal, s.n,
                                        SpringTarget * comp, 0.0f, comp * s.m * spring * SpringStiffness * s.c * s.dt,
                                        0, 0);
    w.damperRow = s.solver.addWheelConstraint(0, groundIndex, wheelIndex, s.groundLocal, s.wheelLocal, s.n, 0.0f,
                                              s.m * damping * DamperFactor * s.c * s.dt, 0.0f, FLT_MAX, 0, 0);
    if (w.compression == 1.0f)
        w.bumpRow = s.solver.addLinearRow(0, groundIndex, wheelIndex, s.groundLocal, s.wheelLocal, s.up, 0.0f, 0.0f,
                                          FLT_MAX, 0, 0);
}

void measureTyreSlip(WheelStep& s)
{
    const float r = s.r;
    s.v = inverseTransformPoint(TTransform(TVec3(), s.wt.rotation), s.wheelVelocity - s.groundVelocity);
    const TVec3& v = s.v;
    s.w.groundSpin = -v.z / r;
    s.longSlide = std::fabs(r * s.w.spin + v.z);
    s.slideRatio = s.longSlide / (std::fabs(v.z) + Epsilon);
    s.slideAngle = std::clamp(std::atan(std::fabs(v.x) / (std::fabs(v.z) + Epsilon)) * RadiansToDegrees, 0.0f, 90.0f);
    s.sliding = std::fabs(v.x) + s.longSlide;
}

// Skid sounds, and on hard ground skid marks and tyre smoke.
void markSkids(WheelStep& s)
{
    if (s.sliding > SkidSpeed) {
        const float gain = std::clamp(0.05f * (s.sliding - SkidSpeed), 0.0f, 1.0f);
        if (s.loose) {
            playLoop(s.level.sound(), &BuiltInSounds::skidGravelLoop, s.contact, gain);
        } else {
            playLoop(s.level.sound(), &BuiltInSounds::skidLoop, s.contact, gain);
            paintSkid(*s.ground, s.contact, s.level.paletteStore());
        }
    }
    if (!s.loose)
        s.w.dustTimer += std::max(s.sliding - SkidSpeed, 0.0f) * s.dt * 0.05f;
}

// Dust and clods on loose ground, its marks and its gravel sound.
void throwDirt(WheelStep& s)
{
    const TVec3& v = s.v;
    const float planar = std::sqrt(v.x * v.x + v.z * v.z);
    const float a = std::clamp(0.1f * (planar - 1.0f), 0.0f, 1.0f);
    float gravel = 0.0f;
    ParticleSystem* smoke = s.level.particles(GameplayParticles::Smoke);
    if (a > 0.0f) {
        gravel = a;
        if (smoke) {
            const Particle p = smokeRequest(TColor(0.4f, 0.3f, 0.2f, 0.2f * a), 0.2f * a, a, 0.5f, 0.05f);
            for (int i = 0; i < 2; i++)
                smoke->spawn(p, s.contact + TVec3(0.0f, 0.2f, 0.0f) + randomOffset(0.1f), randomOffset(1.0f) * 0.1f,
                             randomFloat(1.0f, 3.0f) * a, -1);
        }
        if (s.sliding > ClodSpeed) {
            const float clod = std::clamp(0.1f * (s.sliding - ClodSpeed), 0.0f, 1.0f);
            const float k = randomFloat(0.5f, 1.0f);
            if (smoke) {
                const Particle p =
                    smokeRequest(TColor(0.8f * k, 0.6f * k, 0.4f * k, clod), 0.5f * clod, 2.0f * clod, 0.5f, 0.05f);
                smoke->spawn(p, s.contact + TVec3(0.0f, 0.2f, 0.0f) + randomOffset(0.1f), randomOffset(1.0f) * 0.1f,
                             randomFloat(2.0f, 4.0f) * clod, -1);
            }
            gravel = clod;
        }
    }
    paintSkid(*s.ground, s.contact, s.level.paletteStore());
    playLoop(s.level.sound(), &BuiltInSounds::gravelLoop, s.contact, gravel);
}

// Grip from the slip, full at low speed, then the drive and lateral rows within it.
void addTyreRows(WheelStep& s, float friction)
{
    Wheel& w = s.w;
    const TVec3& v = s.v;
    float fLong = tyreGripCurve(s.slideRatio, 0.1f, 0.1f, 0.6f, 0.85f);
    float fLat = tyreGripCurve(s.slideAngle, 10.0f, 20.0f, 50.0f, 0.85f);
    const float total = std::sqrt(fLong * fLong + fLat * fLat);
    if (total > 1.0f) {
        fLong /= total;
        fLat /= total;
    }
    const float low = std::clamp(1.0f - 0.1f * std::sqrt(v.x * v.x + v.z * v.z), 0.0f, 1.0f) *
                      std::clamp(1.0f - 0.25f * s.longSlide, 0.0f, 1.0f);
    fLong = (1.0f - low) * fLong + low;
    fLat = (1.0f - low) * fLat + low;
    const float q = s.grip * friction;
    w.gripLong = w.normalImpulse * q * fLong;
    w.gripLat = w.normalImpulse * q * fLat;

    const int groundIndex = s.g->solverIndex, wheelIndex = s.b.solverIndex;
    const float driveMin = std::max(-w.gripLong, w.driveImpulseMin);
    const float driveMax = std::min(w.gripLong, w.driveImpulseMax);
    w.driveRow = s.solver.addLinearRow(0, groundIndex, wheelIndex, s.groundLocal, s.wheelLocal, s.forward,
                                       w.targetSpin * s.r, driveMin, driveMax, 0, 0);
    s.solver.addLinearRow(0, groundIndex, wheelIndex, s.groundLocal, s.wheelLocal, s.side, 0.0f, -w.gripLat, w.gripLat,
                          0, 0);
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
    if (!solver || !mBody || !isAwake())
        return;
    const float dt = solver->dt;
    const float m = massOf(*mBody);

    // Engine share: an open differential gives the wheel with the least grip the most.
    int drivenWheels = 0;
    bool allGrip = true;
    float inverseGripSum = 0.0f;
    for (const Wheel* w : mWheels) {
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
        return (1.0f - mSettings.difflock) * open + mSettings.difflock / float(drivenWheels);
    };

    // Engine, spin target, anti-spin and brakes per wheel.
    const float hf = 0.5f + 0.5f * mHealth;
    const float d = mDrive;
    for (Wheel* w : mWheels) {
        if (!w || !w->usable())
            continue;
        const float r = w->radius;
        const float e = std::fabs(d) * EngineImpulse * mSettings.strength * m * share(*w);
        const float maxSpeed = d > 0.0f ? mSettings.topSpeed : mReverseTopSpeed;
        const float t = hf * e * d * w->drive * dt;
        const float b = EngineBraking * m * w->drive * w->drive * (1.0f - std::fabs(d)) * dt;
        w->driveImpulseMin = std::min(-b, t);
        w->driveImpulseMax = std::max(t, b);
        const float desiredSpin = maxSpeed * d * w->drive * hf / r;
        const float limit = std::fabs(mSettings.acceleration * SpinAcceleration * w->drive * dt / r);
        w->targetSpin = w->spin + std::clamp(desiredSpin - w->spin, -limit, limit);
        if (mSettings.antispin > 0.0f && w->onGround) {
            const float u = std::fabs(w->groundSpin) * (AntiSpinAllowance * mSettings.antispin + 1.0f - mSettings.antispin);
            w->targetSpin = w->groundSpin + std::clamp(w->targetSpin - w->groundSpin, -u - 1.0f / r, u + 1.0f / r);
        }
        if (mBrake != 0.0f || (mHandbrake != 0.0f && w->steer == 0.0f)) {
            w->targetSpin = w->spin * BrakeSpinKept;
            w->driveImpulseMax = BrakeImpulse * m;
            w->driveImpulseMin = -BrakeImpulse * m;
        }
    }

    for (Wheel* w : mWheels) {
        if (w)
            stepWheel(*w, *solver);
    }

    // The boat step.
    if (!isBoat())
        return;
    Body* anchor = mGameplay.findStaticBody();
    const TQuat& rotation = mTransform.rotation;
    const TVec3 back = rotated(rotation, g_axisZ);
    const TVec3 forward = -normalize(back);
    TVec3 thrustAxis = back - BoatThrustSteer * mSteering * rotated(rotation, g_axisX);
    thrustAxis = lengthSquared(thrustAxis) > 0.0f ? -normalize(thrustAxis) : TVec3(0.0f, 0.0f, -1.0f);
    const TVec3 propeller = transformPoint(mTransform, mPropellerPoint);
    float depth = 0.0f;
    bool inWater = false;
    // The last water holding the propeller counts; each one it churns ripples every other frame.
    const bool evenFrame = mGameplay.clock().frameCount % 2 == 0;
    for (Entity* e : mGameplay.entitiesOfType(EntityWater)) {
        Water* water = static_cast<Water*>(e);
        float here = 0.0f;
        if (water->getDepth(propeller, &here)) {
            inWater = true;
            depth = here;
            if (evenFrame)
                water->addRipple(propeller + randomOffset(1.0f), 1.6f);
        }
    }
    const float forwardSpeed = dot(forward, mBody->velocity);
    if (d != 0.0f && anchor && inWater) {
        const float df = std::clamp(5.0f * depth, 0.0f, 1.0f);
        const float k = d * mSettings.strength * BoatThrust * m * df * (BoatHealthFloor + (1.0f - BoatHealthFloor) * mHealth);
        const float cap = d < 0.0f ? std::min(mSettings.topSpeed, BoatReverseSpeed) : mSettings.topSpeed;
        const float target = (mHealth + 0.6f * (1.0f - mHealth)) * cap * d;
        solver->addLinearRow(0, anchor->solverIndex, mBody->solverIndex,
                             inverseTransformPoint(anchor->transform, propeller),
                             inverseTransformPoint(mBody->transform, propeller), thrustAxis, target, std::min(k, 0.0f),
                             std::max(k, 0.0f), 0, 0);
        if (ParticleSystem* spray = mGameplay.particles(GameplayParticles::Spray)) {
            const float amount = std::fabs(d) * df;
            Particle p = smokeRequest(TColor(1.0f, 1.0f, 1.0f, amount), 0.5f * amount, 1.1f * amount, -10.0f, 0.0f);
            p.endColor = TColor(1.0f, 1.0f, 1.0f, 0.0f);
            p.flags[0] = 0;
            const TVec3 velocity = TVec3(0.0f, 0.5f, 0.0f) - 2.0f * mSettings.strength * d * thrustAxis + randomOffset(0.1f);
            spray->spawn(p, propeller + randomOffset(0.1f), velocity, randomFloat(0.2f, 0.6f) * amount, -1);
        }
    }
    if (mSteering != 0.0f && anchor) {
        const float target = std::clamp(BoatSteerSpeed * forwardSpeed, -1.0f, 1.0f) * mSteering * 2.0f;
        const float limit = std::clamp(BoatSteerSpeed * std::fabs(forwardSpeed), 0.0f, 1.0f) * mSettings.steerAssist * m *
                            BoatSteerTorque;
        solver->addAngularRow(0, anchor->solverIndex, mBody->solverIndex, g_axisY, target, -limit, limit, 0, 0);
    }
}

void Vehicle::stepWheel(Wheel& w, TSolver& solver)
{
    // Ids of an earlier step must never be read back: this step starts without rows.
    w.clearRows();
    if (!w.usable() || !w.body->isAwake() || !w.body->dynamic)
        return;
    WheelStep step(mGameplay, solver, w);
    castSuspension(step, mBodies);
    compressSuspension(step);
    findWheelAxes(step);
    addHubRow(step);
    spawnTyreSmoke(step);
    if (!w.onGround) {
        w.gripLong = w.gripLat = 0.0f;
        return;
    }
    findGroundContact(step, mSettings.antiroll);
    playSuspensionSound(step);
    addSuspensionRows(step, mSettings.spring, mSettings.damping);
    measureTyreSlip(step);
    markSkids(step);
    if (step.loose)
        throwDirt(step);
    addTyreRows(step, mSettings.friction);
}

void Vehicle::updateWheels(TSolver* solver)
{
    if (!solver || !mBody || !isAwake())
        return;
    const float dt = solver->dt;
    TTransform inverseLocal;
    mBodyLocal.inverse(inverseLocal);
    mBody->transform.multiply(mTransform, inverseLocal);

    for (Wheel* w : mWheels) {
        if (!w || !w->usable())
            continue;
        if (w->body->isAwake())
            w->readImpulses(*solver);
        // Spin: between rolling on the ground and what the engine asks, by how far the tyre held.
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
        // Pose.
        w->spinAngle = std::fmod(w->spinAngle - dt * w->spin, TwoPi);
        if (w->wheelBody) {
            TTransform local = w->transform;
            local.position.y += w->travel.x + (w->travel.y - w->travel.x) * w->compression;
            TQuat turn, roll, turned;
            quatFromAxisAngle(turn, g_axisY, w->steer * mSteering);
            quatFromAxisAngle(roll, g_axisX, w->spinAngle);
            w->transform.rotation.multiply(turned, turn);
            turned.multiply(local.rotation, roll);
            TTransform placed;
            w->body->transform.multiply(placed, local);
            w->wheelBody->setTransform(placed);
        }
    }

    // Steering help on the chassis's yaw rate.
    if (mBody->isAwake() && mSettings.topSpeed > 0.0f) {
        const float s = std::clamp(length(mBody->velocity) / mSettings.topSpeed, 0.0f, 1.0f) * mSettings.steerAssist;
        if (s != 0.0f) {
            const float forwardSpeed =
                -inverseTransformPoint(TTransform(TVec3(), mBody->transform.rotation), mBody->velocity).z;
            const float dir = forwardSpeed > 0.0f ? 1.0f : forwardSpeed < 0.0f ? -1.0f : 0.0f;
            float& yaw = mBody->angularVelocity.y;
            yaw = (1.0f - SteerHelpBlend * s) * yaw + SteerHelpBlend * s * mSteerInput * mSteerAssistRate * dir;
        }
    }
}
