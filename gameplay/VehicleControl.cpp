// gameplay/VehicleControl.cpp
// The driver's side of a vehicle. Once per drawn frame handleInput reads the keys (unless the map is open
// or blending), runs the gears with their brake and reverse states and the gear-shift pause, keeps
// the health from the remaining chassis voxels and wakes parked vehicles whose ground moves. Once per fixed
// step update smooths the steering and the throttle into the values the physics rows use, and makes what
// the player sees and hears: the ignition glow, the engine loops, brake squeal, reverse beeps, exhaust and
// damage smoke; then the machines act, and a sinking driver is put out.
#include "gameplay/Vehicle.h"

#include "audio/SoundManager.h"
#include "audioengine/TAudioVoice.h"
#include "core/math/Random.h"
#include "voxel/QueryFilter.h"
#include "gameplay/GameplayWorld.h"
#include "gameplay/Player.h"
#include "gameplay/Wheel.h"
#include "platform/Device.h"
#include "platform/Input.h"
#include "platform/InputKeys.h"
#include "render/Particle.h"
#include "render/ParticleSystem.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float Epsilon = 1.1920929e-07f;
constexpr float IgnitionRate = 1.2f;
constexpr float GearShiftPause = 0.2f;
constexpr float WakeDistance = 40.0f;

// A clamp that turns NaN into lo, for every value that reaches a voice.
float safeClamp(float x, float lo, float hi)
{
    return x >= lo ? (x <= hi ? x : hi) : lo;
}

void setPitch(TAudioLoop& loop, float pitch)
{
    if (loop.voice)
        loop.voice->pitch = safeClamp(pitch, 0.0f, 10.0f);
}

// 0 when the divisor is not above 0, so a top speed of 0 never makes a NaN.
float ratio(float x, float divisor)
{
    return divisor > 0.0f ? x / divisor : 0.0f;
}

TVec3 randomOffset(float length)
{
    TVec3 out;
    randomVector(out, length);
    return out;
}

bool keyHeld(const Input& input, int key)
{
    return key > 0 && input.isKeyDown(key);
}

// Whether the map camera is shown or blending in or out.
bool mapInView(const GameplayWorld& world)
{
    CameraView camera;
    if (!world.cameraView(camera))
        return false;
    float weight = 0.0f;
    if (camera.mode == CameraMode::Map)
        weight = camera.blend;
    else if (camera.previousMode == CameraMode::Map)
        weight = 1.0f - camera.blend;
    return weight != 0.0f;
}

} // namespace

int32_t Vehicle::nextGear(float throttle, int32_t gear, float forwardSpeed)
{
    if (throttle > 0.0f) {
        if (gear == GearForward || gear == GearIdle || forwardSpeed >= -5.0f)
            return GearForward;
        return GearBraking;
    }
    if (throttle == 0.0f)
        return gear == GearBraking ? GearIdle : gear;
    if (gear == GearReverse)
        return GearReverse;
    if (gear == GearForward && forwardSpeed > 5.0f)
        return GearBraking;
    if (gear == GearBraking && forwardSpeed >= 0.5f)
        return GearBraking;
    return GearReverse;
}

float Vehicle::forwardSpeed() const
{
    if (!body)
        return 0.0f;
    TVec3 local;
    transform.rotation.inverseRotate(local, body->velocity);
    return -local.z;
}

void Vehicle::handleInput(float dt, Input& input)
{
    if (!body)
        return;
    SoundManager* sound = mGameplay.sound();
    const bool boat = isBoat();
    keepHealth(sound, boat);
    if (!driven) {
        wakeWhenGroundMoves();
        return;
    }

    const float fwd = forwardSpeed();
    const int32_t previousGear = gear;
    const float previousHandbrake = handbrake;
    throttleInput = steerInput = handbrake = leftButton = rightButton = 0.0f;
    handbrakePressed = false;
    if (readDriverKeys(input))
        return;
    shiftGear(sound, boat, fwd, dt);
    applyBrakes(previousGear, previousHandbrake);
    lightDimmedLamps();
    if (handbrakePressed && hasTag("crane"))
        useCraneHook();
}

void Vehicle::keepHealth(SoundManager* sound, bool boat)
{
    // From the remaining chassis voxels; it only falls.
    if (!((driven || (boat && body->isAwake())) && health > 0.0f))
        return;
    const int n = countVoxels();
    const float d = boat ? 0.7f : 0.5f;
    if (referenceVoxelCount > 0) {
        const float fresh = std::clamp((float(n) / float(referenceVoxelCount) - d) / (1.0f - d), 0.0f, 1.0f);
        health = std::min(health, fresh);
    }
    if (driven && health == 0.0f && sound)
        sound->builtIn.outOfGasBank.play(transform.position, 1.0f, 1.0f, true);
}

void Vehicle::wakeWhenGroundMoves()
{
    // Only while the player is near.
    const Player* player = mGameplay.player();
    if (body->isAwake() || !player)
        return;
    if (distance(player->pose.transform.position, transform.position) >= WakeDistance)
        return;
    QueryFilter filter;
    filter.anyMask = int(ShapeCollide);
    for (Body* b : bodies) {
        if (b)
            filter.rejectBodies.append(b);
    }
    Shape* hit = nullptr;
    if (mGameplay.raycast(body->transform.position, TVec3(0.0f, -1.0f, 0.0f), 2.0f, filter, nullptr, nullptr,
                             &hit, nullptr) &&
        hit && hit->body() && hit->body()->isAwake())
        body->wake();
}

bool Vehicle::readDriverKeys(Input& input)
{
    // None while the map is in view or the player is dead.
    const Player* player = mGameplay.player();
    if (mapInView(mGameplay) || (player && !(player->vitals.health > 0.0f)))
        return false;
    const Device* device = mGameplay.device();
    if (input.isKeyDown(KeyCode::Left) || (device && keyHeld(input, device->keyLeft)))
        steerInput += 1.0f;
    if (input.isKeyDown(KeyCode::Right) || (device && keyHeld(input, device->keyRight)))
        steerInput -= 1.0f;
    if (input.isKeyDown(KeyCode::Up) || (device && keyHeld(input, device->keyForward)))
        throttleInput += 1.0f;
    if (input.isKeyDown(KeyCode::Down) || (device && keyHeld(input, device->keyBack)))
        throttleInput -= 1.0f;
    if (input.isKeyDown(' '))
        handbrake = 1.0f;
    if (input.isKeyPressed(' '))
        handbrakePressed = true;
    if (input.isMouseDown(1))
        leftButton = 1.0f;
    if (input.isMouseDown(3))
        rightButton = 1.0f;
    if (input.isKeyPressed('e') && ignitionTimer < 1.0f && mGameplay.vehicleDriven() == this) {
        mGameplay.exitVehicle();
        return true;
    }
    return false;
}

void Vehicle::shiftGear(SoundManager* sound, bool boat, float fwd, float dt)
{
    if (!boat)
        gear = nextGear(throttleInput, gear, fwd);
    else if (throttleInput > 0.0f)
        gear = GearForward;
    else if (throttleInput < 0.0f)
        gear = GearReverse;

    // The shift sound, and a short pause of the throttle after it.
    if ((lastShiftGear != GearReverse && gear == GearReverse) ||
        (lastShiftGear != GearForward && gear == GearForward)) {
        if (sound)
            sound->builtIn.gearShiftBank.play(transform.position, 0.5f, 1.0f, true);
        gearShiftTimer = GearShiftPause;
        lastShiftGear = gear;
    }
    gearShiftTimer = std::max(gearShiftTimer - dt, 0.0f);
    if (gearShiftTimer > 0.0f)
        throttleInput = 0.0f;
}

void Vehicle::applyBrakes(int32_t previousGear, float previousHandbrake)
{
    if (throttleInput > 0.5f)
        parkBrake = false;
    if (handbrake > 0.0f || gear == GearReverse || gear == GearBraking)
        parkBrake = true;

    if (gear != previousGear || handbrake != previousHandbrake)
        updateLights();

    // A change of direction brakes first.
    brake = gear == GearBraking ? 1.0f : 0.0f;
    if ((throttleInput > 0.0f && gear != GearForward) || (throttleInput < 0.0f && gear != GearReverse))
        throttleInput = 0.0f;
    if (health == 0.0f)
        throttleInput = 0.0f;
}

void Vehicle::lightDimmedLamps()
{
    // Lamps the level dimmed for the night glow shine fully while driven.
    for (Body* b : bodies) {
        if (!b)
            continue;
        TArray<Shape*, 16> shapes;
        b->getShapes(shapes);
        for (Shape* shape : shapes)
            shape->emissiveScale = 1.0f;
    }
}

void Vehicle::updateLights()
{
    setEmissiveChannel(6, gear == GearReverse ? 255 : 0);
    setEmissiveChannel(5, gear == GearBraking || handbrake > 0.0f ? 255 : 0);
}

void Vehicle::update(float dt)
{
    if (!body)
        return;
    if (driven)
        body->wake();
    if (!isAwake())
        return;
    SoundManager* sound = mGameplay.sound();
    ParticleSystem* smoke = mGameplay.particles(GameplayParticles::Smoke);
    // The solver treats the chassis origin as the centre of mass.
    body->massFrame = TTransform();
    glowIgnition(sound, dt);
    const float fwd = forwardSpeed();
    steerTowardInput(fwd);
    followThrottle();
    if (driven) {
        playEngine(sound);
        blowExhaust(smoke, fwd);
    }
    smokeFromDamage(smoke, mGameplay.clock().gameTime);
    updateMachines(dt);
    const Player* player = mGameplay.player();
    if (driven && player)
        putOutSinkingDriver(player->pose.transform.position, dt);
}

void Vehicle::glowIgnition(SoundManager* sound, float dt)
{
    const float t = ignitionTimer;
    ignitionTimer = std::max(t - IgnitionRate * dt, 0.0f);
    if (t > 0.0f) {
        if (ignitionTimer == 0.0f && health == 0.0f && sound)
            sound->builtIn.outOfGasBank.play(transform.position, 1.0f, 1.0f, true);
        const float glow = ignitionTimer > 0.0f
                               ? (0.2f + 0.1f * std::cos(31.415928f * ignitionTimer)) * (1.0f - ignitionTimer)
                               : 1.0f;
        setEmissiveChannel(7, uint8_t(std::clamp(glow, 0.0f, 1.0f) * 255.0f));
    }
}

void Vehicle::steerTowardInput(float fwd)
{
    // Slower away from the angle the wheels would roll at without sliding, at speed.
    const float desired = steerInput * maxSteerAngle;
    float natural = 0.0f;
    if (std::fabs(fwd) > 1.0f) {
        float sum = 0.0f;
        int steered = 0;
        for (const Wheel* w : wheels) {
            if (!w || w->steer == 0.0f)
                continue;
            TVec3 point;
            transform.rotation.rotate(point, w->transform.position);
            TVec3 velocity, local;
            body->velocityAtPoint(velocity, point + transform.position);
            body->transform.rotation.inverseRotate(local, velocity);
            sum += std::atan(-local.x / (std::fabs(local.z) + Epsilon));
            steered++;
        }
        if (steered > 0)
            natural = std::clamp(sum / float(steered), -maxSteerAngle, maxSteerAngle);
    }
    const float sf = std::clamp(ratio(fwd, topSpeed), 0.0f, 1.0f);
    float rate = 0.02f;
    const bool awayFromNatural = (steering < natural - 0.1f && desired < steering) ||
                                 (steering > natural + 0.1f && desired > steering);
    if (sf > 0.0f && awayFromNatural)
        rate = (1.0f - sf) * 0.02f + sf * 0.008f;
    steering += std::clamp(desired - steering, -rate, rate);
}

void Vehicle::followThrottle()
{
    // Released or reversed quickly, pressed slowly; held back while the engine starts. The revs follow.
    const bool easing = (throttleInput >= 0.0f && drive < 0.0f) || (throttleInput <= 0.0f && drive > 0.0f);
    const float driveStep = easing ? 0.2f : 0.05f;
    drive += std::clamp(throttleInput - drive, -driveStep, driveStep);
    drive = std::min(drive, 1.0f - ignitionTimer);
    revs += std::clamp(std::fabs(drive) - revs, -0.03f, 0.1f);
}

void Vehicle::playEngine(SoundManager* sound)
{
    // The engine loops, and for wheels brake squeal and the reverse sounds; silent once dead.
    const float speed = length(body->velocity);
    const float h = health == 0.0f ? 0.0f : 1.0f;
    float x = ratio(speed, topSpeed) * revs;
    float wheelSpeed = 0.0f;
    int drivenWheels = 0;
    for (const Wheel* w : wheels) {
        if (w && w->drive != 0.0f) {
            wheelSpeed += std::fabs(w->spin * w->radius);
            drivenWheels++;
        }
    }
    if (drivenWheels > 0)
        x = ratio(wheelSpeed / float(drivenWheels), topSpeed) * revs;
    const float p = 0.8f + 0.4f * safeClamp(x, 0.0f, 1.0f);
    if (sounds) {
        const float idle = 2.0f * (1.0f - revs) * (1.0f - ignitionTimer) * h;
        sounds->idle.play(transform.position, safeClamp(idle, 0.0f, 2.0f), true);
        setPitch(sounds->idle, soundPitch);
        sounds->drive.play(transform.position, safeClamp(2.0f * revs * h, 0.0f, 2.0f), true);
        setPitch(sounds->drive, p * soundPitch);
    }
    if (!isBoat() && sound) {
        if ((gear == GearBraking || handbrake > 0.0f) && speed > 3.0f && speed < 8.0f)
            sound->builtIn.brakeSqueakLoop.play(transform.position, 1.0f, true);
        if (drive < 0.0f) {
            sound->builtIn.reverseLoop.play(transform.position, safeClamp(revs * h, 0.0f, 1.0f), true);
            setPitch(sound->builtIn.reverseLoop, p);
            if (hasTag("reversebeep"))
                sound->builtIn.reverseBeepLoop.play(transform.position, 1.0f, true);
        }
    }
}

void Vehicle::blowExhaust(ParticleSystem* smoke, float fwd)
{
    // The smoke is dark when the throttle rises suddenly.
    const float v = drive > 0.0f ? fwd : drive < 0.0f ? -fwd : 0.0f;
    const float s = std::fabs(drive) * std::clamp(1.0f - ratio(v, topSpeed), 0.0f, 1.0f) * 0.85f +
                    std::fabs(drive) * 0.1f + 0.05f;
    smokeLevel += std::clamp(s - smokeLevel, -1.0f, 0.01f);
    const float dark = std::clamp(1.4f * (s - smokeLevel), 0.0f, 1.0f);
    if (!smoke)
        return;
    const float c = 0.1f * (1.0f - dark);
    Particle request;
    request.startColor = request.endColor = TColor(c, c, c, 0.5f);
    request.emissiveStart = request.emissiveEnd = 0.0f;
    request.radiusStart = 0.1f;
    request.radiusEnd = 0.5f * s + 0.3f;
    request.gravityStart = request.gravityEnd = 0.5f;
    request.dragStart = request.dragEnd = 0.05f;
    for (const TTransform& exhaust : exhausts) {
        TTransform world;
        transform.multiply(world, exhaust);
        TVec3 blow;
        world.rotation.rotate(blow, g_axisZ);
        const TVec3 velocity = blow * randomFloat(3.0f, (s + 1.0f) * 5.0f) + 0.8f * body->velocity +
                               0.01f * randomOffset(1.0f);
        smoke->spawn(request, world.position + randomOffset(0.1f), velocity, randomFloat(1.0f, 2.0f) * s, -1);
    }
}

void Vehicle::smokeFromDamage(ParticleSystem* smoke, float levelTime)
{
    // From the vital points, driven or not, below half health.
    if (!(health < 0.5f) || !smoke)
        return;
    for (const VehicleVital& vital : vitals) {
        if (!vital.body)
            continue;
        const float g = randomFloat(0.0f, 0.9f);
        Particle request;
        request.startColor = request.endColor = TColor(g, g, g, 0.5f);
        request.emissiveStart = request.emissiveEnd = 0.0f;
        request.radiusStart = 0.2f;
        request.radiusEnd = (2.0f * std::fabs(drive) + 1.0f) * 0.5f;
        request.gravityStart = request.gravityEnd = 0.0f;
        request.dragStart = request.dragEnd = 0.05f;
        TVec3 position, up;
        vital.body->transform.rotation.rotate(position, vital.point);
        vital.body->transform.rotation.rotate(up, g_axisY);
        const TVec3 velocity = up * (3.0f * (1.0f + 0.9f * std::sin(4.0f * levelTime))) + randomOffset(0.5f);
        smoke->spawn(request, position + vital.body->transform.position + randomOffset(0.1f), velocity,
                     randomFloat(0.5f, 2.0f * std::fabs(drive) + 0.8f), -1);
    }
}

void Vehicle::putOutSinkingDriver(const TVec3& driverFeet, float dt)
{
    // Out of every water the time keeps its value.
    float depth = 0.0f;
    if (mGameplay.queryWaterDepth(driverFeet, &depth, nullptr)) {
        if (depth > 1.0f)
            driverSubmergedTime += dt;
        else
            driverSubmergedTime = 0.0f;
    }
    if (driverSubmergedTime > 0.2f && mGameplay.vehicleDriven() == this)
        mGameplay.exitVehicle();
}
