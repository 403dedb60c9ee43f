// tests/support/GameTestAccess.h
// What a test, benchmark or fuzz target reaches inside a Game: the parts it fills into a shell Game, the
// state and its switch, the level's names, the requests, the clock and the views. The Game names this
// struct its friend; insideOf(game) gives one for a statement.
// Threads: main thread.
#pragma once
#include "game/Game.h"

struct GameTestAccess
{
    explicit GameTestAccess(Game& game) : g(game) {}
    Game& g;

    // --- The parts a test fills in (a shell Game owns none of them)
    TRenderContext*& renderContext = g.mRenderContext;
    Device*& device = g.mDevice;
    Input*& input = g.mInput;
    Scene*& scene = g.mScene;
    Player*& player = g.mPlayer;
    Camera*& camera = g.mCamera;
    Renderer*& renderer = g.mRenderer;
    SoundManager*& soundManager = g.mSoundManager;
    GameSoundWorld*& soundWorld = g.mSoundWorld;
    Registry*& registry = g.mRegistry;
    PaletteStore*& paletteStore = g.mPaletteStore;
    BrushLibrary*& brushLibrary = g.mBrushLibrary;
    VoxFileCache*& voxFileCache = g.mVoxFileCache;
    TThreadPool*& threadPool = g.mThreadPool;
    PathRecorder*& pathRecorder = g.mPathRecorder;
    Editor*& editor = g.mEditor;
    Hud*& splashHud = g.mSplashHud;
    Hud*& aboutHud = g.mAboutHud;
    Hud*& loadingHud = g.mLoadingHud;
    Hud*& hud = g.mHud;
    Hud*& menuHud = g.mMenuHud;
    Hud*& customHud = g.mCustomHud;
    DebugOverlay*& debugOverlay = g.mDebugOverlay;
    TScreenCapture*& screenCapture = g.mScreenCapture;

    // --- The state, its switch and the overlays
    GameState& state = g.mState;
    GameState& requestedState = g.mRequestedState;
    float& transitionFade = g.mTransitionFade;
    bool& loadingText = g.mLoadingText;
    float& reloadFade = g.mReloadFade;
    bool& playState = g.mPlayState;
    bool& paused = g.mPaused;
    bool& mapOpen = g.mMapOpen;
    bool& quitRequested = g.mQuitRequested;
    bool& inUpdate = g.mInUpdate;
    bool& inStep = g.mInStep;
    bool& noEditor = g.mNoEditor;

    // --- The level and the custom interface
    TString& levelId = g.mLevelId;
    TString& levelPath = g.mLevelPath;
    TString& missionId = g.mMissionId;
    TString& missionLayers = g.mMissionLayers;
    bool& fromEditor = g.mFromEditor;
    TString& customUiScript = g.mCustomUiScript;
    bool& customUiMayWriteOptions = g.mCustomUiMayWriteOptions;

    // --- Requests the next play frame carries out
    bool& quickLoadRequested = g.mQuickLoadRequested;
    bool& quickSaveRequested = g.mQuickSaveRequested;
    bool& restartLevelRequested = g.mRestartLevelRequested;

    // --- The nets
    LevelWatchdog& levelWatchdog = g.mLevelWatchdog;
    static constexpr float levelQuickSaveSeconds = Game::levelQuickSaveSeconds;
    static constexpr int64_t levelQuickSaveBytesPerMinute = Game::levelQuickSaveBytesPerMinute;

    // --- The clock, the views and the window
    int32_t& frameCount = g.mFrameCount;
    int32_t& stepCount = g.mStepCount;
    float& step = g.mStep;
    float& frameTime = g.mFrameTime;
    float& realTime = g.mRealTime;
    float& gameTime = g.mGameTime;
    float& accumulator = g.mAccumulator;
    TTimer& frameTimer = g.mFrameTimer;
    float (*&frameSecondsSource)() = g.mFrameSecondsSource;
    int64_t (*&loadTicksSource)() = g.mLoadTicksSource;
    int64_t& workerTicksWeight = g.mWorkerTicksWeight;
    int32_t& width = g.mWidth;
    int32_t& height = g.mHeight;
    TViewProjection& worldView = g.mWorldView;
    TViewProjection& uiView = g.mUiView;
    float& screenFocusFade = g.mScreenFocusFade;
    TTransform& screenViewPose = g.mScreenViewPose;
    TFrameBuffer& uiFrameBuffer = g.mUiFrameBuffer;

    // --- Settings and hooks
    GameOptions& options = g.mOptions;
    bool& bindless = g.mBindless;
    TArray<ScriptCore*>& scriptHosts = g.mScriptHosts;
    Game::UrlLauncher& urlLauncher = g.mUrlLauncher;

    // What the frame does once the overlay covers a restart that was asked for.
    void restartLevel() { g.restartLevel(); }
};

inline GameTestAccess insideOf(Game& game)
{
    return GameTestAccess(game);
}
