// gameplay/GameplayWorld.h
// What the level's people, tools, vehicles, water, fire, lights, triggers, screens and rules reach outside
// gameplay/: the level's queries and effects, the particle systems they feed, the game's services (sounds,
// drawing, palettes, registry, vox files, the camera, the player's settings) and the clock of the frame.
// The level's Scene implements it over its Game and hands itself to gameplay code, which takes it by
// argument (or, for an object that lives as long as its level, at construction) and never reaches for the
// Game. Every service may be missing: a test without a window has no renderer or render context, one
// without sound no sound manager; gameplay then leaves that part out.
// Threads: main thread only.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TTransform.h"
#include "core/math/TVec4.h"
#include "core/text/TString.h"
#include "gameplay/CameraMode.h"

#include <cstdint>

class Body;
class Destruction;
class Device;
class Entity;
class EntityWorld;
class FireSystem;
class LevelRules;
class NavigationVolume;
class ParticleSystem;
class PaletteStore;
class PathRecorder;
class PhysicsScene;
class PhysicsWorld;
class Player;
class LevelAccount;
class Registry;
class Renderer;
class Screen;
class ScreenScript;
class Shape;
class SoundManager;
class TRenderContext;
class TThreadPool;
class Vehicle;
class VoxFileCache;
class Water;
struct LightFlash;
struct Material;
struct QueryFilter;
struct TViewProjection;

// The particle systems of the level that gameplay feeds.
enum class GameplayParticles : int32_t { Smoke, Fire, Spray, Spark, Extinguisher, Rain, Water, RainSplash };

// What gameplay reads of the game's camera in a frame.
struct CameraView
{
    TTransform pose;
    CameraMode mode = CameraMode::FirstPerson;
    CameraMode previousMode = CameraMode::FirstPerson;  // the mode whose blend last completed
    float blend = 1.0f;                                 // 0 to 1 progress of a mode change; 1 when none runs
};

// The player's settings from the options page, as stored: a level or options.xml may write any number
// there, so readers hold them to their range. The defaults are those of a game without options.
struct PlayerSettings
{
    int32_t sensitivity = 100;  // percent
    int32_t invert = 0;         // non-zero inverts the vertical look
    int32_t smoothing = 0;      // percent
    int32_t headBob = 100;      // percent
};

// The clock of the running frame.
struct GameplayClock
{
    int32_t frameCount = 0;       // frames since the play state began
    float gameTime = 0.0f;        // seconds of fixed steps since the play state began
    float step = 1.0f / 60.0f;    // the fixed step's length
    bool mapOpen = false;         // the map view is shown
};

class GameplayWorld
{
public:
    // ---- The level ----
    // Where new entities join the level, and the services of its bodies and physics world.
    virtual EntityWorld& gameplayEntities() = 0;
    virtual PhysicsScene& gameplayPhysics() = 0;
    // Null before the level has one. (The names of the calls the voxel and physics worlds declare too
    // are theirs: the Scene's one definition serves both.)
    virtual PhysicsWorld* physics() const = 0;
    virtual Destruction* levelDestruction() const = 0;
    // The level's entities of one kind (an EntityType), in the order they joined it.
    virtual const TArray<Entity*>& entitiesOfType(int type) const = 0;
    // Appends the entity of every tag with the key, in tag-list order (of the type only, for the second).
    virtual void findEntitiesWithTag(const TString& key, TArray<Entity*>& out) const = 0;
    virtual void findEntitiesWithTagOfType(const TString& key, int type, TArray<Entity*>& out) const = 0;
    // The first body that is not dynamic; null when there is none.
    virtual Body* findStaticBody() const = 0;
    // Destroys e with its children (once the running script walk ends, when one runs).
    virtual void deleteEntity(Entity* e) = 0;
    // Queues b for deletion at the start of a later frame.
    virtual void queueBodyRemoval(Body* b) = 0;
    // Scene updates since the level was cleared.
    virtual int32_t updatesSinceClear() const = 0;
    virtual const TTransform& spawnPoint() const = 0;

    // ---- Queries (the Scene's, see game/Scene.h) ----
    virtual bool raycast(const TVec3& origin, const TVec3& direction, float maxDistance, const QueryFilter& filter,
                         float* outDistance, TVec3* outNormal, Shape** outShape, Material* outMaterial) const = 0;
    virtual bool sphereCast(float radius, const TVec3& origin, const TVec3& direction, float maxDistance,
                            const QueryFilter& filter, float* outDistance, TVec3* outPoint, TVec3* outNormal,
                            Shape** outShape, Material* outMaterial) const = 0;
    virtual bool closestPoint(const TVec3& point, float maxDistance, const QueryFilter& filter, TVec3* outPoint,
                              TVec3* outNormal, Shape** outShape, Material* outMaterial) const = 0;
    virtual void queryShapes(TArray<Shape*>& out, const TVec3& min, const TVec3& max,
                             const QueryFilter& filter) const = 0;
    virtual void queryBodies(TArray<Body*>& out, const TVec3& min, const TVec3& max,
                             const QueryFilter& filter) const = 0;
    virtual void queryActiveBodies(TArray<Body*>& out, const TVec3& min, const TVec3& max,
                                   const QueryFilter& filter) const = 0;
    virtual bool raycastWater(const TVec3& origin, const TVec3& direction, float maxDistance, float* outDistance,
                              TVec3* outPoint, Water** outWater) const = 0;
    virtual bool queryWaterDepth(const TVec3& point, float* outDepth, Water** outWater) const = 0;

    // ---- Effects (the Scene's, see game/Scene.h) ----
    virtual void explode(const TVec3& center, float size) = 0;
    virtual void makeHole(const TVec3& center, float softRadius, float mediumRadius, float hardRadius,
                          TArray<Body*>* outDebris = nullptr) = 0;
    virtual void paintSphere(const TVec3& center, float radius, int mode, float amount) = 0;
    virtual void addProjectile(const TVec3& origin, const TVec3& direction, int kind) = 0;
    virtual LightFlash& addLightFlash(const TVec3& position, float duration, const TVec4& color, float range,
                                      float fog) = 0;
    // Null while the level has none.
    virtual ParticleSystem* particles(GameplayParticles which) const = 0;

    // ---- The level's gameplay objects, owned by the Scene ----
    virtual FireSystem* fires() const = 0;
    virtual LevelRules* rules() const = 0;
    virtual NavigationVolume* navigation() const = 0;
    // The vehicle the player drives; null on foot.
    virtual Vehicle* vehicleDriven() const = 0;
    virtual void driveVehicle(Vehicle* vehicle) = 0;
    // Places the player outside the driven vehicle and ends the drive (see Scene::exitVehicle).
    virtual void exitVehicle() = 0;
    // The screen the player uses; null when none.
    virtual Screen* screenInUse() const = 0;
    virtual void useScreen(Screen* screen) = 0;

    // ---- The game's services ----
    virtual SoundManager* sound() const = 0;
    virtual Renderer* renderer() const = 0;
    virtual TRenderContext* renderContext() const = 0;
    // Voxel textures use bindless handles.
    virtual bool bindlessTextures() const = 0;
    virtual PaletteStore* paletteStore() const = 0;
    virtual Registry* registry() const = 0;
    // The running level's account of what its scripts cost (null without a game).
    virtual LevelAccount* levelAccount() const = 0;
    virtual VoxFileCache* voxFiles() const = 0;
    virtual TThreadPool* workerPool() const = 0;
    // The level's name below "data/level/", for "LEVEL" paths.
    virtual const TString& levelId() const = 0;
    virtual Player* player() const = 0;
    // False without a camera.
    virtual bool cameraView(CameraView& out) const = 0;
    // Keeps the stronger and the longer of the camera's running shake and this one.
    virtual void addCameraShake(float strength, float time) = 0;
    virtual PlayerSettings playerSettings() const = 0;
    virtual GameplayClock clock() const = 0;
    // The window and its keyboard layout (the movement keys); null without a window. Only a game with a
    // window uploads what gameplay builds into its GL context (a test may give a context and no window).
    virtual const Device* device() const = 0;

    // ---- What the player and the tools reach besides ----
    // The level's wetness (the environment's), 0 when dry.
    virtual float environmentWetness() const = 0;

    // ---- What fire, lights, triggers, screens, rules, paths and navigation reach besides ----
    // The game's route recorder, which outlives the level; null without one.
    virtual PathRecorder* pathRecorder() const = 0;
    // The window's size in pixels when the game was made and the world camera's projection and view of
    // this frame; both sizes 0 without a game.
    virtual void windowView(int& outWidth, int& outHeight, TViewProjection& outView) const = 0;
    // Where the camera moves to look at the screen in use.
    virtual void setScreenViewPose(const TTransform& pose) = 0;
    // A new interface script for a screen's picture of width x height pixels (with projection mapping
    // pixels to it), drawing into context when there is one; owned by the caller.
    virtual ScreenScript* makeScreenScript(TRenderContext* context, int width, int height,
                                           const TViewProjection& projection) = 0;
    // The screens of the level that hold a picture and the bytes of those pictures; a screen's init adds
    // its own (and takes it away first when it already had one).
    virtual void screenPictures(int32_t& outCount, int64_t& outBytes) const = 0;
    virtual void addScreenPictures(int32_t count, int64_t bytes) = 0;

protected:
    ~GameplayWorld() = default;
};
