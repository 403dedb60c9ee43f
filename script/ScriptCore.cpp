#include "script/ScriptCore.h"

#include "audio/SoundManager.h"
#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/data/LevelAccount.h"
#include "core/files/AssetName.h"
#include "core/files/DataPath.h"
#include "core/files/FileSystem.h"
#include "core/files/LevelFile.h"
#include "core/streams/TMemoryStream.h"
#include "core/system/Print.h"
#include "entity/Entity.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "script/ScriptFunctions.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <cfloat>
#include <cstring>

namespace {

bool isWordSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The name an include line gives: its second word without double quotes, trimmed.
TString includeName(const char* line, int length)
{
    int i = 0;
    for (int word = 0; word < 2; word++) {
        while (i < length && isWordSeparator(line[i]))
            i++;
        const int start = i;
        while (i < length && !isWordSeparator(line[i]))
            i++;
        if (word == 1) {
            TString name;
            for (int k = start; k < i; k++) {
                if (line[k] != '"')
                    name += line[k];
            }
            name.trim();
            return name;
        }
    }
    return TString();
}

} // namespace

ScriptCore::ScriptCore()
{
    lua.owner = this;
}

ScriptCore::~ScriptCore()
{
    if (mHostList) {
        for (int i = 0; i < mHostList->count(); i++) {
            if ((*mHostList)[i] == this) {
                mHostList->removeAt(i, true);
                break;
            }
        }
    }
}

void ScriptCore::joinHostList()
{
    if (mHostList || !g_game)
        return;
    mHostList = &g_game->scriptHosts();
    mHostList->append(this);
}

void ScriptCore::registerApi()
{
    ScriptFunctionSet set;
    addValueFunctions(set);
    addCommandFunctions(set);
    addMathFunctions(set);
    addEntityFunctions(set);
    // The families of queries, bodies, shapes and joints, lights, locations and triggers, the player,
    // vehicles and the camera, and sounds and effects join the set below.
    addQueryFunctions(set);
    addBodyFunctions(set);
    addLightFunctions(set);
    addPlayerFunctions(set);
    addEffectFunctions(set);

    set.registerAll(lua);
}

bool ScriptCore::load(const TString& filePath)
{
    if (loaded)
        unload();
    path = filePath;
    tickTime = 0.0f;
    updateTime = 0.0f;
    folder = pathDirectory(filePath);
    // The main chunks and the lookups of the callbacks are the level's code too: once its budget in force
    // is spent the script stays empty, as a script that fails to load.
    const TLuaState::FrameRuns levelRuns(lua, levelAccount);
    if (levelRuns.skipped()) {
        lua.reset();
        loadedFiles.clear();
        return false;
    }
    registerApi();
    loadedFiles.clear();
    loaded = loadFile(filePath);
    if (!loaded) {
        lua.reset();
        return false;
    }
    hasInit = lua.hasFunction("init");
    hasTick = lua.hasFunction("tick");
    hasUpdate = lua.hasFunction("update");
    return true;
}

bool ScriptCore::loadFile(const TString& filePath)
{
    for (const TString& done : loadedFiles) {
        if (done == filePath)
            return true;
    }
    loadedFiles.append(filePath);
    // The source is held, and charged to the level's account, only until it is compiled.
    LevelFileBytes source;
    if (!readScriptFile(filePath, source))
        return false;
    char* text = reinterpret_cast<char*>(source.stream().data());
    const int size = int(source.size());
    if (!loadIncludes(text, size))
        return false;
    if (!lua.loadBuffer(filePath, text, size)) {
        printText("Error compiling: " + filePath + "\n");
        return false;
    }
    sourceRead(text, size);
    return true;
}

bool ScriptCore::readScriptFile(const TString& filePath, LevelFileBytes& source) const
{
    if (!isInsideDataFolder(filePath) || !isFile(filePath)) {
        printText("Script not found: " + filePath + "\n");
        return false;
    }
    // A file past the bound for scripts or the account says so in its own line.
    return readLevelFile(LevelFileKind::Script, filePath, source, levelAccount);
}

void ScriptCore::sourceRead(const char* /*text*/, int /*size*/)
{
}

bool ScriptCore::loadIncludes(char* text, int length)
{
    int start = 0;
    for (int i = 0; i < length; i++) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        // A line ending here; the last line counts only when a break ends it.
        if (i > start && text[start] == '#') {
            const TString name = includeName(text + start, i - start);
            // Blanks keep the line, so the compiler's line numbers stay those of the file.
            std::memset(text + start, ' ', size_t(i - start));
            const TString resolved = resolvePath(name);
            if (!loadFile(resolved)) {
                printText("Error loading include: " + resolved + "\n");
                return false;
            }
        }
        start = i + 1;
    }
    return true;
}

TString ScriptCore::resolvePath(const TString& name)
{
    const TString local = folder + "/" + name;
    TString resolved = dataFolder() + "/" + name;
    if (fileExists(local) || fileExists(local + ".bve"))
        resolved = local;
    if (!isInsideDataFolder(resolved)) {
        printText("Refused unsafe file name in a script: " + name + "\n");
        return TString();
    }
    return resolved;
}

void ScriptCore::unload()
{
    tweens.clear();
    tweenRefusalPrinted = false;
    resourceHandles.clear();
    resourceRefusalPrinted = false;
    lua.reset();
    loadedFiles.clear();
    resources.clear();
    loaded = false;
}

void ScriptCore::init()
{
    time = 0.0f;
    timeStep = g_game ? g_game->step() : 0.0166667f;
    if (!hasInit)
        return;
    const TLuaState::FrameRuns levelRuns(lua, levelAccount);
    if (!levelRuns.skipped())
        lua.call("init");
}

void ScriptCore::tick(float dt, const Input& input)
{
    (void)input;
    if (!loaded)
        return;
    tickTime += dt;
    time = tickTime;
    timeStep = dt;
    if (!hasTick && tweens.count() == 0)
        return;
    const TLuaState::FrameRuns frameRuns(lua, levelAccount);
    if (frameRuns.skipped())
        return;
    if (hasTick)
        lua.callNumber("tick", dt);
    advanceTweens(dt);
}

void ScriptCore::update(float dt)
{
    if (!loaded)
        return;
    updateTime += dt;
    time = updateTime;
    timeStep = dt;
    if (!hasUpdate)
        return;
    const TLuaState::FrameRuns frameRuns(lua, levelAccount);
    if (!frameRuns.skipped())
        lua.callNumber("update", dt);
}

void ScriptCore::handleCommand(const TString& text)
{
    const TLuaState::FrameRuns levelRuns(lua, levelAccount);
    if (levelRuns.skipped())
        return;
    if (lua.hasFunction("handleCommand"))
        lua.callString("handleCommand", text);
}

void ScriptCore::advanceTweens(float dt)
{
    if (tweens.count() == 0)
        return;
    // The names first: a tween that ends is removed from the map during the walk.
    TArray<TString> names;
    tweens.collectKeys(names);
    for (const TString& name : names) {
        auto* pair = tweens.find(name);
        if (!pair)
            continue;
        ScriptTween& tween = pair->value;
        tween.elapsed = tween.elapsed + dt < tween.duration ? tween.elapsed + dt : tween.duration;
        lua.setGlobalNumber(name, tween.evaluate());
        if (!(tween.duration > tween.elapsed))
            tweens.remove(name);
    }
}

void ScriptCore::setValue(const TString& name, float to, const TString& easing, float duration)
{
    const float from = lua.getGlobalNumber(name);
    auto* pair = tweens.find(name);
    if (!pair && tweens.count() >= maxTweens) {
        if (!tweenRefusalPrinted)
            printText(TString("SetValue: ") + maxTweens + " values are moving already; " + name + " is set at once\n");
        tweenRefusalPrinted = true;
        lua.setGlobalNumber(name, to);
        return;
    }
    if (!pair)
        pair = tweens.set({name, ScriptTween()});
    pair->value.set(from, to, easing, duration);
    lua.setGlobalNumber(name, pair->value.evaluate());
}

void ScriptCore::rebuildHandleOf()
{
    handleOfStale = false;
    handleOf.clear();
    for (int i = 0; i < handleTable.count(); i++) {
        if (handleTable[i] && !handleOf.find(handleTable[i]))
            handleOf.set({handleTable[i], i + 1});
    }
}

int ScriptCore::getHandle(Entity* entity)
{
    if (!entity)
        return 0;
    if (handleOfStale)
        rebuildHandleOf();
    if (const auto* pair = handleOf.find(entity))
        return pair->value;
    // A handle is never given back while the script runs: a level's scripts that find entity after
    // entity hold a table that only grows, so each new one is an addition the level's account may refuse
    // (the script is given none, as for an entity that is not there).
    if (levelAccount && !levelAccount->charge(LevelAccount::Held::Content, heldHandleBytes, "A handle"))
        return 0;
    joinHostList();
    handleTable.append(entity);
    handleOf.set({entity, handleTable.count()});
    return handleTable.count();
}

Entity* ScriptCore::getEntity(int handle) const
{
    if (handle < 1 || handle > handleTable.count())
        return nullptr;
    return handleTable[handle - 1];
}

void ScriptCore::forgetEntity(Entity* entity)
{
    if (!entity)
        return;
    // The next ray's filter compares addresses: a new entity at a freed one must not be skipped.
    for (int i = raycastFilter.rejectBodies.count() - 1; i >= 0; i--) {
        if (static_cast<Entity*>(raycastFilter.rejectBodies[i]) == entity)
            raycastFilter.rejectBodies.removeAt(i, true);
    }
    for (int i = raycastFilter.rejectShapes.count() - 1; i >= 0; i--) {
        if (static_cast<Entity*>(raycastFilter.rejectShapes[i]) == entity)
            raycastFilter.rejectShapes.removeAt(i, true);
    }
    if (handleOfStale)
        rebuildHandleOf();
    if (const auto* pair = handleOf.find(entity)) {
        handleTable[pair->value - 1] = nullptr;
        handleOf.remove(entity);
    }
}

void ScriptCore::addOwnedEntity(Entity* entity)
{
    // The level's build that makes the owned entity asks the account afterwards.
    if (levelAccount)
        levelAccount->takeMade(LevelAccount::Held::Content, heldHandleBytes);
    joinHostList();
    handleTable.append(entity);
    ownedHandles.append(handleTable.count());
    if (entity && !handleOfStale && !handleOf.find(entity))
        handleOf.set({entity, handleTable.count()});
}

int64_t ScriptCore::findEntities(const TString& tag, int type, TArray<int>& handles, bool global, bool firstOnly)
{
    int looked = 0;
    if (global) {
        Scene* scene = g_game ? g_game->scene() : nullptr;
        if (!scene)
            return 0;
        // getHandle may append to the handle table, never to the tag list, so the walk is stable.
        const int count = scene->entityTags().count();
        while (looked < count && !(firstOnly && handles.count() > 0)) {
            const EntityTag& entry = scene->entityTags()[looked++];
            if (!entry.entity || entry.entity->type != type || !(entry.key == tag))
                continue;
            // Past the level's account an entity the script has no handle for yet gets none: it is left
            // out, so that the table holds only entities, never 0.
            if (const int handle = getHandle(entry.entity))
                handles.append(handle);
        }
        return int64_t(looked) + handles.count();
    }
    while (looked < ownedHandles.count() && !(firstOnly && handles.count() > 0)) {
        const int handle = ownedHandles[looked++];
        Entity* entity = getEntity(handle);
        if (entity && entity->type == type && entity->hasTag(tag))
            handles.append(handle);
    }
    return int64_t(looked) + handles.count();
}

void ScriptCore::findAll(TLuaArgs& args, TLuaResult& result, int type)
{
    TArray<int> handles;
    chargeQuery(args, findEntities(args.getString(0), type, handles, args.count >= 2 && args.getBool(1), false));
    result.pushTable();
    for (int i = 0; i < handles.count(); i++)
        result.setIndexInt(i + 1, handles[i]);
}

void ScriptCore::findFirst(TLuaArgs& args, TLuaResult& result, int type)
{
    TArray<int> handles;
    chargeQuery(args, findEntities(args.getString(0), type, handles, args.count >= 2 && args.getBool(1), true));
    result.pushInt(handles.empty() ? 0 : handles[0]);
}

TString ScriptCore::getParameter(const TString& name, const TString& fallback)
{
    if (std::strchr(name.c_str(), ' ')) {
        printText("ERROR: Don't use spaces in parameter name: " + name + "\n");
        return fallback;
    }
    const auto* pair = parameters.find(name);
    return pair ? pair->value : fallback;
}

TString ScriptCore::resourceKey(const TString& name, int kind)
{
    return TString() + kind + ":" + name;
}

int ScriptCore::loadResource(const TString& name, int kind)
{
    if (const auto* found = resourceHandles.find(resourceKey(name, kind)))
        return found->value;
    return addResource(name, kind);
}

int ScriptCore::addResource(const TString& name, int kind)
{
    if (resources.count() >= maxResources) {
        if (!resourceRefusalPrinted)
            printText(TString("The script names ") + maxResources + " sounds, loops and sprites already; refused: " +
                      name + "\n");
        resourceRefusalPrinted = true;
        return 0;
    }
    ScriptResource& resource = resources.add();
    resource.kind = kind;
    resource.name = name;
    if (kind == ScriptResource::Sound || kind == ScriptResource::Loop) {
        // The sound manager loads a sound or loop once into a bounded cache: the script's time budget
        // leaves the load out. A sprite's texture cache has no bound of its own, so its load counts.
        TLuaState::ExcludedTime firstLoad(lua);
        resource.object = fetchResource(name, kind);
    } else {
        resource.object = fetchResource(name, kind);
    }
    resource.generation = soundGeneration();
    bool existed = false;
    resourceHandles.insert({resourceKey(name, kind), resources.count()}, existed);
    return resources.count();
}

void* ScriptCore::getResource(int handle, int kind)
{
    if (handle < 1 || handle > resources.count() || resources[handle - 1].kind != kind)
        return nullptr;
    ScriptResource& resource = resources[handle - 1];
    // The sounds fetched before the level's sounds were unloaded have been freed.
    const bool sound = kind == ScriptResource::Sound || kind == ScriptResource::Loop;
    if (sound && resource.generation != soundGeneration()) {
        resource.object = fetchResource(resource.name, kind);
        resource.generation = soundGeneration();
    }
    return resource.object;
}

int32_t ScriptCore::soundGeneration()
{
    return g_game && g_game->soundManager() ? g_game->soundManager()->scriptGeneration() : 0;
}

void* ScriptCore::fetchResource(const TString& name, int kind)
{
    if (!g_game)
        return nullptr;
    switch (kind) {
    case ScriptResource::Sound:
        return g_game->soundManager() ? g_game->soundManager()->getScriptSound(name) : nullptr;
    case ScriptResource::Loop:
        return g_game->soundManager() ? g_game->soundManager()->getScriptLoop(name) : nullptr;
    case ScriptResource::Sprite:
        // Textures need the GL context; a headless game has no sprites to draw.
        return g_game->scene() && g_game->renderContext() ? g_game->scene()->getTexture(name) : nullptr;
    default:
        return nullptr;
    }
}

void ScriptCore::saveState(BinaryWriter& writer)
{
    writer.writeFloat(tickTime);
    writer.writeFloat(updateTime);
    TMemoryStream globals;
    lua.saveGlobals(globals);
    writer.writeInt32(int32_t(globals.size()));
    writer.writeBytes(globals.data(), globals.size());
    writer.writeInt32(ownedHandles.count());
    for (int handle : ownedHandles)
        writer.writeInt32(handle);
    writer.writeInt32(handleTable.count());
    for (Entity* entity : handleTable)
        writer.writeEntity(entity);
    writer.writeInt32(resources.count());
    for (const ScriptResource& resource : resources) {
        writer.writeInt32(resource.kind);
        writer.writeString(resource.name);
    }
}

void ScriptCore::restoreState(BinaryReader& reader)
{
    reader.readFloat(tickTime);
    reader.readFloat(updateTime);

    // Every count comes from a file: a negative or oversized one fails the read before it sizes anything,
    // and the lists grow only as their entries are actually read.
    int32_t globalsSize = 0;
    if (!reader.readCount(globalsSize, maxGlobalsBytes))
        return;
    TMemoryStream globals;
    if (!reader.stream()->readInto(globals, uint64_t(globalsSize))) {
        reader.fail();
        return;
    }
    if (globalsSize > 0)
        lua.restoreGlobals(globals);

    int32_t ownedCount = 0;
    if (!reader.readCount(ownedCount, maxRecordEntries))
        return;
    ownedHandles.clear();
    for (int32_t i = 0; i < ownedCount && !reader.failed(); i++)
        reader.readInt32(ownedHandles.add());

    int32_t tableCount = 0;
    if (!reader.readCount(tableCount, maxRecordEntries))
        return;
    // The slots must not move before the scene reader resolves them, so the table is sized once.
    joinHostList();
    handleTable.clear();
    handleOf.clear();
    handleOfStale = true;
    handleTable.resize(tableCount);
    for (Entity*& slot : handleTable)
        slot = nullptr;
    for (int32_t i = 0; i < tableCount && !reader.failed(); i++)
        reader.readEntity(handleTable[i]);

    int32_t resourceCount = 0;
    if (!reader.readCount(resourceCount, maxRecordEntries))
        return;
    resources.clear();
    resourceHandles.clear();
    for (int32_t i = 0; i < resourceCount && !reader.failed(); i++) {
        int32_t kind = 0;
        TString name;
        reader.readInt32(kind);
        reader.readString(name);
        if (reader.failed())
            break;
        // Past maxResources the handles of the record read as none (the game never writes so many).
        addResource(name, kind);
    }
}

bool isShapeVisible(const TVec3& eye, const TVec3& viewDirection, Shape* shape, float maxDistance, float* distance,
                    int64_t* work)
{
    float best = FLT_MAX;
    Scene* scene = g_game ? g_game->scene() : nullptr;
    if (shape && scene) {
        TVec3 probes[9];
        if (shape->volume) {
            TAabb local;
            shape->volume->localBounds(local);
            TVec3 points[9];
            points[0] = (local.min + local.max) * 0.5f;
            local.corners(points + 1);
            TTransform transform;
            shape->worldTransform(transform);
            for (int i = 0; i < 9; i++) {
                transform.rotation.rotate(probes[i], points[i]);
                probes[i] = probes[i] + transform.position;
            }
        } else {
            // A convex hull has no voxel grid: its world box stands in for it.
            probes[0] = (shape->worldBounds.min + shape->worldBounds.max) * 0.5f;
            shape->worldBounds.corners(probes + 1);
        }
        QueryFilter filter;
        filter.anyMask = ShapeCollide;
        filter.rejectShapes.append(shape);
        filter.work = work;
        for (const TVec3& probe : probes) {
            const TVec3 offset = probe - eye;
            const float length = ::length(offset);
            if (!(length > 0.0f && length < maxDistance))
                continue;
            const TVec3 direction = offset * (1.0f / length);
            if (!(dot(direction, viewDirection) > 0.8f))
                continue;
            if (!scene->raycast(eye, direction, length, filter, nullptr, nullptr, nullptr, nullptr))
                best = length < best ? length : best;
        }
    }
    if (distance)
        *distance = best;
    return best < FLT_MAX;
}
