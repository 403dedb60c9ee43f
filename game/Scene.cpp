#include "game/Scene.h"

#include "audio/SoundManager.h"
#include "core/data/Registry.h"
#include "core/files/FileSystem.h"
#include "core/math/CheckedMath.h"
#include "core/system/Assert.h"
#include "entity/Entity.h"
#include "game/Environment.h"
#include "game/Game.h"
#include "gameplay/FireSystem.h"
#include "gameplay/LevelRules.h"
#include "gameplay/Light.h"
#include "gameplay/PathRecorder.h"
#include "gameplay/Player.h"
#include "gameplay/Screen.h"
#include "gameplay/Vehicle.h"
#include "graphics/TImageLoad.h"
#include "graphics/TRenderContext.h"
#include "graphics/TTexture.h"
#include "physics/Joint.h"
#include "physics/PhysicsWorld.h"
#include "render/ParticleSystem.h"
#include "render/Renderer.h"
#include "script/Hud.h"
#include "script/Script.h"
#include "voxel/BrushLibrary.h"
#include "voxel/Destruction.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

#include <algorithm>

namespace {

// Removes element by moving the last one into its place. The search runs from the end: entities mostly
// leave in reverse order of creation, and the removal queue is short.
template <class T, int N>
bool removeSwapLast(TArray<T, N>& list, T element)
{
    for (int i = list.count() - 1; i >= 0; i--) {
        if (list[i] == element) {
            list.removeAt(i, false);
            return true;
        }
    }
    return false;
}

ParticleSystem* addParticleSystem(TArray<ParticleSystem*, 8>& systems)
{
    ParticleSystem* system = new ParticleSystem;
    systems.append(system);
    return system;
}

// Most queued bodies a single update deletes, so that the cost of removing debris spreads over frames.
constexpr int MaxDeletionsPerUpdate = 10;

} // namespace

Scene::Scene()
{
    mPhysicsWorld = new PhysicsWorld(this);
    mDestruction = new Destruction(this);
    mEnvironment = new Environment;

    mSmokeParticles = addParticleSystem(mParticleSystems);
    mSmokeParticles->collide = 1;
    mSmokeParticles->interact = 1;
    mSmokeParticles->fadeAlpha = 1;
    mExtinguisherParticles = addParticleSystem(mParticleSystems);
    mExtinguisherParticles->collide = 1;
    mExtinguisherParticles->interact = 1;
    mExtinguisherParticles->collideFromBirth = 1;
    mExtinguisherParticles->viscosity = 0.4f;
    mFireParticles = addParticleSystem(mParticleSystems);
    mWaterParticles = addParticleSystem(mParticleSystems);
    mWaterParticles->collide = 1;
    mWaterParticles->ripples = 1;
    mRainParticles = addParticleSystem(mParticleSystems);
    mRainParticles->upright = 1;
    mRainSplashParticles = addParticleSystem(mParticleSystems);
    mRainSplashParticles->flat = 1;
    mSprayParticles = addParticleSystem(mParticleSystems);
    mSparkParticles = addParticleSystem(mParticleSystems);
    mSparkParticles->stretch = 1;
    mSparkParticles->collide = 1;
    mSparkParticles->collisionMargin = 0.2f;

    mFireSystem = new FireSystem(*this);
    mLevelRules = new LevelRules(*this);
}

Scene::~Scene()
{
    mTearingDown = true;
    destroyEntities();
    mTags.clear();
    releaseTextures();

    delete mLevelRules;
    delete mDestruction;
    delete mPhysicsWorld;
    delete mEnvironment;
    for (ParticleSystem* system : mParticleSystems)
        delete system;
    delete mFireSystem;
}

void Scene::destroyEntities()
{
    mDroppingAllTags = true;
    while (!mRoots.empty())
        delete mRoots[mRoots.count() - 1];
    mDroppingAllTags = false;
    mFlashlight = nullptr;
}

void Scene::addEntity(Entity* e, Entity* parent)
{
    TASSERT(e && e->type > 0 && e->type < EntityTypeCount);
    e->handle = takeHandle();
    mEntitiesByType[e->type].append(e);
    if (!parent)
        mRoots.append(e);
    // Made already: the level's build, and whoever else may still refuse, asks the account afterwards.
    if (LevelAccount* account = levelAccount())
        account->takeMade(LevelAccount::Held::Content, entityHeldBytes(e->type));
}

uint32_t Scene::takeHandle()
{
    // Each pass either returns or steps past a handle in use. Every handle up to maxHandle in use at
    // once would take far more memory than a process has, so a free one is always found.
    for (;;) {
        if (uint32_t(mNextHandle) > maxHandle) {
            mHandlesInUse.clear();
            for (const TArray<Entity*>& list : mEntitiesByType) {
                for (const Entity* e : list)
                    mHandlesInUse.append(e->handle);
            }
            std::sort(mHandlesInUse.begin(), mHandlesInUse.end());
            mHandlesPassed = 0;
            mNextHandle = 1;
        }
        const uint32_t next = uint32_t(mNextHandle);
        while (mHandlesPassed < mHandlesInUse.count() && mHandlesInUse[mHandlesPassed] < next)
            mHandlesPassed++;
        mNextHandle++;
        if (mHandlesPassed == mHandlesInUse.count() || mHandlesInUse[mHandlesPassed] != next)
            return next;
    }
}

void Scene::removeEntity(Entity* e, Entity* parent)
{
    Game* game = mTearingDown ? nullptr : g_game;
    // Vehicles keep plain pointers to their bodies, wheels and shapes, which a scene file may name anywhere
    // in the tree: each drops the part that goes.
    if (e->type == EntityBody || e->type == EntityShape || e->type == EntityWheel || e->type == EntityJoint ||
        e->type == EntityVehicle) {
        for (Entity* vehicle : mEntitiesByType[EntityVehicle]) {
            if (vehicle != e)
                static_cast<Vehicle*>(vehicle)->forgetEntity(e);
        }
    }
    switch (e->type) {
    case EntityBody: {
        Body* body = static_cast<Body*>(e);
        mChangedBoxes.append(body->bounds);
        // A queued body destroyed some other way must not be deleted again by the queue.
        removeSwapLast(mRemovalQueue, body);
        // The editor's id of a body that leaves: a later body may be made at the same address and must
        // not take the old body's id into the editor's "Arrange from last run".
        mEditorIds.remove(body);
        if (game && game->player())
            game->player()->forgetEntity(e);
        break;
    }
    case EntityShape: {
        Shape* shape = static_cast<Shape*>(e);
        // What the shape covered changes: its voxels leave the occupancy and the changed regions.
        addChangedBox(shape->worldBounds);
        // Every joint holding the shape lets go of it, so none keeps a dead shape. The joint list, not the
        // shape's chain: a detached joint is in no chain but may still hold its other shape.
        for (Entity* j : mEntitiesByType[EntityJoint]) {
            Joint* joint = static_cast<Joint*>(j);
            if (joint->shapeA == shape || joint->shapeB == shape)
                joint->detachShape(shape);
        }
        TASSERT(!shape->firstJoint);
        mPhysicsWorld->removeShape(shape);
        mFireSystem->removeShape(shape);
        mLevelRules->forgetEntity(e);
        if (game && game->renderer())
            game->renderer()->forgetShape(shape);
        if (game && game->player())
            game->player()->forgetToolEntity(e);
        break;
    }
    case EntityJoint:
        static_cast<Joint*>(e)->unlinkShapes();
        break;
    case EntityLight:
        // Level loading can fail before it makes a new flashlight; the old one must not stay behind.
        if (e == mFlashlight)
            mFlashlight = nullptr;
        break;
    case EntityVehicle:
        if (e == mDrivenVehicle)
            mDrivenVehicle = nullptr;
        break;
    case EntityScreen: {
        if (e == mFocusedScreen)
            mFocusedScreen = nullptr;
        // Its picture makes room for another's.
        const Screen* screen = static_cast<const Screen*>(e);
        if (screen->pictureBytes > 0) {
            mPicturedScreens--;
            mScreenPictureBytes -= screen->pictureBytes;
        }
        break;
    }
    case EntityWater:
        // The player may be standing in it.
        if (game && game->player())
            game->player()->forgetEntity(e);
        break;
    default:
        break;
    }

    LevelAccount* account = levelAccount();
    if (account)
        account->release(LevelAccount::Held::Content, entityHeldBytes(e->type));
    if (const auto* description = mDescriptions.find(e)) {
        if (account)
            account->release(LevelAccount::Held::Texts, description->value.length());
        mDescriptions.remove(e);
    }
    if (!mDroppingAllTags) {
        // The entity's entries from its first: each removal moves the list's last entry into the gap (one
        // of the entity's own is then taken next), so the order the other entities' tags are left in is
        // the one a walk of the whole list would leave, which the tag queries and the scene file see.
        while (!e->tagPlaces().empty()) {
            const EntityTag& tag = mTags[e->tagPlaces()[0]];
            if (account)
                account->release(LevelAccount::Held::Texts, tagHeldBytes(tag.key, tag.value));
            mTags.removeAt(e->tagPlaces()[0]);
        }
    }
    if (game) {
        // Every host: level scripts, the game's interfaces and the screens' scripts alike.
        for (ScriptCore* host : game->scriptHosts())
            host->forgetEntity(e);
    }
    const bool listed = removeSwapLast(mEntitiesByType[e->type], e);
    TASSERT(listed);
    (void)listed;
    if (!parent)
        removeSwapLast(mRoots, e);
}

bool Scene::setDescription(Entity* e, const TString& text)
{
    const auto* held = mDescriptions.find(e);
    const int64_t change = int64_t(text.length()) - (held ? held->value.length() : 0);
    LevelAccount* account = levelAccount();
    if (account && !account->chargeText(LevelAccount::Held::Texts, text.length(), change, "Description"))
        return false;
    if (!account && text.length() > LevelAccount::maxTextBytes)
        return false;
    mDescriptions.set({e, text});
    return true;
}

EntityTagList& Scene::entityTags()
{
    return mTags;
}

VoxelWorld& Scene::voxelWorld()
{
    return *this;
}

void Scene::setRoot(Entity* e, bool root)
{
    if (root)
        mRoots.append(e);
    else
        removeSwapLast(mRoots, e);
}

void Scene::clear()
{
    Game* game = g_game;
    destroyEntities();
    // Handles start again from 1: a deletion a script asked for must not reach the next level's entity.
    mDeferredDeletions.clear();

    mTags.clear();
    mProjectiles.clear();
    mLevelProjectiles = 0;
    mLevelHitsThisStep = 0;
    mQueuedExplosions.clear();
    mExplosionsThisStep = 0;
    mExplodedThisStep.clear();
    mScriptParticlesThisStep = 0;
    mProjectileCapPrinted = mHitCapPrinted = mExplosionCapPrinted = mParticleCapPrinted = false;
    mDestruction->debrisCapPrinted = false;
    mDestruction->contentPassedPrinted = false;
    mLightFlashes.clear();
    mPhysicsWorld->clear();

    mSpawnTransform = TTransform(TVec3(0.0f, 100.0f, 0.0f), TQuat());

    if (game && game->brushLibrary())
        game->brushLibrary()->clear();
    mDrivenVehicle = nullptr;
    mFocusedScreen = nullptr;
    if (game)
        game->resetGameTime();
    mUpdateCount = 0;
    mLevelRules->reset();

    if (game && game->registry()) {
        TArray<TString> keys;
        game->registry()->listChildren("", keys);
        for (const TString& key : keys) {
            if (!(key == "options") && !(key == "savegame"))
                game->registry()->clearKey(key);
        }
        game->registry()->startLevelWrites(game->levelId());
    }
    if (game)
        game->levelAccount().startLevel(game->levelId());
    mBoundaryHeldBytes = 0;
    if (game && game->renderer())
        game->renderer()->drawBudget.startLevel(game->levelId());

    mNextHandle = 1;
    mHandlesInUse.clear();
    mHandlesPassed = 0;
    for (ParticleSystem* system : mParticleSystems)
        system->clear();
    mFireSystem->clear();
    mChangedBoxes.clear();
    mBoundary.vertices.clear();

    if (game && game->soundManager())
        game->soundManager()->unloadLevelSounds();

    mDescriptions.clear();

    releaseTextures();

    if (game && game->renderer())
        game->renderer()->clearSprites();
    if (game && game->pathRecorder())
        game->pathRecorder()->reset(*this);
    // The queued bodies went with their roots.
    mRemovalQueue.clear();
    if (game)
        game->closeMap();
    if (game && game->player())
        game->player()->clearReferences();
}

void Scene::queueBodyRemoval(Body* b)
{
    for (Body* queued : mRemovalQueue) {
        if (queued == b)
            return;
    }
    mRemovalQueue.append(b);
}

void Scene::deleteQueuedBodies()
{
    for (int n = 0; n < MaxDeletionsPerUpdate && !mRemovalQueue.empty(); n++) {
        Body* body = mRemovalQueue.removeAt(mRemovalQueue.count() - 1, false);
        delete body;
    }
}

namespace {

// The 128 x 128 checkerboard of a sprite that is missing or does not decode.
void makeStandIn(TTexture& texture)
{
    texture.create(TTextureFormat::Rgb, 128, 128);
    texture.fillCheckerboard();
    texture.setFilter(TTextureFilter::Linear, TTextureFilter::Linear);
}

} // namespace

TTexture* Scene::getTexture(const TString& path)
{
    // One file is one entry however the script spelled its path ("./a.png", "x/../a.png").
    const TString key = foldPath(path);
    if (auto* cached = mTextures.find(key))
        return cached->value;
    const TRenderContext* context = g_game ? g_game->renderContext() : nullptr;
    auto* load = new TImageLoad;
    const TImageLoad::Verdict verdict = load->judge(key, context ? context->getFeatures().maxTextureSize : 0);
    if (verdict == TImageLoad::Verdict::Refused) {
        // Never decoded, and never judged again.
        delete load;
        mTextures.set({key, nullptr});
        return nullptr;
    }
    // The stand-in of a missing or broken image is charged as any image, so that names of missing files
    // cannot make the level hold more than its account either. The charge is the header's whatever the
    // decode gives: the account's figures never depend on when or how decodes end.
    TImageHeader standIn;
    standIn.width = standIn.height = 128;
    standIn.format = TTextureFormat::Rgb;
    const TImageHeader& header = verdict == TImageLoad::Verdict::Ready ? load->header : standIn;
    const int64_t bytes = header.loadBytes(true);
    LevelAccount* account = levelAccount();
    if (account && !account->charge(LevelAccount::Held::Images, bytes, "LoadSprite")) {
        delete load;
        return nullptr;
    }
    mTextureBytes = saturatedAdd(mTextureBytes, bytes);
    auto* texture = new TTexture;
    mTextures.set({key, texture});
    if (verdict != TImageLoad::Verdict::Ready) {
        delete load;
        makeStandIn(*texture);
    } else if (g_game) {
        mImageLoader = &g_game->imageLoader();
        load->mipChain = true;
        mImageLoader->start(load);
        mTextureLoads.append({key, load});
    } else {
        load->run();
        if (!load->upload(*texture, true, false))
            makeStandIn(*texture);
        delete load;
    }
    return texture;
}

void Scene::uploadDecodedImages(bool whole)
{
    for (int i = 0; i < mTextureLoads.count();) {
        TextureLoad entry = mTextureLoads[i];
        if (!mImageLoader->finish(entry.load, false)) {
            i++;
            continue;
        }
        auto* cached = mTextures.find(entry.key);
        if (!cached || !cached->value) {
            mTextureLoads.removeAt(i, true);
            delete entry.load;
            continue;
        }
        const TImageLoad::UploadStep step = mImageLoader->uploadInto(*entry.load, *cached->value, true, whole);
        // The frame's allowance is spent: the next frame goes on with this one, in order.
        if (step == TImageLoad::UploadStep::Partial)
            return;
        if (step == TImageLoad::UploadStep::Failed)
            makeStandIn(*cached->value);
        mTextureLoads.removeAt(i, true);
        delete entry.load;
    }
}

void Scene::releaseTextures()
{
    for (const TextureLoad& entry : mTextureLoads)
        mImageLoader->discard(entry.load);
    mTextureLoads.clear();
    if (LevelAccount* account = levelAccount())
        account->release(LevelAccount::Held::Images, mTextureBytes);
    mTextureBytes = 0;
    for (auto& pair : mTextures) {
        if (!pair.value)
            continue;
        pair.value->release();
        delete pair.value;
    }
    mTextures.clear();
}

Body* Scene::findStaticBody() const
{
    for (Entity* e : mEntitiesByType[EntityBody]) {
        Body* body = static_cast<Body*>(e);
        if (!body->dynamic)
            return body;
    }
    return nullptr;
}

Entity* Scene::findEntityByHandle(int handle) const
{
    for (const TArray<Entity*>& list : mEntitiesByType) {
        for (Entity* e : list) {
            if (e->handle == uint32_t(handle))
                return e;
        }
    }
    return nullptr;
}
