#include "gameplay/Player.h"

#include "audio/SoundManager.h"
#include "core/data/StateStream.h"
#include "core/system/Print.h"
#include "voxel/QueryFilter.h"
#include "gameplay/FireSystem.h"
#include "gameplay/GameplayWorld.h"
#include "gameplay/LevelRules.h"
#include "gameplay/Vehicle.h"
#include "gameplay/Water.h"
#include "physics/PhysicsWorld.h"
#include "platform/Device.h"
#include "platform/Input.h"
#include "render/Renderer.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float MaxPitch = 1.4f;
// The step the look smoothing is stated per; written as the Game's fixed step is.
constexpr float SmoothingStep = 0.0166667f;
const TVec3 AxisX(1.0f, 0.0f, 0.0f);
const TVec3 AxisY(0.0f, 1.0f, 0.0f);
const TVec3 AxisZ(0.0f, 0.0f, 1.0f);

// The player's settings of world; those of a game without options without one.
PlayerSettings settingsOf(const GameplayWorld* world)
{
    return world ? world->playerSettings() : PlayerSettings{};
}

bool keyHeld(const Input& input, int key) { return key > 0 && input.isKeyDown(key); }

} // namespace

Player::Player()
{
    for (int i = 0; i < PlayerToolCount; i++)
        tool.tools[i] = playerToolRow(i);
}

Player::~Player()
{
    leaveWorld();
}

void Player::joinWorld(GameplayWorld* world)
{
    leaveWorld();
    mWorld = world;
    mStepWorld = world ? world->physics() : nullptr;
    if (mStepWorld)
        mStepWorld->addStepListener(this, PhysicsStepListener::PlayerGroup);
}

void Player::leaveWorld()
{
    if (mStepWorld)
        mStepWorld->removeStepListener(this);
    mStepWorld = nullptr;
    mWorld = nullptr;
}

void Player::reset()
{
    respawn();
    // Every reference into the scene goes: the Scene has been cleared, the tool's model body with it.
    clearReferences();
    ground.timeSinceGround = 1.0f;
    ground.timeSinceWalkable = 1.0f;
    publishTools();
    controls.flyMode = false;
    vitals.fallDamageCooldown = 1.0f;
    water.waterDepth = 0.0f;
    water.timeSinceHeadUnder = 3.0f;
    water.dryTime = 0.0f;
    water.underwaterTime = 0.0f;
}

void Player::respawn()
{
    vitals.health = 1.0f;
    if (!mWorld) {
        setTransform(TTransform());
        return;
    }
    TTransform t = mWorld->spawnPoint();
    t.position = t.position + TVec3(0.0f, 0.5f, 0.0f);
    const QueryFilter filter{};
    float distance = 0.0f;
    if (mWorld->raycast(t.position, TVec3(0.0f, -1.0f, 0.0f), 200.0f, filter, &distance, nullptr, nullptr, nullptr))
        t.position.y -= distance;
    setTransform(t);
}

void Player::setTransform(const TTransform& t)
{
    pose.velocity = TVec3();
    pose.stepStartVelocity = TVec3();
    pose.transform = t;
    pose.eye = t;
    pose.previousEye = t;
    pose.eyeBase = t;
    TVec3 f;
    t.rotation.rotate(f, AxisZ);
    look.pitch = look.smoothedPitch = 0.0f;
    look.yaw = look.smoothedYaw = -std::atan2(f.x, -f.z);
}

void Player::setLookAngles(float newPitch, float newYaw)
{
    look.pitch = look.smoothedPitch = std::clamp(newPitch, -MaxPitch, MaxPitch);
    look.yaw = look.smoothedYaw = newYaw;
}

void Player::clearReferences()
{
    ground.onGround = false;
    ground.onWalkable = false;
    ground.groundBody = nullptr;
    pick.pickShape = nullptr;
    pick.interactShape = nullptr;
    grab.grabbedBody = nullptr;
    grab.grabbedShape = nullptr;
    grab.grabAnchor = nullptr;
    plank.plankStartShape = nullptr;
    plank.plankEndShape = nullptr;
    tool.toolBody = nullptr;
    tool.toolModelId = 0;
    water.water = nullptr;
    grab.throwing = false;
    pick.canGrab = false;
    plank.plankActive = false;
}

void Player::forgetEntity(Entity* e)
{
    if (!e)
        return;
    if (e == ground.groundBody)
        ground.groundBody = nullptr;
    if (e == grab.grabAnchor) {
        grab.grabAnchor = nullptr;
        grab.grabbedBody = nullptr;
        grab.grabbedShape = nullptr;
        grab.throwing = false;
    }
    if (e == grab.grabbedBody)
        dropGrabbed();
    if (e == tool.toolBody) {
        tool.toolBody = nullptr;
        tool.toolModelId = 0;
    }
    if (water.water && e == static_cast<Entity*>(water.water))
        water.water = nullptr;
}

void Player::forgetToolEntity(Entity* e)
{
    if (!e)
        return;
    if (e == pick.pickShape)
        pick.pickShape = nullptr;
    if (e == pick.interactShape)
        pick.interactShape = nullptr;
    if (e == grab.grabbedShape)
        dropGrabbed();
    // The plank in progress is cancelled and its plank given back; it placed nothing yet.
    if (e == plank.plankStartShape || e == plank.plankEndShape)
        cancelPlank();
    // The heat held in the shape's voxels goes with it.
    for (int i = tool.heatedVoxels.count() - 1; i >= 0; i--) {
        if (tool.heatedVoxels[i].shape == e)
            tool.heatedVoxels.removeAt(i, false);
    }
}

void Player::dropGrabbed()
{
    // Queued, not deleted: this may run inside the Scene's own removal loop.
    if (grab.grabAnchor && mWorld)
        mWorld->queueBodyRemoval(grab.grabAnchor);
    grab.grabAnchor = nullptr;
    grab.grabbedBody = nullptr;
    grab.grabbedShape = nullptr;
    grab.throwing = false;
}

void Player::dropToolBody()
{
    // Deleted at once: a quick save writes the level right after this, and a model still in the scene
    // would be saved as a level body.
    Body* old = tool.toolBody;
    tool.toolBody = nullptr;
    tool.toolModelId = 0;
    if (old && mWorld)
        mWorld->deleteEntity(old);
}

void Player::damage(float amount)
{
    if (!std::isfinite(amount))
        return;
    vitals.health = std::max(vitals.health - amount, 0.0f);
}

void Player::handleInput(float dt, const Input& input)
{
    GameplayWorld* world = mWorld;
    const Device* device = world ? world->device() : nullptr;

    // Movement keys.
    const bool forward = input.isKeyDown(KeyCode::Up) || (device && keyHeld(input, device->keyForward));
    const bool back = input.isKeyDown(KeyCode::Down) || (device && keyHeld(input, device->keyBack));
    const bool right = input.isKeyDown(KeyCode::Right) || (device && keyHeld(input, device->keyRight));
    const bool left = input.isKeyDown(KeyCode::Left) || (device && keyHeld(input, device->keyLeft));
    controls.moveInput = TVec2(float(forward) - float(back), float(right) - float(left));

    // Mouse look, ignored in the first frames after a level start (this runs before the Scene's
    // update of the same frame).
    controls.lookInput = TVec2(0.0f, 0.0f);
    if (world && world->updatesSinceClear() > 5) {
        const PlayerSettings settings = world->playerSettings();
        const int sensitivity = std::clamp(settings.sensitivity, 0, 1000);
        const float s = float(sensitivity) * 0.00002f;
        float deltaPitch = -float(input.getMouseDy()) * s;
        if (settings.invert != 0)
            deltaPitch = -deltaPitch;
        controls.lookInput = TVec2(float(input.getMouseDx()) * s, deltaPitch);
    }

    // Buttons.
    if (input.isKeyPressed(' '))
        controls.jumpRequested = true;
    controls.crouching = input.isKeyDown(KeyCode::Ctrl);
    controls.primaryPressed = input.isMousePressed(1);
    controls.primaryDown = input.isMouseDown(1);
    controls.secondaryPressed = input.isMousePressed(3);
    controls.secondaryDown = input.isMouseDown(3);

    // Use: the level rules act on the interaction target the previous frame's picking left.
    if (input.isKeyPressed('e') && world && world->rules())
        world->rules()->use();

    stance.jumpSpeed = 4.0f;

    // Picking is off while driving.
    if (world && world->vehicleDriven()) {
        pick.pickShape = nullptr;
        pick.interactShape = nullptr;
    } else {
        updateInteraction();
        updateGrab(input, dt);
        updatePlank(input);
    }

    selectTool(input);
    integrateLook(dt);

    // Free flight, which nothing in the game turns on.
    if (controls.flyMode)
        fly(dt, input.isKeyDown(KeyCode::AnyShift));

    // The tools: a click's action, the tool light of the last step, the heat.
    {
        const int current = getCurrentTool();
        const bool held =
            current == PlayerToolSpraycan || current == PlayerToolExtinguisher || current == PlayerToolBlowtorch;
        CameraView camera;
        const bool playerView = world && world->cameraView(camera) && camera.mode == CameraMode::FirstPerson;
        if (!grab.grabbedBody && !(world && world->vehicleDriven()) && playerView && !held && controls.primaryPressed)
            fireTool();
        Renderer* renderer = world ? world->renderer() : nullptr;
        if (tool.flashIntensity > 0.0f && renderer)
            renderer->addPointLight(tool.flashPosition, tool.flashColor, tool.flashIntensity, 0.2f, 4.0f, 1.0f);
        updateHeat(dt);
    }

    // Fire burns within 2 m of the chest, at most 0.2 health a second.
    if (FireSystem* fires = world ? world->fires() : nullptr) {
        const float d = fires->distanceToNearest(pose.transform.position + TVec3(0.0f, 0.8f, 0.0f));
        if (d < 2.0f)
            vitals.health = std::max(vitals.health - std::min(2.0f - d, 1.0f) * dt * 0.2f, 0.0f);
    }

    // Drowning.
    if (water.underwaterTime > 10.0f)
        vitals.health = std::max(vitals.health - 0.2f * dt, 0.0f);
}

void Player::fly(float dt, bool slow)
{
    // The smoothed inputs rise slowly and fall five times as fast.
    const auto follow = [](float g, float target) {
        const float k = target != 0.0f ? 0.02f : 0.1f;
        return (1.0f - k) * g + k * target;
    };
    TVec2& flyInput = controls.flyInput;
    flyInput = TVec2(follow(flyInput.x, controls.moveInput.x), follow(flyInput.y, controls.moveInput.y));
    const float v = slow ? 8.0f : 30.0f;
    TVec3 back, right;
    pose.eye.rotation.rotate(back, AxisZ);
    pose.eye.rotation.rotate(right, AxisX);
    pose.transform.position = pose.transform.position - back * (v * dt * flyInput.x) + right * (v * dt * flyInput.y);
    pose.velocity.x = 0.0f;
    pose.velocity.z = 0.0f;
}

void Player::integrateLook(float dt)
{
    look.yaw -= controls.lookInput.x;
    look.pitch = std::clamp(look.pitch + controls.lookInput.y, -MaxPitch, MaxPitch);
    // Clamped before the power: a negative base would give NaN angles, one above 1/0.007 a negative
    // weight and a view that diverges.
    const int smoothing = std::clamp(settingsOf(mWorld).smoothing, 0, 100);
    const float ratio = dt > 0.0f && std::isfinite(dt) ? dt / SmoothingStep : 0.0f;
    const float f = smoothing == 0 ? 1.0f : 1.0f - std::pow(0.007f * float(smoothing), ratio);
    look.smoothedPitch = (1.0f - f) * look.smoothedPitch + f * look.pitch;
    look.smoothedYaw = (1.0f - f) * look.smoothedYaw + f * look.yaw;
}

void Player::update(float dt)
{
    blendStance();
    regenerate(dt);
    slowWhenHurtOrCarrying();
    const float wading = wadeThroughWater();
    playWading(wading, dt);
    slowDiagonalWalking();
    fitHeadUnderCeiling();
    pose.previousEye = pose.eye;
    if (Vehicle* driven = mWorld ? mWorld->vehicleDriven() : nullptr) {
        if (vitals.health <= 0.0f) {
            mWorld->exitVehicle();
        } else {
            sitInDriversSeat(*driven);
            return;
        }
    }
    followFeetWithEye();
    const TQuat r = headRotation(dt);
    updateWaterTimers(dt);
    playFootsteps(dt);
    const float n = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w + 1.1920929e-7f);
    pose.eye.rotation = TQuat(r.x / n, r.y / n, r.z / n, r.w / n);
}

void Player::blendStance()
{
    const float c = controls.crouching ? 1.0f : 0.0f;
    stance.crouchBlend = 0.25f * c + 0.75f * stance.crouchBlend;
    const float b = stance.crouchBlend;
    stance.bodyLowHeight = 0.8f * (1.0f - b) + 0.4f * b;
    stance.bodyHighHeight = 1.2f * (1.0f - b) + 0.6f * b;
    stance.footHeight = 0.5f * (1.0f - b) + 0.25f * b;
    stance.eyeHeightTarget = 1.7f * (1.0f - b) + 0.85f * b;
    stance.speed = 7.0f * (1.0f - b) + 3.0f * b;
}

void Player::regenerate(float dt)
{
    if (vitals.health > 0.0f && water.timeSinceHeadUnder > 1.0f)
        vitals.health = std::clamp(vitals.health + 0.1f * dt, 0.0f, 1.0f);
}

void Player::slowWhenHurtOrCarrying()
{
    // A hurt player slows toward 2 m/s.
    stance.speed = 2.0f * (1.0f - vitals.health) + vitals.health * stance.speed;
    if (grab.grabbedBody)
        stance.speed = std::min(stance.speed, 5.0f);
}

float Player::wadeThroughWater()
{
    // Water slows walking, and every 4th frame the moving player rings its surface. A game without a camera
    // (headless) counts as the player's view.
    float wading = 0.0f;
    CameraView camera;
    const bool hasCamera = mWorld && mWorld->cameraView(camera);
    if (water.waterDepth > 0.0f && (!hasCamera || camera.mode == CameraMode::FirstPerson)) {
        const float e = ground.onGround ? std::min(water.waterDepth, 1.0f) : 1.0f;
        stance.speed *= 0.4f * e + (1.0f - e);
        const float horizontal = std::sqrt(pose.velocity.x * pose.velocity.x + pose.velocity.z * pose.velocity.z);
        wading = std::clamp(horizontal * e, 0.0f, 1.0f);
        if (mWorld && mWorld->clock().frameCount % 4 == 0 && wading > 0.0f && water.water)
            water.water->addRipple(pose.transform.position + pose.velocity * 0.2f, wading);
    }
    return wading;
}

void Player::playWading(float wading, float dt)
{
    // The sound follows the movement at once and fades within a second.
    water.wadingLevel = std::min(std::max(water.wadingLevel - dt, wading), 1.0f);
    if (SoundManager* sound = mWorld ? mWorld->sound() : nullptr)
        sound->builtIn().waterFloatLoop.play(pose.transform.position, water.wadingLevel, true);
}

void Player::slowDiagonalWalking()
{
    const float q = std::clamp(std::fabs(controls.moveInput.y) + std::fabs(controls.moveInput.x) - 1.0f, 0.0f, 1.0f);
    stance.speed *= 0.70710677f * q + (1.0f - q);
}

void Player::fitHeadUnderCeiling()
{
    const float headStart = stance.bodyRadius + stance.bodyLowHeight - stance.headRadius;
    bool ceiling = false;
    if (mWorld) {
        QueryFilter filter;
        filter.allMask = ShapeNotDebris;
        if (grab.grabbedBody)
            filter.rejectBodies.append(grab.grabbedBody);
        float d = 0.0f;
        const float reach = stance.eyeHeightTarget - (stance.bodyRadius + stance.bodyLowHeight);
        if (reach > 0.0f && mWorld->sphereCast(stance.headRadius, pose.transform.position + TVec3(0.0f, headStart, 0.0f),
                                                AxisY, reach, filter, &d, nullptr, nullptr, nullptr, nullptr)) {
            stance.eyeHeight = headStart + d;
            pose.velocity.y = std::min(pose.velocity.y, 0.0f);
            ceiling = true;
        }
    }
    if (!ceiling)
        stance.eyeHeight = vitals.health > 0.0f ? stance.eyeHeightTarget : 0.5f * stance.eyeHeightTarget;
}

void Player::sitInDriversSeat(const Vehicle& vehicle)
{
    // The driver point is in the vehicle's frame, which the physics step keeps on the chassis.
    if (!vehicle.body())
        return;
    TVec3 seat;
    vehicle.transform().rotation.rotate(seat, vehicle.driverPoint());
    pose.transform.position = vehicle.transform().position + seat - AxisY;
    pose.transform.rotation = vehicle.transform().rotation;
    pose.eye = pose.transform;
}

void Player::followFeetWithEye()
{
    // Horizontal movement exactly; vertically eased, at most 0.2 m behind.
    const float t = pose.transform.position.y + stance.eyeHeight;
    const float eyeY = std::clamp(0.75f * pose.eye.position.y + 0.25f * t, t - 0.2f, t + 0.2f);
    pose.eye.position = TVec3(pose.transform.position.x, eyeY, pose.transform.position.z);
}

TQuat Player::headRotation(float dt)
{
    // The look angles make eyeBase; recoil, the tool's kick, lean, roll, bob and the fallen head turn it
    // further, in that order.
    TQuat r = quatProduct(quatAxisAngle(AxisY, look.smoothedYaw), quatAxisAngle(AxisX, look.smoothedPitch));
    pose.eyeBase.position = pose.eye.position;
    pose.eyeBase.rotation = r;

    look.recoilTarget *= 0.96f;
    look.recoilPitch += (look.recoilTarget - look.recoilPitch) * 0.2f;
    r = quatProduct(r, quatAxisAngle(AxisX, look.recoilPitch));

    // The tool kick rises within the first 15 % to 1, then eases back to 0.
    const float k = 2.0f * std::clamp(tool.useAnimation - 0.5f, 0.0f, 1.0f);
    if (k > 0.0f) {
        const float d = k > 0.85f ? std::sqrt((1.0f - k) * 6.6666665f) : (k * 1.1764706f) * (k * 1.1764706f);
        const float kick = tool.tools[std::clamp(getCurrentTool(), 0, PlayerToolCount - 1)].kick[1];
        r = quatProduct(r, quatAxisAngle(AxisX, d * kick * 0.1f));
        r = quatProduct(r, quatAxisAngle(AxisY, -0.05f * d * kick));
    }

    if (vitals.health <= 0.0f)
        tool.toolLowered = 1.0f;

    // Lean, roll and bob, scaled by the head bob option.
    const float g = float(std::clamp(settingsOf(mWorld).headBob, 0, 100)) / 100.0f;
    look.lean += std::clamp((controls.moveInput.x - look.lean) * 0.1f, -0.05f, 0.05f);
    look.roll += std::clamp((controls.moveInput.y - look.roll) * 0.1f, -0.1f, 0.1f);
    r = quatProduct(r, quatAxisAngle(AxisX, -0.05f * g * look.lean));
    r = quatProduct(r, quatAxisAngle(AxisZ, -0.05f * g * look.roll));
    const float u = ground.onGround ? length(pose.velocity) : 0.0f;
    look.bobPhase += u * 1.5f * dt;
    r = quatProduct(r, quatAxisAngle(AxisZ, -0.05f * std::sin(look.bobPhase) * u * 0.015f * g));

    if (vitals.health <= 0.0f)
        r = quatProduct(r, quatAxisAngle(AxisZ, 0.8f));
    return r;
}

void Player::updateWaterTimers(float dt)
{
    water.dryTime = water.waterDepth <= 0.0f ? water.dryTime + dt : 0.0f;
    if (water.underwater) {
        water.timeSinceHeadUnder = 0.0f;
        water.underwaterTime += dt;
    } else {
        water.timeSinceHeadUnder += dt;
        water.underwaterTime = 0.0f;
    }
    // Outdoors on a wet level the player never dries.
    const SoundManager* listener = mWorld ? mWorld->sound() : nullptr;
    if (mWorld && mWorld->environmentWetness() > 0.0f && listener && listener->enclosure() < 0.5f)
        water.dryTime = 0.0f;
    water.wetness = 1.0f - std::clamp(water.dryTime, 0.0f, 1.0f);
}

void Player::playFootsteps(float dt)
{
    // At a rate set by the speed relative to the ground.
    if (!ground.onGround || !ground.groundBody)
        return;
    TVec3 w;
    ground.groundBody->velocityAtPoint(w, ground.groundPoint);
    ground.stepPhase += length(pose.velocity - w) * 0.45f * dt;
    if (ground.stepPhase > 1.0f) {
        ground.stepPhase -= 1.0f;
        SoundManager* sound = mWorld ? mWorld->sound() : nullptr;
        if (sound) {
            const float volume = 0.5f * stance.crouchBlend + (1.0f - stance.crouchBlend);
            const int set = SoundManager::getSoundMaterial(ground.groundMaterial.kind);
            sound->builtIn().stepBanks[set].play(pose.transform.position, volume, 1.0f, true);
            if (water.wetness != 0.0f)
                sound->builtIn().waterStepBank.play(pose.transform.position, water.wetness * volume, 1.0f, true);
        }
    }
}

void Player::visitFields(FieldStream& stream)
{
    stream.field(pose.transform);
    stream.field(look.pitch);
    stream.field(look.yaw);
    stream.field(pose.velocity);
    stream.field(vitals.health);
    stream.field(vitals.fallDamageCooldown);
    stream.field(water.underwaterTime);
}

void Player::write(BinaryWriter& writer) const
{
    StateStream out(writer);
    const_cast<Player&>(*this).visitFields(out);  // a write stream only reads the fields
}

void Player::read(BinaryReader& reader)
{
    KeptState before(*this);
    StateStream in(reader);
    visitFields(in);
    if (reader.failed()) {
        before.restore(*this);
        return;
    }
    const TQuat& q = pose.transform.rotation;
    const float rotationLength = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    const bool valid = isFinite(pose.transform.position) && std::isfinite(rotationLength) && rotationLength > 1e-6f &&
                       std::isfinite(look.pitch) && std::isfinite(look.yaw) && isFinite(pose.velocity) && std::isfinite(vitals.health) &&
                       std::isfinite(vitals.fallDamageCooldown) && std::isfinite(water.underwaterTime);
    if (!valid) {
        printText("Error: The player block holds a value that is not finite or a rotation of no length\n");
        reader.fail();
        before.restore(*this);
        return;
    }
    // A rotation far from unit length would scale the view; one written by write passes unchanged.
    if (std::fabs(rotationLength - 1.0f) > 1e-3f)
        pose.transform.rotation =
            TQuat(q.x / rotationLength, q.y / rotationLength, q.z / rotationLength, q.w / rotationLength);
    if (vitals.health < 0.0f || vitals.health > 1.0f || look.pitch < -MaxPitch || look.pitch > MaxPitch)
        printText("Warning: The player block's health or pitch is out of range and was clamped\n");
    look.pitch = look.smoothedPitch = std::clamp(look.pitch, -MaxPitch, MaxPitch);
    look.smoothedYaw = look.yaw;
    vitals.health = std::clamp(vitals.health, 0.0f, 1.0f);
    vitals.fallDamageCooldown = std::max(vitals.fallDamageCooldown, 0.0f);
    water.underwaterTime = std::max(water.underwaterTime, 0.0f);
}
