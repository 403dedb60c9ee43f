// The tools that act once per click: the sledgehammer's swing and hit, the gun, the shotgun and the
// rocket launcher (which hand projectiles to the Scene), the pipe bomb and the bomb (tagged voxel shapes
// the level rules set off).
#include "gameplay/Player.h"

#include "core/data/Registry.h"
#include "core/files/DataPath.h"
#include "core/math/Random.h"
#include "core/system/Print.h"
#include "voxel/QueryFilter.h"
#include "gameplay/GameplayWorld.h"
#include "gameplay/ToolSupport.h"
#include "gameplay/Water.h"
#include "physics/PhysicsWorld.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxFile.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns a click into the current tool's effect. fireTool checks cooldown and ammo, then branches
// on the tool; the ammo count sits in the world's Registry under a key per tool, read by getAmmo
// and lowered by useAmmo. The sledgehammer works in two stages: fireTool starts sledgePhase, and
// updateSledgeSwing advances it with each time step and strikes when it crosses SledgeHitPhase.
// placeBomb relies on the pick that fireTool has just tested, while throwPipeBomb makes a body of
// its own.
constexpr float SledgeHitPhase = 0.47f;
// How far the sphere's centre travels. With SledgeRadius added, the head reaches 3.0 from the eye,
// which is also the length of the water test after a miss.
constexpr float SledgeReach = 2.7f;
constexpr float SledgeRadius = 0.3f;

TString ammoKey(int tool) { return TString("game.tool.") + playerToolId(tool) + ".ammo"; }

// Takes a null world, because fireTool can swing the sledgehammer without one.
void shake(GameplayWorld* world, float strength, float time)
{
    if (world)
        world->addCameraShake(strength, time);
}

// The camera's position, where the player's own tool sounds play.
TVec3 listenerPosition(const GameplayWorld* world, const Player& player)
{
    CameraView camera;
    return world && world->cameraView(camera) ? camera.pose.position : player.pose.eye.position;
}

// A voxel model of the data folder at full scale, or null with a line when it is missing.
VoxelVolume* loadToolVolume(const GameplayWorld& world, const char* name)
{
    // Without the file cache or the palettes the result is null with no line printed; the line is
    // for a model that fails to load.
    VoxFileCache* voxFiles = world.voxFiles();
    PaletteStore* palettes = world.paletteStore();
    if (!voxFiles || !palettes)
        return nullptr;
    const TString path = dataPath(world.levelId(), name);
    VoxelVolume* volume = loadVoxSingle(*voxFiles, *palettes, path, 1.0f);
    if (!volume)
        printText(TString("Warning: The tool model ") + name + " is missing");
    readyToolVolume(world, volume);
    return volume;
}

// The glare of a shot for one frame.
void addGlare(const GameplayWorld* world, const Player& player, const TVec3& localPoint, float size)
{
    Renderer* renderer = world ? world->renderer() : nullptr;
    if (!renderer)
        return;
    RenderSprite sprite;
    sprite.texture = &renderer->glareTexture;
    sprite.transform.position = player.tool.toolPose.position;
    TVec3 offset;
    // localPoint is in the tool's own space, so the glare stays at the muzzle however the tool is
    // turned. The sprite itself takes the eye's rotation to face the viewer.
    player.tool.toolPose.rotation.rotate(offset, localPoint);
    sprite.transform.position += offset;
    sprite.transform.rotation = player.pose.eye.rotation;
    sprite.width = sprite.height = size;
    sprite.color = TColor(1.0f, 0.8f, 0.6f, 10.0f);
    sprite.depthTest = false;
    sprite.additive = true;
    renderer->requestSprite(sprite);
}

} // namespace

// Without a world or registry the count is 0, so fireTool refuses the tools that need ammo.
int Player::getAmmo() const
{
    const Registry* registry = mWorld ? mWorld->registry() : nullptr;
    return registry ? registry->getInt(ammoKey(getCurrentTool())) : 0;
}

void Player::useAmmo()
{
    Registry* registry = mWorld ? mWorld->registry() : nullptr;
    if (!registry)
        return;
    const TString key = ammoKey(getCurrentTool());
    // Held at 0, so a count that is already empty never goes negative.
    registry->setInt(key, std::max(registry->getInt(key) - 1, 0));
}

void Player::fireTool()
{
    const int current = getCurrentTool();
    if (tool.toolCooldown > 0.0f)
        return;
    // The sledgehammer and the plank need no ammo. For the other tools, passing this test also
    // means that mWorld is set, since getAmmo gives 0 without it.
    if (current != PlayerToolSledge && current != PlayerToolPlank && getAmmo() <= 0)
        return;
    GameplayWorld* world = mWorld;
    SoundManager* sound = world ? world->sound() : nullptr;
    // Aim and muzzle are taken before the recoil below raises look.pitch, so the kick does not
    // bend the shot that caused it.
    const TVec3 dir = viewDirection(pose.eye);
    const TVec3 muzzle = pose.eye.position + dir * 0.3f;
    const TVec3 listener = listenerPosition(world, *this);
    // Set before the branch, so a bomb refused for want of a surface costs the cooldown too,
    // though no ammo.
    tool.toolCooldown = tool.tools[current].cooldown;

    switch (current) {
    case PlayerToolSledge:
        shake(world, 0.4f, 0.5f);
        if (sound)
            sound->builtIn().sledgeBank.play(listener, 1.0f, 1.0f, true);
        // Just above 0, because updateSledgeSwing takes 0 as no swing. At 1.8 per second the hit
        // comes (0.47 - 0.01) / 1.8, about 0.26 s, after the click.
        tool.sledgePhase = 0.01f;
        tool.sledgeHit = false;
        break;
    case PlayerToolGun:
    case PlayerToolShotgun: {
        const bool gun = current == PlayerToolGun;
        tool.useAnimation = 1.0f;
        look.pitch += gun ? 0.02f : 0.03f;
        shake(world, gun ? 0.3f : 0.5f, gun ? 0.4f : 0.5f);
        if (world) {
            world->addProjectile(muzzle, dir, gun ? 0 : 1);
            if (gun)
                world->addLightFlash(muzzle, 0.08f, TVec4(5.0f, 4.0f, 3.0f, 1.0f), 5.0f, 0.0f);
            else
                world->addLightFlash(muzzle, 0.14f, TVec4(10.0f, 8.0f, 6.0f, 1.0f), 10.0f, 1.0f);
        }
        if (sound)
            (gun ? sound->builtIn().gunBank : sound->builtIn().shotgunBank).play(listener, gun ? 5.0f : 8.0f, 1.0f, true);
        useAmmo();
        addGlare(world, *this, gun ? TVec3(0.0f, 0.35f, -0.75f) : TVec3(0.0f, 0.0f, -2.0f), gun ? 4.0f : 8.0f);
        break;
    }
    case PlayerToolRocket:
        tool.useAnimation = 1.0f;
        if (world)
            world->addProjectile(muzzle, dir, 2);
        if (sound)
            sound->builtIn().launcherBank.play(listener, 1.0f, 1.0f, true);
        useAmmo();
        break;
    case PlayerToolPipebomb:
        throwPipeBomb();
        tool.toolLowered = 1.0f;
        if (sound)
            sound->builtIn().throwBanks[0].play(listener, 1.0f, 1.0f, true);
        useAmmo();
        break;
    case PlayerToolBomb:
        // placeBomb reads the picked shape and its body without testing them, so both are tested
        // here. A refusal plays the error sound and leaves before useAmmo.
        if (!pick.pickShape || !pick.pickShape->body()) {
            if (sound)
                sound->builtIn().errorBank.playLocal(1.0f);
            break;
        }
        placeBomb();
        if (sound)
            sound->builtIn().timebombBank.play(listener, 1.0f, 1.0f, true);
        tool.toolLowered = 1.0f;
        useAmmo();
        break;
    default:
        break;
    }
}

// Builds a new dynamic body with one shape and throws it along the view. The tags carry the bomb's
// settings as text; ammo, sound and the lowered tool are fireTool's part.
void Player::throwPipeBomb()
{
    if (!mWorld)
        return;
    GameplayWorld& world = *mWorld;
    Body* body = new Body(world.gameplayEntities());
    Shape* shape = new Shape(body);
    shape->volume = loadToolVolume(world, "vox/pipebomb.vox");
    shape->chargeVolume();
    // Read as the registry offers it; the pipe bomb's strength is always 1.
    (void)toolRegistryFloat(world.registry(), "game.tool.pipebomb.damage");
    shape->setTag("bomb", "1.5");
    shape->setTag("bombstrength", "1.0");
    body->setDynamic(true);
    body->updateMass();
    TVec3 offset, forward;
    // In eye space: 0.2 to the right, 0.7 down and 0.7 ahead, as -Z is forward.
    pose.eye.rotation.rotate(offset, TVec3(0.2f, -0.7f, -0.7f));
    pose.eye.rotation.rotate(forward, TVec3(0.0f, 0.0f, -20.0f));
    TTransform thrown;
    thrown.position = pose.eye.position + offset;
    body->transform = thrown;
    // Both poses are set alike, so the new body does not seem to have moved here from the origin
    // within one step.
    body->previousTransform = thrown;
    // The lift of 4 is added in world space, so the throw arcs upward whatever the view's pitch.
    // On a level view the speed is about 20.4.
    body->velocity = forward + TVec3(0.0f, 4.0f, 0.0f);
    randomVector(body->angularVelocity, 8.0f);
    body->wake();
    if (PhysicsWorld* physics = world.physics())
        physics->bodyMoved(body);
}

// Adds the bomb as another shape of the picked body, so it moves with whatever it was stuck to.
// The caller must have made sure that pick.pickShape and its body are not null.
void Player::placeBomb()
{
    Shape* picked = pick.pickShape;
    Body* body = picked->body();
    const TTransform& frame = body->transform;
    TVec3 local, normal;
    // The shape's transform is relative to the body, so the world-space point and normal are first
    // brought into body space.
    frame.rotation.inverseRotate(local, pick.pickedPoint - frame.position);
    frame.rotation.inverseRotate(normal, pick.pickedNormal);

    // A wall keeps the bomb's +Y up the wall; on a floor +Y runs along the view.
    TVec3 up;
    // A normal with y of 0.9 or more leans at most about 26 degrees from straight up and counts as
    // a floor.
    if (pick.pickedNormal.y < 0.9f) {
        frame.rotation.inverseRotate(up, TVec3(0.0f, 1.0f, 0.0f));
    } else {
        TVec3 back;
        CameraView camera;
        const TQuat view = mWorld && mWorld->cameraView(camera) ? camera.pose.rotation : pose.eye.rotation;
        view.rotate(back, TVec3(0.0f, 0.0f, 1.0f));
        // back is the view's +Z, so its negative points where the player looks.
        frame.rotation.inverseRotate(up, -back);
    }
    TMat3 m;
    lookRotationMatrix(m, -normal, up);
    TQuat q;
    quatFromMat3(q, m);

    Shape* shape = new Shape(body);
    shape->volume = mWorld ? loadToolVolume(*mWorld, "vox/bomb.vox") : nullptr;
    shape->chargeVolume();
    // A missing model leaves a shape without a volume, centred on the point.
    const float sx = shape->volume ? float(shape->volume->sizeX) : 0.0f;
    const float sy = shape->volume ? float(shape->volume->sizeY) : 0.0f;
    TVec3 axisX, axisY;
    q.rotate(axisX, TVec3(1.0f, 0.0f, 0.0f));
    q.rotate(axisY, TVec3(0.0f, 1.0f, 0.0f));
    // The shape's origin is a corner of its model, so it is shifted back by half the width and
    // height. 0.05 per voxel is half of a 0.1 voxel: a model 4 voxels wide moves by 0.2.
    shape->localTransform = TTransform(local - axisX * (sx * 0.05f) - axisY * (sy * 0.05f), q);

    const float damage = toolRegistryFloat(mWorld ? mWorld->registry() : nullptr, "game.tool.bomb.damage");
    // Maps damage 4 to strength 1.5 and damage 6 to 2.0, held at both ends. Damage 5 gives 0.5 *
    // 0.5 + 1.5 = 1.75.
    const float strength = std::clamp((damage - 4.0f) * 0.5f, 0.0f, 1.0f) * 0.5f + 1.5f;
    shape->setTag("bomb", "3.0");
    shape->setTag("bombstrength", TString::fromFloat(strength, 5));
    // Runs once the new shape has its volume and place, so that the body's mass can take it in.
    body->updateMass();
    if (PhysicsWorld* physics = mWorld ? mWorld->physics() : nullptr)
        physics->bodyMoved(body);
}

// Advances a running swing and lands its blow once. Comparing the phase before and after the step
// catches the crossing of SledgeHitPhase whatever the size of dt, and only in one step of the
// swing.
void Player::updateSledgeSwing(float dt)
{
    if (tool.sledgePhase <= 0.0f)
        return;
    const float old = tool.sledgePhase;
    // sledgeHit stays false until the blow lands. After a hit the rest of the swing runs at 1.1
    // and takes about 0.48 s; after a miss it goes on at 1.8 and takes about 0.29 s.
    tool.sledgePhase += dt * (tool.sledgeHit ? 1.1f : 1.8f);
    GameplayWorld* world = mWorld;
    if (old < SledgeHitPhase && tool.sledgePhase >= SledgeHitPhase && world) {
        const TVec3 e = pose.eye.position;
        const TVec3 dir = viewDirection(pose.eye);
        QueryFilter filter;
        filter.anyMask = ShapeCollide;
        float t = 0.0f;
        Shape* struck = nullptr;
        Material material;
        if (world->sphereCast(SledgeRadius, e, dir, SledgeReach, filter, &t, nullptr, nullptr, &struck, &material)) {
            // t is how far the sphere's centre went; the added 0.3 is SledgeRadius, which puts p
            // at the front of the sphere.
            const TVec3 p = e + dir * (t + 0.3f);
            // The sound follows the size of the struck shape, not of the hole.
            SoundManager* sound = world->sound();
            if (struck->volume && sound) {
                const int set = SoundManager::getSoundMaterial(material.kind);
                const int n = struck->volume->voxelCount;
                // Counted before makeHole removes voxels. Fewer than 100 sound small, 100 to 399
                // medium, 400 or more large: a shape of 250 voxels plays bank 1.
                const int size = n < 100 ? 0 : n < 400 ? 1 : 2;
                sound->builtIn().hitBanks[set][size].play(p, 1.0f, 1.0f, true);
            }
            // Read before the hole is cut, since cutting may move struck to another body.
            Body* body = struck->body();
            world->makeHole(p, 1.0f, 0.0f, 0.0f);
            const TVec3 push = normalizeSafe(p - pose.transform.position) * 200.0f;
            // The hole cutter moves shapes between bodies but deletes none at once: body is still alive.
            if (body && body->dynamic)
                body->applyImpulse(p, push, 5.0f, true);
            TArray<Body*> near;
            world->queryBodies(near, p - TVec3(1.0f, 1.0f, 1.0f), p + TVec3(1.0f, 1.0f, 1.0f), QueryFilter{});
            for (Body* b : near)
                b->applyImpulse(p, push, 5.0f, true);
            tool.sledgeHit = true;
            shake(world, 0.6f, 0.7f);
            t = std::min(t, 3.0f);
        } else {
            tool.sledgeHit = false;
            t = 3.0f;
        }
        // The nearest water surface crossed on the way splashes.
        Water* water = nullptr;
        TVec3 surface;
        // On a hit t is the distance to the blow, so water behind the struck shape does not
        // splash.
        if (world->raycastWater(e, dir, t, nullptr, &surface, &water) && water)
            water->splash(surface, 1.0f);
    }
    // Tested after the blow, so a step long enough to pass both phases still strikes before the
    // swing ends.
    if (tool.sledgePhase > 1.0f)
        tool.sledgePhase = 0.0f;
}
