// gameplay/Vehicle.cpp
// The vehicle as an entity: set-up after a level is built, entering and leaving, the voxel counts of its
// health, forgetting parts that leave the Scene, and the scene-file payload:
//   body, transform, bodyLocal, wheel count and handles, topSpeed, reverseTopSpeed, spring, damping,
//   acceleration, strength, friction, maxSteerAngle, driven, antispin, steerAssist, steerAssistRate,
//   antiroll, soundPreset, soundPitch, cameraPoint, driverPoint, exitPoint, propellerPoint, difflock,
//   health, referenceVoxelCount, parkBrake, brake, body count and handles, exhaust count and transforms,
//   vital count and records (body, point, radius, voxelCount), size.
#include "gameplay/Vehicle.h"

#include "audio/SoundManager.h"
#include "core/data/StateStream.h"
#include "core/system/Print.h"
#include "gameplay/GameplayWorld.h"
#include "gameplay/Light.h"
#include "gameplay/Location.h"
#include "gameplay/Wheel.h"
#include "physics/PhysicsWorld.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"
#include "voxel/VoxelWorld.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float MaxReverseSpeed = 8.333334f;    // m/s: 30 km/h
constexpr float MaxSteerAngle = 0.5235988f;     // 30 degrees
constexpr float VitalRadius = 0.5f;

// An engine sound name becomes part of a file path: only a plain word (letters, digits, '-', '_') is taken,
// anything else plays the medium engine.
TString checkedSoundName(const TString& name)
{
    bool plain = name.length() > 0 && name.length() <= 64;
    for (int i = 0; plain && i < name.length(); i++) {
        const char c = name.c_str()[i];
        plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    }
    if (plain)
        return name;
    if (name.length() > 0)
        printText("Vehicle: engine sound \"" + name + "\" is not a plain name, the medium engine plays\n");
    return "medium";
}

VehicleSoundSet* vehicleSounds(SoundManager* sound, const TString& name)
{
    return sound ? sound->getVehicleSounds(name) : nullptr;
}

// Solid voxels of the body's voxel shapes; with a sphere (in the body's frame), only those inside it.
int bodyVoxels(const Body* body, const TVec3* center, float radius)
{
    if (!body)
        return 0;
    TArray<Shape*, 16> shapes;
    body->getShapes(shapes);
    int count = 0;
    for (const Shape* shape : shapes) {
        if (!shape->volume)
            continue;
        if (!center) {
            count += shape->volume->voxelCount;
            continue;
        }
        TTransform shapeFrame;
        shape->localTransform.inverse(shapeFrame);
        TVec3 local;
        shapeFrame.rotation.rotate(local, *center);
        count += shape->volume->countVoxelsInSphere(local + shapeFrame.position, radius);
    }
    return count;
}

void setLights(Entity* root, bool enabled)
{
    TArray<Entity*> lights;
    root->collectChildren(lights, EntityLight, true);
    for (Entity* e : lights)
        static_cast<Light*>(e)->enabled = enabled;
}

void finiteOr(float& value, float fallback)
{
    if (!std::isfinite(value))
        value = fallback;
}

void setBreakOnImpact(const TArray<Body*, 2>& bodies, bool on)
{
    for (Body* b : bodies) {
        if (b)
            b->driven = on ? 1 : 0;
    }
}

} // namespace

// Stored runs of settings that the reader also mends as one: a limit or handling value that is not finite
// becomes 0, a point that is not finite the origin.
struct Vehicle::StoredRuns
{
    explicit StoredRuns(Vehicle& v)
        : limits{&v.mSettings.topSpeed,     &v.mReverseTopSpeed,    &v.mSettings.spring,   &v.mSettings.damping,
                 &v.mSettings.acceleration, &v.mSettings.strength, &v.mSettings.friction, &v.mMaxSteerAngle},
          handling{&v.mSettings.antispin, &v.mSettings.steerAssist, &v.mSteerAssistRate, &v.mSettings.antiroll},
          points{&v.mCameraPoint, &v.mDriverPoint, &v.mExitPoint, &v.mPropellerPoint}
    {
    }
    float* limits[8];
    float* handling[4];
    TVec3* points[4];
};

Vehicle::Vehicle(GameplayWorld& world, Entity* parent)
    : Entity(EntityVehicle, EntityPlace(world.gameplayEntities(), parent)), mGameplay(world),
      mStepWorld(voxelWorld().physics())
{
    mStepWorld->addStepListener(this, PhysicsStepListener::VehicleGroup);
}

Vehicle::~Vehicle()
{
    mStepWorld->removeStepListener(this);
    leaveScene();
}

int VehicleVital::countVoxels() const
{
    return bodyVoxels(body, &point, radius);
}

void Vehicle::configure(const TTransform& pose, const VehicleSettings& settings)
{
    mTransform = pose;
    mSettings = settings;
}

void Vehicle::setup()
{
    mSettings.soundPreset = checkedSoundName(mSettings.soundPreset);
    mSounds = vehicleSounds(mGameplay.sound(), mSettings.soundPreset);
    if (!collectBodies())
        return;
    collectWheels();
    mTransform.relativeTo(mBodyLocal, mBody->transform);
    takeLocations();
    mReverseTopSpeed = std::min(mSettings.topSpeed, MaxReverseSpeed);
    mMaxSteerAngle = MaxSteerAngle;
    // A vehicle starts parked.
    exit();
    measureSize();
}

// The child bodies, the first of them the chassis. False, and the vehicle stays inert, without one.
bool Vehicle::collectBodies()
{
    mBodies.clear();
    for (Entity* e = firstChild; e; e = e->nextSibling) {
        if (e->type == EntityBody)
            mBodies.append(static_cast<Body*>(e));
    }
    if (mBodies.count() == 0) {
        mBody = nullptr;
        printText("Vehicle: a vehicle without a body is left out\n");
        return false;
    }
    mBody = mBodies[0];
    return true;
}

// The wheels below the vehicle in pre-order; a wheel without a body to hang on or a voxel shape is left out.
void Vehicle::collectWheels()
{
    TArray<Entity*> found;
    collectChildren(found, EntityWheel, true);
    mWheels.clear();
    for (Entity* e : found) {
        Wheel* wheel = static_cast<Wheel*>(e);
        if (wheel->setup())
            mWheels.append(wheel);
        else
            printText("Vehicle: a wheel without a voxel shape is left out\n");
    }
}

// The points the Locations below the vehicle mark, each by its first matching tag, in the vehicle frame;
// the Locations themselves then go, having served their purpose.
void Vehicle::takeLocations()
{
    mCameraPoint = TVec3(0.0f, 1.5f, 0.0f);
    TArray<Entity*> locations;
    collectChildren(locations, EntityLocation, true);
    for (Entity* e : locations) {
        const TTransform& pose = static_cast<Location*>(e)->transform;
        const TVec3 local = inverseTransformPoint(mTransform, pose.position);
        if (e->hasTag("exhaust")) {
            TTransform relative;
            mTransform.relativeTo(relative, pose);
            mExhausts.append(relative);
        } else if (e->hasTag("camera")) {
            mCameraPoint = local;
        } else if (e->hasTag("player")) {
            mDriverPoint = local;
        } else if (e->hasTag("exit")) {
            mExitPoint = local;
        } else if (e->hasTag("propeller")) {
            mPropellerPoint = local;
        } else if (e->hasTag("vital")) {
            VehicleVital vital;
            vital.body = mBody;
            vital.point = inverseTransformPoint(mBody->transform, pose.position);
            vital.radius = VitalRadius;
            vital.voxelCount = vital.countVoxels();
            mVitals.append(vital);
        }
    }
    for (int i = locations.count() - 1; i >= 0; i--)
        delete locations[i];
}

// size: the diagonal of the bounds of every body, 0 when they are empty.
void Vehicle::measureSize()
{
    TAabb bounds;
    for (Body* b : mBodies) {
        b->updateBounds(false);
        bounds.min = TVec3(std::min(bounds.min.x, b->bounds.min.x), std::min(bounds.min.y, b->bounds.min.y),
                           std::min(bounds.min.z, b->bounds.min.z));
        bounds.max = TVec3(std::max(bounds.max.x, b->bounds.max.x), std::max(bounds.max.y, b->bounds.max.y),
                           std::max(bounds.max.z, b->bounds.max.z));
    }
    mSize = bounds.min.x <= bounds.max.x ? length(bounds.max - bounds.min) : 0.0f;
}

void Vehicle::enter()
{
    mSettings.driven = true;
    setBreakOnImpact(mBodies, true);
    setLights(this, true);
    for (int channel = 0; channel < 5; channel++)
        setEmissiveChannel(channel, 255);
    if (mSounds)
        mSounds->ignition.play(mTransform.position, 1.0f, mSettings.soundPitch, true);
    mGear = GearIdle;
    mLastShiftGear = GearIdle;
    mIgnitionTimer = 1.0f;
    mParkBrake = true;
}

void Vehicle::exit()
{
    if (driven() && mHealth > 0.0f && mSounds) {
        CameraView camera;
        const bool seen = mGameplay.cameraView(camera);
        const TVec3 where = seen ? (camera.pose.position + mTransform.position) * 0.5f : mTransform.position;
        mSounds->turnOff.play(where, 1.0f, mSettings.soundPitch, true);
    }
    mSettings.driven = false;
    mThrottleInput = 0.0f;
    mSteerInput = 0.0f;
    mBrake = mParkBrake ? 1.0f : 0.0f;
    setBreakOnImpact(mBodies, false);
    setLights(this, false);
    for (int channel = 0; channel < 8; channel++)
        setEmissiveChannel(channel, 0);
    if (hasTag("nodrive"))
        mBrake = 0.0f;
}

int Vehicle::countVoxels() const
{
    return bodyVoxels(mBody, nullptr, 0.0f);
}

void Vehicle::takeReferenceVoxelCount()
{
    mReferenceVoxelCount = countVoxels();
}

bool Vehicle::isAwake() const
{
    for (const Body* b : mBodies) {
        if (b && b->isAwake())
            return true;
    }
    return false;
}

void Vehicle::forgetEntity(Entity* e)
{
    if (e == mBody)
        mBody = nullptr;
    for (Body*& b : mBodies) {
        if (b == e)
            b = nullptr;
    }
    for (int i = 0; i < mWheels.count();) {
        Wheel* wheel = mWheels[i];
        // A scene file's handle that named no wheel left a null entry.
        if (!wheel || wheel == e) {
            mWheels.removeAt(i, true);
            continue;
        }
        if (wheel->vehicle == e)
            wheel->vehicle = nullptr;
        if (wheel->body == e)
            wheel->body = nullptr;
        if (wheel->wheelBody == e)
            wheel->wheelBody = nullptr;
        if (wheel->shape == e)
            wheel->shape = nullptr;
        if (wheel->groundShape == e)
            wheel->groundShape = nullptr;
        i++;
    }
    for (VehicleVital& vital : mVitals) {
        if (vital.body == e)
            vital.body = nullptr;
    }
    if (e->type == EntityJoint)
        mHeldJointPositions.remove(e->handle);
}

void Vehicle::setEmissiveChannel(int channel, uint8_t value)
{
    TArray<Entity*> shapes;
    collectChildren(shapes, EntityShape, true);
    for (Entity* e : shapes) {
        if (VoxelVolume* volume = static_cast<Shape*>(e)->volume)
            volume->emissiveScale[channel] = value;
    }
}

void Vehicle::visitState(StateStream& stream)
{
    Entity::visitState(stream);
    stream.entity(mBody);
    stream.field(mTransform);
    stream.field(mBodyLocal);
    stream.list(mWheels, maxFileCount, [](StateStream& s, Wheel*& wheel) { s.entity(wheel); });
    const StoredRuns runs(*this);
    for (float* limit : runs.limits)
        stream.field(*limit);
    stream.field(mSettings.driven);
    for (float* setting : runs.handling)
        stream.field(*setting);
    stream.field(mSettings.soundPreset);
    stream.field(mSettings.soundPitch);
    for (TVec3* point : runs.points)
        stream.field(*point);
    stream.field(mSettings.difflock);
    stream.field(mHealth);
    stream.field(mReferenceVoxelCount);
    stream.field(mParkBrake);
    stream.field(mBrake);
    stream.list(mBodies, maxFileCount, [](StateStream& s, Body*& b) { s.entity(b); });
    stream.list(mExhausts, maxFileCount, [](StateStream& s, TTransform& exhaust) { s.field(exhaust); });
    stream.list(mVitals, maxFileCount, [](StateStream& s, VehicleVital& vital) {
        s.entity(vital.body);
        s.field(vital.point);
        s.field(vital.radius);
        s.field(vital.voxelCount);
    });
    stream.field(mSize);
}

void Vehicle::readState(BinaryReader& reader)
{
    StateStream in(reader);
    visitState(in);

    // Values the rows, sounds and camera divide by or move with: anything not finite takes a still value.
    const StoredRuns runs(*this);
    for (float* limit : runs.limits)
        finiteOr(*limit, 0.0f);
    for (float* setting : runs.handling)
        finiteOr(*setting, 0.0f);
    finiteOr(mSettings.soundPitch, 1.0f);
    finiteOr(mSettings.difflock, 0.0f);
    finiteOr(mBrake, 1.0f);
    finiteOr(mSize, 0.0f);
    finiteOr(mHealth, 0.0f);
    for (TVec3* point : runs.points) {
        if (!isFinite(*point))
            *point = TVec3();
    }
    if (!isFinite(mBodyLocal))
        mBodyLocal = TTransform();
    if (!isFinite(mTransform))
        mTransform = TTransform();
    mHealth = std::clamp(mHealth, 0.0f, 1.0f);
    mSettings.soundPreset = checkedSoundName(mSettings.soundPreset);
    mSounds = vehicleSounds(mGameplay.sound(), mSettings.soundPreset);
    mGear = GearIdle;
    mLastShiftGear = GearIdle;
}
