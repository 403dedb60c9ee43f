// The plank tool: press on a surface to fix the start, aim the free end (it snaps to a surface near
// enough), release to build a wooden plank body held by ball joints at its ends.
#include "gameplay/Player.h"

#include "core/data/Registry.h"
#include "gameplay/GameplayWorld.h"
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
int plankPalette(PaletteStore& palettes)
{
    auto palette = std::make_unique<Palette>();
    palette->clear();
    Material& wood = palette->materials[1];
    wood.kind = MaterialWood;
    wood.color = TColor(0.4f, 0.3f, 0.2f, 1.0f);
    wood.shinyness = 0.1f;
    return palettes.addPalette(*palette);
}

void playLocal(const GameplayWorld& world, TAudioBank BuiltInSounds::*bank)
{
    if (SoundManager* sound = world.sound())
        (sound->builtIn().*bank).playLocal(1.0f);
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

// Start: press on a surface fixes the plank's start there and takes one plank; pressing on nothing
// only sounds the error.
void startPlank(const GameplayWorld& world, Player& player)
{
    PlayerPlank& plank = player.plank;
    const PlayerPick& pick = player.pick;
    if (pick.pickShape) {
        player.useAmmo();
        plank.plankStartDistance = pick.pickedDistance;
        plank.plankActive = true;
        plank.plankStartShape = pick.pickShape;
        plank.plankStartPoint = inShapeFrame(pick.pickShape, pick.pickedPoint);
        plank.plankStartNormal = pick.pickedNormal;
        playLocal(world, &BuiltInSounds::plankAttachBank);
        plank.plankEndShape = nullptr;
    } else {
        playLocal(world, &BuiltInSounds::errorBank);
    }
}

// Where a plank in placement runs this frame.
struct PlankSpan {
    TVec3 start;                // world
    TVec3 end;                  // world
    Shape* endShape = nullptr;  // the surface the free end snaps to, if any
    TVec3 endNormal;            // that surface's normal; zero without one
    float length = 0.0f;        // at most the tool's length
};

// The free end at the start's distance along the view, or on a surface near enough; a span beyond the
// tool's length is cut to it and lets go of its end surface.
PlankSpan aimPlank(const Registry& registry, const Player& player)
{
    const PlayerPlank& plank = player.plank;
    const PlayerPick& pick = player.pick;
    PlankSpan span;
    TTransform startWorld;
    plank.plankStartShape->worldTransform(startWorld);
    TVec3& a = span.start;
    startWorld.rotation.rotate(a, plank.plankStartPoint);
    a += startWorld.position;

    TVec3& e = span.end;
    player.pose.eye.rotation.rotate(e, TVec3(0.0f, 0.0f, -plank.plankStartDistance));
    e += player.pose.eye.position;
    if (pick.pickShape && pick.pickedDistance < plank.plankStartDistance + 0.5f) {
        e = pick.pickedPoint;
        span.endShape = pick.pickShape;
        span.endNormal = pick.pickedNormal;
    }
    float l = length(e - a);
    const float maxLength = plankMaxLength(toolRegistryFloat(&registry, "game.tool.plank.length"));
    if (l > maxLength) {
        e = a + (e - a) * (maxLength / l);
        if (l > maxLength + 0.2f)
            span.endShape = nullptr;
        l = maxLength;
    }
    span.length = l;
    return span;
}

// The free end's sound as it snaps to a surface or lets go of one (not for a very short plank).
void playEndSnap(const GameplayWorld& world, const PlayerPlank& plank, const PlankSpan& span)
{
    if (!(span.length > 0.2f))
        return;
    if (plank.plankEndShape && !span.endShape && plank.plankEndShape != plank.plankStartShape)
        playLocal(world, &BuiltInSounds::plankDetachBank);
    else if (!plank.plankEndShape && span.endShape)
        playLocal(world, &BuiltInSounds::plankAttachBank);
}

// Flat on two surfaces facing the same way; a steep plank turns its face to the viewer.
TQuat plankRotation(const Player& player, const PlankSpan& span)
{
    const TVec3& a = span.start;
    const TVec3& e = span.end;
    const TVec3& m = span.endNormal;
    const TVec3 d = normalize(a - e);
    TVec3 u(0.0f, 1.0f, 0.0f);
    if (dot(m, player.plank.plankStartNormal) > 0.8f) {
        u = normalizeSafe(m + player.plank.plankStartNormal);
    } else if (std::fabs(d.y) > 0.8f) {
        const float s = (std::fabs(d.y) - 0.8f) * 5.0f;
        const TVec3 v = normalizeSafe(player.pose.eye.position - e);
        TMat3 y0;
        lookRotationMatrix(y0, d, TVec3(0.0f, 1.0f, 0.0f));
        const TVec3 column(y0.m[3], y0.m[4], y0.m[5]);
        u = dot(v, column) > 0.0f ? u * (1.0f - s) + v * s : u * (1.0f - s) - v * s;
    }
    TMat3 frame;
    lookRotationMatrix(frame, d, u);
    TQuat q;
    quatFromMat3(q, frame);
    return q;
}

// (x, y, z) in the plank's frame q, turned into the world.
TVec3 alongPlank(const TQuat& q, float x, float y, float z)
{
    TVec3 out;
    q.rotate(out, TVec3(x, y, z));
    return out;
}

// The plank body of w by n wooden voxels from the start, held by ball joints at the start and, when it
// has one, at the end surface.
void buildPlank(GameplayWorld& world, Shape* startShape, const PlankSpan& span, const TQuat& q, int w, int n)
{
    const TVec3& a = span.start;
    VoxelVolume* volume = new VoxelVolume;
    volume->voxelSize = 0.1f;
    if (volume->allocate(w, 1, n)) {
        for (int i = 0; i < w * n; i++)
            volume->voxels[i] = 1;
    }
    volume->paletteIndex = plankPalette(*world.paletteStore());
    readyToolVolume(world, volume);
    Body* body = new Body(startShape->world());
    body->setDynamic(true);
    body->transform =
        TTransform(a + alongPlank(q, 0.0f, -0.05f, 0.0f) + alongPlank(q, -0.05f * float(w), 0.0f, 0.0f), q);
    body->previousTransform = body->transform;
    Shape* shape = new Shape(body);
    shape->volume = volume;
    shape->chargeVolume();
    shape->textureTile = 2;
    shape->textureWeight = 0.8f;
    body->updateMass();
    body->wake();
    if (PhysicsWorld* physics = world.physics())
        physics->updateAllBodies();
    joinPlank(startShape, shape, a);
    if (span.endShape)
        joinPlank(span.endShape, shape, span.end);
}

// The plank's outline while it is being aimed.
void drawPlankOutline(Renderer& renderer, const TVec3& a, const TQuat& q, int w, int n)
{
    const TColor white(1.0f, 1.0f, 1.0f, 1.0f);
    const float hw = 0.05f * float(w), len = 0.1f * float(n);
    const TVec3 corners[4] = {a + alongPlank(q, -hw, 0.0f, 0.0f), a + alongPlank(q, hw, 0.0f, 0.0f),
                              a + alongPlank(q, hw, 0.0f, len), a + alongPlank(q, -hw, 0.0f, len)};
    for (int i = 0; i < 4; i++)
        renderer.drawLine(corners[i], corners[(i + 1) % 4], white, white, true);
}

// Placing: the span follows the view; release builds the plank, otherwise its outline is drawn.
void placePlank(Player& player, const Input& input, GameplayWorld& world, const Registry& registry)
{
    const PlankSpan span = aimPlank(registry, player);
    if (!(span.length > 0.0f))
        return;
    playEndSnap(world, player.plank, span);
    player.plank.plankEndShape = span.endShape;
    const TQuat q = plankRotation(player, span);
    const int w = plankWidth(registry.getInt("game.tool.plank.width"));
    const int n = plankCells(length(span.end - span.start));
    if (input.isMouseReleased(1))
        buildPlank(world, player.plank.plankStartShape, span, q, w, n);
    else if (Renderer* renderer = world.renderer())
        drawPlankOutline(*renderer, span.start, q, w, n);
}

} // namespace

void Player::updatePlank(const Input& input)
{
    Registry* registry = mWorld ? mWorld->registry() : nullptr;
    if (!registry)
        return;
    GameplayWorld& world = *mWorld;
    if (!grab.grabbedBody && input.isMousePressed(1) && getCurrentTool() == PlayerToolPlank && getAmmo() > 0)
        startPlank(world, *this);
    if (plank.plankActive && plank.plankStartShape)
        placePlank(*this, input, world, *registry);

    if (input.isMouseReleased(1))
        plank.plankActive = false;
    if (plank.plankActive && input.isKeyPressed(KeyCode::Escape))
        cancelPlank();
    if (plank.plankActive)
        tool.canUseTool = plank.plankEndShape != nullptr;
    else
        tool.canUseTool = pick.pickShape != nullptr && getAmmo() > 0;
}

void Player::cancelPlank()
{
    // The plank's own count: another tool may be in the hand by now.
    Registry* registry = mWorld ? mWorld->registry() : nullptr;
    if (plank.plankActive && registry)
        registry->setInt("game.tool.plank.ammo", registry->getInt("game.tool.plank.ammo") + 1);
    plank.plankActive = false;
    plank.plankStartShape = nullptr;
    plank.plankEndShape = nullptr;
}
