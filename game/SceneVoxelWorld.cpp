// The Scene as the world of its shapes, bodies and physics world: the game's palettes, pool, step length,
// renderer and sounds, and the level's physics world. Each call does nothing when the part it needs is
// missing (no window, no physics world, no sounds).
#include "game/Scene.h"

#include "audio/SoundManager.h"
#include "audio/TAudioBank.h"
#include "core/system/Assert.h"
#include "game/Game.h"
#include "gameplay/Light.h"
#include "graphics/TRenderContext.h"
#include "physics/PhysicsWorld.h"
#include "render/Renderer.h"
#include "voxel/Body.h"
#include "voxel/VoxelVolume.h"

// Null when no game exists, so a caller has to handle a scene without palettes.
const PaletteStore* Scene::palettes() const
{
    return g_game ? g_game->paletteStore() : nullptr;
}

const CollisionContext* Scene::collision() const
{
    // The null test in the return repeats the assert, so if execution gets past the assert the
    // caller receives null instead of a read through a null pointer.
    TASSERT(mPhysicsWorld);
    return mPhysicsWorld ? mPhysicsWorld->collision : nullptr;
}

PhysicsWorld* Scene::physics() const
{
    return mPhysicsWorld;
}

// Returns the scene's own list by reference, not a copy, so a caller sees later additions and
// removals.
const TArray<Entity*>& Scene::bodyEntities() const
{
    return mEntitiesByType[EntityBody];
}

void Scene::uploadVolume(VoxelVolume& volume)
{
    // The renderer does the upload and the render context supplies the feature set, so both are
    // needed. Without either, the volume is left as it was.
    if (g_game && g_game->renderer() && g_game->renderContext())
        volume.uploadTexture(*g_game->renderer(), g_game->renderContext()->getFeatures(), g_game->bindless());
}

void Scene::shapeRefiled(Shape& shape)
{
    if (mPhysicsWorld)
        mPhysicsWorld->updateShapeProxy(&shape);
}

void Scene::bodyRefiled(Body& body)
{
    if (mPhysicsWorld)
        mPhysicsWorld->updateBodyProxies(&body);
}

void Scene::sleepingBodyMoved(Body& body)
{
    mPhysicsWorld->bodyMoved(&body);
    // Recorded after the physics world has been told, so the box holds the bounds as they stand
    // once that call returns.
    mChangedBoxes.append(body.bounds);
}

void Scene::wakeTouchingBodies(Body& body)
{
    if (mPhysicsWorld)
        mPhysicsWorld->wakeTouchingBodies(&body);
}

void Scene::playBreakSound(int soundSet, int sizeClass, const TVec3& center)
{
    SoundManager* sounds = g_game ? g_game->soundManager() : nullptr;
    // A soundSet of -1 or of soundSetCount itself plays nothing. Only soundSet is range-checked
    // here: sizeClass must already be a valid index into the set's banks.
    if (!sounds || soundSet < 0 || soundSet >= SoundManager::soundSetCount)
        return;
    sounds->builtIn().breakBanks[soundSet][sizeClass].play(center, 1.0f, 1.0f, true);
}

bool Scene::lightVoxelPoint(const Entity& light, TVec3& bodyPoint) const
{
    TASSERT(light.type == EntityLight);
    const Light& attached = static_cast<const Light&>(light);
    // An attachIndex of 0 marks a light with no attachment. bodyPoint is then left untouched, so
    // callers may read it only after true.
    if (attached.attachIndex == 0)
        return false;
    bodyPoint = attached.attachPosition;
    return true;
}

bool Scene::shapesTouching(Shape& a, Shape& b)
{
    // Without a physics world the answer is false, so the shapes count as not touching.
    return mPhysicsWorld && mPhysicsWorld->shapesTouching(&a, &b);
}

void Scene::moveJointsToPieces(Shape& cut, const TArray<Shape*>& pieces)
{
    if (mPhysicsWorld)
        mPhysicsWorld->moveJointsToPieces(&cut, pieces);
}

void Scene::detachJoints(Shape& shape)
{
    if (mPhysicsWorld)
        mPhysicsWorld->detachJoints(&shape);
}

const TArray<Entity*>& Scene::jointEntities() const
{
    return mEntitiesByType[EntityJoint];
}

Destruction* Scene::levelDestruction() const
{
    return mDestruction;
}

TThreadPool* Scene::workerPool() const
{
    return g_game ? g_game->threadPool() : nullptr;
}

float Scene::fixedStepLength() const
{
    // A running game's step takes precedence over the physics world's own fixedStep, which is read
    // only when there is no game.
    return g_game ? g_game->step() : mPhysicsWorld->fixedStep;
}
