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

// Keeps the divisor in steerTowardInput's slip angle above 0 when a wheel has no speed along z.
constexpr float Epsilon = 1.1920929e-07f;
// Per second: the timer enter sets to 1 runs out after 1 / 1.2, about 0.83 s.
constexpr float IgnitionRate = 1.2f;
constexpr float GearShiftPause = 0.2f;
constexpr float WakeDistance = 40.0f;

// A clamp that turns NaN into lo, for every value that reaches a voice.
float safeClamp(float x, float lo, float hi)
{
    // Every comparison with NaN is false, so NaN falls through to lo; std::clamp would hand it on.
    return x >= lo ? (x <= hi ? x : hi) : lo;
}

void setPitch(TAudioLoop& loop, float pitch)
{
    // The voice may be null, so the pitch is set after play and skipped when there is none.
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
    // Blending into the map at 0.25 weighs 0.25, blending out at 0.25 still weighs 0.75; the
    // driver gets the keys back only at exactly 0.
    float weight = 0.0f;
    if (camera.mode == CameraMode::Map)
        weight = camera.blend;
    else if (camera.previousMode == CameraMode::Map)
        weight = 1.0f - camera.blend;
    return weight != 0.0f;
}

} // namespace

// Pressing against the motion brakes first. Forward at 8 m/s with the back key gives GearBraking,
// which holds until the speed is below 0.5 and then becomes GearReverse. The forward key mirrors
// this: reversing at -8 m/s brakes until -5, then goes to GearForward.
int32_t Vehicle::nextGear(float throttle, int32_t gear, float forwardSpeed)
{
    if (throttle > 0.0f) {
        if (gear == GearForward || gear == GearIdle || forwardSpeed >= -5.0f)
            return GearForward;
        return GearBraking;
    }
    // Only braking ends with the key; forward and reverse stay engaged while the vehicle coasts.
    if (throttle == 0.0f)
        return gear == GearBraking ? GearIdle : gear;
    if (gear == GearReverse)
        return GearReverse;
    if (gear == GearForward && forwardSpeed > 5.0f)
        return GearBraking;
    // Braking starts above 5 m/s but lasts down to 0.5, so the gear does not flip as the speed
    // passes 5.
    if (gear == GearBraking && forwardSpeed >= 0.5f)
        return GearBraking;
    return GearReverse;
}

float Vehicle::forwardSpeed() const
{
    if (!mBody)
        return 0.0f;
    TVec3 local;
    mTransform.rotation.inverseRotate(local, mBody->velocity);
    // Forward is -z in the vehicle frame, so the sign is turned to make driving ahead positive.
    return -local.z;
}

void Vehicle::handleInput(float dt, Input& input)
{
    if (!mBody)
        return;
    SoundManager* sound = mGameplay.sound();
    const bool boat = isBoat();
    keepHealth(sound, boat);
    if (!driven()) {
        wakeWhenGroundMoves();
        return;
    }

    const float fwd = forwardSpeed();
    // Taken before the inputs are cleared and the gear is shifted, because applyBrakes compares
    // them to see whether the lamps must change.
    const int32_t previousGear = mGear;
    const float previousHandbrake = mHandbrake;
    mThrottleInput = mSteerInput = mHandbrake = mLeftButton = mRightButton = 0.0f;
    mHandbrakePressed = false;
    if (readDriverKeys(input))
        return;
    // The shift comes first: it picks the gear and may zero the throttle, and applyBrakes works
    // from both. During the shift pause the park brake therefore is not released by the throttle.
    shiftGear(sound, boat, fwd, dt);
    applyBrakes(previousGear, previousHandbrake);
    lightDimmedLamps();
    // Acts on the press, not on the held key, so holding space works the hook once.
    if (mHandbrakePressed && hasTag("crane"))
        useCraneHook();
}

void Vehicle::keepHealth(SoundManager* sound, bool boat)
{
    // From the remaining chassis voxels; it only falls.
    if (!((driven() || (boat && mBody->isAwake())) && mHealth > 0.0f))
        return;
    const int n = countVoxels();
    // The share of voxels at which health reaches 0. With 800 of 1000 left a wheeled vehicle has
    // (0.8 - 0.5) / 0.5 = 0.6, a boat (0.8 - 0.7) / 0.3 = 0.33.
    const float d = boat ? 0.7f : 0.5f;
    // Without a reference count there is nothing to divide by, and the health stays as it is.
    if (mReferenceVoxelCount > 0) {
        const float fresh = std::clamp((float(n) / float(mReferenceVoxelCount) - d) / (1.0f - d), 0.0f, 1.0f);
        mHealth = std::min(mHealth, fresh);
    }
    // Heard once, in the frame the health drops to 0: the test at the top returns in later frames.
    if (driven() && mHealth == 0.0f && sound)
        sound->builtIn().outOfGasBank.play(mTransform.position, 1.0f, 1.0f, true);
}

// A sleeping vehicle would hang in place when what carries it moves off, so a ray 2 m down from
// the chassis origin looks for an awake body.
void Vehicle::wakeWhenGroundMoves()
{
    // Only while the player is near.
    const Player* player = mGameplay.player();
    if (mBody->isAwake() || !player)
        return;
    if (distance(player->pose.transform.position, mTransform.position) >= WakeDistance)
        return;
    QueryFilter filter;
    filter.anyMask = int(ShapeCollide);
    // The ray starts at the chassis, so the vehicle's own bodies must be rejected or it would find
    // itself.
    for (Body* b : mBodies) {
        if (b)
            filter.rejectBodies.append(b);
    }
    Shape* hit = nullptr;
    if (mGameplay.raycast(mBody->transform.position, TVec3(0.0f, -1.0f, 0.0f), 2.0f, filter, nullptr, nullptr,
                             &hit, nullptr) &&
        hit && hit->body() && hit->body()->isAwake())
        mBody->wake();
}

bool Vehicle::readDriverKeys(Input& input)
{
    // None while the map is in view or the player is dead.
    const Player* player = mGameplay.player();
    // Returning false lets the frame go on with all inputs at 0, so gear and brake are still
    // worked out. The negated test also takes a NaN health as dead.
    if (mapInView(mGameplay) || (player && !(player->vitals.health > 0.0f)))
        return false;
    const Device* device = mGameplay.device();
    // An arrow and the device's key together count once, while left and right held together cancel
    // to 0.
    if (input.isKeyDown(KeyCode::Left) || (device && keyHeld(input, device->keyLeft)))
        mSteerInput += 1.0f;
    if (input.isKeyDown(KeyCode::Right) || (device && keyHeld(input, device->keyRight)))
        mSteerInput -= 1.0f;
    if (input.isKeyDown(KeyCode::Up) || (device && keyHeld(input, device->keyForward)))
        mThrottleInput += 1.0f;
    if (input.isKeyDown(KeyCode::Down) || (device && keyHeld(input, device->keyBack)))
        mThrottleInput -= 1.0f;
    if (input.isKeyDown(' '))
        mHandbrake = 1.0f;
    if (input.isKeyPressed(' '))
        mHandbrakePressed = true;
    if (input.isMouseDown(1))
        mLeftButton = 1.0f;
    if (input.isMouseDown(3))
        mRightButton = 1.0f;
    // enter sets the timer to 1 and only update lowers it, so a press in the very frame of
    // entering cannot put the driver out again.
    if (input.isKeyPressed('e') && mIgnitionTimer < 1.0f && mGameplay.vehicleDriven() == this) {
        mGameplay.exitVehicle();
        return true;
    }
    return false;
}

void Vehicle::shiftGear(SoundManager* sound, bool boat, float fwd, float dt)
{
    // Boats have no braking gear: they switch directly between forward and reverse, and keep the
    // last gear when the key is released.
    if (!boat)
        mGear = nextGear(mThrottleInput, mGear, fwd);
    else if (mThrottleInput > 0.0f)
        mGear = GearForward;
    else if (mThrottleInput < 0.0f)
        mGear = GearReverse;

    // The shift sound, and a short pause of the throttle after it.
    if ((mLastShiftGear != GearReverse && mGear == GearReverse) ||
        (mLastShiftGear != GearForward && mGear == GearForward)) {
        // Compared with the last gear that sounded, not the previous gear, so forward, braking,
        // idle and forward again stays silent and does not pause the throttle.
        if (sound)
            sound->builtIn().gearShiftBank.play(mTransform.position, 0.5f, 1.0f, true);
        mGearShiftTimer = GearShiftPause;
        mLastShiftGear = mGear;
    }
    mGearShiftTimer = std::max(mGearShiftTimer - dt, 0.0f);
    if (mGearShiftTimer > 0.0f)
        mThrottleInput = 0.0f;
}

void Vehicle::applyBrakes(int32_t previousGear, float previousHandbrake)
{
    if (mThrottleInput > 0.5f)
        mParkBrake = false;
    // Must follow the release above: in GearBraking with the forward key held both conditions are
    // true, and the brake has to end up on. exit turns this flag into mBrake.
    if (mHandbrake > 0.0f || mGear == GearReverse || mGear == GearBraking)
        mParkBrake = true;

    // Only on a change, since each lamp channel walks all the shapes below the vehicle.
    if (mGear != previousGear || mHandbrake != previousHandbrake)
        updateLights();

    // A change of direction brakes first.
    mBrake = mGear == GearBraking ? 1.0f : 0.0f;
    // While braking the throttle is cut: the back key at 8 m/s gives brake 1 and throttle 0 until
    // the gear becomes GearReverse.
    if ((mThrottleInput > 0.0f && mGear != GearForward) || (mThrottleInput < 0.0f && mGear != GearReverse))
        mThrottleInput = 0.0f;
    if (mHealth == 0.0f)
        mThrottleInput = 0.0f;
}

void Vehicle::lightDimmedLamps()
{
    // Lamps the level dimmed for the night glow shine fully while driven.
    for (Body* b : mBodies) {
        if (!b)
            continue;
        TArray<Shape*, 16> shapes;
        b->getShapes(shapes);
        // This is the scale of the shape itself, apart from the volume's channels that
        // setEmissiveChannel writes.
        for (Shape* shape : shapes)
            shape->emissiveScale = 1.0f;
    }
}

// enter lights channels 0 to 4 only, so these two depend on gear and handbrake alone until exit
// clears all eight.
void Vehicle::updateLights()
{
    setEmissiveChannel(6, mGear == GearReverse ? 255 : 0);
    setEmissiveChannel(5, mGear == GearBraking || mHandbrake > 0.0f ? 255 : 0);
}

void Vehicle::update(float dt)
{
    if (!mBody)
        return;
    // Before the awake test, so a driven vehicle never drops out of the step by falling asleep.
    if (driven())
        mBody->wake();
    if (!isAwake())
        return;
    SoundManager* sound = mGameplay.sound();
    ParticleSystem* smoke = mGameplay.particles(GameplayParticles::Smoke);
    // The solver treats the chassis origin as the centre of mass.
    mBody->massFrame = TTransform();
    // The order counts: the timer lowered here caps the drive in followThrottle, whose drive and
    // revs then feed the engine sound and the exhaust.
    glowIgnition(sound, dt);
    const float fwd = forwardSpeed();
    steerTowardInput(fwd);
    followThrottle();
    if (driven()) {
        playEngine(sound);
        blowExhaust(smoke, fwd);
    }
    smokeFromDamage(smoke, mGameplay.clock().gameTime);
    updateMachines(dt);
    const Player* player = mGameplay.player();
    if (driven() && player)
        putOutSinkingDriver(player->pose.transform.position, dt);
}

void Vehicle::glowIgnition(SoundManager* sound, float dt)
{
    // The old value is kept so that the step in which the timer reaches 0 still writes the full
    // glow; later steps leave the channel alone.
    const float t = mIgnitionTimer;
    mIgnitionTimer = std::max(t - IgnitionRate * dt, 0.0f);
    if (t > 0.0f) {
        if (mIgnitionTimer == 0.0f && mHealth == 0.0f && sound)
            sound->builtIn().outOfGasBank.play(mTransform.position, 1.0f, 1.0f, true);
        // Flickers five times while it brightens. At timer 0.5 the cosine is -1, giving (0.2 -
        // 0.1) x 0.5 = 0.05, stored as 12 of 255.
        const float glow = mIgnitionTimer > 0.0f
                               ? (0.2f + 0.1f * std::cos(31.415928f * mIgnitionTimer)) * (1.0f - mIgnitionTimer)
                               : 1.0f;
        setEmissiveChannel(7, uint8_t(std::clamp(glow, 0.0f, 1.0f) * 255.0f));
    }
}

void Vehicle::steerTowardInput(float fwd)
{
    // Slower away from the angle the wheels would roll at without sliding, at speed.
    const float desired = mSteerInput * mMaxSteerAngle;
    float natural = 0.0f;
    if (std::fabs(fwd) > 1.0f) {
        float sum = 0.0f;
        int steered = 0;
        for (const Wheel* w : mWheels) {
            if (!w || w->steer == 0.0f)
                continue;
            TVec3 point;
            mTransform.rotation.rotate(point, w->transform.position);
            TVec3 velocity, local;
            mBody->velocityAtPoint(velocity, point + mTransform.position);
            mBody->transform.rotation.inverseRotate(local, velocity);
            // The angle of the wheel's motion to the chassis, positive to the left like mSteering:
            // local x -1 and z -10 give about 0.1 radians.
            sum += std::atan(-local.x / (std::fabs(local.z) + Epsilon));
            steered++;
        }
        if (steered > 0)
            natural = std::clamp(sum / float(steered), -mMaxSteerAngle, mMaxSteerAngle);
    }
    // Rolling backwards gives 0, so steering is slowed only when driving ahead.
    const float sf = std::clamp(ratio(fwd, mSettings.topSpeed), 0.0f, 1.0f);
    float rate = 0.02f;
    // With natural at 0.2 and the steering at 0, a wish for -0.5 leads away and is slowed; a wish
    // for 0.5 is not.
    const bool awayFromNatural = (mSteering < natural - 0.1f && desired < mSteering) ||
                                 (mSteering > natural + 0.1f && desired > mSteering);
    // At half the top speed the rate is 0.5 x 0.02 + 0.5 x 0.008 = 0.014 radians a step.
    if (sf > 0.0f && awayFromNatural)
        rate = (1.0f - sf) * 0.02f + sf * 0.008f;
    // Rates here and in followThrottle are per call, not scaled by dt, so a different fixed step
    // length would change the handling.
    mSteering += std::clamp(desired - mSteering, -rate, rate);
}

void Vehicle::followThrottle()
{
    // Released or reversed quickly, pressed slowly; held back while the engine starts. The revs follow.
    const bool easing = (mThrottleInput >= 0.0f && mDrive < 0.0f) || (mThrottleInput <= 0.0f && mDrive > 0.0f);
    // From rest to full drive takes about 20 steps, back to 0 about 5. A reversal eases quickly to
    // 0 and then builds up slowly.
    const float driveStep = easing ? 0.2f : 0.05f;
    mDrive += std::clamp(mThrottleInput - mDrive, -driveStep, driveStep);
    mDrive = std::min(mDrive, 1.0f - mIgnitionTimer);
    mRevs += std::clamp(std::fabs(mDrive) - mRevs, -0.03f, 0.1f);
}

void Vehicle::playEngine(SoundManager* sound)
{
    // The engine loops, and for wheels brake squeal and the reverse sounds; silent once dead.
    const float speed = length(mBody->velocity);
    const float h = mHealth == 0.0f ? 0.0f : 1.0f;
    float x = ratio(speed, mSettings.topSpeed) * mRevs;
    float wheelSpeed = 0.0f;
    int drivenWheels = 0;
    // Where wheels are driven their spin replaces the chassis speed, so wheels spinning on the
    // spot raise the pitch.
    for (const Wheel* w : mWheels) {
        if (w && w->drive != 0.0f) {
            wheelSpeed += std::fabs(w->spin * w->radius);
            drivenWheels++;
        }
    }
    if (drivenWheels > 0)
        x = ratio(wheelSpeed / float(drivenWheels), mSettings.topSpeed) * mRevs;
    const float p = 0.8f + 0.4f * safeClamp(x, 0.0f, 1.0f);
    if (mSounds) {
        // Idle fades as the drive loop grows: at revs 0.25 after ignition they play at 1.5 and
        // 0.5. At health 0 both are silent.
        const float idle = 2.0f * (1.0f - mRevs) * (1.0f - mIgnitionTimer) * h;
        mSounds->idle.play(mTransform.position, safeClamp(idle, 0.0f, 2.0f), true);
        setPitch(mSounds->idle, mSettings.soundPitch);
        mSounds->drive.play(mTransform.position, safeClamp(2.0f * mRevs * h, 0.0f, 2.0f), true);
        setPitch(mSounds->drive, p * mSettings.soundPitch);
    }
    if (!isBoat() && sound) {
        if ((mGear == GearBraking || mHandbrake > 0.0f) && speed > 3.0f && speed < 8.0f)
            sound->builtIn().brakeSqueakLoop.play(mTransform.position, 1.0f, true);
        if (mDrive < 0.0f) {
            sound->builtIn().reverseLoop.play(mTransform.position, safeClamp(mRevs * h, 0.0f, 1.0f), true);
            setPitch(sound->builtIn().reverseLoop, p);
            if (hasTag("reversebeep"))
                sound->builtIn().reverseBeepLoop.play(mTransform.position, 1.0f, true);
        }
    }
}

void Vehicle::blowExhaust(ParticleSystem* smoke, float fwd)
{
    // The smoke is dark when the throttle rises suddenly.
    const float v = mDrive > 0.0f ? fwd : mDrive < 0.0f ? -fwd : 0.0f;
    // From 0.05 without drive to 1 at full drive from standstill; at top speed full drive gives
    // 0.15.
    const float s = std::fabs(mDrive) * std::clamp(1.0f - ratio(v, mSettings.topSpeed), 0.0f, 1.0f) * 0.85f +
                    std::fabs(mDrive) * 0.1f + 0.05f;
    // Falls at once but rises by only 0.01 a step, so a sudden throttle opens a gap. With s going
    // from 0.05 to 0.55 the level is 0.06 and dark is 1.4 x 0.49, about 0.69.
    mSmokeLevel += std::clamp(s - mSmokeLevel, -1.0f, 0.01f);
    const float dark = std::clamp(1.4f * (s - mSmokeLevel), 0.0f, 1.0f);
    // Tested only now so that the smoke level follows the throttle even without a particle system.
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
    for (const TTransform& exhaust : mExhausts) {
        TTransform world;
        mTransform.multiply(world, exhaust);
        TVec3 blow;
        world.rotation.rotate(blow, g_axisZ);
        const TVec3 velocity = blow * randomFloat(3.0f, (s + 1.0f) * 5.0f) + 0.8f * mBody->velocity +
                               0.01f * randomOffset(1.0f);
        smoke->spawn(request, world.position + randomOffset(0.1f), velocity, randomFloat(1.0f, 2.0f) * s, -1);
    }
}

void Vehicle::smokeFromDamage(ParticleSystem* smoke, float levelTime)
{
    // From the vital points, driven or not, below half health.
    if (!(mHealth < 0.5f) || !smoke)
        return;
    for (const VehicleVital& vital : mVitals) {
        // forgetEntity nulls the body of a vital once it has left the Scene.
        if (!vital.body)
            continue;
        const float g = randomFloat(0.0f, 0.9f);
        Particle request;
        request.startColor = request.endColor = TColor(g, g, g, 0.5f);
        request.emissiveStart = request.emissiveEnd = 0.0f;
        request.radiusStart = 0.2f;
        request.radiusEnd = (2.0f * std::fabs(mDrive) + 1.0f) * 0.5f;
        request.gravityStart = request.gravityEnd = 0.0f;
        request.dragStart = request.dragEnd = 0.05f;
        TVec3 position, up;
        vital.body->transform.rotation.rotate(position, vital.point);
        vital.body->transform.rotation.rotate(up, g_axisY);
        // Puffs along the body's own up axis, the speed swinging between 0.3 and 5.7 about every
        // 1.6 s.
        const TVec3 velocity = up * (3.0f * (1.0f + 0.9f * std::sin(4.0f * levelTime))) + randomOffset(0.5f);
        smoke->spawn(request, position + vital.body->transform.position + randomOffset(0.1f), velocity,
                     randomFloat(0.5f, 2.0f * std::fabs(mDrive) + 0.8f), -1);
    }
}

void Vehicle::putOutSinkingDriver(const TVec3& driverFeet, float dt)
{
    // Out of every water the time keeps its value.
    float depth = 0.0f;
    if (mGameplay.queryWaterDepth(driverFeet, &depth, nullptr)) {
        // Only depth above 1 adds time; shallower water starts the count again.
        if (depth > 1.0f)
            mDriverSubmergedTime += dt;
        else
            mDriverSubmergedTime = 0.0f;
    }
    // exitVehicle acts on the game's driven vehicle, so it is called only when that is this one.
    if (mDriverSubmergedTime > 0.2f && mGameplay.vehicleDriven() == this)
        mGameplay.exitVehicle();
}
