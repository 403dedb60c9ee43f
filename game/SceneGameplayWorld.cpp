// The Scene as the world of the level's gameplay: its own lists and objects, and the Game's services,
// each null (or a default) where the Game has none.
#include "game/Scene.h"

#include "core/system/Assert.h"
#include "game/Camera.h"
#include "game/Environment.h"
#include "game/Game.h"
#include "script/Hud.h"

// Answers the questions gameplay code asks of its world from two sources. Entity lists, particle
// systems, the driven vehicle, the focused screen and the picture totals come straight from the
// Scene's own fields, while sound, rendering, the level account, the player, the camera and the
// clock are fetched through g_game on each call. Without a Game the latter give null, false, an
// empty string or default values, so callers must be ready for those. Setters here store or
// forward a value and do no further work.
EntityWorld& Scene::gameplayEntities()
{
    return *this;
}

PhysicsScene& Scene::gameplayPhysics()
{
    return *this;
}

// Hands out the Scene's own list, not a copy, so entities added or removed during a walk change
// what is being walked. Type 0 is outside the asserted range, as is EntityTypeCount itself.
const TArray<Entity*>& Scene::entitiesOfType(int type) const
{
    TASSERT(type > 0 && type < EntityTypeCount);
    return mEntitiesByType[type];
}

int32_t Scene::updatesSinceClear() const
{
    return mUpdateCount;
}

const TTransform& Scene::spawnPoint() const
{
    return mSpawnTransform;
}

ParticleSystem* Scene::particles(GameplayParticles which) const
{
    switch (which) {
    case GameplayParticles::Smoke: return mSmokeParticles;
    case GameplayParticles::Fire: return mFireParticles;
    case GameplayParticles::Spray: return mSprayParticles;
    case GameplayParticles::Spark: return mSparkParticles;
    case GameplayParticles::Extinguisher: return mExtinguisherParticles;
    case GameplayParticles::Rain: return mRainParticles;
    case GameplayParticles::Water: return mWaterParticles;
    case GameplayParticles::RainSplash: return mRainSplashParticles;
    }
    // Reached only by a value outside the listed kinds.
    return nullptr;
}

FireSystem* Scene::fires() const
{
    return mFireSystem;
}

LevelRules* Scene::rules() const
{
    return mLevelRules;
}

NavigationVolume* Scene::navigation() const
{
    return mNavigationVolume;
}

Vehicle* Scene::vehicleDriven() const
{
    return mDrivenVehicle;
}

// Only records the pointer: it does not call the vehicle's enter(), which loadXml does itself
// before setting the same field. Null means nobody is driving, and postLoad reads the field to
// place the chase camera.
void Scene::driveVehicle(Vehicle* vehicle)
{
    mDrivenVehicle = vehicle;
}

Screen* Scene::screenInUse() const
{
    return mFocusedScreen;
}

void Scene::useScreen(Screen* screen)
{
    mFocusedScreen = screen;
}

SoundManager* Scene::sound() const
{
    return g_game ? g_game->soundManager() : nullptr;
}

Renderer* Scene::renderer() const
{
    return g_game ? g_game->renderer() : nullptr;
}

TRenderContext* Scene::renderContext() const
{
    return g_game ? g_game->renderContext() : nullptr;
}

bool Scene::bindlessTextures() const
{
    return g_game && g_game->bindless();
}

PaletteStore* Scene::paletteStore() const
{
    return g_game ? g_game->paletteStore() : nullptr;
}

Registry* Scene::registry() const
{
    return g_game ? g_game->registry() : nullptr;
}

LevelAccount* Scene::levelAccount() const
{
    return g_game ? &g_game->levelAccount() : nullptr;
}

VoxFileCache* Scene::voxFiles() const
{
    return g_game ? g_game->voxFileCache() : nullptr;
}

const TString& Scene::levelId() const
{
    // Static because the method returns a reference: a local string would be gone by the time the
    // caller read it.
    static const TString none;
    return g_game ? g_game->levelId() : none;
}

Player* Scene::player() const
{
    return g_game ? g_game->player() : nullptr;
}

// Copies the four view fields, so the result does not follow later camera movement. On false, out
// keeps whatever the caller had in it.
bool Scene::cameraView(CameraView& out) const
{
    const Camera* camera = g_game ? g_game->camera() : nullptr;
    if (!camera)
        return false;
    out.pose = camera->pose;
    out.mode = camera->mode;
    out.previousMode = camera->previousMode;
    out.blend = camera->blend;
    return true;
}

void Scene::addCameraShake(float strength, float time)
{
    if (g_game && g_game->camera())
        g_game->camera()->addShake(strength, time);
}

// A copy of the options at the time of the call; later changes need a new call.
PlayerSettings Scene::playerSettings() const
{
    PlayerSettings out;
    if (g_game) {
        out.sensitivity = g_game->options().sensitivity;
        out.invert = g_game->options().invert;
        out.smoothing = g_game->options().smoothing;
        out.headBob = g_game->options().headBob;
    }
    return out;
}

GameplayClock Scene::clock() const
{
    GameplayClock out;
    if (g_game) {
        out.frameCount = g_game->frameCount();
        out.gameTime = g_game->gameTime();
        out.step = g_game->step();
        out.mapOpen = g_game->mapOpen();
    }
    return out;
}

const Device* Scene::device() const
{
    return g_game ? g_game->device() : nullptr;
}

// ---- The player and the tools ----

float Scene::environmentWetness() const
{
    return mEnvironment ? mEnvironment->wetness : 0.0f;
}

// ---- Fire, lights, triggers, screens, rules, paths and navigation ----

PathRecorder* Scene::pathRecorder() const
{
    return g_game ? g_game->pathRecorder() : nullptr;
}

void Scene::windowView(int& outWidth, int& outHeight, TViewProjection& outView) const
{
    // Zeroed before the check so that the size is defined without a Game; outView is then left as
    // the caller passed it.
    outWidth = 0;
    outHeight = 0;
    if (!g_game)
        return;
    outWidth = g_game->width();
    outHeight = g_game->height();
    outView = g_game->worldView();
}

void Scene::setScreenViewPose(const TTransform& pose)
{
    if (g_game)
        g_game->setScreenViewPose(pose);
}

// The script is allocated here and no pointer to it is kept in this method.
ScreenScript* Scene::makeScreenScript(TRenderContext* context, int width, int height,
                                      const TViewProjection& projection)
{
    return new Hud(context, width, height, projection);
}

void Scene::screenPictures(int32_t& outCount, int64_t& outBytes) const
{
    outCount = mPicturedScreens;
    outBytes = mScreenPictureBytes;
}

// Takes signed changes, not new totals: adding 1 and 4096, then -1 and -4096, brings both back to
// where they were. Nothing clamps them at zero, so each removal must match its addition.
void Scene::addScreenPictures(int32_t count, int64_t bytes)
{
    mPicturedScreens += count;
    mScreenPictureBytes += bytes;
}
