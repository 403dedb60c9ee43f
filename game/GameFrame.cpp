// The Game's states and its frame.
#include "game/Game.h"

#include "audio/SoundManager.h"
#include "audioengine/TAudioMixer.h"
#include "core/data/Registry.h"
#include "core/files/DataPath.h"
#include "core/files/FileSystem.h"
#include "core/math/TMat4.h"
#include "core/math/TQuat.h"
#include "core/memory/Memory.h"
#include "core/streams/TMemoryStream.h"
#include "core/system/Print.h"
#include "core/threads/TThreadPool.h"
#include "document/DocEntity.h"
#include "document/EditorDocument.h"
#include "editor/Editor.h"
#include "editor/EditorGui.h"
#include "game/Camera.h"
#include "game/DebugOverlay.h"
#include "game/GameSoundWorld.h"
#include "game/LevelBuildContext.h"
#include "game/Scene.h"
#include "game/TScreenCapture.h"
#include "gameplay/PathRecorder.h"
#include "gameplay/Player.h"
#include "gameplay/Screen.h"
#include "gameplay/Vehicle.h"
#include "graphics/TProfiler.h"
#include "graphics/TRenderContext.h"
#include "graphics/TRenderState.h"
#include "voxel/Body.h"
#include "platform/Device.h"
#include "platform/Hooks.h"
#include "platform/Input.h"
#include "platform/VideoSystem.h"
#include "render/Renderer.h"
#include "script/Hud.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Written as it has always been, not as the nearest float to 1/60.
constexpr float FixedStep = 0.0166667f;
constexpr float ScreenFocusRise = 0.02f;  // per frame toward a screen in use
constexpr float ScreenFocusFall = 0.04f;  // per frame away from it
constexpr float NearPlane = 0.2f;
constexpr float FarPlane = 500.0f;
// The loading overlay's highest level: 1.0 and the rise of one frame held to two steps.
constexpr float OverlayHeld = 1.0f + Game::fadeRate * 2.0f * FixedStep;
constexpr int KeyLeaveScreen = 'e';

// Ticks a state's interface, steps its script and draws it into target with the interface view.
void runInterface(Hud* hud, Game& game, TFrameBuffer& target)
{
    if (!hud)
        return;
    hud->tick(game.frameTime(), *game.input());
    hud->update(game.step());
    if (game.renderContext()) {
        game.renderContext()->viewProjection = game.uiView();
        hud->draw(&target);
    }
}

// Loads an interface script below the data folder; a name that could leave it is refused.
void loadInterface(Hud* hud, const TString& levelId, const TString& name)
{
    if (!hud)
        return;
    if (!isContainedPath(name)) {
        printText("Error: Refused interface script outside the data folder: " + name + "\n");
        return;
    }
    hud->load(dataPath(levelId, name));
}

// The author's open document as it stood before a level was played from the editor: the level load reads
// the level into the editor's document, so a level refused after its read would otherwise leave the editor
// holding the level file in place of the author's unsaved edits, under the author's path.
struct KeptDocument
{
    EditorDocument* document = nullptr;
    const DocEntity* root = nullptr;
    TMemoryStream tree;
    TArray<uint32_t> selectionIds;
    int64_t heldBytes = 0;
};

void keepDocument(EditorDocument& document, KeptDocument& kept)
{
    kept.document = &document;
    kept.root = document.root;
    document.saveSnapshot(kept.tree);
    for (const DocEntity* e : document.selection)
        kept.selectionIds.append(e->id);
    kept.heldBytes = document.heldBytes;
}

// Puts the kept document back after a refused load, as an undo puts a state back; its path and undo history
// were never touched.
void putBackDocument(KeptDocument& kept)
{
    if (!kept.document)
        return;
    EditorDocument& document = *kept.document;
    // The new level is read beside the open document and replaces it only once whole, so a root that did
    // not change means the load was refused before the document was left.
    if (document.root == kept.root)
        return;
    // The refused build emptied and refilled the palettes and brushes the previews draw with: they are made
    // again, as for a document opened anew.
    document.clearVoxCaches();
    kept.tree.setReadPosition(0);
    document.restoreSnapshot(kept.tree, int(kept.tree.size()));
    document.savedSelectionIds = kept.selectionIds;
    document.restoreSelection();
    document.heldBytes = kept.heldBytes;
}

} // namespace

RenderServices Game::renderServices() const
{
    RenderServices services;
    services.palettes = mPaletteStore;
    services.levelId = &mLevelId;
    services.options = mRegistry;
    services.bindless = mBindless;
    return services;
}

RenderView Game::renderView() const
{
    RenderView view;
    view.projection = mWorldView.projection;
    view.view = mWorldView.view;
    if (mCamera)
        view.camera = mCamera->renderCamera();
    if (mPlayer) {
        view.player.position = mPlayer->pose.transform.position;
        view.player.underwater = mPlayer->water.underwater;
        view.player.toolShown = mPlayer->tool.toolBody != nullptr;
        view.player.toolLowered = mPlayer->tool.toolLowered;
        view.player.grabbing = mPlayer->grab.grabbedBody != nullptr;
        view.player.holdDistance = mPlayer->grab.holdDistance;
        view.player.throwArmed = mPlayer->grab.throwing;
        view.player.health = mPlayer->vitals.health;
        view.player.timeSinceHeadUnder = mPlayer->water.timeSinceHeadUnder;
    }
    view.gameFrame = mFrameCount;
    view.gameTime = mGameTime;
    view.screenFocusFade = mScreenFocusFade;
    view.mapOpen = mMapOpen;
    return view;
}

void Game::setState(GameState s)
{
    if (s == mRequestedState)
        return;
    mLoadingText = !(s == GameState::Splash || s == GameState::Menu || s == GameState::About || s == GameState::Edit ||
                    s == GameState::Quit);
    if (mState == GameState::Edit)
        mLoadingText = false;
    mRequestedState = s;
    mTransitionFade = 0.0f;
}

void Game::startCustomUi(const TString& script, bool mayWriteOptions)
{
    mCustomUiScript = script;
    mCustomUiMayWriteOptions = mayWriteOptions;
    setState(GameState::CustomUi);
}

void Game::requestQuickSave(bool askedByLevel)
{
    mQuickSaveAskedByLevel = askedByLevel && (!mQuickSaveRequested || mQuickSaveAskedByLevel);
    mQuickSaveRequested = true;
}

void Game::requestQuickLoad(bool askedByLevel)
{
    mQuickLoadAskedByLevel = askedByLevel && (!mQuickLoadRequested || mQuickLoadAskedByLevel);
    mQuickLoadRequested = true;
}

void Game::requestRestart(bool askedByLevel)
{
    mRestartAskedByLevel = askedByLevel && (!mRestartLevelRequested || mRestartAskedByLevel);
    mRestartLevelRequested = true;
}

void Game::playLevel(const TString& path, const TString& mission, const TString& layers, bool askedByLevel)
{
    // The last ask names the level, so it says who asked.
    mPlayAskedByLevel = askedByLevel;
    mFromEditor = false;
    mLevelPath = path;
    mMissionId = mission;
    mMissionLayers = layers;
    mNoEditor = false;
    setState(GameState::Play);
}

void Game::editLevel(const TString& path)
{
    mFromEditor = false;
    mLevelPath = path;
    mNoEditor = false;
    setState(GameState::Edit);
}

void Game::switchState(GameState s)
{
    mTransitionFade = 1.0f;

    // A level is read (and for play built) before anything of the state it replaces is left: a level that
    // is refused changes nothing, so the running level plays on, or the menu or the editor stays. The
    // names it came with give way to the running level's again, so that a restart restarts that one.
    if (s == GameState::Play && !mFromEditor) {
        playLevelFromFile();
        return;
    }
    if (s == GameState::Edit && !mFromEditor && mEditor && !mNoEditor) {
        editLevelFromFile();
        return;
    }

    leaveState(s, false);
    enterState(s);
}

void Game::playLevelFromFile()
{
    bool replaced = false;
    const bool askedByLevel = mPlayAskedByLevel;
    mPlayAskedByLevel = false;
    // Kept before the memory baseline and the load's clock: the author's document is not the level's cost.
    KeptDocument kept;
    if (mState == GameState::Edit && mEditor && !mNoEditor)
        keepDocument(*mEditor, kept);
    if (!askedByLevel && mScene->rootEntities().count() == 0)
        takeMemoryBaseline();
    // A level start the running level asked for is its own cost, refused or not: the net counts it.
    const int64_t started = TTimer::getThreadProcessorTicks();
    loadLevel(
        [&] {
            leaveState(GameState::Play, true);
            enterPlayBeforeLevel();
            replaced = true;
        },
        askedByLevel);
    if (replaced) {
        if (!askedByLevel) {
            mLevelQuickSaveBytesLeft = double(levelQuickSaveBytesPerMinute);
            mLevelQuickSaveBytesWanted = 0;
        }
        mRunningLevel = {mLevelPath, mMissionId, mMissionLayers};
        mPlayer->reset();
        enterPlayAfterLevel(askedByLevel);
    } else {
        putBackDocument(kept);
        keepRunningLevelNames();
        leaveLostLevel();
    }
    if (askedByLevel)
        mLevelAskedTicks += TTimer::getThreadProcessorTicks() - started;
}

void Game::editLevelFromFile()
{
    const TString previousId = mLevelId;
    const bool editing = mState == GameState::Edit;
    // While editing, the editor reads the new level beside its open document, which a refused file
    // leaves with its unsaved edits and undo history; so does one whose read passes the load net's time.
    const LoadTiming timing(*this);
    mEditor->readCheck = [this] {
        const TString why = levelLoadTimeRefusal();
        return why.length() > 0 ? "the level is refused: " + why : why;
    };
    if (!mEditor->loadLevel(mLevelPath, false)) {
        const TString why = mEditor->readError;
        printText("Error: Failed to load: " + mLevelPath + (mEditor->readStopped ? ": " + why : TString()) + "\n");
        showNotice("Failed to load: " + mLevelPath + (why.length() > 0 ? ": " + why : TString()));
        mLevelId = previousId;
        keepRunningLevelNames();
        return;
    }
    // The overlay's "Play recent" and "Edit recent" take the level now open.
    if (mDebugOverlay)
        mDebugOverlay->recentLevel = mLevelPath;
    if (editing) {
        // The document is replaced already; only the previews the old one shared go, and what a save of
        // the old one said.
        mEditor->clearVoxCaches();
        mEditor->panels.clearNotice();
    } else {
        leaveState(GameState::Edit, false);
    }
    enterEditAfterLevel();
}

void Game::enterState(GameState s)
{
    switch (s) {
    case GameState::Splash:
        mSoundManager->stopMusic();
        mSplashHud = makeHud();
        loadInterface(mSplashHud, mLevelId, "ui/splash.lua");
        break;
    case GameState::Menu:
        mSoundManager->stopAll();
        if (mMenuHud)
            mMenuHud->handleCommand("activate");
        break;
    case GameState::About:
        mSoundManager->stopMusic();
        mAboutHud = makeHud();
        loadInterface(mAboutHud, mLevelId, "ui/about.lua");
        break;
    case GameState::CustomUi:
        // A downloaded level's script must not reach the player's options through an interface it starts.
        // Nor hold a frame longer than the level's own scripts may, nor more memory: the interface a level
        // starts shares the level's frame budget, and its sounds, images and texts are charged to the level.
        if (mCustomHud) {
            mCustomHud->mayWriteOptions = mCustomUiMayWriteOptions;
            mCustomHud->levelAccount = mCustomUiMayWriteOptions ? nullptr : &mLevelAccount;
        }
        loadInterface(mCustomHud, mLevelId, mCustomUiScript);
        mSoundManager->stopAll();
        break;
    case GameState::Play:
        playLevelFromEditor();
        break;
    case GameState::Edit:
        if (!mNoEditor && mEditor) {
            if (mFromEditor) {
                mEditor->loadLevel(userPath(mLevelId, "temp.xml"), true);
                mEditor->restoreSelection();
            } else {
                mEditor->loadLevel(mLevelPath, false);
            }
        }
        enterEditAfterLevel();
        break;
    case GameState::Quit:
        // The run ends after this frame through the main body's shutdown, which joins the threads and
        // restores the display mode; nothing more is saved.
        mQuitRequested = true;
        break;
    default:
        break;
    }
}

void Game::playLevelFromEditor()
{
    // The editor's hand-over: the level as the editor left it, the player where it stood (except on the
    // first entry into play of the process, which takes the level's spawn).
    enterPlayBeforeLevel();
    mMissionId = TString();
    mMissionLayers = TString();
    const TTransform kept = mPlayer->pose.transform;
    if (mScene->rootEntities().count() == 0)
        takeMemoryBaseline();
    {
        const LoadTiming timing(*this);
        const LevelAccount::LoadRuns loadRuns(mLevelAccount, false);
        mScene->loadXml(userPath(mLevelId, "temp.xml"));
        mScene->initScripts();
    }
    mPlayer->reset();
    if (mEnteredPlayBefore)
        mPlayer->pose.transform = kept;
    enterPlayAfterLevel(false);
}

void Game::leaveState(GameState s, bool sceneReplaced)
{
    // Leaving play for the editor: the world pose of each level body the run still has, by editor id, for
    // the editor's "Arrange from last run". Only bodies still in the scene are read: the id map may
    // still name bodies the run removed.
    if (mState == GameState::Play && s == GameState::Edit && mEditor && !mNoEditor) {
        mEditor->playTransforms.clear();
        for (Entity* e : mScene->entitiesOfType(EntityBody)) {
            const THashMap<Body*, int>::Pair* id = mScene->editorIds().find(static_cast<Body*>(e));
            if (id)
                mEditor->playTransforms.set({uint32_t(id->value), static_cast<Body*>(e)->transform});
        }
    }

    switch (mState) {
    case GameState::Splash:
        if (mSplashHud)
            mSplashHud->unload();
        delete mSplashHud;
        mSplashHud = nullptr;
        break;
    case GameState::About:
        if (mAboutHud)
            mAboutHud->unload();
        delete mAboutHud;
        mAboutHud = nullptr;
        break;
    case GameState::CustomUi:
        if (mCustomHud)
            mCustomHud->unload();
        break;
    case GameState::Play:
        if (mHud)
            mHud->unload();
        mPaused = false;
        // What the level asked for ends with it: a quick save now would store the next level's start, a
        // quick load or a restart would leave it again.
        mRestartLevelRequested = mQuickLoadRequested = mQuickSaveRequested = false;
        mRestartAskedByLevel = mQuickLoadAskedByLevel = false;
        // A level load that replaced the scene has cleared it already.
        if (!sceneReplaced) {
            mScene->clear();
            memReturnFreed();
        }
        break;
    case GameState::Edit:
        // What the last save said belongs to that stay in the editor, and so does what waited for its
        // panels: back in the editor, nothing from before acts.
        if (!mNoEditor && mEditor)
            mEditor->panels.clearNotice();
        if (!mNoEditor && mEditor && mEditor->panels.gui)
            mEditor->panels.gui->forgetInput();
        // A level load that replaced the scene has filled the palettes and brushes for the new level.
        if (!mNoEditor && mEditor && sceneReplaced)
            mEditor->resetAfterLevelLoad();
        else if (!mNoEditor && mEditor)
            mEditor->reset();
        break;
    default:
        break;
    }

    mState = s;
    mPlayState = s == GameState::Play;
    mScene->publishRegistryState();
}

void Game::enterPlayBeforeLevel()
{
    // The overlay's "Edit recent" and "Play recent" take the level last played.
    if (!mFromEditor && mDebugOverlay)
        mDebugOverlay->recentLevel = mLevelPath;
    if (mPathRecorder)
        mPathRecorder->reset(*mScene);
    mSoundManager->stopMusic();
    if (mCamera)
        mCamera->setMode(CameraMode::FirstPerson, false);
}

void Game::enterPlayAfterLevel(bool askedByLevel)
{
    mEnteredPlayBefore = true;
    mPlayer->pose.velocity = TVec3();
    loadInterface(mHud, mLevelId, "ui/hud.lua");
    awaitInitLoads();
    // What the level before and the load itself freed goes back to the system, so that each level starts
    // from what it holds, not from the most any level before it held.
    memReturnFreed();
    mFrameCount = 0;
    mStepCount = 0;
    mRealTime = 0.0f;
    mGameTime = 0.0f;
    // A level that starts levels again and again (itself, or others in turn) goes on being watched.
    if (!askedByLevel)
        mLevelWatchdog.reset();
    if (mDebugOverlay)
        mDebugOverlay->visible = false;
}

void Game::awaitInitLoads()
{
    // What the level's scripts loaded in their init is heard and drawn from the first frame; a level naming
    // many long sounds or large images holds its load at most half a second for them all (they decode on
    // their own workers side by side), and the rest play and draw once decoded.
    const TTimer waited;
    mSoundManager->waitForLevelLoads(0.5f);
    mImageLoader.waitFor(0.5f - waited.getSeconds());
    mScene->uploadDecodedImages(true);
}

void Game::enterEditAfterLevel()
{
    // A document the author opens starts the net's count anew, as a level the player starts does.
    mLevelWatchdog.reset();
    mSoundManager->stopAll();
    if (mDebugOverlay)
        mDebugOverlay->visible = false;
    // The view shows the previews, which the reader leaves to the edit state. It draws them on play's
    // drawing budget, whose line a level opened here may print once.
    if (!mNoEditor && mEditor)
        mEditor->rebuildPreviews(mEditor->root);
    if (mRenderer)
        mRenderer->drawBudget.startLevel(mLevelId);
    // A level opened from its file says on screen what it plays without, as play does; the hand-over from
    // play (its temporary copy) was named when it was played.
    if (!mNoEditor && mEditor && !mFromEditor) {
        LevelBuildContext opened;
        mEditor->noteMissingFiles(opened);
        if (opened.missing.count > 0)
            showNotice(opened.missing.notice(mEditor->levelPath));
    }
}

void Game::keepRunningLevelNames()
{
    // The editor's level is the one its open document came from.
    if (mState == GameState::Edit && mEditor && !mNoEditor && mEditor->levelPath.length() > 0)
        mLevelPath = mEditor->levelPath;
    if (mState != GameState::Play)
        return;
    mLevelPath = mRunningLevel.path;
    mMissionId = mRunningLevel.mission;
    mMissionLayers = mRunningLevel.layers;
}

void Game::advanceClock(float frameSeconds)
{
    mStep = FixedStep;
    // Compared so that a NaN frame time counts as no time at all.
    const float f = frameSeconds > 0.0f ? std::min(frameSeconds, 2.0f * mStep) : 0.0f;
    mAccumulator = std::clamp(mAccumulator + f, 0.0f, 2.99f * mStep);
    mFrameTime = f;
    mRealFrameSeconds = frameSeconds > 0.0f ? frameSeconds : 0.0f;
    mRealTime += f;
}

bool Game::advanceTransition()
{
    // The overlay fades by the clock, not by the frame time held to two steps: at a frame a second that
    // would keep the loaded level covered for six frames. It stays within the rise of one held frame past
    // 1.0, so that one long frame (a load, a window left alone) cannot keep it up for longer.
    const float fade = fadeRate * mRealFrameSeconds;
    bool switched = false;
    if (mRequestedState != GameState::None) {
        if (mTransitionFade > 1.0f) {
            const GameState s = mRequestedState;
            mRequestedState = GameState::None;
            switchState(s);
            switched = true;
        }
        mTransitionFade = std::min(mTransitionFade + fade, OverlayHeld);
    } else {
        mTransitionFade = std::max(mTransitionFade - fade, 0.0f);
    }
    return switched;
}

int Game::runFixedSteps()
{
    if (mPaused)
        return 0;
    int count = 0;
    while (mAccumulator > mStep) {
        fixedStep();
        mAccumulator -= mStep;
        count++;
    }
    return count;
}

void Game::fixedStep()
{
    mInStep = true;
    mSoundManager->beginFixedStep();
    mPlayer->updateTools(mStep);
    mScene->step(mStep);
    mPlayer->update(mStep);
    if (mHud)
        mHud->update(mStep);
    mStepCount++;
    mInStep = false;
    mGameTime += mStep;
}

void Game::frame(Input& liveInput)
{
    TProfiler::beginFrame();
    measureDrawing();
    mLevelAccount.beginFrame();
    mLevelAskedTicks = 0;
    mPlayerAskedTicks = 0;
    mImageLoader.beginFrame();
    // Before the screens and the level's interface draw: their draws of this frame start whole.
    if (mRenderer)
        mRenderer->drawBudget.beginInterfaces(int64_t(mWidth) * int64_t(mHeight));

    const GameOptions previous = mOptions;
    // Scripts with option rights may have written anything since the last frame.
    GameOptions::holdToRanges(*mRegistry);
    mOptions.read(*mRegistry);
    if ((mOptions.renderScale != previous.renderScale || mOptions.quality != previous.quality) && mRenderer &&
        mRenderContext)
        reloadRenderer();
    if (mOptions.vsync != previous.vsync && mRenderContext)
        setSwapInterval(mOptions.vsync);

    mRegistry->setString("game.version", "0.4.6");
    mRegistry->setString("game.path", currentDirectory());

    float dt = mFrameSecondsSource ? mFrameSecondsSource() : mFrameTimer.getSeconds();
    mFrameTimer.reset();
    if (mScreenCapture)
        dt = FixedStep;
    advanceClock(dt);
    advanceNotice();
    mSecondsSinceLevelQuickSave = std::min(mSecondsSinceLevelQuickSave + mRealFrameSeconds, levelQuickSaveSeconds);
    mLevelQuickSaveBytesLeft =
        std::min(mLevelQuickSaveBytesLeft + double(mRealFrameSeconds) * double(levelQuickSaveBytesPerMinute) / 60.0,
                 double(levelQuickSaveBytesPerMinute));

    advanceTransition();
    if (mQuitRequested) {
        // Quit ends the run here: nothing more is drawn or saved.
        TProfiler::endFrame();
        return;
    }

    if (mDebugOverlay)
        mDebugOverlay->takeKeys(liveInput);
    // A slow frame's events are taken in order, a press of a key or a button at most once a frame: the
    // rest wait for the next frames, so that the interfaces and the game see every press and click.
    mInput->takeFrame(liveInput, mInputBacklog);
    hookInput(*mInput);
    // The overlay takes the window's input while it shows: the Game's copy holds nothing then, neither
    // keys held nor the frame's events (which the editor's panels read), and nothing waits for it.
    if (mDebugOverlay && mDebugOverlay->visible) {
        mInput->clear();
        mInput->beginFrame();
        mInputBacklog.waiting.clear();
        // Nor do the editor's panels keep what waited or was held for them: under the overlay a release
        // would act at the mouse's place, and after it an old press.
        if (mState == GameState::Edit && !mNoEditor && mEditor && mEditor->panels.gui)
            mEditor->panels.gui->forgetInput();
    }

    // The level's window of the frame starts here: a restart it asked for is its own cost too. The main
    // thread's part of it ends before the drawing; the workers' part runs on through the drawing, which
    // hands them the occupancy refills of the level's moving shapes. The workers' part of a load is left to
    // the load net (mLoadPoolTicks).
    const int64_t levelStart = TTimer::getThreadProcessorTicks();
    const int64_t poolStart = poolTicks();
    mLoadPoolTicks = 0;
    if (mRestartLevelRequested && mReloadFade > 1.0f) {
        // The player's restart is not the level's doing: the net leaves it out.
        const bool playerAsked = !mRestartAskedByLevel;
        restartLevel();
        if (playerAsked)
            mPlayerAskedTicks += TTimer::getThreadProcessorTicks() - levelStart;
    }

    mSoundManager->update(soundFrameOf(*this));

    const bool playing = mState == GameState::Play;
    if (playing)
        runPlayFrame();
    // What the level cost before the drawing; its runs while the world and the interfaces are drawn are
    // added from the account.
    const int64_t levelTicks = playing ? TTimer::getThreadProcessorTicks() - levelStart : 0;
    const double runsBeforeDraw = mLevelAccount.runSeconds();
    if (mState == GameState::Play)
        drawWorld();

    // The overlay rises while a restart or quick load waits and falls once it is done. Held just past the
    // 1.0 at which they run: a request that waits outside the play state would otherwise raise it without
    // bound and keep the screen covered that much longer after play begins.
    if (mRestartLevelRequested || mQuickLoadRequested)
        mReloadFade = std::min(mReloadFade + fadeRate * mRealFrameSeconds, OverlayHeld);
    else
        mReloadFade = std::max(mReloadFade - fadeRate * mRealFrameSeconds, 0.0f);

    const int64_t editorTicks = drawInterfaces();
    // What the level's frame left undrawn is said on screen too, once a level.
    TString drawingNotice;
    if (mRenderer && mRenderer->drawBudget.takeNotice(drawingNotice)) {
        showNotice(drawingNotice);
        // Over the play view, never over the death screen or a menu: a level's own interface shows it at once.
        mNoticeWaitsForPlay = mState == GameState::Play;
    }
    watchLevel(levelTicks + editorTicks + (poolTicks() - poolStart - mLoadPoolTicks), runsBeforeDraw);
    drawLoadingOverlay();
    if (mState != GameState::Edit) {
        const int64_t blitStart = TTimer::getThreadProcessorTicks();
        blitToWindow();
        mDrawMeasure.drawTicks += TTimer::getThreadProcessorTicks() - blitStart;
    }

    TProfiler::endFrame();
    // The overlay takes the window's input: the Game's own copy was cleared while it shows.
    if (mDebugOverlay && mDebugOverlay->visible)
        mDebugOverlay->frame(liveInput);
    else if (mDebugOverlay)
        mDebugOverlay->forgetInput();
    hookFrameEnd();
    if (mScreenCapture)
        TScreenCapture::frame(mScreenCapture);
    mFrameCount++;
    saveChangedSettings();
    updateMouseCapture();
}

void Game::restartLevel()
{
    mRestartLevelRequested = false;
    const bool askedByLevel = mRestartAskedByLevel;
    mRestartAskedByLevel = false;
    if (mState != GameState::Play)
        return;
    const bool couldQuickLoad = mScene->canQuickLoad();
    const LoadTiming timing(*this);
    if (mFromEditor) {
        const LevelAccount::LoadRuns loadRuns(mLevelAccount, askedByLevel);
        mScene->loadXml(userPath(mLevelId, "temp.xml"));
        mScene->initScripts();
    } else if (!loadLevel({}, askedByLevel)) {
        // A level that can no longer be loaded leaves the running one as it was, the player and the
        // interface too.
        leaveLostLevel();
        return;
    }
    mPlayer->reset();
    loadInterface(mHud, mLevelId, "ui/hud.lua");
    // As a fresh start does: the restarted init's sounds and images from the first frame.
    awaitInitLoads();
    memReturnFreed();
    mPaused = false;
    mMapOpen = false;
    mRegistry->setBool("game.restarted", true);
    mScene->setCanQuickLoad(couldQuickLoad);
}

void Game::runPlayFrame()
{
    if (mQuickLoadRequested && mReloadFade > 1.0f) {
        const int64_t started = TTimer::getThreadProcessorTicks();
        const bool playerAsked = !mQuickLoadAskedByLevel;
        // A refused save leaves the running level, and its interface is neither reloaded nor told.
        bool quickLoaded = false;
        {
            const LoadTiming timing(*this);
            const LevelAccount::LoadRuns loadRuns(mLevelAccount, mQuickLoadAskedByLevel);
            quickLoaded = mScene->quickLoad();
        }
        mQuickLoadAskedByLevel = false;
        if (quickLoaded) {
            awaitInitLoads();
            loadInterface(mHud, mLevelId, "ui/hud.lua");
            if (mHud)
                mHud->handleCommand("quickload");
        }
        mQuickLoadRequested = false;
        mPaused = false;
        // The player's quick load is not the level's doing: the net leaves it out.
        if (playerAsked)
            mPlayerAskedTicks += TTimer::getThreadProcessorTicks() - started;
    }
    const bool levelSaveSpaced = mSecondsSinceLevelQuickSave >= levelQuickSaveSeconds;
    // A save the allowance could not hold waits for as much as it needs, or for a whole minute's worth (the
    // level may have shrunk since it was counted).
    const double levelSaveWaitsFor =
        std::max(std::min(double(mLevelQuickSaveBytesWanted), double(levelQuickSaveBytesPerMinute)), 1.0);
    bool levelSaveWaits =
        mQuickSaveRequested && mQuickSaveAskedByLevel && (!levelSaveSpaced || mLevelQuickSaveBytesLeft < levelSaveWaitsFor);
    if (mQuickSaveRequested && !levelSaveWaits) {
        const int64_t started = TTimer::getThreadProcessorTicks();
        const bool playerAsked = !mQuickSaveAskedByLevel;
        // The level's save is counted before a byte is written: one past the allowance writes nothing.
        const int64_t byteLimit = playerAsked ? int64_t(-1) : int64_t(mLevelQuickSaveBytesLeft);
        int64_t written = 0;
        const bool saved = mScene->quickSave(&written, byteLimit);
        if (!playerAsked && !saved && written > byteLimit) {
            // Counting costs a save's work too: it comes again once the allowance holds what was counted,
            // and a save that no allowance holds is counted again only when a minute's worth has come back.
            mLevelQuickSaveBytesWanted = written;
            if (written > levelQuickSaveBytesPerMinute)
                mLevelQuickSaveBytesLeft = 0.0;
            levelSaveWaits = true;
        } else {
            if (saved && mHud)
                mHud->handleCommand("quicksave");
            mQuickSaveRequested = false;
            mQuickSaveAskedByLevel = false;
            if (!playerAsked) {
                mSecondsSinceLevelQuickSave = 0.0f;
                mLevelQuickSaveBytesLeft -= double(written);
                mLevelQuickSaveBytesWanted = 0;
            }
        }
        if (playerAsked)
            mPlayerAskedTicks += TTimer::getThreadProcessorTicks() - started;
    }
    if (levelSaveWaits) {
        // The level's ask waits for its turn, and is carried out then with the level as it is.
        int64_t& noted = levelSaveSpaced ? mLevelQuickSaveBytesNotedSerial : mLevelQuickSaveNotedSerial;
        if (noted != mLevelAccount.levelSerial()) {
            noted = mLevelAccount.levelSerial();
            const TString bound =
                levelSaveSpaced ? TString("write at most ") + int(levelQuickSaveBytesPerMinute >> 20) + " MB a minute"
                                : "are " + TString::fromFloat(levelQuickSaveSeconds, 0) + " s apart";
            printText("Quick saves of " + mLevelPath + " wait their turn: the quick saves a level asks for " + bound +
                      "\n");
        }
    }
    update();
    runFixedSteps();

    if (mScene->screenInUse()) {
        mScreenFocusFade = std::min(mScreenFocusFade + ScreenFocusRise, 1.0f);
        if (mScreenFocusFade == 1.0f && mInput->isKeyPressed(KeyLeaveScreen))
            mScene->useScreen(nullptr);
    } else {
        mScreenFocusFade = std::max(mScreenFocusFade - ScreenFocusFall, 0.0f);
    }
}

void Game::watchLevel(int64_t levelTicks, double runsBeforeDraw)
{
    // Only a level's own states are watched: play, the interface a level started (which runs on the
    // level's account) and the editor, whose view draws the level's content. The menu and the game's own
    // interfaces start the count anew.
    const bool levelInterface = mState == GameState::CustomUi && mCustomHud && mCustomHud->levelAccount;
    const bool editing = mState == GameState::Edit && mEditor && !mNoEditor;
    if (mState != GameState::Play && !levelInterface && !editing) {
        mLevelWatchdog.reset();
        return;
    }
    const double ticks = double(levelTicks + mLevelAskedTicks - mPlayerAskedTicks);
    const double seconds = ticks / double(TTimer::getFrequency()) + (mLevelAccount.runSeconds() - runsBeforeDraw);
    // The frame's real length so far: the test clock's when a test drives it.
    const float frameSeconds = mFrameSecondsSource ? mRealFrameSeconds : mFrameTimer.getSeconds();
    if (mLevelWatchdog.addFrame(float(seconds), frameSeconds)) {
        stopRunawayLevel(mLevelWatchdog.stopReason(mLevelPath));
        return;
    }
    // The editor's document is read within the account's bound, and no baseline is taken for it: the
    // memory net watches a running level.
    if (editing)
        return;
    // The memory net, once a drawn frame: a reading of the system's count, about ten microseconds.
    const int64_t processBytes = levelProcessBytes(0);
    if (mLevelWatchdog.pastMemoryCeiling(processBytes))
        stopRunawayLevel(LevelWatchdog::memoryStopReason(mLevelPath, mLevelWatchdog.levelBytes(processBytes)));
}

void Game::leaveLostLevel()
{
    if (mState != GameState::Play || !mScene->runningLevelLost())
        return;
    // The refused load printed and showed its line; the level it let go asked for nothing more.
    mRequestedState = GameState::None;
    switchState(GameState::Menu);
}

int64_t Game::levelProcessBytes(int64_t moreBytes)
{
    const int64_t processBytes = memProcessBytes();
    if (!mLevelWatchdog.pastMemoryCeiling(processBytes, moreBytes))
        return processBytes;
    // Freed blocks the C runtime keeps count in the reading until they go back to the system.
    memReturnFreed();
    return memProcessBytes();
}

TString Game::levelMemoryRefusal(int64_t moreBytes)
{
    const int64_t processBytes = levelProcessBytes(moreBytes);
    if (!mLevelWatchdog.pastMemoryCeiling(processBytes, moreBytes))
        return TString();
    // The figure that passed: what the game holds for the level and what the load is about to take.
    const int64_t held = mLevelWatchdog.levelBytes(processBytes), more = std::max<int64_t>(moreBytes, 0);
    return LevelWatchdog::memoryRefusal(more > INT64_MAX - held ? INT64_MAX : held + more);
}

int64_t Game::poolTicks() const
{
    return mThreadPool ? mThreadPool->taskProcessorTicks() * mWorkerTicksWeight : 0;
}

int64_t Game::workTicks() const
{
    return TTimer::getThreadProcessorTicks() + poolTicks();
}

int64_t Game::loadTicks() const
{
    return mLoadTicksSource ? mLoadTicksSource() : workTicks();
}

Game::LoadTiming::LoadTiming(Game& game) : mGame(game), mOuter(game.mLoadStartTicks < 0)
{
    // What a load hands the decoders and the driver is not the drawing's.
    mGame.mDrawMeasure.loaded = true;
    if (mOuter) {
        mGame.mLoadStartTicks = mGame.loadTicks();
        mPoolStart = mGame.poolTicks();
    }
}

Game::LoadTiming::~LoadTiming()
{
    if (!mOuter)
        return;
    mGame.mLoadStartTicks = -1;
    mGame.mLoadPoolTicks += mGame.poolTicks() - mPoolStart;
}

TString Game::levelLoadTimeRefusal() const
{
    if (mLoadStartTicks < 0)
        return TString();
    const int64_t ticks = loadTicks() - mLoadStartTicks;
    return LevelWatchdog::pastLoadCeiling(ticks, TTimer::getFrequency())
               ? LevelWatchdog::loadTimeRefusal(float(double(ticks) / double(TTimer::getFrequency())))
               : TString();
}

void Game::takeMemoryBaseline()
{
    memReturnFreed();
    mLevelWatchdog.setMemoryBaseline(memProcessBytes());
}

void Game::reloadRenderer()
{
    // Read with what was freed given back, on both sides, so that the old targets' pages are out of the
    // second reading and only what the rebuild kept is in it.
    memReturnFreed();
    const int64_t before = memProcessBytes();
    const int64_t ownBefore = mRenderer->targetBytesAtMost();
    mRenderer->reload();
    memReturnFreed();
    mLevelWatchdog.moveMemoryBaseline(before, memProcessBytes(), ownBefore, mRenderer->targetBytesAtMost());
}

void Game::stopRunawayLevel(const TString& reason)
{
    printText("Error: " + reason + "\n");
    showNotice(reason);
    // Nothing the level asked for outlives it: leaving play drops its quick save (which would replace the
    // player's with the stopped level), quick load and restart; a state it asked for goes too.
    mRequestedState = GameState::None;
    if (mState == GameState::Edit) {
        // The editor's document is the author's: the editor is left as the overlay's menu button leaves
        // it, asking first when the document holds unsaved changes; with nothing to ask, it stays.
        const EditorDocument* document = editorDocument();
        if (mDebugOverlay)
            mDebugOverlay->ask({DebugOverlay::Request::Kind::State, GameState::Menu, TString()});
        else if (!document || !document->isModified())
            switchState(GameState::Menu);
        return;
    }
    switchState(GameState::Menu);
}

int64_t Game::ownThreadTicks() const
{
    return (mThreadPool ? mThreadPool->taskProcessorTicks() : 0) + mImageLoader.workerProcessorTicks() +
           (mSoundManager ? mSoundManager->threadProcessorTicks() : 0);
}

void Game::measureDrawing()
{
    const int64_t process = TTimer::getProcessProcessorTicks();
    const int64_t main = TTimer::getThreadProcessorTicks();
    const int64_t own = ownThreadTicks();
    DrawMeasure& m = mDrawMeasure;
    if (m.process >= 0 && m.drewWorld && !m.loaded && mRenderer) {
        const int64_t outside = std::max<int64_t>(main - m.main - m.drawTicks, 0) + std::max<int64_t>(own - m.own, 0);
        const int64_t drawing = std::max<int64_t>(process - m.process - outside, 0);
        mRenderer->drawBudget.endFrame(double(drawing) / double(TTimer::getFrequency()));
    }
    m = DrawMeasure{process, main, own, 0, false, false};
}

bool Game::playShows() const
{
    return mState == GameState::Play && !mPaused && !mMapOpen && mPlayer && mPlayer->vitals.health > 0.0f;
}

void Game::showNotice(const TString& text)
{
    mNotice = text;
    mNoticeLeft = noticeSeconds;
    mNoticeWaitsForPlay = false;
}

void Game::advanceNotice()
{
    // The drawing notice counts its time while play shows, and waits meanwhile.
    if (mNoticeLeft <= 0.0f || (mNoticeWaitsForPlay && !playShows()))
        return;
    mNoticeLeft -= mRealFrameSeconds;
    if (mNoticeLeft <= 0.0f) {
        mNoticeLeft = 0.0f;
        mNotice = TString();
    }
}

void Game::update()
{
    mInUpdate = true;
    // Read before anything changes it: Escape while placing a plank cancels the plank, not the game.
    const bool placingPlank = mPlayer->plank.plankActive;
    // The in-world screens' loops fade toward what their scripts asked for in the last frame, and stop
    // when nothing asked (the scripts ask again as they tick).
    for (Entity* e : mScene->entitiesOfType(EntityScreen)) {
        if (ScreenScript* script = static_cast<Screen*>(e)->hud)
            script->updateScreenLoops();
    }
    mScene->publishRegistryState();

    if (!mPaused) {
        // The player steers only on foot, alive and outside a screen: else its input is empty.
        Input local;
        if (!mScene->screenInUse() && !mScene->vehicleDriven() && mPlayer->vitals.health > 0.0f)
            local = *mInput;
        const bool disable = mRegistry->getBool("game.disableinput");
        if (disable)
            mRegistry->setBool("game.disableinput", false);
        const bool overlayHidden = !mDebugOverlay || !mDebugOverlay->visible;
        if (overlayHidden && !mMapOpen && !disable)
            mPlayer->handleInput(mFrameTime, local);
        mScene->update(mFrameTime, *mInput);
    }
    if (mInput->isKeyPressed(KeyCode::Escape) && !placingPlank) {
        if (mPaused)
            mPaused = false;
        else if (mScene->screenInUse())
            mScene->useScreen(nullptr);
        else
            mPaused = true;
    }
    // After Escape: a page of the pause menu that Escape leaves for the menu's buttons pauses again here,
    // before this frame's steps.
    if (mHud)
        mHud->tick(mFrameTime, *mInput);
    if (mInput->isKeyPressed(KeyCode::Tab)) {
        mMapOpen = !mMapOpen;
        if (mScene->screenInUse())
            mMapOpen = false;
        // Opening the map lets go of a held body.
        if (mMapOpen && mPlayer->grab.grabbedBody)
            mPlayer->dropGrabbed();
    }
    mInUpdate = false;
}

void Game::drawWorld()
{
    Vehicle* vehicle = mScene->vehicleDriven();
    if (mMapOpen) {
        if (mCamera->mode != CameraMode::Map) {
            mCamera->setMode(CameraMode::Map, true);
            mCamera->setMapCentre(mPlayer->pose.transform.position);
        }
    } else if (vehicle) {
        if (mCamera->mode != CameraMode::VehicleFirstPerson && mCamera->mode != CameraMode::VehicleChase)
            mCamera->setMode(CameraMode::VehicleChase, mCamera->mode != CameraMode::Scripted);
        if (vehicle->body()) {
            // The driver point is in the vehicle's frame, as the player's seat is, not in the chassis body's.
            const TTransform& t = vehicle->transform();
            TVec3 offset;
            t.rotation.rotate(offset, vehicle->driverPoint());
            mCamera->setVehicleTarget(t.position + offset, vehicle->body()->velocity);
        }
    } else {
        if (mCamera->mode != CameraMode::FirstPerson)
            mCamera->setMode(CameraMode::FirstPerson, true);
        // The eye of the last fixed step carried forward by the share of a step the accumulator holds, so
        // that the view moves smoothly between steps.
        const float a = std::clamp(mAccumulator / mStep, 0.0f, 1.0f);
        TTransform pose = mPlayer->pose.eye;
        pose.position = mPlayer->pose.eye.position + (mPlayer->pose.eye.position - mPlayer->pose.previousEye.position) * a;
        const float t = mScreenFocusFade;
        if (t > 0.0f) {
            const float s = 1.0f - std::cos(t * 3.14159265f);
            const float h = s * 0.5f;
            const TQuat roll = quatAxisAngle(TVec3(0.0f, 0.0f, 1.0f), 0.2f * std::cos(s * 0.7853982f));
            const TQuat target = quatProduct(mScreenViewPose.rotation, roll);
            pose.position = pose.position * (1.0f - h) + mScreenViewPose.position * h;
            TQuat blended;
            quatSlerp(blended, pose.rotation, target, h, true);
            pose.rotation = blended;
        }
        mCamera->setPlayerPose(pose, mPlayer->ground.onGround ? mPlayer->pose.velocity : TVec3());
    }
    mCamera->update(mFrameTime, *mInput);
    // The held tool's model follows the camera of this frame.
    mPlayer->updateToolModel(mFrameTime);
    mScene->prepareFrame();
    // The recorded path's lines join this frame's requests.
    if (mPathRecorder)
        mPathRecorder->draw(*mScene);

    float fov = float(mOptions.fov);
    if (mCamera->mode == CameraMode::Scripted && mCamera->overrideFov > 0.0f)
        fov = mCamera->overrideFov;
    float nearPlane = NearPlane;
    if (vehicle && vehicle->body() && mCamera->mode == CameraMode::VehicleChase)
        nearPlane = std::max(length(vehicle->body()->transform.position - mCamera->pose.position), NearPlane) * 0.1f;

    // float division: the aspect of a 16:9 window is 1.78, not 1.
    mat4Perspective(mWorldView.projection, float(mWidth) / float(mHeight), fov, nearPlane, FarPlane);
    mWorldView.setViewFromPose(mCamera->pose.position, mCamera->pose.rotation);

    if (!mRenderContext)
        return;
    mRenderContext->setTarget(mUiFrameBuffer);
    mRenderContext->reset();
    mRenderContext->clear(true, true, true, TColor(0.0f, 0.0f, 0.0f, 1.0f));
    const int64_t drawStart = TTimer::getThreadProcessorTicks();
    mRenderer->beginFrame(mWorldView.projection, mWorldView.view, mScene);
    mRenderer->draw(mUiFrameBuffer.getFramebuffer(), mWidth, mHeight, renderView());
    mDrawMeasure.drawTicks += TTimer::getThreadProcessorTicks() - drawStart;
    mDrawMeasure.drewWorld = true;
    mRenderContext->viewProjection = mUiView;
    mRenderContext->reset();
    if (mHud)
        mHud->draw(&mUiFrameBuffer);
}

int64_t Game::drawInterfaces()
{
    Hud* shown = nullptr;
    bool resetContext = false;
    switch (mState) {
    case GameState::None: break;
    case GameState::Splash: shown = mSplashHud; break;
    case GameState::Menu: shown = mMenuHud; resetContext = true; break;
    case GameState::About: shown = mAboutHud; break;
    case GameState::CustomUi: shown = mCustomHud; resetContext = true; break;
    case GameState::Play: return 0;  // drawn by drawWorld
    case GameState::Edit: {
        // The editor's view draws the window itself.
        if (!mNoEditor && mEditor)
            mEditor->panels.advanceNotice(mRealFrameSeconds);
        if (!mNoEditor && mEditor && mInput)
            mEditor->view.update(*mInput);
        // What the view's draw of the level's content costs is the level's part of the editor's frame; the
        // author's own edits, undo, saves and panels are not.
        int64_t viewTicks = 0;
        if (mRenderContext) {
            mRenderContext->reset();
            mRenderContext->clear(true, true, true, TColor(0.0f, 0.0f, 0.0f, 1.0f));
            if (!mNoEditor && mEditor) {
                const int64_t viewStart = TTimer::getThreadProcessorTicks();
                mEditor->view.draw(*mRenderContext);
                viewTicks = TTimer::getThreadProcessorTicks() - viewStart;
                if (mInput)
                    mEditor->panels.drawGui(*mInput, mRealFrameSeconds, true);
            }
        }
        return viewTicks;
    }
    default: return 0;
    }
    if (mRenderContext) {
        mRenderContext->setTarget(mUiFrameBuffer);
        if (resetContext)
            mRenderContext->reset();
        mRenderContext->clear(true, true, true, TColor(0.0f, 0.0f, 0.0f, 1.0f));
    }
    runInterface(shown, *this, mUiFrameBuffer);
    return 0;
}

void Game::drawLoadingOverlay()
{
    const bool fading = mTransitionFade > 0.0f || mReloadFade > 0.0f;
    const float u = std::max(mTransitionFade, mReloadFade);
    // Once the fade is over, the volume goes back to full from what its last step above 0 gave.
    mSoundManager->setMasterVolume(fading ? std::clamp(1.0f - u, 0.0f, 10.0f) : 1.0f);
    // The overlay draws the notice as well; the editor draws its own window, with the notice in it.
    const bool noticeShown =
        mNotice.length() > 0 && mState != GameState::Edit && (!mNoticeWaitsForPlay || playShows());
    mRegistry->setString("game.notice", noticeShown ? mNotice : TString());
    if (!fading && !noticeShown)
        return;
    mRegistry->setFloat("game.loading.alpha", fading ? u : 0.0f);
    mRegistry->setBool("game.loading.text", fading && (mLoadingText || mReloadFade > 0.0f));
    if (mRenderContext)
        mRenderContext->setTarget(mUiFrameBuffer);
    runInterface(mLoadingHud, *this, mUiFrameBuffer);
}

void Game::blitToWindow()
{
    if (!mRenderContext || !mRenderer)
        return;
    TRenderContext& context = *mRenderer->context;
    context.setTarget(0u, 0, 0, mWidth, mHeight);
    context.viewProjection = TViewProjection();
    TRenderState blit;
    blit.shader = &mRenderer->blitShader;
    blit.blend = TBlendMode::Off;
    blit.cull = TCullMode::Off;
    blit.depthWrite = true;
    blit.colorMask = 15;
    blit.depthTest = false;
    blit.setTexture("uTexture", mUiFrameBuffer.getColorTexture(0));
    context.apply(blit, false);
    context.drawTriangles(mRenderer->screenQuad, TMat4());
}

void Game::saveChangedSettings()
{
    // A failed save is not reported here: the next change tries again.
    if (mRegistry->isChanged("options"))
        mRegistry->save("options", userPath(mLevelId, "options.xml"));
    // Counted in the frames' real seconds: the game clock's frame time is clamped to two steps, which at a
    // low frame rate would space the saves further than a second.
    mSecondsSinceProgressSave = std::min(mSecondsSinceProgressSave + mRealFrameSeconds, progressSaveSeconds);
    if (mRegistry->isChanged("savegame") && mSecondsSinceProgressSave >= progressSaveSeconds) {
        mRegistry->save("savegame", userPath(mLevelId, "savegame.xml"));
        mSecondsSinceProgressSave = 0.0f;
    }
}

void Game::updateMouseCapture()
{
    if (!mDevice)
        return;
    const bool overlayHidden = !mDebugOverlay || !mDebugOverlay->visible;
    // The about screen has a Back button, so its mouse stays free like the menu's.
    bool captured = (mState == GameState::Splash || mState == GameState::Play) && overlayHidden && !mMapOpen && !mPaused;
    if (mTransitionFade > 0.0f)
        captured = true;
    mDevice->setMouseCaptured(captured);
}

TVec2& Game::mapScreenThroughBarrel(TVec2& out, const TVec2& pixel) const
{
    float m = 0.0f;
    if (mCamera) {
        if (mCamera->mode == CameraMode::Map)
            m = mCamera->blend;
        else if (mCamera->previousMode == CameraMode::Map)
            m = 1.0f - mCamera->blend;
    }
    const float k = 1.0f - m;
    if (mOptions.barrel == 0 || k <= 0.0f) {
        out = pixel;
        return out;
    }
    const float w = float(mWidth), hgt = float(mHeight);
    const float a = hgt / w;
    const float u = pixel.x / w, v = pixel.y / hgt;
    const float x = 2.0f * u - 1.0f, y = (2.0f * v - 1.0f) * a;
    const float r = std::sqrt(x * x + y * y);
    // The real root of 0.05 s³ + 0.9 s = r by Cardano's formula, its constants scaled in.
    const float c = std::cbrt(std::sqrt(r * 0.00016875f * r + 0.00036449998f) * 1.7321f + r * 0.0225f);
    const float s = c * 7.6314f - 0.786222f / c;
    const float i = 1.0f / std::sqrt(x * x + y * y + 1.1920929e-7f);
    out.x = ((i * x * s + 1.0f) * 0.5f * k + (1.0f - k) * u) * w;
    out.y = ((i * y * s / a + 1.0f) * 0.5f * k + (1.0f - k) * v) * hgt;
    return out;
}

TVec3& Game::screenRayThroughBarrel(TVec3& out, const TVec2& pixel) const
{
    const float b = mOptions.barrel != 0 ? 1.0f : 0.0f;
    const float w = float(mWidth), hgt = float(mHeight);
    const float a = hgt / w;
    const float u = pixel.x / w, v = pixel.y / hgt;
    const float x = 2.0f * u - 1.0f, y = (2.0f * v - 1.0f) * a;
    const float r = std::sqrt(x * x + y * y);
    const float s = (r * 0.05f * r + 0.9f) * r;
    const float i = 1.0f / std::sqrt(x * x + y * y + 1.1920929e-7f);
    const TVec2 distorted(((1.0f - b) * u + (i * x * s + 1.0f) * 0.5f * b) * w,
                          ((1.0f - b) * v + (i * y * s / a + 1.0f) * 0.5f * b) * hgt);
    mWorldView.screenRayDirection(out, distorted, mWidth, mHeight);
    return out;
}
