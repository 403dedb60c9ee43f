// The plank tool: press on a surface to fix the start, aim the free end (it snaps to a surface near
// enough), release to build a wooden plank body held by ball joints at its ends.
#include "gameplay/Player.h"

#include "core/data/Registry.h"
#include "game/Scene.h"
#include "gameplay/ToolSupport.h"
#include "physics/Joint.h"
#include "physics/PhysicsWorld.h"
#include "platform/Input.h"
#include "platform/InputKeys.h"
#include "voxel/Body.h"
#include "voxel/Palette.h"
#include "voxel/Shape.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// p in the frame of shape s.
TVec3 inShapeFrame(const Shape* s, const TVec3& p)
{
    TTransform world;
    s->worldTransform(world);
    TVec3 out;
    world.rotation.inverseRotate(out, p - world.position);
    return out;
}

// The plank's own palette: material 1 is plain wood. The store hands back the same one every time.
int plankPalette()
{
    auto palette = std::make_unique<Palette>();
    palette->clear();
    Material& wood = palette->materials[1];
    wood.kind = MaterialWood;
    wood.color = TColor(0.4f, 0.3f, 0.2f, 1.0f);
    wood.shinyness = 0.1f;
    return g_game->paletteStore->addPalette(*palette);
}

void playLocal(TAudioBank BuiltInSounds::*bank)
{
    if (SoundManager* sound = toolSound())
        (sound->builtIn.*bank).playLocal(1.0f);
}

// A ball joint with the plank's settings between the end shape and the plank at world point p.
void joinPlank(Shape* end, Shape* plank, const TVec3& p)
{
    Joint* joint = new Joint(end->world());
    joint->kind = JointBall;
    joint->rotStrength = 0.01f;
    joint->sound = true;
    joint->attach(end, plank, inShapeFrame(end, p), inShapeFrame(plank, p));
}

} // namespace

void Player::cancelPlank()
{
    // The plank's own count: another tool may be in the hand by now.
    Registry* registry = g_game ? g_game->registry : nullptr;
    if (plank.plankActive && registry)
        registry->setInt("game.tool.plank.ammo", registry->getInt("game.tool.plank.ammo") + 1);
    plank.plankActive = false;
    plank.plankStartShape = nullptr;
    plank.plankEndShape = nullptr;
}

void Player::updatePlank(const Input& input)
{
    Scene* scene = toolScene();
    Registry* registry = g_game ? g_game->registry : nullptr;
    if (!scene || !registry)
        return;

    // Start.
    if (!grab.grabbedBody && input.isMousePressed(1) && getCurrentTool() == PlayerToolPlank && getAmmo() > 0) {
        if (pick.pickShape) {
            useAmmo();
            plank.plankStartDistance = pick.pickedDistance;
            plank.plankActive = true;
            plank.plankStartShape = pick.pickShape;
            plank.plankStartPoint = inShapeFrame(pick.pickShape, pick.pickedPoint);
            plank.plankStartNormal = pick.pickedNormal;
            playLocal(&BuiltInSounds::plankAttachBank);
            plank.plankEndShape = nullptr;
        } else {
            playLocal(&BuiltInSounds::errorBank);
        }
    }

    // Placing.
    if (plank.plankActive && plank.plankStartShape) {
        TTransform startWorld;
        plank.plankStartShape->worldTransform(startWorld);
        TVec3 a;
        startWorld.rotation.rotate(a, plank.plankStartPoint);
        a += startWorld.position;

        TVec3 e;
        pose.eye.rotation.rotate(e, TVec3(0.0f, 0.0f, -plank.plankStartDistance));
        e += pose.eye.position;
        Shape* endShape = nullptr;
        TVec3 m;
        if (pick.pickShape && pick.pickedDistance < plank.plankStartDistance + 0.5f) {
            e = pick.pickedPoint;
            endShape = pick.pickShape;
            m = pick.pickedNormal;
        }
        float l = length(e - a);
        const float maxLength = plankMaxLength(toolRegistryFloat("game.tool.plank.length"));
        if (l > maxLength) {
            e = a + (e - a) * (maxLength / l);
            if (l > maxLength + 0.2f)
                endShape = nullptr;
            l = maxLength;
        }
        if (l > 0.0f) {
            if (l > 0.2f) {
                if (plank.plankEndShape && !endShape && plank.plankEndShape != plank.plankStartShape)
                    playLocal(&BuiltInSounds::plankDetachBank);
                else if (!plank.plankEndShape && endShape)
                    playLocal(&BuiltInSounds::plankAttachBank);
            }
            plank.plankEndShape = endShape;

            // Flat on two surfaces facing the same way; a steep plank turns its face to the viewer.
            const TVec3 d = normalize(a - e);
            TVec3 u(0.0f, 1.0f, 0.0f);
            if (dot(m, plank.plankStartNormal) > 0.8f) {
                u = normalizeSafe(m + plank.plankStartNormal);
            } else if (std::fabs(d.y) > 0.8f) {
                const float s = (std::fabs(d.y) - 0.8f) * 5.0f;
                const TVec3 v = normalizeSafe(pose.eye.position - e);
                TMat3 y0;
                lookRotationMatrix(y0, d, TVec3(0.0f, 1.0f, 0.0f));
                const TVec3 column(y0.m[3], y0.m[4], y0.m[5]);
                u = dot(v, column) > 0.0f ? u * (1.0f - s) + v * s : u * (1.0f - s) - v * s;
            }
            TMat3 frame;
            lookRotationMatrix(frame, d, u);
            TQuat q;
            quatFromMat3(q, frame);

            const int w = plankWidth(registry->getInt("game.tool.plank.width"));
            const int n = plankCells(length(e - a));
            auto along = [&](float x, float y, float z) {
                TVec3 out;
                q.rotate(out, TVec3(x, y, z));
                return out;
            };

            if (input.isMouseReleased(1)) {
                VoxelVolume* volume = new VoxelVolume;
                volume->voxelSize = 0.1f;
                if (volume->allocate(w, 1, n)) {
                    for (int i = 0; i < w * n; i++)
                        volume->voxels[i] = 1;
                }
                volume->paletteIndex = plankPalette();
                readyToolVolume(volume);
                Body* body = new Body(plank.plankStartShape->world());
                body->setDynamic(true);
                body->transform = TTransform(a + along(0.0f, -0.05f, 0.0f) + along(-0.05f * float(w), 0.0f, 0.0f), q);
                body->previousTransform = body->transform;
                Shape* shape = new Shape(body);
                shape->volume = volume;
                shape->textureTile = 2;
                shape->textureWeight = 0.8f;
                body->updateMass();
                body->wake();
                if (scene->physicsWorld)
                    scene->physicsWorld->updateAllBodies();
                joinPlank(plank.plankStartShape, shape, a);
                if (endShape)
                    joinPlank(endShape, shape, e);
            } else if (g_game->renderer) {
                const TColor white(1.0f, 1.0f, 1.0f, 1.0f);
                const float hw = 0.05f * float(w), len = 0.1f * float(n);
                const TVec3 corners[4] = {a + along(-hw, 0.0f, 0.0f), a + along(hw, 0.0f, 0.0f),
                                          a + along(hw, 0.0f, len), a + along(-hw, 0.0f, len)};
                for (int i = 0; i < 4; i++)
                    g_game->renderer->drawLine(corners[i], corners[(i + 1) % 4], white, white, true);
            }
        }
    }

    if (input.isMouseReleased(1))
        plank.plankActive = false;
    if (plank.plankActive && input.isKeyPressed(KeyCode::Escape))
        cancelPlank();

    if (plank.plankActive)
        tool.canUseTool = plank.plankEndShape != nullptr;
    else
        tool.canUseTool = pick.pickShape != nullptr && getAmmo() > 0;
}
