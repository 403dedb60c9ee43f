// The held tool's model: a small voxel body in front of the camera that follows the view with kick,
// sway and lowering, keeps out of walls, and carries the sledgehammer's swing.
#include "gameplay/Player.h"

#include "core/data/Registry.h"
#include "core/files/DataPath.h"
#include "core/system/Print.h"
#include "voxel/QueryFilter.h"
#include "gameplay/GameplayWorld.h"
#include "gameplay/ToolSupport.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxFile.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float SwayStep = 1.0f / 60.0f;

TQuat axisRotation(const TVec3& axis, float angle) { return quatAxisAngle(axis, angle); }

// v scaled down to maxLength when it is longer.
TVec3 limitLength(const TVec3& v, float maxLength)
{
    const float l = length(v);
    return l > maxLength ? v * (maxLength / l) : v;
}

// The model of tool as a new root body posed at pose, or null when its file gives no volume. Only the
// first object of the file is shown; the others are freed here.
Body* loadToolBody(GameplayWorld& world, const PlayerTool& tool, const TTransform& pose)
{
    VoxFileCache* voxFiles = world.voxFiles();
    PaletteStore* palettes = world.paletteStore();
    if (tool.modelPath.length() == 0 || !voxFiles || !palettes)
        return nullptr;
    TArray<VoxelVolume*> volumes;
    TArray<TTransform> transforms;
    const bool loaded = loadVox(*voxFiles, *palettes, dataPath(world.levelId(), tool.modelPath), volumes, transforms,
                                nullptr, 0.5f);
    for (int i = 1; i < volumes.count(); i++)
        delete volumes[i];
    if (!loaded || volumes.count() == 0) {
        printText(TString("Warning: The tool model ") + tool.modelPath + " is missing");
        return nullptr;
    }
    Body* body = new Body(world.gameplayEntities());
    Shape* shape = new Shape(body);
    shape->volume = volumes[0];
    shape->chargeVolume();
    readyToolVolume(world, shape->volume);
    shape->localTransform = transforms[0];
    body->updateMass();
    // Neither collides nor occludes: no query sees the held model.
    shape->flags = 0;
    body->transform = pose;
    body->previousTransform = pose;
    return body;
}

} // namespace

void Player::updateToolModel(float dt)
{
    const TVec3 axisX(1.0f, 0.0f, 0.0f), axisY(0.0f, 1.0f, 0.0f);
    tool.toolCooldown = std::max(tool.toolCooldown - dt, 0.0f);
    CameraView camera;
    const bool shown = mWorld && mWorld->cameraView(camera) && camera.mode == CameraMode::FirstPerson &&
                       !(camera.previousMode == CameraMode::Map && camera.blend < 1.0f) && !mWorld->screenInUse();
    if (!shown) {
        dropToolBody();
        return;
    }

    // A new tool rises into view from 1 m below.
    const int current = getCurrentTool();
    if (current != tool.toolModelId) {
        // At once: a queued removal would draw the old model beside the new one for a frame.
        dropToolBody();
        TTransform start = camera.pose;
        start.position.y -= 1.0f;
        tool.toolBody = loadToolBody(*mWorld, tool.tools[current], start);
        if (tool.toolBody)
            tool.toolLowered = 1.0f;
        tool.toolModelId = current;
    }

    const bool needsAmmo = current == PlayerToolPlank || current == PlayerToolPipebomb || current == PlayerToolBomb;
    if ((needsAmmo && getAmmo() == 0) || camera.blend < 1.0f)
        tool.toolLowered = 1.0f;
    tool.useAnimation = std::max(tool.useAnimation - dt, 0.0f);
    if (grab.grabbedBody || plank.plankActive)
        tool.toolLowered += (1.0f - tool.toolLowered) * 0.1f;
    else
        tool.toolLowered -= 0.3f * tool.toolLowered;

    if (tool.toolBody) {
        // The sledgehammer's swing runs, and strikes, only while its model is there.
        if (current == PlayerToolSledge)
            updateSledgeSwing(dt);

        TTransform local;
        if (tool.toolModelId == PlayerToolSledge) {
            local = sledgePose(tool.sledgePhase, tool.sledgeHit);
        } else {
            const PlayerTool& row = tool.tools[tool.toolModelId];
            const float w = toolKickWeight(tool.useAnimation) * row.kick[0];
            local.position = row.handOffset + TVec3(0.0f, 0.0f, w);
            local.rotation =
                quatProduct(quatProduct(row.handRotation, axisRotation(axisX, w)), axisRotation(axisY, -w));
        }
        local.position.y -= tool.toolLowered;

        TTransform world;
        world.rotation = quatProduct(camera.pose.rotation, local.rotation);
        TVec3 offset;
        camera.pose.rotation.rotate(offset, local.position);
        world.position = camera.pose.position + offset;

        // Sway: a damped spring driven by the player's change of velocity in the last step.
        const TVec3 d = pose.velocity - pose.stepStartVelocity;
        tool.swayVelocity -= d * (dt * 12.0f) + tool.swayOffset * (dt * 60.0f);
        tool.swayVelocity = limitLength(tool.swayVelocity, 5.0f);
        tool.swayVelocity = tool.swayVelocity * std::pow(0.92f, dt / SwayStep);
        tool.swayOffset = limitLength(tool.swayOffset + tool.swayVelocity * dt, 0.3f);
        world.position += tool.swayOffset;

        // The model lags behind fast turns.
        quatSlerp(world.rotation, tool.toolBody->transform.rotation, world.rotation, 0.3f, true);
        tool.toolPose = world;

        // Wall clearance along the model's own +Y: it backs off quickly and returns slowly.
        TArray<Shape*, 4> shapes;
        tool.toolBody->getShapes(shapes);
        const Shape* shape = shapes.count() > 0 ? shapes[0] : nullptr;
        if (shape && shape->volume) {
            const VoxelVolume& v = *shape->volume;
            const float ex = float(v.sizeX) * v.voxelSize, ey = float(v.sizeY) * v.voxelSize;
            const float ez = float(v.sizeZ) * v.voxelSize;
            const TQuat r = quatProduct(tool.toolPose.rotation, shape->localTransform.rotation);
            TVec3 shapeOffset, half, up;
            tool.toolPose.rotation.rotate(shapeOffset, shape->localTransform.position);
            r.rotate(half, TVec3(0.5f * ex, 0.0f, 0.5f * ez));
            r.rotate(up, axisY);
            const TVec3 c = tool.toolPose.position + shapeOffset + half - up * 0.1f;
            const float radius = std::max(0.3f * ex, 0.3f * ez);
            float hit = 0.0f;
            float e = 0.0f;
            if (mWorld->sphereCast(radius, c, up, ey + 0.1f, QueryFilter{}, &hit, nullptr, nullptr, nullptr, nullptr))
                e = std::max(ey + 0.1f - hit - radius, 0.0f);
            const float k = e > tool.toolPush ? 0.25f : 0.1f;
            tool.toolPush = std::clamp((1.0f - k) * tool.toolPush + k * e, 0.0f, 2.0f);
            tool.toolPose.position -= up * tool.toolPush;
        }
        tool.toolBody->setTransform(tool.toolPose);
    }

    if (current != PlayerToolPlank)
        tool.canUseTool = true;
}
