// script/ScriptCore.h
// The host of one Lua script: its virtual machine, its main file with the files it includes, the
// callbacks the game runs ("init", "tick", "update", "handleCommand"), the script clock, the handles by
// which the script names entities, its parameters, resources and value tweens, and its state record in
// the scene file. Level scripts run in a Script entity's host; every scripted interface is a Hud.
// Scripts, their include lines and the state records of scene files come with downloaded levels and
// saves: a file outside the data folder is never read, and a damaged record fails the scene read.
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"
#include "core/text/TString.h"
#include "voxel/QueryFilter.h"
#include "lua/TLuaState.h"
#include "script/ScriptResource.h"
#include "script/ScriptTween.h"

class BinaryReader;
class BinaryWriter;
class Entity;
class Input;
class LevelAccount;
class LevelFileBytes;
class Shape;
struct TVec3;
struct TLuaArgs;
struct TLuaResult;

class ScriptCore
{
public:
    // Most entries a state record may hold in each of its lists, and the largest globals block it may
    // carry: a larger count is a damaged or hostile file.
    static constexpr int32_t maxRecordEntries = 1 << 20;
    static constexpr int32_t maxGlobalsBytes = int32_t(TLuaState::defaultSavedGlobalsBudget) + (1 << 16);
    // Most tweens running at once: each costs a store into the script's globals every tick. A tween for a
    // new name past it is refused, its global set to the target at once, with one printed line per load.
    static constexpr int maxTweens = 10000;
    // Most sounds, loops and sprites one load of the script names: LoadSound and its kin give handle 0 (no
    // resource) for a new name past it, with one printed line per load.
    static constexpr int maxResources = 4096;

    ScriptCore();
    virtual ~ScriptCore();
    ScriptCore(const ScriptCore&) = delete;
    ScriptCore& operator=(const ScriptCore&) = delete;

    // Registers the game's script functions in the virtual machine (every load does it again).
    virtual void registerApi();
    // Unloads, then reads the main file at path with its includes and runs them. False, leaving the host
    // empty with a fresh virtual machine, when a file is missing, outside the data folder or fails.
    virtual bool load(const TString& path);
    // Drops the virtual machine's state, the tweens and resources; handles and parameters stay.
    virtual void unload();
    // Script time 0, the game's fixed step, then the script's "init" when it has one.
    virtual void init();
    // One drawn frame: nothing while empty; the clock, the script's "tick"(dt), then the tweens. A
    // level's host skips the tick and the tweens once the level's frame budget is spent.
    virtual void tick(float dt, const Input& input);
    // One fixed step: nothing while empty; the clock, then the script's "update"(dt), skipped as tick's.
    virtual void update(float dt);
    // The state record of the scene file; a damaged record marks the reader failed and stops there.
    virtual void saveState(BinaryWriter& writer);
    virtual void restoreState(BinaryReader& reader);

    // Reads one file and, first, the files its include lines name; each file once per load. False with a
    // printed line when one cannot be read or fails.
    bool loadFile(const TString& filePath);
    // A script file's text, read as loadFile reads one: names come from levels, saves and other scripts, so
    // only a regular file below the data folder is read ("Script not found" otherwise), within the bound
    // for scripts and on the level's account. False with a printed line.
    bool readScriptFile(const TString& filePath, LevelFileBytes& source) const;
    // Each file's text once it is read and compiled (its include lines blanked), before it is freed: a
    // host that looks into its scripts' text does it here, so that no file is read twice.
    virtual void sourceRead(const char* text, int size);
    // The file a script names: in the script's folder when it (or its scrambled twin) exists there, else
    // below "data/". "" for a name that would leave the data folder (which no file opens).
    TString resolvePath(const TString& name);
    // Calls the script's "handleCommand"(text) when it defines one.
    void handleCommand(const TString& text);

    // What one handle holds while the script lives: its slot in the table (grown by doubling) and its entry
    // in the map from entities. A level's handles are charged to its account (Content).
    static constexpr int64_t heldHandleBytes = 48;
    // The handle of entity: its place in the handle table plus 1, appended when new; 0 for null, and for
    // a new handle the level's account refuses (with its line). Handles are never reused, and a removed
    // entity's handle answers null. Found through a map, whatever the count of handles the script holds.
    int getHandle(Entity* entity);
    // The entity of handle; null outside 1..handleCount() and for a removed entity.
    Entity* getEntity(int handle) const;
    // The handles given so far run from 1 to this count.
    int handleCount() const { return handleTable.count(); }
    // The entity is leaving the scene: its handle answers null from now on.
    void forgetEntity(Entity* entity);
    // Gives the script a new handle for entity and lists it as the script's own.
    void addOwnedEntity(Entity* entity);
    // Appends the handles of the entities of type holding tag: the scene's in its tag
    // order when global, else the script's own that are still alive, in the order they were given; with
    // firstOnly, the first such handle alone (the walk ends there). Returns the entries it looked at (tags,
    // or owned entities) and the handles it gave, the work the script is charged for.
    int64_t findEntities(const TString& tag, int type, TArray<int>& handles, bool global, bool firstOnly = false);
    // A script search: args (tag, global) and a table of the handles found, or the first handle (0 none).
    void findAll(TLuaArgs& args, TLuaResult& result, int type);
    void findFirst(TLuaArgs& args, TLuaResult& result, int type);
    // The parameter's value, else fallback; a name with a blank is refused with a printed line.
    TString getParameter(const TString& name, const TString& fallback);
    // The handle of the resource of kind named name, loading it when the script has not yet.
    int loadResource(const TString& name, int kind);
    // The resource's object when handle names one of that kind; null otherwise.
    void* getResource(int handle, int kind);
    // Starts a tween of the global name from its current value and writes its first value at once (the
    // target, without a tween, past maxTweens).
    void setValue(const TString& name, float to, const TString& easing, float duration);

    float time = 0.0f;        // the clock GetTime reads
    float timeStep = 0.0f;    // the step GetTimeStep reads
    TString path;             // the main file, as load was given it
    TString folder;           // its folder
    TLuaState lua;
    bool loaded = false;
    bool hasInit = false;
    bool hasTick = false;
    bool hasUpdate = false;
    float tickTime = 0.0f;    // seconds of ticks since the load
    float updateTime = 0.0f;  // seconds of updates since the load
    TArray<TString, 8> loadedFiles;            // the files of the current load, main file first
    THashMap<TString, ScriptTween> tweens;     // by global name
    THashMap<TString, TString> parameters;
    QueryFilter raycastFilter;                 // for the script's next ray
    TArray<int> ownedHandles;
    TArray<ScriptResource> resources;          // resource r at index r - 1
    THashMap<TString, int> resourceHandles;    // by resourceKey: the handle of the first of that kind and name

    // The account of the level this host's script came with (Script entities, the interfaces a level
    // starts, its screens): every run of its code (main chunks, "init", "tick", "update", "draw",
    // "handleCommand") shares the level's budget in force, the frame's or a load's; once that is spent the
    // run is skipped (a load leaves the host empty). Null for the game's own interfaces, whose runs have
    // their own budgets each.
    LevelAccount* levelAccount = nullptr;

    // --- What the script may change in the registry
    // False for level scripts: they come with downloaded levels, so they may read the player's options but
    // not change or clear anything under "options", which is saved to the player's "options.xml".
    bool mayWriteOptions = true;
    bool optionsRefusalPrinted = false;  // the refusal is printed once per host
    bool tweenRefusalPrinted = false;    // the refusal past maxTweens, once per load
    bool resourceRefusalPrinted = false; // the refusal past maxResources, once per load

private:
    // Joins the Game's list of hosts that forget leaving entities, once, as the host takes its first
    // entity; a host made without a Game holds no scene entity to forget.
    void joinHostList();
    // Finds the include lines of a buffer, blanks them and reads the files they name.
    bool loadIncludes(char* text, int length);
    // Appends a resource and fetches its object; its handle, or 0 past maxResources.
    int addResource(const TString& name, int kind);
    static TString resourceKey(const TString& name, int kind);
    // The object of a resource, from the cache that keeps it.
    static void* fetchResource(const TString& name, int kind);
    // The sound manager's script generation (0 without one).
    static int32_t soundGeneration();
    void advanceTweens(float dt);

    TArray<ScriptCore*>* mHostList = nullptr;  // the Game's list this host is in
    // Handle h at index h - 1. Only appended to (and emptied by restoreState before a saved table is read
    // back whole), so a handle never names a second entity: a removed entity's slot answers null.
    TArray<Entity*> handleTable;
    // The handle of each entity in handleTable (the first, should a read table name one twice), so that
    // a handle is found without a walk of the table: a script holding many handles would otherwise pay
    // for each find as many comparisons as it holds handles. Rebuilt from the table after restoreState,
    // whose slots the scene reader fills in later.
    THashMap<Entity*, int> handleOf;
    bool handleOfStale = false;
    void rebuildHandleOf();
};

// The line of sight of the script interface's IsBodyVisible: true when one of nine probe points of the
// shape (its box's centre, then its eight corners) lies nearer than maxDistance, inside the cone of about
// 37 degrees around viewDirection, and no other colliding shape stands between it and eye. The box is the
// voxel grid's under the shape's transform, or for a convex hull its world bounds. distance (when given)
// receives the nearest such probe's distance, or the largest float when none is seen; work (when given)
// gains the rays' work (QueryFilter::work).
bool isShapeVisible(const TVec3& eye, const TVec3& viewDirection, Shape* shape, float maxDistance, float* distance,
                    int64_t* work = nullptr);
