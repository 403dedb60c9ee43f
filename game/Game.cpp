#include "game/Game.h"

#include "audio/SoundManager.h"
#include "core/data/Registry.h"
#include "core/files/DataPath.h"
#include "core/math/Random.h"
#include "core/math/TMat4.h"
#include "core/system/OperatingSystem.h"
#include "core/system/Print.h"
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Camera.h"
#include "game/DebugOverlay.h"
#include "game/GameSoundWorld.h"
#include "game/Scene.h"
#include "gameplay/PathRecorder.h"
#include "gameplay/Player.h"
#include "graphics/GlFeatures.h"
#include "graphics/TRenderContext.h"
#include "platform/Device.h"
#include "platform/Hooks.h"
#include "platform/Input.h"
#include "platform/VideoSystem.h"
#include "render/Renderer.h"
#include "script/Hud.h"
#include "voxel/BrushLibrary.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFileCache.h"

#include <algorithm>

Game* g_game = nullptr;

Game::Game() = default;

Game::Game(Device* gameDevice) : mOwnsParts(true)
{
    mBindless = GlFeatures::probe().bindlessTextures;
    printText(TString("Using bindless: ") + mBindless + "\n");
    seedRandom();

    g_game = this;
    mDevice = gameDevice;
    mWidth = mDevice->getWidth();
    mHeight = mDevice->getHeight();

    const int threads = threadCount(getProcessorCount());
    printText(TString("Using ") + threads + " threads\n");
    mThreadPool = new TThreadPool(threads - 1);
    mRenderContext = new TRenderContext();
    mBrushLibrary = new BrushLibrary();
    mLevelId = TString();

    mUiView.setPixelOrtho(mWidth, mHeight, -1.0f, 1.0f);
    const float s = interfaceScale(mWidth, mHeight);
    TMat4 scale;
    scale.m[0] = s;
    scale.m[5] = s;
    scale.m[10] = s;
    TMat4 scaled;
    mUiView.view.multiply(scaled, scale);
    mUiView.view = scaled;

    // A missing or refused file leaves its subtree empty; the options get their defaults below.
    mRegistry = new Registry();
    mRegistry->load("savegame", userPath(mLevelId, "savegame.xml"));
    mRegistry->load("options", userPath(mLevelId, "options.xml"));
    mOptions.writeDefaults(*mRegistry);
    GameOptions::holdToRanges(*mRegistry);
    mOptions.read(*mRegistry);
    setSwapInterval(mOptions.vsync);

    mSoundWorld = new GameSoundWorld(*this);
    mSoundManager = new SoundManager(soundServicesOf(*this, *mSoundWorld));
    mSoundManager->loadSounds();
    mPaletteStore = new PaletteStore();
    mRenderer = new Renderer(mRenderContext, mWidth, mHeight, renderServices());
    if (mRenderer->blitShader.getProgram() == 0) {
        mRenderer->blitShader.loadUnlit(2, true, false, false);
        mRenderer->screenQuad.initQuad(true);
    }
    mScene = new Scene();
    mCamera = new Camera();
    mInput = new Input();
    mEditor = new Editor(mLevelId);
    mLoadingHud = makeHud();
    mHud = makeHud();
    mMenuHud = makeHud();
    mCustomHud = makeHud();
    mDebugOverlay = new DebugOverlay();
    mPlayer = new Player();
    mPlayer->joinWorld(mScene);
    mPathRecorder = new PathRecorder();
    mRenderer->world = mScene;
    mSoundManager->waitForLoads();
    // What the level's .vox files keep is on its account.
    mVoxFileCache = new VoxFileCache(&mLevelAccount);
    // The editor's previews read the same .vox files and make their textures as the scene's are made.
    mEditor->voxFileCache = mVoxFileCache;
    mEditor->previewFeatures = mRenderContext->getFeatures();
    mEditor->previewFeatures.bindlessTextures = mBindless;

    mState = GameState::None;
    mScene->publishRegistryState();
    startMenuScript();
    if (mDevice->isDisplayChanged())
        mMenuHud->handleCommand("resolutionchanged");
    mPlayer->reset();
    hookInit();

    mUiFrameBuffer.create(TFrameBufferFormat::Rgb8, mWidth, mHeight, false, false);
    mUiFrameBuffer.setFilter(true, true, -1);
    mLoadingHud->load(dataPath(mLevelId, "ui/loading.lua"));

    if (mDevice->isDisplayChanged()) {
        switchState(GameState::Menu);
    } else {
        mRequestedState = GameState::Splash;
        mTransitionFade = 0.0f;
        mLoadingText = false;
    }
    if (!mRegistry->save("options", userPath(mLevelId, "options.xml")))
        mRegistry->setBool("game.saveerror", true);
}

Game::~Game()
{
    if (!mOwnsParts)
        return;
    if (mEditor)
        mEditor->voxFileCache = nullptr;
    delete mVoxFileCache;
    mVoxFileCache = nullptr;
    hookShutdown();
    mScene->clear();

    delete mPathRecorder;
    delete mDebugOverlay;
    delete mHud;
    delete mMenuHud;
    delete mLoadingHud;
    delete mCustomHud;
    // Made on entering Splash or About and deleted on leaving; a run that ends in one of them still has it.
    delete mSplashHud;
    delete mAboutHud;
    delete mEditor;
    delete mInput;
    delete mCamera;
    // The player leaves the step of the world that goes with the scene.
    mPlayer->leaveWorld();
    delete mScene;
    delete mPlayer;
    delete mSoundManager;
    delete mSoundWorld;
    delete mBrushLibrary;
    delete mPaletteStore;
    delete mRenderer;
    delete mRenderContext;
    delete mThreadPool;
    // The progress of the last frames may wait for its save (saveChangedSettings).
    if (mRegistry->isChanged("savegame"))
        mRegistry->save("savegame", userPath(mLevelId, "savegame.xml"));
    delete mRegistry;
    mUiFrameBuffer.release();
    // Nothing of this Game may be reached once it is gone: the next one (after a display change) sets it
    // again, and code that runs without a Game asks for null.
    if (g_game == this)
        g_game = nullptr;
}

int Game::threadCount(int processorCount)
{
    return std::clamp(processorCount, 2, 12);
}

float Game::interfaceScale(int windowWidth, int windowHeight)
{
    // Wider than 16:9: the height decides, so the 1920-wide virtual screen is not squeezed.
    if (float(windowWidth) / float(windowHeight) > 1.7777778f)
        return float(windowHeight) * 0.00092592591f;
    return float(windowWidth) * 0.00052083336f;
}

EditorDocument* Game::editorDocument() const
{
    return mEditor;
}

bool Game::holdsQuit()
{
    if (!mDebugOverlay)
        return false;
    // Quits at once when nothing would be lost; an ask while a question is open is passed over.
    mDebugOverlay->ask({DebugOverlay::Request::Kind::State, GameState::Quit, TString()});
    return mDebugOverlay->asking();
}

bool Game::saveEditedLevel()
{
    return mEditor && !mNoEditor && mEditor->saveInPlace();
}

void Game::startMenuScript()
{
    mMenuHud->load(dataPath(mLevelId, "ui/menu.lua"));
}

Hud* Game::makeHud()
{
    return new Hud(mRenderContext, mWidth, mHeight, mUiView);
}
