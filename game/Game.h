// game/Game.h
// The application object: made once per run of the main body with the Device, it builds and owns every
// long-lived part of the game (pool, render context, registry, sound, renderer, palettes, brushes, scene,
// camera, editor, interfaces, debug overlay, player, path recorder), runs the states (splash, menu, about,
// custom interface, play, edit, quit) and the frame, and deletes the parts again. g_game is the one
// process-wide pointer through which game-level code reaches it; the destructor sets it back to null.
//
// Game() makes an empty shell that owns nothing: tests and benchmarks fill in the parts they need (through
// their GameTestAccess friend) and set g_game themselves. Game(Device*) builds everything and needs the
// window's OpenGL context. Other folders read the parts, the state and the clock through the calls below
// and change them only through the requests.
//
// The frame's pieces live in GameFrame.cpp (states, update, steps, world draw, barrel mapping).
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/data/LevelAccount.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/math/TViewProjection.h"
#include "core/system/TTimer.h"
#include "core/text/TString.h"
#include "game/GameOptions.h"
#include "game/GameState.h"
#include "game/LevelWatchdog.h"
#include "graphics/TFrameBuffer.h"
#include "graphics/TImageLoad.h"
#include "platform/Input.h"

#include <cstdint>
#include <functional>

class BrushLibrary;
class Camera;
class GameSoundWorld;
class DebugOverlay;
class Device;
class Editor;
class EditorDocument;
class Hud;
class PaletteStore;
class PathRecorder;
class Player;
class Registry;
class Renderer;
struct RenderServices;
struct RenderView;
class Scene;
class ScriptCore;
class SoundManager;
class TRenderContext;
class VoxFileCache;
class TThreadPool;
class TScreenCapture;

class Game
{
public:
    // The fade of the loading overlay, up and down, per second.
    static constexpr float fadeRate = 6.0f;

    // An empty shell: no parts, nothing owned; the members keep their initial values.
    Game();
    // Builds every part in order, prints "Using bindless: ..." and "Using N threads", loads "savegame.xml"
    // and "options.xml", writes the missing options and saves "options.xml" ("game.saveerror" set when
    // that fails), starts the menu and the loading scripts, and requests the splash (or, after a display
    // change, enters the menu at once). Needs a current OpenGL context.
    explicit Game(Device* device);
    // Deletes what the constructor built, in its order; an empty shell deletes nothing.
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // The pool size for processorCount logical processors: clamp(processorCount, 2, 12) threads, the main
    // thread included; the pool gets one fewer workers.
    static int threadCount(int processorCount);
    // The interface scale of a width x height window: height / 1080 when wider than 16:9, else width / 1920.
    static float interfaceScale(int width, int height);

    // --- The frame (GameFrame.cpp)
    // One frame with the live input: options, clock, state switch, restart, sound, the play state's
    // update, steps and world draw, the interfaces, the loading overlay, the final copy to the window,
    // the debug overlay, the capture, saving of changed settings and the mouse capture.
    void frame(Input& liveInput);
    // Records a request; the same request again changes nothing, another restarts the fade from 0.
    void setState(GameState s);
    // Leaves the current state and enters s at once. Entering Quit only marks quitRequested: the main
    // loop then ends the run through the normal shutdown. Play and the editor (from any state, the
    // editor's own included) read the level before anything is left: a refused level leaves the state,
    // the running level or the editor's open document, and the names it was loaded with as they were.
    void switchState(GameState s);
    // The window was closed or the system asked to quit: false when the run may end at once, true while
    // the editor's document holds unsaved changes, when the debug overlay asks first (its Save and
    // Discard quit, its Cancel stays in the editor). A close while the question is up waits for it too.
    bool holdsQuit();
    // The frame's clock: step becomes 0.0166667 s, the frame time is frameSeconds clamped to 0 .. 2 steps
    // (a long frame, a level load, costs at most two steps of catching up; a clock going back adds
    // nothing), and the accumulator grows by it, capped at 2.99 steps; the real frame seconds keep
    // frameSeconds unclamped. Runs in every state, paused or not.
    void advanceClock(float frameSeconds);
    // The state switch of the frame: a pending request is carried out once transitionFade exceeds 1,
    // while the fade rises by the frame's share; without one the fade falls to 0. True when it switched.
    bool advanceTransition();
    // Unless paused, runs fixedStep while the accumulator exceeds one step (strictly), taking a step off
    // each time: with the cap, at most two per frame. Returns how many ran.
    int runFixedSteps();
    // The play state's variable-rate update: screens' loops, the registry state, the player's input and
    // the scene update unless paused, the in-game interface's tick, then Escape and Tab.
    void update();
    // One fixed step of the play state: sound bookkeeping, the held tool, the scene step, the player and
    // the in-game interface's update; then stepCount and gameTime advance.
    void fixedStep();
    // The play state's camera, frame preparation and world draw into uiFrameBuffer, with the in-game
    // interface over it.
    void drawWorld();
    // What the renderer is given to draw this frame: worldView's matrices and the game state its passes read.
    RenderView renderView() const;
    // What the renderer is given at construction: the palettes, the level id, the options, the bindless flag.
    RenderServices renderServices() const;
    // Loads the level of levelPath and missionId (the mission's prepared scene file "bin/" + missionId +
    // ".bin" when it exists, else the level XML) and, once it has loaded, starts its scripts; replacing
    // runs as Scene::loadXml runs it. False when names that could leave the data folder are refused
    // (an "Error: " line) or the load fails ("Error: Failed to load: " and the path): the running level,
    // if any, stays as it was and replacing has not run.
    // The level's script code the load runs (main chunks, "init") shares one load budget, or, when
    // askedByLevel (the running level's scripts asked for the load), the frame's budget (LevelAccount).
    bool loadLevel(const std::function<void()>& replacing = {}, bool askedByLevel = false);
    // Where an undistorted pixel is shown after the renderer's barrel pass (the inverse of
    // r' = r (0.9 + 0.05 r²)); unchanged when the option is off or the map camera has fully blended in.
    TVec2& mapScreenThroughBarrel(TVec2& out, const TVec2& pixel) const;
    // The world direction seen through a pixel of the distorted image.
    TVec3& screenRayThroughBarrel(TVec3& out, const TVec2& pixel) const;
    // The editor's document, through which every level is read; null without an editor.
    EditorDocument* editorDocument() const;
    // Loads "ui/menu.lua" into menuHud.
    void startMenuScript();
    // The final copy: uiFrameBuffer onto the whole window with the renderer's blit program.
    void blitToWindow();

    // --- The parts, for the folders above the libraries (null in a shell until a test fills them in)
    TRenderContext* renderContext() const { return mRenderContext; }  // null without a window
    Device* device() const { return mDevice; }                        // null headless
    Input* input() const { return mInput; }                           // the Game's view of the frame's input
    Scene* scene() const { return mScene; }
    Player* player() const { return mPlayer; }
    Camera* camera() const { return mCamera; }
    Renderer* renderer() const { return mRenderer; }
    SoundManager* soundManager() const { return mSoundManager; }
    // The loading workers that decode the images a level hands over (sprites, its interfaces' images).
    TImageLoader& imageLoader() { return mImageLoader; }
    Registry* registry() const { return mRegistry; }
    // What the running level's scripts cost: their time in each drawn frame and the bytes they make the game hold.
    LevelAccount& levelAccount() { return mLevelAccount; }
    // The memory net behind the account (LevelWatchdog): empty while what the game holds for the running
    // level, or for the one a load is building, stays under LevelWatchdog::maxLevelBytes with moreBytes
    // more; else why a load is refused. A reading past the ceiling is taken again once the free blocks
    // have gone back to the system (milliseconds, only then), so that what the level freed does not count.
    TString levelMemoryRefusal(int64_t moreBytes = 0);
    // The load net (LevelWatchdog::maxLoadSeconds): empty while no load is timed or the one timed has
    // taken at most that much processor time, the main thread's and the pool's workers' together; else
    // why the load is refused. Asked at the memory net's checkpoints, every few dozen nodes of the level
    // document's read, while the load's work on the workers (merges, collision data, the occupancy volume)
    // and its uploads run (the load's TWorkStop, which ends that work early), and once they are done,
    // before the running level is let go.
    TString levelLoadTimeRefusal() const;
    PaletteStore* paletteStore() const { return mPaletteStore; }
    BrushLibrary* brushLibrary() const { return mBrushLibrary; }
    VoxFileCache* voxFileCache() const { return mVoxFileCache; }
    TThreadPool* threadPool() const { return mThreadPool; }
    PathRecorder* pathRecorder() const { return mPathRecorder; }
    Hud* hud() const { return mHud; }                                 // the in-game interface
    Hud* menuHud() const { return mMenuHud; }
    Hud* customHud() const { return mCustomHud; }
    DebugOverlay* debugOverlay() const { return mDebugOverlay; }
    TScreenCapture* screenCapture() const { return mScreenCapture; }  // set only while a capture runs
    // Every script host holding entity handles (level scripts, interfaces, screens): each forgets an
    // entity as it leaves the Scene. A host joins with its first handle and leaves as it is destroyed.
    TArray<ScriptCore*>& scriptHosts() { return mScriptHosts; }

    // --- The state and the level
    GameState state() const { return mState; }
    bool playState() const { return mPlayState; }  // the play state runs (the acoustics follow the camera)
    bool paused() const { return mPaused; }
    bool mapOpen() const { return mMapOpen; }
    bool quitRequested() const { return mQuitRequested; }
    const GameOptions& options() const { return mOptions; }
    bool bindless() const { return mBindless; }    // voxel textures use bindless handles
    int32_t width() const { return mWidth; }       // the window's client size when the Game was made
    int32_t height() const { return mHeight; }
    const TString& levelId() const { return mLevelId; }      // the level's name below "data/level/"
    const TString& levelPath() const { return mLevelPath; }  // "data/level/" + file
    const TString& missionId() const { return mMissionId; }
    const TString& missionLayers() const { return mMissionLayers; }
    bool fromEditor() const { return mFromEditor; }  // the level comes from the editor's hand-over file
    // The program "game.openurl" starts; null for core/system/OperatingSystem.h's launchProgram.
    using UrlLauncher = bool (*)(const char* const* arguments);
    UrlLauncher urlLauncher() const { return mUrlLauncher; }

    // --- The clock and the views of this frame
    int32_t frameCount() const { return mFrameCount; }
    float step() const { return mStep; }
    float frameTime() const { return mFrameTime; }
    // This frame's measured seconds, unclamped (0 for a clock going back): what real-time countdowns take.
    float realFrameSeconds() const { return mRealFrameSeconds; }
    float gameTime() const { return mGameTime; }
    float accumulator() const { return mAccumulator; }
    bool inStep() const { return mInStep; }
    float screenFocusFade() const { return mScreenFocusFade; }
    const TViewProjection& worldView() const { return mWorldView; }
    const TViewProjection& uiView() const { return mUiView; }

    // --- Requests from scripts, the interfaces and the level
    // askedByLevel: the running level asked (a script of its own, an interface it started, one of its
    // screens), not the player. The level's code in a load the level asked for runs on the frame's budget
    // of the level's account, in one the player asked for (the game's own interfaces, the overlay, the
    // editor) on a load budget of its own: a level asking for loads again and again keeps no frame long.
    // The player's ask wins over the level's while both wait.
    void setPaused(bool paused) { mPaused = paused; }
    // Carried out by the next frame of the play state; one the level asked for waits until
    // levelQuickSaveSeconds have passed since the level's last quick save, and while the level's saves
    // have written more than levelQuickSaveBytesPerMinute allows.
    void requestQuickSave(bool askedByLevel = false);
    void requestQuickLoad(bool askedByLevel = false);
    void requestRestart(bool askedByLevel = false);
    // Requests the CustomUi state with the interface script (below "data/") and whether it may write the
    // options: no more than the host that started it.
    void startCustomUi(const TString& script, bool mayWriteOptions);
    // Requests play of a level file with its mission and layers ("" for a plain level), or its editing:
    // the level file is read, not the editor's hand-over file, and the editor takes part again.
    void playLevel(const TString& path, const TString& mission, const TString& layers, bool askedByLevel = false);
    void editLevel(const TString& path);
    // Saves the editor's document over its file as the editor's Ctrl+S does; false without an editor, a
    // path, or when the file could not be written (said on screen by the editor).
    bool saveEditedLevel();
    // What the scene's load and clear set: the id under which the level being read finds its files, the
    // game time of a cleared level, the closed map, the screen's view.
    void setLevelId(const TString& levelId) { mLevelId = levelId; }
    void resetGameTime() { mGameTime = 0.0f; }
    void closeMap() { mMapOpen = false; }
    void setScreenViewPose(const TTransform& pose) { mScreenViewPose = pose; }
    void clearScreenFocus() { mScreenFocusFade = 0.0f; }

    // --- The notice: one line the game shows over whatever state it is in (why a level was refused or
    // stopped), for noticeSeconds of real time whatever the frame rate. The loading overlay's script
    // draws it over the menu, the play view and the interfaces (it reads "game.notice"), the editor at
    // the foot of its view, the debug overlay in its "Control" window. The caller prints its own line.
    static constexpr float noticeSeconds = 6.0f;
    // Shows text from now on, in place of any notice before it.
    void showNotice(const TString& text);
    // The notice's text while it shows, else "".
    const TString& notice() const { return mNotice; }

private:
    friend struct GameTestAccess;

    int32_t mWidth = 0, mHeight = 0;           // the window's client size when the Game was made
    GameState mState = GameState::None;
    GameState mRequestedState = GameState::None;  // None when no request is pending
    float mTransitionFade = 1.0f;             // the loading overlay during a state switch
    bool mLoadingText = false;                // the overlay shows its text during the switch
    float mReloadFade = 0.0f;                 // the overlay during a level restart or a quick load
    bool mMapOpen = false;                    // the map view is shown
    PathRecorder* mPathRecorder = nullptr;
    TRenderContext* mRenderContext = nullptr;  // the GL context; null without a window
    Input* mInput = nullptr;                  // the Game's view of each frame's input
    InputBacklog mInputBacklog;               // the live input's events the view has not taken yet
    Renderer* mRenderer = nullptr;
    Scene* mScene = nullptr;
    SoundManager* mSoundManager = nullptr;
    GameSoundWorld* mSoundWorld = nullptr;    // what soundManager asks of the game; made before it
    Camera* mCamera = nullptr;
    Editor* mEditor = nullptr;                // the level editor and its one document
    Hud* mSplashHud = nullptr;                // only in the Splash state
    Hud* mAboutHud = nullptr;                 // only in the About state
    Hud* mLoadingHud = nullptr;               // "ui/loading.lua", over every state while a fade runs
    Hud* mHud = nullptr;                      // the in-game interface
    Hud* mMenuHud = nullptr;                  // "ui/menu.lua"
    Hud* mCustomHud = nullptr;                // customUiScript in the CustomUi state
    DebugOverlay* mDebugOverlay = nullptr;
    Device* mDevice = nullptr;                // the window and its keyboard layout; not owned, null headless
    Player* mPlayer = nullptr;
    TString mLevelId;                         // the level's name below "data/level/", for "LEVEL" paths
    BrushLibrary* mBrushLibrary = nullptr;
    PaletteStore* mPaletteStore = nullptr;    // the shared palettes every voxel volume indexes
    Registry* mRegistry = nullptr;
    LevelAccount mLevelAccount;
    TImageLoader mImageLoader;
    TThreadPool* mThreadPool = nullptr;       // the workers of the physics and other parallel work
    TScreenCapture* mScreenCapture = nullptr; // set only while a screen capture runs
    VoxFileCache* mVoxFileCache = nullptr;    // the .vox files read for the current level
    TString mCustomUiScript;                  // the script of the CustomUi state, below "data/"
    bool mCustomUiMayWriteOptions = true;     // false when a host without that right (a level's) started it
    TString mLevelPath;                       // the level XML: "data/level/" + file
    TString mMissionId;                       // selects a prepared scene file of the level
    TString mMissionLayers;                   // blank-separated layers of the mission; "" for a plain level
    bool mFromEditor = false;                 // the level comes from the editor's hand-over file "temp.xml"
    bool mPaused = false;
    int32_t mFrameCount = 0;                  // frames since the last entry into the play state
    // Each save of the progress file writes it whole and flushes it to the disk, which takes milliseconds
    // whatever its size: while the progress keeps changing (a level may change it every frame) it is saved
    // at most once in this many real seconds, whatever the frame rate, and a change after a quiet stretch
    // in its own frame.
    static constexpr float progressSaveSeconds = 1.0f;
    float mSecondsSinceProgressSave = progressSaveSeconds;  // real frame seconds, held at the spacing
    int32_t mStepCount = 0;                   // fixed steps since the play state began
    float mStep = 0.0166667f;                 // the fixed step; the frame sets it again each frame
    float mFrameTime = 0.0f;                  // this frame's clamped time
    float mRealFrameSeconds = 0.0f;           // this frame's measured time, unclamped
    float mRealTime = 0.0f;                   // the sum of frame times since the play state began
    float mGameTime = 0.0f;                   // the sum of fixed steps since the play state began
    float mAccumulator = 0.0f;                // frame time not yet simulated
    TTimer mFrameTimer;                       // reset at the start of every frame
    TViewProjection mWorldView;               // the world camera's projection and view of this frame
    TViewProjection mUiView;                  // the scaled pixel projection of every interface draw
    bool mQuickLoadRequested = false;
    bool mQuickSaveRequested = false;
    bool mRestartLevelRequested = false;
    // The pending restart, quick load or level start was asked for by the running level alone.
    bool mRestartAskedByLevel = false;
    bool mQuickLoadAskedByLevel = false;
    bool mPlayAskedByLevel = false;
    bool mQuickSaveAskedByLevel = false;
    // A quick save writes the whole level and flushes it to the disk: the ones the level asks for are at
    // least this many real seconds apart (a later ask waits, then saves the level as it is then), so that
    // a level asking every tick writes a few saves a minute, not one a frame.
    static constexpr float levelQuickSaveSeconds = 5.0f;
    // Spacing alone lets a level whose save is huge write it again and again (180 MB every 5 s is 2 GB a
    // minute, each a frame of a second): the bytes the saves a level asks for write are bounded too, to
    // this many a minute of real time on average. The first level's save is about 0.9 MB, 11 MB a minute
    // at one every levelQuickSaveSeconds, so a level whose save is under 4 MB is never held by it. The
    // allowance fills at this rate up to a minute's worth, and a level's save is counted before it is
    // written: one that needs more than is left writes nothing and waits until the allowance holds it (a
    // save over a minute's worth waits for the player's own). A level the player starts has it whole.
    static constexpr int64_t levelQuickSaveBytesPerMinute = int64_t(48) << 20;
    float mSecondsSinceLevelQuickSave = levelQuickSaveSeconds;  // real frame seconds, held at the spacing
    double mLevelQuickSaveBytesLeft = double(levelQuickSaveBytesPerMinute);  // the allowance
    int64_t mLevelQuickSaveBytesWanted = 0;  // what the waiting save of the level needed when last counted
    int64_t mLevelQuickSaveNotedSerial = -1;  // the level account's serial whose waiting save was told
    int64_t mLevelQuickSaveBytesNotedSerial = -1;  // the same for a save held by its bytes
    // The main thread's processor ticks in the current frame of what the net adds to the level's window
    // (a level start the level asked for, which runs before the window) and takes off it (the player's
    // restart, quick load and quick save, which run inside it).
    int64_t mLevelAskedTicks = 0;
    int64_t mPlayerAskedTicks = 0;
    // The workers' ticks (poolTicks) of the loads within the frame's window, whoever asked: the load net
    // judges them against its ceiling, and the time net leaves them out, so that a level that starts a
    // large legal level is not stopped for the work its load hands the workers.
    int64_t mLoadPoolTicks = 0;
    // --- The drawing's measure, handed to the renderer's budget (DrawBudget::endFrame) at each frame's start
    // The processor time of the whole process from one frame's start to the next (swap to swap: the
    // driver's rasterising threads finish a frame before the swap returns), less what the game's own threads
    // spent outside the drawing: the main thread's time outside the drawing's spans, the pool's workers',
    // the image decoders' and the sound's threads'. What is left is the driver's threads and the main
    // thread's drawing. A span that loaded anything or did not draw the world in play is not handed on.
    struct DrawMeasure
    {
        int64_t process = -1;   // the readings at the span's start; -1 before the first
        int64_t main = 0;
        int64_t own = 0;        // ownThreadTicks
        int64_t drawTicks = 0;  // the main thread's in the drawing, this span
        bool drewWorld = false;
        bool loaded = false;
    };
    DrawMeasure mDrawMeasure;
    int64_t ownThreadTicks() const;
    void measureDrawing();
    // The drawing notice waits while play does not show (the menu, the pause menu, the death screen).
    bool mNoticeWaitsForPlay = false;
    bool playShows() const;
    float mScreenFocusFade = 0.0f;            // the fade of a screen taking the view; 0 after a load
    TTransform mScreenViewPose;               // the camera pose in front of the screen in use
    GameOptions mOptions;
    bool mInUpdate = false;                   // Game::update runs
    bool mInStep = false;                     // a fixed step is running
    bool mNoEditor = false;                   // entering and leaving Edit leave the editor alone
    TFrameBuffer mUiFrameBuffer;              // the world and every interface, copied to the window
    bool mBindless = false;                   // voxel textures use bindless handles

    TArray<ScriptCore*> mScriptHosts;         // see scriptHosts()
    TString mNotice;                          // see notice(); "" when none shows
    float mNoticeLeft = 0.0f;                 // real seconds the notice still shows
    LevelWatchdog mLevelWatchdog;             // counts the running level's long frames, watches its memory
    bool mPlayState = false;                  // the play state runs (the acoustics follow the camera)

    // --- The end of a run
    // Set on entering Quit: the main loop ends after this frame and the run shuts down as on a closed
    // window, so that the pool and audio threads are joined and the display mode is restored.
    bool mQuitRequested = false;

    // --- Frame-time source
    // When set, the frame takes its time from here instead of mFrameTimer (tests drive the clock).
    float (*mFrameSecondsSource)() = nullptr;

    // --- The load net's clock
    // Times one load (a level, a scene file, a quick load, the editor's open) from its making to its end;
    // a load inside another (a restart's level load) is timed by the outer one.
    class LoadTiming
    {
    public:
        explicit LoadTiming(Game& game);
        ~LoadTiming();
        LoadTiming(const LoadTiming&) = delete;
        LoadTiming& operator=(const LoadTiming&) = delete;

    private:
        Game& mGame;
        bool mOuter = false;
        int64_t mPoolStart = 0;  // poolTicks as the outer load began
    };
    // The load's processor ticks (workTicks) as the load being timed began; -1 while none is.
    int64_t mLoadStartTicks = -1;
    // When set, the load net reads its processor ticks here instead of workTicks (tests count its
    // readings).
    int64_t (*mLoadTicksSource)() = nullptr;
    int64_t loadTicks() const;
    // The nets' clock: the processor time the workers of the pool have spent in tasks (poolTicks), and
    // with it the main thread's own (workTicks), so that what a level hands to the workers, its merges,
    // physics islands and occupancy refills, counts as what it runs here does, whatever the number of
    // workers. Only the game's pool: its work is the running level's or a load's, while the image and
    // sound decoders and the background reader run on threads of their own.
    int64_t poolTicks() const;
    int64_t workTicks() const;
    // Tests weigh the workers' time by this (1 in the game), so that a level whose work on the workers
    // takes a second under the sanitizers passes the bounds of a player's build by that work alone. Set
    // between frames and outside loads: a difference of two readings must be taken at one weight.
    int64_t mWorkerTicksWeight = 1;

    // --- The browser of "game.openurl"
    // Starts the program that opens a web address; tests and fuzzing put one of their own here, so that
    // no browser opens.
    UrlLauncher mUrlLauncher = nullptr;

    // Whether the destructor deletes the parts: set by the building constructor only.
    bool mOwnsParts = false;
    // The hand-over load keeps the player's pose on every entry into play but the first.
    bool mEnteredPlayBefore = false;
    // The names the running level was loaded with: a refused level's names give way to them again.
    struct LevelNames
    {
        TString path, mission, layers;
    };
    LevelNames mRunningLevel;
    // The parts of switchState. A level file is read before the old state is left: playLevelFromFile
    // builds the level at levelPath for play, editLevelFromFile has the editor read it. Any other switch
    // leaves the current state and then enterState enters s; playLevelFromEditor is its play, the level
    // the editor left with the player kept where it stood.
    void playLevelFromFile();
    void editLevelFromFile();
    void enterState(GameState s);
    void playLevelFromEditor();
    // Leaving the current state (the scene is cleared on leaving play unless a level load has replaced it
    // already) and entering play around the level load and the edit state after the editor has read its
    // level. keepRunningLevelNames puts back the running level's names after a refused level, while a
    // level runs, or the path of the editor's open document while editing.
    void leaveState(GameState s, bool sceneReplaced);
    void enterPlayBeforeLevel();
    // askedByLevel: the running level asked for the load, which its count of long frames goes on through.
    void enterPlayAfterLevel(bool askedByLevel);
    void enterEditAfterLevel();
    // What the level's scripts loaded in their init (sounds, images) is waited for, together at most half
    // a second, and the images done are uploaded whole: after a level's load, a restart and a quick load.
    void awaitInitLoads();
    void keepRunningLevelNames();
    // The notice's time counted down by the frame's real seconds; at its end the text goes.
    void advanceNotice();
    // The net's stop: the level's line (reason) printed and shown, its pending requests dropped, the menu
    // entered.
    void stopRunawayLevel(const TString& reason);
    // A level the player asks for starts while no level is held: what the process holds now, with what
    // was freed given back to the system, is the memory net's baseline (the game's own memory in this
    // window, its render targets included).
    void takeMemoryBaseline();
    // The renderer rebuilds its targets and programs for the options the player changed: the game's own
    // memory, so the memory net's baseline moves by what the process's memory changed across it.
    void reloadRenderer();
    // The process's memory now, read again after the free blocks went back to the system when the first
    // reading passes the ceiling with moreBytes more.
    int64_t levelProcessBytes(int64_t moreBytes);
    // After a refused load in play: when the load let the running level go (Scene::runningLevelLost),
    // its pending requests are dropped and the menu entered, the load's line already shown.
    void leaveLostLevel();
    // The net's judgement at the end of a drawn frame: levelTicks is the processor time of the frame's
    // level window (the main thread's update and steps with the loads and saves in it, the editor view's
    // draw of the level, and the workers' tasks up to the end of the drawing but those of its loads,
    // mLoadPoolTicks), runsBeforeDraw the level
    // account's runSeconds at that window's end; the draws' runs since and the level's loads outside the
    // window (levelAskedTicks) are added, the player's asks inside it (playerAskedTicks) taken off. The
    // editor is watched by the time net alone; a stop there leaves it as the overlay's menu button does.
    void watchLevel(int64_t levelTicks, double runsBeforeDraw);
    // The interfaces of the state; in the editor its view and panels. Returns the main thread's processor
    // ticks of the editor view's draw of the level (0 in every other state).
    int64_t drawInterfaces();
    void drawLoadingOverlay();
    void restartLevel();
    // The play frame before the drawing: the quick load and save waiting, the update and the steps.
    void runPlayFrame();
    void saveChangedSettings();
    void updateMouseCapture();
    Hud* makeHud();
};

extern Game* g_game;
