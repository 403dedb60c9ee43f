// tests/support/SceneTestAccess.h
// What a test reaches inside the Scene: the effects under way (projectiles, light flashes, the explosions
// of the step and those queued), the changed boxes and the removal queue the next frame works through, the
// handle and update counters, the screens' picture budget, the flashlight, the navigation volume a test
// builds by hand and the texture cache. The Scene names this struct its friend;
// insideOf(scene) gives one for a statement.
// Threads: main thread.
#pragma once
#include "game/Scene.h"

struct SceneTestAccess
{
    explicit SceneTestAccess(Scene& scene) : s(scene) {}
    Scene& s;

    // --- Effects under way
    TArray<Projectile>& projectiles = s.mProjectiles;
    TArray<LightFlash>& lightFlashes = s.mLightFlashes;
    TArray<Scene::QueuedExplosion>& queuedExplosions = s.mQueuedExplosions;
    int32_t& explosionsThisStep = s.mExplosionsThisStep;
    int32_t& levelProjectiles = s.mLevelProjectiles;
    int32_t& levelHitsThisStep = s.mLevelHitsThisStep;

    // --- What the next frame works through
    TArray<TAabb>& changedBoxes = s.mChangedBoxes;
    TArray<Body*, 16>& removalQueue = s.mRemovalQueue;

    // --- Counters
    int32_t& nextHandle = s.mNextHandle;
    int32_t& updateCount = s.mUpdateCount;
    int32_t& picturedScreens = s.mPicturedScreens;
    int64_t& screenPictureBytes = s.mScreenPictureBytes;

    // --- Entity lists (index 0 of the typed lists stays empty)
    TArray<Entity*> (&entitiesByType)[EntityTypeCount] = s.mEntitiesByType;
    TArray<Entity*>& roots = s.mRoots;
    THashMap<Entity*, TString>& descriptions = s.mDescriptions;

    // --- The boundary, whose vertices a test gives by hand
    SceneBoundary& boundary = s.mBoundary;
    // The level box the post-load step sets.
    TAabb& bounds = s.mBounds;

    // --- Level objects
    Light*& flashlight = s.mFlashlight;
    NavigationVolume*& navigationVolume = s.mNavigationVolume;
    THashMap<TString, TTexture*>& textures = s.mTextures;
};

inline SceneTestAccess insideOf(Scene& scene)
{
    return SceneTestAccess(scene);
}
