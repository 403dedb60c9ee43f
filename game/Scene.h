// game/Scene.h
// The live level: owner of every runtime entity (a tree of Entity objects), of the level-wide objects of
// the other subsystems (physics world, destruction, particle systems, fire, level rules, environment), and
// of the per-level caches (descriptions, tags, textures). Exactly one exists, owned by the Game; between
// levels it is cleared, not rebuilt. Entities register here when constructed and unregister when
// destroyed, so the per-type lists and the root list always hold the live entities.
// Cost: removing an entity searches its lists from the end (O(1) when entities go in reverse order of
// creation, as clear takes them) and costs the entity's own tags in the tag list (EntityTagList).
// Threads: main thread only. Pool tasks may read entities but never add or remove them.
#pragma once
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"
#include "core/geometry/TAabb.h"
#include "core/math/TTransform.h"
#include "core/text/TString.h"
#include "entity/EntityTag.h"
#include "entity/EntityType.h"
#include "entity/EntityWorld.h"
#include "gameplay/LightFlash.h"
#include "game/Projectile.h"
#include "game/SceneBoundary.h"
#include "gameplay/GameplayWorld.h"
#include "render/RenderWorld.h"

#include <cstdint>
#include <functional>

class BinaryReader;
class BinaryWriter;
class Body;
class Destruction;
class Entity;
class EntityIndex;
class Environment;
class FireSystem;
class Input;
class LevelRules;
class Light;
class NavigationVolume;
class ParticleSystem;
class PhysicsWorld;
class Screen;
class Shape;
class TInputStream;
class TOutputStream;
class TTexture;
class TWorkStop;
struct TImageLoad;
class TImageLoader;
class Vehicle;
class Water;
struct LevelBuildContext;
struct Material;
struct QueryFilter;

class Scene final : public EntityWorld, public RenderWorld, public GameplayWorld
{
public:
    // Empty containers, spawn at the origin, handles from 1; then the physics world, destruction,
    // environment, the eight particle systems (smoke, extinguisher, fire, water, rain, rain splash, spray,
    // spark) with their settings, the fire system and the level rules.
    Scene();
    // Releases only what the Scene owns: its remaining entities (without calling into the Game's other
    // parts, which may already be gone: the Game clears the scene before it deletes anything), its
    // textures and the objects its constructor made. g_game->scene must still point here.
    virtual ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Called only by the Entity constructor: gives e the next handle and lists it by type, and among the
    // roots when parent is null. Handles count up from 1 to maxHandle; past it (a level that has made
    // two billion entities, or a scene file whose largest handle is maxHandle) the count starts again at
    // 1 and skips the handles in use, so a handle stays unique among the live entities and one a scene
    // file takes back. A handle freed long before may then name a new entity.
    void addEntity(Entity* e, Entity* parent) override;
    // The largest handle an entity gets, and a scene file may hold: the counter one above it still fits
    // its int32.
    static constexpr uint32_t maxHandle = 0x7FFFFFFE;
    // Called only by the Entity as it leaves: the effects of its kind, then its description, tags and
    // script handles go, and it leaves its type list and (for a null parent) the root list.
    void removeEntity(Entity* e, Entity* parent) override;
    // Adds e to the root list (root true) or takes it out; for Entity::setParent.
    void setRoot(Entity* e, bool root) override;
    // Empties the level: entities, tags, projectiles, light flashes, physics, caches and every registry
    // key outside "options" and "savegame"; spawn at (0, 100, 0), handles from 1 again. Safe to repeat.
    void clear();

    // The level builder: builds the element under ctx.reader's cursor, then its children, into entities
    // (see SceneBuilder.cpp for the element table). transform is the parent's world transform; compound
    // is the compound shape collecting voxel parts, or null. Level loading calls it once on the root
    // "scene" element with no parent, the identity and no compound; joints are only recorded in
    // ctx.jointInits, for level loading to set up after the post-load step. Names of files in the level
    // that could leave the data folder are refused with a printed line and their assets count as missing.
    // Values a scene file could not hold again are kept within its limits with a printed line: a pose
    // that is not finite stays at the parent's, densities within 0..1000, vox scales within 0.01..100.
    // The level's budget: grids of more than maxLevelVoxelCells cells in all, an entity with more than
    // Entity::MaxTags tags, a boundary of more than SceneBoundary::maxFileVertices vertices, a water or
    // trigger outline of more than 4,096 points set ctx.refusal, and from then on nothing is built.
    void buildFromXml(LevelBuildContext& ctx, Entity* parent, TTransform transform, Shape* compound);
    // Far above a level a person makes (the first level holds about 100,000 voxels), far below what
    // would exhaust the game's memory: each cell costs a byte or more.
    static constexpr int64_t maxLevelVoxelCells = 100'000'000;

    // The scene file (see SceneFile.cpp for the layout): magic "BVBIN", version 0.4.6, the header, the
    // palettes, the registry values outside "options" and "savegame", the entity tree. The flashlight is
    // left out: level loading makes a new one. False, with a printed line (the bytes written all the
    // same), when the level holds what readBin refuses: a boundary, water or trigger outline or a
    // script's parameters beyond the readers' counts, a voxel size that is not a positive number.
    bool writeBin(TOutputStream& stream);
    // Reads a whole scene file into the Scene, which the caller has cleared. False with
    // "Unrecognized bin file" or "Bin file version mismatch" printed when the magic or version is refused
    // (nothing after them is read); false with "Damaged scene file: ..." printed, the Scene cleared and
    // the palettes emptied when anything after them is cut short, out of range, fails its end mark or
    // is followed by more data than the records the file counts.
    // On success references are resolved and nextHandle is above every handle read; the caller then runs
    // the post-load step. The level scripts read run their files as they come: deletions they ask for wait
    // until the whole file is read.
    // With refusal, the memory net (Game::levelMemoryRefusal) looks every few hundred entities and after
    // each large voxel grid: past its ceiling, or past the level's account, the read ends as for a damaged
    // file, with the reason in refusal for the caller's line. A level put back after a refused load is read
    // without it.
    bool readBin(TInputStream& stream, TString* refusal = nullptr);
    // The header: driven vehicle, size, spawn transform, player, environment, boundary, level rules, fires.
    virtual void writeHeader(BinaryWriter& writer);
    virtual void readHeader(BinaryReader& reader);
    // One entity record and, recursively, its children.
    void writeEntity(Entity* e, BinaryWriter& writer);
    // One record under parent (a root for null) at the given nesting depth; false when it is damaged (the
    // entities already made stay for the caller to clear).
    bool readEntity(Entity* parent, BinaryReader& reader, int depth = 0);
    // writeBin through zlib at level 6 into the file at path; false when the file does not open or a
    // write fails.
    bool saveCompressedBin(const TString& path);

    // ---- Level loading (SceneLoad.cpp) ----
    // Largest occupancy volume per axis, in texels of 0.2 m.
    static constexpr int maxShadowVolumeTexels = 2048;
    // Where the last load spent its time, seconds, for the load benchmark and the "Loaded in" line.
    struct LoadTimings
    {
        float parse = 0.0f;      // level document, its resolved form, and the builder's reader (or the scene file)
        float build = 0.0f;      // entities made from the XML
        float merge = 0.0f;      // voxel merge tasks
        float faceFlags = 0.0f;  // collision data tasks (face flags, texture origins)
        float masses = 0.0f;     // masses, bounds and proxies
        float total = 0.0f;
    };
    // Builds the level XML at path through the level document (mission layers applied, every property
    // resolved), then sets up lights, vehicles and joints and runs postLoad. False, with
    // "Error: Failed to load: " + path printed and the running level left as it was, when the file does
    // not open or does not parse, or when the builder refuses the level (past its budget: the running
    // level, kept in memory as a scene file while the new one is built, is then read back).
    // replacing, when given, runs once the new level is built and known good, before its scripts load:
    // the caller leaves what the running level belonged to there, and not at all when the load fails.
    bool loadXml(const TString& path, const std::function<void()>& replacing = {});
    // Reads the zlib-compressed scene file at path and runs postLoad, with replacing as for loadXml once
    // the file has been read. False when it does not open or readBin refuses it: the running level is
    // then put back as loadXml puts it back. With refusal, the memory net watches the read (readBin) and
    // refusal says why when it or the level's account refused the level.
    bool loadBin(const TString& path, const std::function<void()>& replacing = {}, TString* refusal = nullptr);
    // After any load: the level box, collision data, masses and proxies, the occupancy volume (its size
    // made finite, at least one texel and at most maxShadowVolumeTexels per axis, a bad size printed), the
    // flashlight, the boundary wall, the camera snap; canQuickLoad false. A stop (a load's, past its
    // ceiling; null: none) ends the collision data, the occupancy refill, the uploads and the masses early:
    // false then, the level fit only to be cleared, with nothing left running on the workers.
    bool postLoad(TWorkStop* stop = nullptr);
    // Writes the level to the user folder's "quicksave.bin" through "quicksave.bin.tmp", renamed over it
    // only once whole. False, with "Error: ..." printed, the old save intact and canQuickLoad unchanged,
    // when it cannot be written or writeBin finds that quick load would refuse it. written, when given,
    // receives the bytes handed to the file, a save that failed on the way included. With a byteLimit the
    // save is counted first, without a file: one of more bytes writes nothing and returns false, nothing
    // printed, written given the bytes it needs (the caller says why).
    bool quickSave(int64_t* written = nullptr, int64_t byteLimit = -1);
    // Replaces the level by the quick save and tells the scripts. False, with "Error: ..." printed, the
    // running level kept and the scripts not told, when the file is missing, refused or damaged.
    bool quickLoad();
    // Where the last load spent its time.
    const LoadTimings& loadTimings() const { return mLoadTimings; }
    // Whether the running level has a quick save to go back to: false after every load until a quick save
    // or quick load of this level; a restart keeps what the level had.
    bool canQuickLoad() const { return mCanQuickLoad; }
    // The last level XML load was refused after it let the running level go, so that the two together
    // stayed within the level's account: the Scene is empty, and the game goes back to the menu.
    bool runningLevelLost() const { return mRunningLevelLost; }
    void setCanQuickLoad(bool can) { mCanQuickLoad = can; }

    // Queues b for deletion unless it is queued already.
    void queueBodyRemoval(Body* b) override;
    // Deletes at most 10 queued bodies, the most recently queued first. The per-frame update runs it
    // first thing; a queued body destroyed some other way has already left the queue.
    void deleteQueuedBodies();
    // Destroys e with its children: at once, or, while the scene runs scripts (their tick, update or
    // init, and the screens'), once that walk ends, so that no script loses its own host while it runs.
    void deleteEntity(Entity* e) override;

    // The Game drives the level through these, all on the main thread. update runs once per drawn frame
    // with the frame time and input: the removal queue, previous poses, the level rules, the flashlight,
    // fire, light flashes, lights, vehicles' and screens' input, the ambience, trigger sounds and scripts.
    void update(float dt, Input& input);
    // One fixed step: the level rules, enemies, water and vehicles, the physics step (its sounds played
    // after it), the projectiles, ropes (their snaps played after them), particles, the boundary, screens
    // and scripts.
    void step(float dt);
    // Plays the sounds the physics world recorded (PhysicsWorld::events), in their order, and empties the
    // list; without a sound manager they are only dropped.
    void playPhysicsEvents();
    // Once per drawn frame before the renderer draws: palette upload, particle meshes, changed regions,
    // screens, light and sun glare, and the underwater sound.
    void prepareFrame();
    // Keeps the player (or the driven vehicle's body) inside the boundary polygon and at least 1 m from
    // its edges, and refreshes the boundary's distanceToEdge. Nothing without 3 or more vertices, or
    // while the subject's position is not finite.
    void keepPlayerInBoundary(float dt);
    // Writes the "game.*" keys scripts read about the player, the vehicle, the level and the map
    // (booleans as "1" and "0"), and advances the idle timer by the frame time.
    void publishRegistryState();
    // Appends box to changedBoxes, for the next changed-region update.
    void addChangedBox(const TAabb& box) override;
    // Starts every level script, in list order.
    void initScripts();
    // Tells every level script that a quick save was loaded; deletions they ask for wait for the walk's end.
    void quickloadScripts();
    // Once per drawn frame: the boxes of awake shapes inside the occupancy volume join changedBoxes, the
    // list is merged into a few larger boxes (mergeChangedBoxes), the renderer's occupancy volume refills
    // and uploads those, and the list is emptied; then the rain spawns its drops and splashes (unless
    // paused). Without an occupancy volume only the list is emptied.
    void updateChangedRegions();
    // The rain of one frame around the camera: trunc(8 × rain) drops near it, trunc(min(max(rain − 0.5, 0),
    // 1) × 4) farther ahead; each probes the ground straight down and is left out under a roof.
    void spawnRain(float rain);

    // The cached texture of path (a sprite's), one entry per file however its path is spelled (foldPath).
    // The first request judges the file from its first bytes (TImageLoad::judge, bounded by the
    // renderer's texture size) and charges the level's account from the header with the decode's pixels
    // and the texture with its mipmaps; the decode runs on the game's image loader, and the texture has
    // no GL name until uploadDecodedImages takes it in (flipped, with mipmaps). A file that is missing or
    // does not decode gets a 128 x 128 RGB checkerboard with linear filtering, charged and cached like
    // any image. Null, with the account's line and nothing cached, when the account refuses the bytes;
    // null and cached, so that it is judged once, for an image refused by a bound (its size, its head or
    // its length). Needs the GL context.
    TTexture* getTexture(const TString& path);
    // Uploads the sprites whose decode is done, in the order they were asked for, within the image
    // loader's upload allowance of the frame (TImageLoader::uploadInto: a large one goes up over several
    // frames and is drawn once all of it is up), or all of them whole: once per drawn frame from update,
    // whole after the level's load has waited for its images.
    void uploadDecodedImages(bool whole);
    // The first body that is not dynamic; null when there is none.
    Body* findStaticBody() const override;
    // The live entity with handle, searched by type; null when none has it.
    Entity* findEntityByHandle(int handle) const;

    // Queries over the shapes filed in the physics world's trees: the tree of static and sleeping shapes
    // first, then the tree of awake shapes; each candidate the filter accepts goes to the shape's own test.
    // Outputs may be null; they are written only when something is found (for the nearest-hit queries,
    // each time a nearer one is). The trees must not change during a query. A filter with work set counts
    // the candidates and cells each query tests. Main thread.
    // Appends every accepted shape whose world box overlaps min..max.
    void queryShapes(TArray<Shape*>& out, const TVec3& min, const TVec3& max,
                     const QueryFilter& filter) const override;
    // The same over the awake tree only.
    void queryActiveShapes(TArray<Shape*>& out, const TVec3& min, const TVec3& max, const QueryFilter& filter) const;
    // The bodies of queryShapes' shapes, each once, in order of first appearance.
    void queryBodies(TArray<Body*>& out, const TVec3& min, const TVec3& max, const QueryFilter& filter) const override;
    void queryActiveBodies(TArray<Body*>& out, const TVec3& min, const TVec3& max, const QueryFilter& filter) const override;
    // The nearest hit of the ray (direction of unit length) closer than maxDistance; of equal hits the
    // first candidate's. The normal is zero when the shape's test gives none, and the material is the hit
    // voxel's (white, kind none, for a hull). Both casts look no farther than the ray's exit from the box
    // of every shape, so any distance past the scene (infinity too) finds what one across it finds; a
    // maxDistance that is not a number finds nothing.
    bool raycast(const TVec3& origin, const TVec3& direction, float maxDistance, const QueryFilter& filter,
                 float* outDistance, TVec3* outNormal, Shape** outShape, Material* outMaterial) const override;
    // The nearest surface point closer than maxDistance, the normal from it toward point.
    bool closestPoint(const TVec3& point, float maxDistance, const QueryFilter& filter, TVec3* outPoint,
                      TVec3* outNormal, Shape** outShape, Material* outMaterial) const override;
    // The first contact of a sphere moved along the ray, up to and including maxDistance; a sphere that
    // starts inside a hull hits at 0.
    bool sphereCast(float radius, const TVec3& origin, const TVec3& direction, float maxDistance,
                    const QueryFilter& filter, float* outDistance, TVec3* outPoint, TVec3* outNormal,
                    Shape** outShape, Material* outMaterial) const override;
    // A sphere touches a convex shape.
    bool overlapsConvex(const TVec3& center, float radius, const QueryFilter& filter) const;

    // ---- Water queries (SceneQueries.cpp), over the waters list ----
    // The nearest surface hit of every water's Water::raycast: true with the distance, the point (origin +
    // direction × distance) and the water written where the outputs are set; outputs untouched otherwise.
    bool raycastWater(const TVec3& origin, const TVec3& direction, float maxDistance, float* outDistance,
                      TVec3* outPoint, Water** outWater) const override;
    // Whether point lies in some water (Water::getDepth). With both outputs null, true at the first water
    // that holds it; otherwise the depth below the surface of the deepest such water and that water are
    // written (0 and null when none holds it), and the result is whether that depth is above 0.
    bool queryWaterDepth(const TVec3& point, float* outDepth, Water** outWater) const override;

    // Effects (sizes from tools and scripts are checked here; hole and paint radii are capped at
    // maxHoleRadius, explosion sizes at maxExplosionSize, the script interface's largest).
    static constexpr float maxHoleRadius = 10.0f;
    static constexpr float maxExplosionSize = 4.0f;
    // What a level (its scripts above all, which may ask in a loop) can have the scene do: a size-4
    // explosion costs tens of milliseconds, a projectile a ray a step, and a full particle system at one
    // point the most pair tests its grid allows.
    static constexpr int maxExplosionsPerStep = 4;
    static constexpr int maxQueuedExplosions = 256;
    // The level's shots: in flight at once, and hits resolved a step (each hit a hole up to 1.5 m, a
    // push, a sound and 32 smoke particles, or a rocket's explosion).
    static constexpr int maxProjectiles = 4096;
    static constexpr int maxLevelHitsPerStep = 16;
    static constexpr int maxScriptParticlesPerStep = 8192;
    // Fire, smoke and ember particles, a sound, a hole of radius 2.1 × size (scorched), five fires, a push
    // of the dynamic bodies within 8.4 × size that nothing shields, a light flash and the player's damage.
    // A size that is not finite or not above 0, or a centre that is not finite, does nothing (one line).
    // One within a metre of one that went off since the last step began, and no larger, joins it: what
    // it would do (the hole, the push, the fires) is done already. At most maxExplosionsPerStep go off
    // between two steps; the later ones wait for the next steps in a queue of maxQueuedExplosions, where
    // one within a metre of a waiting one joins it (the larger size stays); past a full queue they are
    // dropped, with one line a level.
    void explode(const TVec3& center, float size) override;
    // The hole cutter over every body with the break sound on; new debris bodies go to outDebris when it
    // is set. A non-finite centre or radius cuts nothing; radii are clamped to 0 .. maxHoleRadius.
    void makeHole(const TVec3& center, float softRadius, float mediumRadius, float hardRadius,
                  TArray<Body*>* outDebris = nullptr) override;
    // Paints the voxels within radius of center in every voxel shape there (modes of
    // VoxelVolume::paintSphere) and records the changed box. A non-finite centre or radius, or a radius
    // not above 0, paints nothing; the radius is capped at maxHoleRadius.
    void paintSphere(const TVec3& center, float radius, int mode, float amount) override;
    // Appends a projectile at origin: kind 4 flies with direction as its velocity, the others along the
    // normalised direction (+Z when it has no length) at 20 m/s (kind 2) or 200 m/s. A non-finite origin
    // adds nothing. The game's tools fire through it, and their shots are never held back by the level's.
    void addProjectile(const TVec3& origin, const TVec3& direction, int kind) override;
    // addProjectile for the level's scripts: nothing past maxProjectiles of the level's shots in flight
    // (one line a level). The step resolves at most maxLevelHitsPerStep hits of the level's shots; once
    // it has, the level's shots left wait where they are for the next step (one line a level).
    void addLevelProjectile(const TVec3& origin, const TVec3& direction, int kind);
    // Whether a script may spawn one more particle before the next step: at most
    // maxScriptParticlesPerStep; the rest are dropped, with one line a level.
    bool takeScriptParticle();
    // Appends a light flash (age 0, size 0.2) and returns it; valid until the list changes.
    LightFlash& addLightFlash(const TVec3& position, float duration, const TVec4& color, float range, float fog) override;

    // Places the player outside drivenVehicle: at its exit point when 0.3 m around it are free, else
    // where the first of five probes from the driver's point finds room, else climbing from 1 m above
    // it in 0.5 m steps (at most 100); then dropped onto the ground (at most 2 m). The player takes the
    // vehicle's horizontal velocity and a second of fall-damage grace, and the drive ends. Does nothing
    // when no vehicle is driven.
    void exitVehicle() override;
    // Marches from base along direction (vehicle frame) in 0.1 m steps up to 2 m, keeping the point with
    // the most clearance (up to 1 m); stops at a point closer than 0.3 m to another body. True when some
    // point had room, with spot and bestClearance set.
    bool probeExitClearance(const TVec3& base, const TVec3& direction, TVec3& spot, float& bestClearance) const;

    // Appends the entity of every tag with the key, in tag-list order (of the type only, for the second).
    void findEntitiesWithTag(const TString& key, TArray<Entity*>& out) const override;
    void findEntitiesWithTagOfType(const TString& key, int type, TArray<Entity*>& out) const override;

    // The level's sky, sun, fog, water and ambience, which the level builder fills.
    Environment* environment() const { return mEnvironment; }
    // Where the player starts and respawns; the level builder and scripts move it.
    void setSpawnPoint(const TTransform& pose) { mSpawnTransform = pose; }
    // Debug switches of the overlay's "Options" window: the level builder leaves dynamic bodies awake, and
    // each frame draws the navigation volume (when there is one).
    bool startsAwake() const { return mStartAwake; }
    void setStartAwake(bool awake) { mStartAwake = awake; }
    bool drawsNavigation() const { return mDrawNavigation; }
    void setDrawNavigation(bool draw) { mDrawNavigation = draw; }
    // The editor entity id of each body built from the level document.
    const THashMap<Body*, int>& editorIds() const { return mEditorIds; }
    void setEditorId(Body* body, int id) { mEditorIds.set({body, id}); }
    // The level's size in metres, which the level builder gives.
    const TVec3& size() const { return mSize; }
    void setSize(const TVec3& size) { mSize = size; }
    // The entities without a parent, in order of creation.
    const TArray<Entity*>& rootEntities() const { return mRoots; }
    // The "desc" text of the entities that have one; the level builder and the scene file give them.
    const THashMap<Entity*, TString>& descriptions() const { return mDescriptions; }
    // Gives e its description; false, with nothing changed, for a text past LevelAccount::maxTextBytes
    // or one the level's account refuses (the account prints its line once a level).
    bool setDescription(Entity* e, const TString& text);
    // The polygon the player stays inside; the level builder gives its vertices.
    const SceneBoundary& boundary() const { return mBoundary; }
    void setBoundaryVertices(const TArray<TVec2, 64>& vertices) { mBoundary.vertices = vertices; }

    // The world of the level's entities: its tags, and itself as their VoxelWorld.
    EntityTagList& entityTags() override;
    VoxelWorld& voxelWorld() override;
    // The services the level's shapes, bodies and destruction use (SceneVoxelWorld.cpp).
    const PaletteStore* palettes() const override;
    const CollisionContext* collision() const override;
    PhysicsWorld* physics() const override;
    const TArray<Entity*>& bodyEntities() const override;
    void uploadVolume(VoxelVolume& volume) override;
    void shapeRefiled(Shape& shape) override;
    void bodyRefiled(Body& body) override;
    void sleepingBodyMoved(Body& body) override;
    void wakeTouchingBodies(Body& body) override;
    void playBreakSound(int soundSet, int sizeClass, const TVec3& center) override;
    bool lightVoxelPoint(const Entity& light, TVec3& bodyPoint) const override;
    bool shapesTouching(Shape& a, Shape& b) override;
    void moveJointsToPieces(Shape& cut, const TArray<Shape*>& pieces) override;
    void detachJoints(Shape& shape) override;
    // The services of the level's physics world.
    const TArray<Entity*>& jointEntities() const override;
    Destruction* levelDestruction() const override;
    TThreadPool* workerPool() const override;
    float fixedStepLength() const override;

    // What the renderer draws of the level (SceneRenderWorld.cpp).
    const TArray<Entity*>& shapeEntities() const override;
    void collectLights(TArray<RenderLight>& out) const override;
    void collectLightsWithTag(const TString& key, TArray<RenderLight>& out) const override;
    void collectScreens(TArray<RenderScreen>& out) const override;
    bool focusedScreenView(RenderScreen& out) const override;
    int waterCount() const override;
    void collectWaters(TArray<RenderWater>& out) const override;
    const RenderEnvironment* environmentView() const override;
    RenderVehicle drivenVehicleView() const override;
    const TMesh* boundaryWall(float& distanceToEdge) const override;
    const TArray<ParticleSystem*, 8>& particleSystemList() const override;
    void rippleWaterAt(const TVec3& point, float strength) override;

    // What the level's gameplay reaches of the level and the game (SceneGameplayWorld.cpp); the queries,
    // effects and the calls the voxel and physics worlds declare too are above.
    EntityWorld& gameplayEntities() override;
    PhysicsScene& gameplayPhysics() override;
    const TArray<Entity*>& entitiesOfType(int type) const override;
    int32_t updatesSinceClear() const override;
    const TTransform& spawnPoint() const override;
    ParticleSystem* particles(GameplayParticles which) const override;
    FireSystem* fires() const override;
    LevelRules* rules() const override;
    NavigationVolume* navigation() const override;
    Vehicle* vehicleDriven() const override;
    void driveVehicle(Vehicle* vehicle) override;
    Screen* screenInUse() const override;
    void useScreen(Screen* screen) override;
    SoundManager* sound() const override;
    Renderer* renderer() const override;
    TRenderContext* renderContext() const override;
    bool bindlessTextures() const override;
    PaletteStore* paletteStore() const override;
    Registry* registry() const override;
    LevelAccount* levelAccount() const override;
    VoxFileCache* voxFiles() const override;
    const TString& levelId() const override;
    Player* player() const override;
    bool cameraView(CameraView& out) const override;
    void addCameraShake(float strength, float time) override;
    PlayerSettings playerSettings() const override;
    GameplayClock clock() const override;
    const Device* device() const override;
    // The player and the tools.
    float environmentWetness() const override;
    // Fire, lights, triggers, screens, rules, paths and navigation.
    PathRecorder* pathRecorder() const override;
    void windowView(int& outWidth, int& outHeight, TViewProjection& outView) const override;
    void setScreenViewPose(const TTransform& pose) override;
    ScreenScript* makeScreenScript(TRenderContext* context, int width, int height,
                                   const TViewProjection& projection) override;
    void screenPictures(int32_t& outCount, int64_t& outBytes) const override;
    void addScreenPictures(int32_t count, int64_t bytes) override;

private:
    friend struct SceneTestAccess;

    PhysicsWorld* mPhysicsWorld = nullptr;
    // The live entities by type (index 0 stays empty), the roots among them, their descriptions and
    // every tag of every entity.
    TArray<Entity*> mEntitiesByType[EntityTypeCount];
    TArray<Entity*> mRoots;
    THashMap<Entity*, TString> mDescriptions;
    EntityTagList mTags;
    SceneBoundary mBoundary;
    int64_t mBoundaryHeldBytes = 0;  // what the level's account holds for the boundary's points and wall
    TVec3 mSize;    // the level's size in metres
    TAabb mBounds;  // the level box, set after loading

    // The level-wide objects of the other subsystems, made by the constructor.
    Destruction* mDestruction = nullptr;
    TArray<ParticleSystem*, 8> mParticleSystems;
    ParticleSystem* mSmokeParticles = nullptr;
    ParticleSystem* mFireParticles = nullptr;
    ParticleSystem* mWaterParticles = nullptr;
    ParticleSystem* mRainParticles = nullptr;
    ParticleSystem* mRainSplashParticles = nullptr;
    ParticleSystem* mSprayParticles = nullptr;
    ParticleSystem* mExtinguisherParticles = nullptr;
    ParticleSystem* mSparkParticles = nullptr;
    FireSystem* mFireSystem = nullptr;
    Environment* mEnvironment = nullptr;
    LevelRules* mLevelRules = nullptr;
    // The level's objects: its spawn point, the player's flashlight (null once it is destroyed), the
    // navigation volume, the driven vehicle and the screen in use.
    TTransform mSpawnTransform;
    Light* mFlashlight = nullptr;
    NavigationVolume* mNavigationVolume = nullptr;
    Vehicle* mDrivenVehicle = nullptr;
    Screen* mFocusedScreen = nullptr;
    bool mStartAwake = false;
    bool mDrawNavigation = false;
    THashMap<Body*, int> mEditorIds;
    THashMap<TString, TTexture*> mTextures;  // owned; null for an image refused by a bound
    // The sprites still decoding, in the order asked, with their textures' keys; owned.
    struct TextureLoad
    {
        TString key;
        TImageLoad* load;
    };
    TArray<TextureLoad> mTextureLoads;
    TImageLoader* mImageLoader = nullptr;  // the game's, on which they decode; it outlives the scene
    int64_t mTextureBytes = 0;  // charged to the level's account for the textures

    // The effects waiting and under way: projectiles in flight, light flashes, and the explosions of this
    // step and those queued past it.
    TArray<Projectile> mProjectiles;
    TArray<LightFlash> mLightFlashes;
    struct QueuedExplosion
    {
        TVec3 center;
        float size = 0.0f;
    };
    TArray<QueuedExplosion> mQueuedExplosions;  // past the step's explosions, in the order asked
    int32_t mExplosionsThisStep = 0;
    TArray<QueuedExplosion, maxExplosionsPerStep> mExplodedThisStep;  // the explosions gone off this step
    int32_t mScriptParticlesThisStep = 0;
    int32_t mLevelProjectiles = 0;     // the level's shots in flight
    int32_t mLevelHitsThisStep = 0;    // hits of the level's shots resolved since the step began
    // Moves every projectile by one step, or ends it where it hits; the level's shots within the step's
    // hits (stepProjectiles in SceneUpdate.cpp).
    void stepProjectiles(float dt);
    TArray<TAabb> mChangedBoxes;  // world boxes whose voxels or occupancy changed since the last frame
    TArray<TAabb> mMergedBoxes;   // updateChangedRegions' result, kept for its room (256 boxes)
    TArray<Body*, 16> mRemovalQueue;
    int32_t mNextHandle = 1;  // at most maxHandle + 1: the next handle, unless mHandlesInUse holds it
    // The handles in use when the counter last started again at 1, ascending, and how many of them lie
    // below the counter: the ones still ahead of it are skipped. Empty until the counter first passes
    // maxHandle.
    TArray<uint32_t> mHandlesInUse;
    int mHandlesPassed = 0;
    // The handle for a new entity (not yet listed), per addEntity.
    uint32_t takeHandle();
    int32_t mUpdateCount = 0;  // Scene updates since the last clear
    float mIdleTimer = 0.0f;   // seconds without movement or look input; kept across levels
    bool mCanQuickLoad = false;
    bool mRunningLevelLost = false;
    LoadTimings mLoadTimings;
    // The screens that have a picture and the bytes of all their pictures: Screen::init adds a screen's
    // picture when it fits Screen::maxPicturedScreens and Screen::maxPictureBytes, removal takes it away.
    int32_t mPicturedScreens = 0;
    int64_t mScreenPictureBytes = 0;

    // Destroys every root (the last first) and with it every entity.
    void destroyEntities();
    // Lets the decodes go, deletes the cached textures and gives their bytes back to the level's account.
    void releaseTextures();
    // The explosion itself (explode checks, counts and queues).
    void detonate(const TVec3& center, float size);
    // At the start of a step: the step's counts start again and the waiting explosions go off, as many
    // as a step allows.
    void startStepBudgets();
    // One line the first time a level sheds what it asked past a limit.
    bool mProjectileCapPrinted = false;
    bool mHitCapPrinted = false;
    bool mExplosionCapPrinted = false;
    bool mParticleCapPrinted = false;

    // While true, entity removal touches only the Scene's own lists: set while the destructor releases
    // what is left, when the Game's other parts may already be gone.
    bool mTearingDown = false;
    // While true, entity removal skips the tag walk: clear drops the whole list right after.
    bool mDroppingAllTags = false;
    // Walks that run scripts in progress, and the handles of the entities deleteEntity left for their end.
    int mScriptWalks = 0;
    TArray<uint32_t> mDeferredDeletions;
    // A run of script code begins: deleteEntity defers. Its end, when it is the outermost, deletes what
    // was deferred (each handle looked up again: an entity may have gone with an ancestor before it).
    void beginScriptRun();
    void endScriptRun();
    // readBin without the deferral.
    bool readBinContents(TInputStream& stream);
    // Calls visit for each entity of list as the walk begins that is still listed at its turn, while the
    // deletions of scripts wait; then deletes what they asked for.
    template <class Visit>
    void walkScripted(TArray<Entity*>& list, Visit visit);
    // The entities read so far by handle, while readBin runs.
    EntityIndex* mReadIndex = nullptr;
    // readBin reads a file of the level's (a mission's scene file, a quick save): past the level's
    // account it stops, as the level's build does. A running level put back is not held to it.
    bool mReadingLevelFile = false;
    // Where readBin puts the reason it refused the level (the memory net's or the account's), while a
    // read the net watches runs.
    TString* mReadRefusal = nullptr;
};

// Merges boxes for the occupancy refill: boxes that are empty, inverted or not finite are dropped and the
// rest clipped to clip; then each joins the first merged box whose union with it grows that box by less
// than 0.5 m³ (or, for a merged box under 8 m³, stays under 1.3 times both volumes plus 0.5 m³), else it
// starts a new one; then merged boxes are merged pairwise by the same rule until a pass merges nothing.
// merged is emptied first.
void mergeChangedBoxes(const TArray<TAabb>& boxes, const TAabb& clip, TArray<TAabb>& merged);
