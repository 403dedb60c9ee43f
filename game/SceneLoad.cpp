// game/SceneLoad.cpp
// Level loading: the level XML through the level document and the builder, or a mission's prepared
// scene file, both ending in the post-load step; and the quick save with its quick load. A load that
// cannot read its file leaves the running level as it was, so a bad name or a damaged save never ends
// the player's game.
#include "core/data/TXmlReader.h"
#include "core/files/AssetName.h"
#include "core/files/DataPath.h"
#include "core/files/FileReplace.h"
#include "core/files/FileSystem.h"
#include "core/streams/TCompressedInputStream.h"
#include "core/files/LevelFile.h"
#include "core/streams/TMemoryStream.h"
#include "core/streams/TOutputStream.h"
#include "core/system/Print.h"
#include "core/system/TTimer.h"
#include "core/threads/TThreadPool.h"
#include "core/threads/TWorkStop.h"
#include "document/EditorDocument.h"
#include "document/LevelFile.h"
#include "game/Camera.h"
#include "game/CollisionDataTask.h"
#include "game/Environment.h"
#include "game/Game.h"
#include "game/LevelBuildContext.h"
#include "game/MergeVoxelTask.h"
#include "game/Scene.h"
#include "gameplay/LevelRules.h"
#include "gameplay/Light.h"
#include "gameplay/Player.h"
#include "gameplay/Screen.h"
#include "gameplay/Vehicle.h"
#include "graphics/TRenderContext.h"
#include "physics/Joint.h"
#include "physics/PhysicsWorld.h"
#include "render/ParticleSystem.h"
#include "render/Renderer.h"
#include "render/ShadowVolume.h"
#include "script/Script.h"
#include "voxel/Body.h"
#include "voxel/Convex.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxFileCache.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Runs the tasks on the game's pool and waits for them, or on this thread when there is no pool; then
// frees them. False when stop (null: none) ended them early: every task has returned all the same.
template <class T>
bool runAndFree(TArray<T*>& tasks, TWorkStop* stop)
{
    if (TThreadPool* pool = g_game->threadPool()) {
        for (T* task : tasks)
            pool->add(task);
        if (stop)
            stop->waitAll(*pool);
        else
            pool->waitAll();
    } else {
        for (T* task : tasks) {
            if (stop && stop->stopped())
                break;
            task->run();
        }
    }
    for (T* task : tasks)
        delete task;
    tasks.clear();
    return !stop || !stop->stopped();
}

// The load net's question while the workers' phase of a load runs (its merges, collision data, occupancy
// volume and uploads), for the load's stop: past its ceiling, the work ends early and the load is refused.
bool loadPastCeiling()
{
    return g_game->levelLoadTimeRefusal().length() > 0;
}

// The cells a shape's grid holds (one for a hull): what a load's serial steps walk for it, so that their
// looks at the load's stop come by the work done, not once a shape.
int64_t cellsOf(const Shape& shape)
{
    const VoxelVolume* volume = shape.volume;
    return volume ? std::max<int64_t>(int64_t(volume->sizeX) * volume->sizeY * volume->sizeZ, 1) : 1;
}

// The mission's layer list decides which layers are shown: every layer of the document is hidden, then
// each named one shown (added when the document lacks it). An empty list leaves the document's choice.
void selectMissionLayers(EditorDocument& document, const TString& missionLayers)
{
    if (missionLayers.length() == 0)
        return;
    TArray<TString> names;
    document.layers.collectKeys(names);
    for (const TString& name : names)
        document.layers.set({name, false});
    // Names are separated by any blanks: spaces, tabs or line breaks.
    int position = 0;
    TString name;
    while (missionLayers.nextToken(position, name))
        document.layers.set({name, true});
}

// One occupancy axis: size metres in texels of 0.2 m, at least 1 and at most the cap.
int shadowTexels(float metres)
{
    const float texels = metres * 5.0f;
    if (!(texels >= 1.0f))
        return 1;
    return texels >= float(Scene::maxShadowVolumeTexels) ? Scene::maxShadowVolumeTexels : int(texels);
}

bool isSensibleShadowSize(float metres)
{
    return std::isfinite(metres) && metres >= 0.0f && metres * 5.0f <= float(Scene::maxShadowVolumeTexels);
}

// "BVBIN" and the version a scene file must start with.
bool hasSceneFileMagic(const TMemoryStream& stream)
{
    static const uint8_t magic[8] = {'B', 'V', 'B', 'I', 'N', 0, 4, 6};
    if (stream.size() < sizeof(magic))
        return false;
    for (size_t i = 0; i < sizeof(magic); i++)
        if (stream.data()[i] != magic[i])
            return false;
    return true;
}

// The document stays with the game while the level runs (the editor's and the scene file's source): what
// it holds of the level XML, its prefabs and its templates is the level's to hold. False, with the
// account's line, when the account cannot take it.
bool chargeDocument()
{
    const EditorDocument* document = g_game->editorDocument();
    return !document ||
           g_game->levelAccount().charge(LevelAccount::Held::Files, document->heldBytes, "The level XML");
}

// The level running before a load, kept in memory while the new one is read or built, so that a load that
// fails can put it back. A Scene without entities (no level has run, or play was left) keeps nothing:
// there is nothing to put back, and an empty scene file would name no sky.
// While kept, it is held on the account of the level being built (charge, after the Scene's clear has
// started the new level's account), so that the two together never pass the cap: a build that would
// pass it lets the running level go first (letGo), and a load refused after that puts back an empty Scene.
struct RunningLevel
{
    explicit RunningLevel(Scene& scene)
        : scene(scene), couldQuickLoad(scene.canQuickLoad()), running(scene.rootEntities().count() > 0)
    {
        if (running)
            kept = scene.writeBin(*stream);
    }
    ~RunningLevel()
    {
        giveBack();
        delete stream;
    }
    RunningLevel(const RunningLevel&) = delete;
    RunningLevel& operator=(const RunningLevel&) = delete;
    // Puts the running level back with its quick-load state; an empty Scene when there was none. A level
    // that could not be kept (writeBin refused it) leaves an empty level with the post-load objects.
    void putBack()
    {
        giveBack();
        scene.clear();
        if (running) {
            if (!kept || !scene.readBin(*stream))
                scene.clear();
            scene.postLoad();
        }
        scene.setCanQuickLoad(couldQuickLoad);
    }
    // Holds the kept level on the account of the level being built.
    void charge()
    {
        LevelAccount* account = scene.levelAccount();
        if (!account || !running)
            return;
        charged = int64_t(stream->capacity());
        account->takeMade(LevelAccount::Held::Content, charged);
        chargedTo = account->levelSerial();
    }
    // Frees the kept level, with its bytes, when they are at least over (what the build passes the cap
    // by) and a sixteenth of the cap: a failed load then leaves an empty Scene. A level holding less is
    // not worth the player's losing it: the build is refused instead, and it plays on. True when it went.
    bool letGo(int64_t over)
    {
        if (!running || charged < over || charged < LevelAccount::maxHeldBytes / 16)
            return false;
        drop();
        letGone = true;
        return true;
    }
    // Frees the kept level with its bytes: the new level is built and stays.
    void drop()
    {
        giveBack();
        delete stream;
        stream = new TMemoryStream;
        running = false;
        kept = false;
    }
    void giveBack()
    {
        LevelAccount* account = scene.levelAccount();
        if (account)
            account->releaseFrom(chargedTo, LevelAccount::Held::Content, charged);
        charged = 0;
    }

    Scene& scene;
    TMemoryStream* stream = new TMemoryStream;
    bool couldQuickLoad = false;
    bool running = false;
    bool kept = false;
    bool letGone = false;  // letGo freed a running level
    int64_t charged = 0;
    int64_t chargedTo = 0;  // the account's level serial of the charge
};

// The load net's answer for the document's read: a refused level's reason, as the builder gives it.
TString loadTimeRefusal()
{
    const TString why = g_game->levelLoadTimeRefusal();
    return why.length() > 0 ? "the level is refused: " + why : why;
}

}  // namespace

bool Game::loadLevel(const std::function<void()>& replacing, bool askedByLevel)
{
    const LoadTiming timing(*this);
    const LevelAccount::LoadRuns loadRuns(mLevelAccount, askedByLevel);
    // Mission ids and level files come from script commands: they must stay plain names below their
    // folders, and a mission id may not name another level's folder through "LEVEL".
    const bool levelSafe =
        mLevelPath.startsWith("data/level/", true) && isSafeAssetName(mLevelPath.substr(11)) && mLevelPath.length() > 11;
    if (!isSafeAssetName(mMissionId) || mMissionId.contains("LEVEL", true) || !levelSafe) {
        printText("Error: Refused level name: " + mLevelPath + " " + mMissionId + "\n");
        showNotice("Refused level name: " + mLevelPath + " " + mMissionId);
        return false;
    }
    const TString path = dataPath(mLevelId, "bin/" + mMissionId + ".bin");
    bool loaded = false;
    if (mMissionId.length() > 0 && fileExists(path)) {
        TString refusal;
        loaded = mScene->loadBin(path, replacing, &refusal);
        if (!loaded) {
            const TString why = refusal.length() > 0 ? ": the level is refused: " + refusal : TString();
            printText("Error: Failed to load: " + path + why + "\n");
            showNotice("Failed to load: " + path + why);
        }
    } else {
        loaded = mScene->loadXml(mLevelPath, replacing);
    }
    // A load that failed left the running level, whose scripts have started already.
    if (loaded)
        mScene->initScripts();
    return loaded;
}

bool Scene::loadXml(const TString& path, const std::function<void()>& replacing)
{
    TTimer timer;
    mLoadTimings = LoadTimings();
    mRunningLevelLost = false;
    EditorDocument* document = g_game->editorDocument();
    // The document is read before anything is cleared: a level that does not open or parse leaves the
    // running one, and the previous document is never built under the new level's id.
    const TString previousId = g_game->levelId();
    g_game->setLevelId(levelIdOfPath(path));
    // A document past the level's account is refused before it replaces the open one, whose level runs on;
    // so is one whose read passes the load net's time.
    if (document)
        document->readCheck = [] { return loadTimeRefusal(); };
    if (document == nullptr || !document->loadLevel(path, true, LevelAccount::maxHeldBytes) || document->root == nullptr) {
        g_game->setLevelId(previousId);
        const TString why = document ? document->readError : TString();
        printText("Error: Failed to load: " + path + (document && document->readStopped ? ": " + why : TString()) + "\n");
        g_game->showNotice("Failed to load: " + path + (why.length() > 0 ? ": " + why : TString()));
        return false;
    }
    // A level past its budget shows only while it is built, after the running level was cleared: the
    // running level is kept in memory to be put back then.
    RunningLevel running(*this);
    clear();
    // The document first: the kept level may pass the cap, and the build lets it go when it must.
    const bool documentHeld = chargeDocument();
    running.charge();
    mEditorIds.clear();
    g_game->paletteStore()->clear();
    g_game->voxFileCache()->clearAll();

    LevelBuildContext context;
    context.scene = this;
    context.accountRefusals = g_game->levelAccount().refusals();
    context.letRunningLevelGo = [&running](int64_t over) { return running.letGo(over); };
    if (!documentHeld)
        context.refusal = "its XML holds more than the level's account";
    if (context.refusal.length() == 0) {
        selectMissionLayers(*document, g_game->missionLayers());
        TMemoryStream xml;
        if (!document->writeLevelXml(xml, document->root, true))
            printText("Error: Failed to load: " + path + "\n");
        mEnvironment->reset();
        const bool parsed = context.reader.load(xml, int(xml.size()));
        mLoadTimings.parse = timer.getSeconds();
        if (parsed && context.reader.getName() == "scene")
            buildFromXml(context, nullptr, TTransform(), nullptr);
        // A refused level's sky is not loaded: the running level's is put back. The day sky is the game's
        // own: only a sky the level names is the level's to miss.
        if (context.refusal.length() == 0 && !mEnvironment->deriveLighting() &&
            mEnvironment->skybox != Environment::defaultSkybox())
            context.missing.noteFile("sky", context.skyAsWritten, mEnvironment->skybox);
        mLoadTimings.build = timer.getSeconds() - mLoadTimings.parse;
    }
    // A look of the load net at the build's end, before the work on the workers.
    if (context.refusal.length() == 0)
        context.refusal = g_game->levelLoadTimeRefusal();
    g_game->voxFileCache()->clearAll();
    const auto refuse = [&](const TString& why) {
        printText("Error: Failed to load: " + path + ": the level is refused: " + why + "\n");
        g_game->showNotice("Failed to load: " + path + ": the level is refused: " + why);
        g_game->setLevelId(previousId);
        running.putBack();
        mRunningLevelLost = running.letGone;
        return false;
    };
    if (context.refusal.length() > 0)
        return refuse(context.refusal);

    // The net looks on while the workers' phase runs, the tasks every few tens of thousands of cells and
    // this thread as it waits for them: a load past its ceiling there is refused within milliseconds.
    TWorkStop stop(loadPastCeiling);
    const float mergeStart = timer.getSeconds();
    TArray<MergeVoxelTask*> merges;
    for (Entity* e : mEntitiesByType[EntityBody])
        merges.append(new MergeVoxelTask(static_cast<Body*>(e), &stop));
    if (!runAndFree(merges, &stop))
        return refuse(g_game->levelLoadTimeRefusal());
    mLoadTimings.merge = timer.getSeconds() - mergeStart;

    // Trimming moves the grid's origin: the shape moves the other way so that no voxel moves.
    TWorkStop::Looks trimLooks(&stop);
    for (Entity* e : mEntitiesByType[EntityShape]) {
        Shape* shape = static_cast<Shape*>(e);
        if (trimLooks.walked(cellsOf(*shape)))
            return refuse(g_game->levelLoadTimeRefusal());
        TVec3 offset;
        if (shape->volume == nullptr || !shape->volume->trim(offset))
            continue;
        TVec3 moved;
        shape->localTransform.rotation.rotate(moved, offset);
        shape->localTransform.position += moved;
        shape->textureOrigin += moved;
        shape->chargeVolume();
    }

    for (Entity* e : mEntitiesByType[EntityLight])
        static_cast<Light*>(e)->findEmissiveAttachment(*this);
    for (Entity* e : mEntitiesByType[EntityScreen])
        static_cast<Screen*>(e)->attachToBody();
    if (!mEnvironment->nightLight) {
        for (Entity* e : mEntitiesByType[EntityLight]) {
            if (!e->hasTag("night"))
                continue;
            static_cast<Light*>(e)->enabled = false;
            if (Entity* shape = e->findAncestor(EntityShape))
                static_cast<Shape*>(shape)->emissiveScale = 0.0f;
        }
    }
    for (Entity* e : mEntitiesByType[EntityVehicle]) {
        Vehicle* vehicle = static_cast<Vehicle*>(e);
        const bool driven = vehicle->driven();
        vehicle->setup();
        if (driven) {
            vehicle->enter();
            mDrivenVehicle = vehicle;
        }
    }

    const bool posted = postLoad(&stop);

    // The load net's last look before the running level is let go: the merges, the collision data and
    // the occupancy volume the workers made, and the uploads, are the load's too.
    const TString lateRefusal = g_game->levelLoadTimeRefusal();
    if (!posted || lateRefusal.length() > 0)
        return refuse(lateRefusal);
    running.drop();
    if (replacing)
        replacing();

    for (Entity* e : mEntitiesByType[EntityVehicle])
        static_cast<Vehicle*>(e)->takeReferenceVoxelCount();
    // The joints' shape searches share one budget: a joint's size has no bound, so many joints of a huge
    // size over a dense spot would otherwise hold the load for minutes. The joint whose search runs out of
    // it and every one after join nothing, and one line says so.
    int64_t searchWork = 0;
    TString firstCut;
    int cutJoints = 0;
    // The ropes' relaxing shares a budget too: the rope it runs out on and every later one keep the shape
    // they reached and settle in play, and one line says so.
    int64_t relaxWork = 0;
    TString firstUnrelaxed;
    int unrelaxedRopes = 0;
    for (const JointInit& init : context.jointInits) {
        Joint* joint = init.joint;
        switch (init.kind) {
        case JointBall:
            joint->initBall(init.transform.position, init.size, init.rotStrength, init.rotSpring, init.collide,
                            &searchWork);
            break;
        case JointHinge:
            joint->initHinge(init.transform, init.size, init.rotStrength, init.rotSpring, init.collide, init.limits,
                             &searchWork);
            break;
        case JointPrismatic:
            joint->initPrismatic(init.transform, init.size, init.collide, init.limits, &searchWork);
            break;
        case JointRope: {
            TVec4 color;
            init.color.toVec4(color);
            joint->initRope(init.endA, init.endB, init.size, color, init.slack, init.strength, init.maxStretch,
                            &searchWork, &relaxWork);
            if (relaxWork >= Joint::loadRelaxWork)
                unrelaxedRopes++;
            break;
        }
        default:
            break;
        }
        joint->sound = init.sound;
        // The joint as a line names it: its kind, its tags and where it stands; the notice names the
        // place as the author wrote it.
        const char* kindName = init.kind == JointHinge       ? "hinge"
                               : init.kind == JointPrismatic ? "prismatic"
                               : init.kind == JointRope      ? "rope"
                                                             : "ball";
        const TString jointName = TString(kindName) + " joint" + (init.tags.length() > 0 ? " \"" + init.tags + "\"" : TString());
        const auto named = [&init, &jointName] {
            const TVec3& at = init.kind == JointRope ? init.endA : init.transform.position;
            return jointName + " at " + at.x + " " + at.y + " " + at.z;
        };
        const TString asWritten = jointName + (init.writtenPos.length() > 0 ? " at " + init.writtenPos : TString());
        if (init.kind == JointRope && unrelaxedRopes == 1 && firstUnrelaxed.length() == 0)
            firstUnrelaxed = named();
        // Every joint that joins nothing is counted in the level's notice.
        if (searchWork >= Joint::loadSearchWork) {
            if (cutJoints++ == 0)
                firstCut = named();
            context.noteMissing(asWritten + ", which joins nothing");
            continue;
        }
        // A ball, hinge or prismatic joint that found no two bodies stays in the level doing nothing: the
        // author hears of it once, with where it stands.
        if (init.kind != JointRope && !joint->shapeA) {
            printText("Level: " + named() + " finds no shapes of two bodies within " + init.size +
                      " m and joins nothing\n");
            context.noteMissing(asWritten + ", which joins nothing");
        }
    }
    if (cutJoints > 0)
        printText("Level: " + firstCut +
                  (cutJoints > 1 ? TString(" and the ") + (cutJoints - 1) + " after it join" : TString(" joins")) +
                  " nothing: the joints' search for shapes passed " + int(Joint::loadSearchWork / 1000000) +
                  " million cells\n");
    if (unrelaxedRopes > 0)
        printText("Level: " + firstUnrelaxed +
                  (unrelaxedRopes > 1 ? TString(" and the ") + (unrelaxedRopes - 1) + " ropes after it settle"
                                      : TString(" settles")) +
                  " in play: the ropes' relaxing at the load passed " + int(Joint::loadRelaxWork / 1000000) +
                  " million steps\n");
    if (context.partlyCoveredWaters > 0)
        printText("Level: " + context.firstPartlyCoveredWater +
                  (context.partlyCoveredWaters > 1
                       ? TString(" (and ") + (context.partlyCoveredWaters - 1) + " more waters covered in part)"
                       : TString()) +
                  ": its outline crosses itself, repeats a point or lies on a line\n");

    publishRegistryState();
    g_game->player()->reset();
    // Loading runs each file's main chunk, which may delete entities: they wait for the end of the loop.
    beginScriptRun();
    for (Entity* e : mEntitiesByType[EntityScript]) {
        Script* script = static_cast<Script*>(e);
        if (!script->load() && script->fileName.length() > 0)
            context.missing.noteFile("script", script->fileName,
                                     dataPath(g_game->levelId(), "script/" + script->fileName), "did not load");
    }
    endScriptRun();
    mLevelRules->load();

    mLoadTimings.total = timer.getSeconds();
    printText("Loaded in " + (TString() + mLoadTimings.total) + " seconds\n");
    // The level plays without what it named and could not have: one notice says so on screen, as a
    // refused level's does, beside the lines each loader printed.
    if (context.missing.count > 0)
        g_game->showNotice(context.missing.notice(path));
    return true;
}

bool Scene::loadBin(const TString& path, const std::function<void()>& replacing, TString* refusal)
{
    TTimer timer;
    mLoadTimings = LoadTimings();
    LevelFile file;
    if (!file.open(LevelFileKind::SceneFile, path))
        return false;
    // A file refused or damaged shows only while it is read, after the running level was cleared: the
    // running level is kept in memory to be put back then.
    RunningLevel running(*this);
    clear();
    // The scene's scripts and screens find their files through the level id.
    const TString previousId = g_game->levelId();
    g_game->setLevelId(levelIdOfPath(g_game->levelPath()));
    bool read = chargeDocument();
    if (read) {
        TCompressedInputStream stream(&file, file.size());
        mReadingLevelFile = true;
        read = readBin(stream, refusal);
        mReadingLevelFile = false;
    }
    file.close();
    if (read) {
        mLoadTimings.parse = timer.getSeconds();
        // The net looks on while the post-load work runs, and once more before the running level is let
        // go, that work on the workers and the uploads done.
        TWorkStop stop(loadPastCeiling);
        read = postLoad(refusal ? &stop : nullptr);
        if (refusal) {
            *refusal = g_game->levelLoadTimeRefusal();
            read = read && refusal->length() == 0;
        }
    }
    if (!read) {
        g_game->setLevelId(previousId);
        running.putBack();
        return false;
    }
    running.drop();
    if (replacing)
        replacing();
    mLoadTimings.total = timer.getSeconds();
    printText("Loaded " + path + " in " + (TString() + mLoadTimings.total) + " seconds\n");
    return true;
}

bool Scene::postLoad(TWorkStop* stop)
{
    if (!isSensibleShadowSize(mSize.x) || !isSensibleShadowSize(mSize.y) || !isSensibleShadowSize(mSize.z)) {
        printText("Error: Level size " + mSize.toString() + " out of range; clamped\n");
        const float most = float(maxShadowVolumeTexels) / 5.0f;
        for (float* v : {&mSize.x, &mSize.y, &mSize.z})
            *v = std::isfinite(*v) ? (*v < 0.0f ? 0.0f : (*v > most ? most : *v)) : 0.0f;
    }
    mBounds.min = TVec3(-mSize.x * 0.5f, 0.0f, -mSize.z * 0.5f);
    mBounds.max = TVec3(mSize.x * 0.5f, mSize.y, mSize.z * 0.5f);
    for (ParticleSystem* system : mParticleSystems)
        system->setupGrid(mBounds);

    TTimer timer;
    TArray<CollisionDataTask*> collision;
    for (Entity* e : mEntitiesByType[EntityShape])
        collision.append(new CollisionDataTask(static_cast<Shape*>(e), stop));
    // The body update re-files shapes whose poses the tasks read, and the uploads and the occupancy
    // refill read the voxels whose face flags the tasks write: the tasks finish first.
    if (!runAndFree(collision, stop))
        return false;
    mLoadTimings.faceFlags = timer.getSeconds();
    mPhysicsWorld->updateAllBodies();
    TThreadPool* pool = g_game->threadPool();

    Renderer* renderer = g_game->renderer();
    renderer->reserveTextureNames(mEntitiesByType[EntityShape].count());
    delete renderer->shadowVolume;
    const ShadowVolumeServices volumeServices{g_game->paletteStore(), pool, g_game->renderContext() != nullptr};
    renderer->shadowVolume =
        new ShadowVolume(shadowTexels(mSize.x), shadowTexels(mSize.y), shadowTexels(mSize.z), 0.2f, volumeServices);
    renderer->shadowVolume->updateAll(this, stop);
    if (TRenderContext* gl = g_game->renderContext()) {
        TWorkStop::Looks uploadLooks(stop);
        for (Entity* e : mEntitiesByType[EntityShape]) {
            Shape* shape = static_cast<Shape*>(e);
            // A stopped load uploads no more; the refill's tasks are ended and waited for below.
            if (uploadLooks.walked(cellsOf(*shape)))
                break;
            if (shape->volume != nullptr)
                shape->volume->uploadTexture(*renderer, gl->getFeatures(), g_game->bindless());
            if (shape->convex != nullptr)
                shape->convex->buildMesh();
        }
    }
    const bool refilled = renderer->shadowVolume->finishTasks();
    if (pool != nullptr)
        pool->waitAll();
    if (!refilled || (stop && stop->stopped()))
        return false;

    timer.reset();
    TWorkStop::Looks massLooks(stop);
    for (Entity* e : mEntitiesByType[EntityBody]) {
        Body* body = static_cast<Body*>(e);
        TArray<Shape*, 16> shapes;
        body->getShapes(shapes);
        for (const Shape* shape : shapes) {
            if (massLooks.walked(cellsOf(*shape)))
                return false;
        }
        body->updateMass();
    }
    for (Entity* e : mEntitiesByType[EntityBody]) {
        Body* body = static_cast<Body*>(e);
        body->updateBounds(false);
        mPhysicsWorld->updateBodyProxies(body);
    }
    mLoadTimings.masses = timer.getSeconds();

    Light* light = new Light(*this);
    light->kind = LightCone;
    light->size = 0.05f;
    light->reach = 25.0f;
    light->cosOuter = 0.85f;
    light->cosInner = 0.92f;
    light->color = TColor(25.0f, 25.0f, 30.0f, 1.0f);
    light->fogIterations = 3.0f;
    light->fogScale = 0.2f;
    light->findEmissiveAttachment(*this);
    light->enabled = false;
    mFlashlight = light;

    if (g_game->renderContext() != nullptr)
        mBoundary.buildMesh(mSize.y);
    // The boundary's points (up to its file bound) and its wall are the level's, once a level.
    const int64_t boundaryBytes =
        mBoundary.vertices.empty()
            ? 0
            : int64_t(mBoundary.vertices.capacity()) * int64_t(sizeof(TVec2)) +
                  int64_t(mBoundary.mesh.vertices.getCapacity()) * mBoundary.mesh.vertices.getStride() +
                  int64_t(mBoundary.mesh.indices.getCapacity()) * int64_t(sizeof(uint32_t));
    g_game->levelAccount().holdMade(LevelAccount::Held::Content, mBoundaryHeldBytes, boundaryBytes);
    if (Camera* camera = g_game->camera()) {
        camera->snap = true;
        if (mDrivenVehicle != nullptr)
            camera->chasePosition = mSpawnTransform.position;
    }
    g_game->clearScreenFocus();
    mCanQuickLoad = false;
    return true;
}

namespace {

// Keeps nothing, counts what it is given: the size of a save before it is written.
class CountingOutput : public TOutputStream
{
public:
    bool write(const void*, uint64_t) override { return true; }
};

} // namespace

bool Scene::quickSave(int64_t* written, int64_t byteLimit)
{
    g_game->player()->dropToolBody();
    const TString path = userPath(g_game->levelId(), "quicksave.bin");
    if (written)
        *written = 0;
    if (byteLimit >= 0) {
        CountingOutput counter;
        writeBin(counter);
        const int64_t needed = int64_t(counter.bytesWritten());
        if (needed > byteLimit) {
            if (written)
                *written = needed;
            return false;
        }
    }
    const bool saved = path.length() > 0 && writeFileReplacing(path, [this, written](TOutputStream& out) {
        // A level that quick load would refuse is not saved: the old save stays.
        const bool whole = writeBin(out) && !out.error();
        if (written)
            *written = int64_t(out.bytesWritten());
        return whole;
    });
    if (!saved) {
        printText("Error: Failed to quick save: " + path + "\n");
        return false;
    }
    mCanQuickLoad = true;
    return true;
}

bool Scene::quickLoad()
{
    g_game->player()->dropToolBody();
    const TString path = userPath(g_game->levelId(), "quicksave.bin");
    LevelFileBytes save;
    TMemoryStream& saved = save.stream();
    if (path.length() == 0 || !readLevelFile(LevelFileKind::SceneFile, path, save) || !hasSceneFileMagic(saved)) {
        printText("Error: Failed to quick load: " + path + "\n");
        g_game->showNotice("Failed to quick load: " + path);
        return false;
    }
    // A file cut short or damaged after its header shows only while it is read, after the level was
    // cleared: the running level is kept in memory to be put back then.
    RunningLevel running(*this);
    // The same level goes on: what its drawing left out was said once already.
    DrawBudget* drawBudget = g_game->renderer() ? &g_game->renderer()->drawBudget : nullptr;
    const bool drawingSaid = drawBudget && drawBudget->lineSaid();
    clear();
    if (drawingSaid)
        drawBudget->markLineSaid();
    TString refusal;
    mReadingLevelFile = true;
    bool read = readBin(saved, &refusal);
    mReadingLevelFile = false;
    // The net looks on while the post-load work runs, and once more before the running level is let go,
    // that work on the workers and the uploads done.
    if (read) {
        TWorkStop stop(loadPastCeiling);
        read = postLoad(&stop);
        refusal = g_game->levelLoadTimeRefusal();
        read = read && refusal.length() == 0;
    }
    if (!read) {
        running.putBack();
        const TString why = refusal.length() > 0 ? ": " + refusal : TString();
        printText("Error: Failed to quick load: " + path + why + "\n");
        g_game->showNotice("Failed to quick load: " + path + (why.length() > 0 ? why : TString(": the save is damaged")));
        return false;
    }
    running.drop();
    quickloadScripts();
    mCanQuickLoad = true;
    return true;
}
