#include "gameplay/Player.h"

#include "audio/SoundManager.h"
#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/system/Print.h"
#include "game/Camera.h"
#include "game/Environment.h"
#include "game/Game.h"
#include "voxel/QueryFilter.h"
#include "game/Scene.h"
#include "gameplay/FireSystem.h"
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

// An integer option of the Game's block held to lo..hi; fallback without a Game (a level script or
// options.xml may write any number there).
int optionInt(int32_t GameOptions::*field, int fallback, int lo, int hi)
{
    const int value = g_game ? g_game->options.*field : fallback;
    return std::clamp(value, lo, hi);
}

bool keyHeld(const Input& input, int key) { return key > 0 && input.isKeyDown(key); }

} // namespace

Player::Player()
{
    for (int i = 0; i < PlayerToolCount; i++)
        tools[i] = playerToolRow(i);
}

Player::~Player()
{
    leavePhysicsStep();
}

void Player::joinPhysicsStep(PhysicsWorld* world)
{
    leavePhysicsStep();
    mStepWorld = world;
    if (mStepWorld)
        mStepWorld->addStepListener(this, PhysicsStepListener::PlayerGroup);
}

void Player::leavePhysicsStep()
{
    if (mStepWorld)
        mStepWorld->removeStepListener(this);
    mStepWorld = nullptr;
}

void Player::reset()
{
    respawn();
    // Every reference into the scene goes: the Scene has been cleared, the tool's model body with it.
    clearReferences();
    timeSinceGround = 1.0f;
    timeSinceWalkable = 1.0f;
    publishTools();
    flyMode = false;
    fallDamageCooldown = 1.0f;
    waterDepth = 0.0f;
    timeSinceHeadUnder = 3.0f;
    dryTime = 0.0f;
    underwaterTime = 0.0f;
}

void Player::respawn()
{
    health = 1.0f;
    Scene* scene = g_game ? g_game->scene : nullptr;
    if (!scene) {
        setTransform(TTransform());
        return;
    }
    TTransform t = scene->spawnTransform;
    t.position = t.position + TVec3(0.0f, 0.5f, 0.0f);
    const QueryFilter filter{};
    float distance = 0.0f;
    if (scene->raycast(t.position, TVec3(0.0f, -1.0f, 0.0f), 200.0f, filter, &distance, nullptr, nullptr, nullptr))
        t.position.y -= distance;
    setTransform(t);
}

void Player::setTransform(const TTransform& t)
{
    velocity = TVec3();
    stepStartVelocity = TVec3();
    transform = t;
    eye = t;
    previousEye = t;
    eyeBase = t;
    TVec3 f;
    t.rotation.rotate(f, AxisZ);
    pitch = smoothedPitch = 0.0f;
    yaw = smoothedYaw = -std::atan2(f.x, -f.z);
}

void Player::setLookAngles(float newPitch, float newYaw)
{
    pitch = smoothedPitch = std::clamp(newPitch, -MaxPitch, MaxPitch);
    yaw = smoothedYaw = newYaw;
}

void Player::clearReferences()
{
    onGround = false;
    onWalkable = false;
    groundBody = nullptr;
    pickShape = nullptr;
    interactShape = nullptr;
    grabbedBody = nullptr;
    grabbedShape = nullptr;
    grabAnchor = nullptr;
    plankStartShape = nullptr;
    plankEndShape = nullptr;
    toolBody = nullptr;
    toolModelId = 0;
    water = nullptr;
    throwing = false;
    canGrab = false;
    plankActive = false;
}

void Player::forgetEntity(Entity* e)
{
    if (!e)
        return;
    if (e == groundBody)
        groundBody = nullptr;
    if (e == grabAnchor) {
        grabAnchor = nullptr;
        grabbedBody = nullptr;
        grabbedShape = nullptr;
        throwing = false;
    }
    if (e == grabbedBody)
        dropGrabbed();
    if (e == toolBody) {
        toolBody = nullptr;
        toolModelId = 0;
    }
    if (water && e == static_cast<Entity*>(water))
        water = nullptr;
}

void Player::forgetToolEntity(Entity* e)
{
    if (!e)
        return;
    if (e == pickShape)
        pickShape = nullptr;
    if (e == interactShape)
        interactShape = nullptr;
    if (e == grabbedShape)
        dropGrabbed();
    // The plank in progress is cancelled and its plank given back; it placed nothing yet.
    if (e == plankStartShape || e == plankEndShape)
        cancelPlank();
    // The heat held in the shape's voxels goes with it.
    for (int i = heatedVoxels.count() - 1; i >= 0; i--) {
        if (heatedVoxels[i].shape == e)
            heatedVoxels.removeAt(i, false);
    }
}

void Player::dropGrabbed()
{
    // Queued, not deleted: this may run inside the Scene's own removal loop.
    Scene* scene = g_game ? g_game->scene : nullptr;
    if (grabAnchor && scene)
        scene->queueBodyRemoval(grabAnchor);
    grabAnchor = nullptr;
    grabbedBody = nullptr;
    grabbedShape = nullptr;
    throwing = false;
}

void Player::dropToolBody()
{
    // Deleted at once: a quick save writes the level right after this, and a model still in the scene
    // would be saved as a level body.
    Scene* scene = g_game ? g_game->scene : nullptr;
    Body* old = toolBody;
    toolBody = nullptr;
    toolModelId = 0;
    if (old && scene)
        scene->deleteEntity(old);
}

void Player::damage(float amount)
{
    if (!std::isfinite(amount))
        return;
    health = std::max(health - amount, 0.0f);
}

void Player::handleInput(float dt, const Input& input)
{
    Game* game = g_game;
    Scene* scene = game ? game->scene : nullptr;
    const Device* device = game ? game->device : nullptr;

    // 1. Movement keys.
    const bool forward = input.isKeyDown(KeyCode::Up) || (device && keyHeld(input, device->keyForward));
    const bool back = input.isKeyDown(KeyCode::Down) || (device && keyHeld(input, device->keyBack));
    const bool right = input.isKeyDown(KeyCode::Right) || (device && keyHeld(input, device->keyRight));
    const bool left = input.isKeyDown(KeyCode::Left) || (device && keyHeld(input, device->keyLeft));
    moveInput = TVec2(float(forward) - float(back), float(right) - float(left));

    // 2. Mouse look, ignored in the first frames after a level start (this runs before the Scene's
    // update of the same frame).
    lookInput = TVec2(0.0f, 0.0f);
    if (scene && scene->updateCount > 5) {
        const int sensitivity = game ? std::clamp(game->options.sensitivity, 0, 1000) : 100;
        const float s = float(sensitivity) * 0.00002f;
        float deltaPitch = -float(input.getMouseDy()) * s;
        if (game && game->options.invert != 0)
            deltaPitch = -deltaPitch;
        lookInput = TVec2(float(input.getMouseDx()) * s, deltaPitch);
    }

    // 3. Buttons.
    if (input.isKeyPressed(' '))
        jumpRequested = true;
    crouching = input.isKeyDown(KeyCode::Ctrl);
    primaryPressed = input.isMousePressed(1);
    primaryDown = input.isMouseDown(1);
    secondaryPressed = input.isMousePressed(3);
    secondaryDown = input.isMouseDown(3);

    // 4. Use: the level rules act on the interaction target the previous frame's picking left.
    if (input.isKeyPressed('e') && scene && scene->levelRules)
        scene->levelRules->use();

    // 5.
    jumpSpeed = 4.0f;

    // 6. Picking is off while driving.
    if (scene && scene->drivenVehicle) {
        pickShape = nullptr;
        interactShape = nullptr;
    } else {
        updateInteraction();
        updateGrab(input, dt);
        updatePlank(input);
    }

    // 7, 8.
    selectTool(input);
    integrateLook(dt);

    // 9. Free flight, which nothing in the game turns on.
    if (flyMode)
        fly(dt, input.isKeyDown(KeyCode::AnyShift));

    // 10, 12, 13. The tools: a click's action, the tool light of the last step, the heat.
    {
        const int tool = getCurrentTool();
        const bool held = tool == PlayerToolSpraycan || tool == PlayerToolExtinguisher || tool == PlayerToolBlowtorch;
        const bool playerView = game && game->camera && game->camera->mode == CameraMode::FirstPerson;
        if (!grabbedBody && !(scene && scene->drivenVehicle) && playerView && !held && primaryPressed)
            fireTool();
        if (flashIntensity > 0.0f && game && game->renderer)
            game->renderer->addPointLight(flashPosition, flashColor, flashIntensity, 0.2f, 4.0f, 1.0f);
        updateHeat(dt);
    }

    // 11. Fire burns within 2 m of the chest, at most 0.2 health a second.
    if (scene && scene->fireSystem) {
        const float d = scene->fireSystem->distanceToNearest(transform.position + TVec3(0.0f, 0.8f, 0.0f));
        if (d < 2.0f)
            health = std::max(health - std::min(2.0f - d, 1.0f) * dt * 0.2f, 0.0f);
    }

    // 14. Drowning.
    if (underwaterTime > 10.0f)
        health = std::max(health - 0.2f * dt, 0.0f);
}

void Player::fly(float dt, bool slow)
{
    // The smoothed inputs rise slowly and fall five times as fast.
    const auto follow = [](float g, float target) {
        const float k = target != 0.0f ? 0.02f : 0.1f;
        return (1.0f - k) * g + k * target;
    };
    flyInput = TVec2(follow(flyInput.x, moveInput.x), follow(flyInput.y, moveInput.y));
    const float v = slow ? 8.0f : 30.0f;
    TVec3 back, right;
    eye.rotation.rotate(back, AxisZ);
    eye.rotation.rotate(right, AxisX);
    transform.position = transform.position - back * (v * dt * flyInput.x) + right * (v * dt * flyInput.y);
    velocity.x = 0.0f;
    velocity.z = 0.0f;
}

void Player::integrateLook(float dt)
{
    yaw -= lookInput.x;
    pitch = std::clamp(pitch + lookInput.y, -MaxPitch, MaxPitch);
    // Clamped before the power: a negative base would give NaN angles, one above 1/0.007 a negative
    // weight and a view that diverges.
    const int smoothing = optionInt(&GameOptions::smoothing, 0, 0, 100);
    const float ratio = dt > 0.0f && std::isfinite(dt) ? dt / SmoothingStep : 0.0f;
    const float f = smoothing == 0 ? 1.0f : 1.0f - std::pow(0.007f * float(smoothing), ratio);
    smoothedPitch = (1.0f - f) * smoothedPitch + f * pitch;
    smoothedYaw = (1.0f - f) * smoothedYaw + f * yaw;
}

void Player::update(float dt)
{
    Game* game = g_game;
    Scene* scene = game ? game->scene : nullptr;
    blendStance();
    regenerate(dt);
    slowWhenHurtOrCarrying();
    const float wading = wadeThroughWater(game);
    playWading(game, wading, dt);
    slowDiagonalWalking();
    fitHeadUnderCeiling(scene);
    previousEye = eye;
    if (scene && scene->drivenVehicle) {
        if (health <= 0.0f) {
            scene->exitVehicle();
        } else {
            sitInDriversSeat(*scene->drivenVehicle);
            return;
        }
    }
    followFeetWithEye();
    const TQuat r = headRotation(dt);
    updateWaterTimers(game, scene, dt);
    playFootsteps(game, dt);
    const float n = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w + 1.1920929e-7f);
    eye.rotation = TQuat(r.x / n, r.y / n, r.z / n, r.w / n);
}

void Player::blendStance()
{
    const float c = crouching ? 1.0f : 0.0f;
    crouchBlend = 0.25f * c + 0.75f * crouchBlend;
    const float b = crouchBlend;
    bodyLowHeight = 0.8f * (1.0f - b) + 0.4f * b;
    bodyHighHeight = 1.2f * (1.0f - b) + 0.6f * b;
    footHeight = 0.5f * (1.0f - b) + 0.25f * b;
    eyeHeightTarget = 1.7f * (1.0f - b) + 0.85f * b;
    speed = 7.0f * (1.0f - b) + 3.0f * b;
}

void Player::regenerate(float dt)
{
    if (health > 0.0f && timeSinceHeadUnder > 1.0f)
        health = std::clamp(health + 0.1f * dt, 0.0f, 1.0f);
}

void Player::slowWhenHurtOrCarrying()
{
    // A hurt player slows toward 2 m/s.
    speed = 2.0f * (1.0f - health) + health * speed;
    if (grabbedBody)
        speed = std::min(speed, 5.0f);
}

float Player::wadeThroughWater(const Game* game)
{
    // Water slows walking, and every 4th frame the moving player rings its surface. A game without a camera
    // (headless) counts as the player's view.
    float wading = 0.0f;
    const Camera* camera = game ? game->camera : nullptr;
    if (waterDepth > 0.0f && (!camera || camera->mode == CameraMode::FirstPerson)) {
        const float e = onGround ? std::min(waterDepth, 1.0f) : 1.0f;
        speed *= 0.4f * e + (1.0f - e);
        const float horizontal = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
        wading = std::clamp(horizontal * e, 0.0f, 1.0f);
        if (game && game->frameCount % 4 == 0 && wading > 0.0f && water)
            water->addRipple(transform.position + velocity * 0.2f, wading);
    }
    return wading;
}

void Player::playWading(const Game* game, float wading, float dt)
{
    // The sound follows the movement at once and fades within a second.
    wadingLevel = std::min(std::max(wadingLevel - dt, wading), 1.0f);
    if (SoundManager* sound = game ? game->soundManager : nullptr)
        sound->builtIn.waterFloatLoop.play(transform.position, wadingLevel, true);
}

void Player::slowDiagonalWalking()
{
    const float q = std::clamp(std::fabs(moveInput.y) + std::fabs(moveInput.x) - 1.0f, 0.0f, 1.0f);
    speed *= 0.70710677f * q + (1.0f - q);
}

void Player::fitHeadUnderCeiling(const Scene* scene)
{
    const float headStart = bodyRadius + bodyLowHeight - headRadius;
    bool ceiling = false;
    if (scene) {
        QueryFilter filter;
        filter.allMask = ShapeNotDebris;
        if (grabbedBody)
            filter.rejectBodies.append(grabbedBody);
        float d = 0.0f;
        const float reach = eyeHeightTarget - (bodyRadius + bodyLowHeight);
        if (reach > 0.0f && scene->sphereCast(headRadius, transform.position + TVec3(0.0f, headStart, 0.0f), AxisY,
                                               reach, filter, &d, nullptr, nullptr, nullptr, nullptr)) {
            eyeHeight = headStart + d;
            velocity.y = std::min(velocity.y, 0.0f);
            ceiling = true;
        }
    }
    if (!ceiling)
        eyeHeight = health > 0.0f ? eyeHeightTarget : 0.5f * eyeHeightTarget;
}

void Player::sitInDriversSeat(const Vehicle& vehicle)
{
    // The driver point is in the vehicle's frame, which the physics step keeps on the chassis.
    if (!vehicle.body)
        return;
    TVec3 seat;
    vehicle.transform.rotation.rotate(seat, vehicle.driverPoint);
    transform.position = vehicle.transform.position + seat - AxisY;
    transform.rotation = vehicle.transform.rotation;
    eye = transform;
}

void Player::followFeetWithEye()
{
    // Horizontal movement exactly; vertically eased, at most 0.2 m behind.
    const float t = transform.position.y + eyeHeight;
    eye.position = TVec3(transform.position.x, std::clamp(0.75f * eye.position.y + 0.25f * t, t - 0.2f, t + 0.2f),
                         transform.position.z);
}

TQuat Player::headRotation(float dt)
{
    // The look angles make eyeBase; recoil, the tool's kick, lean, roll, bob and the fallen head turn it
    // further, in that order.
    TQuat r = quatProduct(quatAxisAngle(AxisY, smoothedYaw), quatAxisAngle(AxisX, smoothedPitch));
    eyeBase.position = eye.position;
    eyeBase.rotation = r;

    recoilTarget *= 0.96f;
    recoilPitch += (recoilTarget - recoilPitch) * 0.2f;
    r = quatProduct(r, quatAxisAngle(AxisX, recoilPitch));

    // The tool kick rises within the first 15 % to 1, then eases back to 0.
    const float k = 2.0f * std::clamp(useAnimation - 0.5f, 0.0f, 1.0f);
    if (k > 0.0f) {
        const float d = k > 0.85f ? std::sqrt((1.0f - k) * 6.6666665f) : (k * 1.1764706f) * (k * 1.1764706f);
        const float kick = tools[std::clamp(getCurrentTool(), 0, PlayerToolCount - 1)].kick[1];
        r = quatProduct(r, quatAxisAngle(AxisX, d * kick * 0.1f));
        r = quatProduct(r, quatAxisAngle(AxisY, -0.05f * d * kick));
    }

    if (health <= 0.0f)
        toolLowered = 1.0f;

    // Lean, roll and bob, scaled by the head bob option.
    const float g = float(optionInt(&GameOptions::headBob, 100, 0, 100)) / 100.0f;
    lean += std::clamp((moveInput.x - lean) * 0.1f, -0.05f, 0.05f);
    roll += std::clamp((moveInput.y - roll) * 0.1f, -0.1f, 0.1f);
    r = quatProduct(r, quatAxisAngle(AxisX, -0.05f * g * lean));
    r = quatProduct(r, quatAxisAngle(AxisZ, -0.05f * g * roll));
    const float u = onGround ? length(velocity) : 0.0f;
    bobPhase += u * 1.5f * dt;
    r = quatProduct(r, quatAxisAngle(AxisZ, -0.05f * std::sin(bobPhase) * u * 0.015f * g));

    if (health <= 0.0f)
        r = quatProduct(r, quatAxisAngle(AxisZ, 0.8f));
    return r;
}

void Player::updateWaterTimers(const Game* game, const Scene* scene, float dt)
{
    dryTime = waterDepth <= 0.0f ? dryTime + dt : 0.0f;
    if (underwater) {
        timeSinceHeadUnder = 0.0f;
        underwaterTime += dt;
    } else {
        timeSinceHeadUnder += dt;
        underwaterTime = 0.0f;
    }
    // Outdoors on a wet level the player never dries.
    const SoundManager* listener = game ? game->soundManager : nullptr;
    if (scene && scene->environment && scene->environment->wetness > 0.0f && listener && listener->enclosure < 0.5f)
        dryTime = 0.0f;
    wetness = 1.0f - std::clamp(dryTime, 0.0f, 1.0f);
}

void Player::playFootsteps(const Game* game, float dt)
{
    // At a rate set by the speed relative to the ground.
    if (!onGround || !groundBody)
        return;
    TVec3 w;
    groundBody->velocityAtPoint(w, groundPoint);
    stepPhase += length(velocity - w) * 0.45f * dt;
    if (stepPhase > 1.0f) {
        stepPhase -= 1.0f;
        SoundManager* sound = game ? game->soundManager : nullptr;
        if (sound) {
            const float volume = 0.5f * crouchBlend + (1.0f - crouchBlend);
            sound->builtIn.stepBanks[SoundManager::getSoundMaterial(groundMaterial.kind)].play(transform.position,
                                                                                             volume, 1.0f, true);
            if (wetness != 0.0f)
                sound->builtIn.waterStepBank.play(transform.position, wetness * volume, 1.0f, true);
        }
    }
}

void Player::write(BinaryWriter& writer) const
{
    writer.writeTransform(transform);
    writer.writeFloat(pitch);
    writer.writeFloat(yaw);
    writer.writeVec3(velocity);
    writer.writeFloat(health);
    writer.writeFloat(fallDamageCooldown);
    writer.writeFloat(underwaterTime);
}

void Player::read(BinaryReader& reader)
{
    TTransform t;
    float p = 0.0f, y = 0.0f, h = 0.0f, cooldown = 0.0f, under = 0.0f;
    TVec3 v;
    reader.readTransform(t);
    reader.readFloat(p);
    reader.readFloat(y);
    reader.readVec3(v);
    reader.readFloat(h);
    reader.readFloat(cooldown);
    reader.readFloat(under);
    if (reader.failed())
        return;
    const TQuat& q = t.rotation;
    const float rotationLength = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    const bool valid = isFinite(t.position) && std::isfinite(rotationLength) && rotationLength > 1e-6f &&
                       std::isfinite(p) && std::isfinite(y) && isFinite(v) && std::isfinite(h) &&
                       std::isfinite(cooldown) && std::isfinite(under);
    if (!valid) {
        printText("Error: The player block holds a value that is not finite or a rotation of no length");
        reader.fail();
        return;
    }
    // A rotation far from unit length would scale the view; one written by write passes unchanged.
    if (std::fabs(rotationLength - 1.0f) > 1e-3f)
        t.rotation = TQuat(q.x / rotationLength, q.y / rotationLength, q.z / rotationLength, q.w / rotationLength);
    if (h < 0.0f || h > 1.0f || p < -MaxPitch || p > MaxPitch)
        printText("Warning: The player block's health or pitch is out of range and was clamped");
    transform = t;
    pitch = smoothedPitch = std::clamp(p, -MaxPitch, MaxPitch);
    yaw = smoothedYaw = y;
    velocity = v;
    health = std::clamp(h, 0.0f, 1.0f);
    fallDamageCooldown = std::max(cooldown, 0.0f);
    underwaterTime = std::max(under, 0.0f);
}
