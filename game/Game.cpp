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
    bindless = GlFeatures::probe().bindlessTextures;
    printText(TString("Using bindless: ") + bindless + "\n");
    seedRandom();

    g_game = this;
    device = gameDevice;
    width = device->getWidth();
    height = device->getHeight();

    const int threads = threadCount(getProcessorCount());
    printText(TString("Using ") + threads + " threads\n");
    threadPool = new TThreadPool(threads - 1);
    renderContext = new TRenderContext();
    brushLibrary = new BrushLibrary();
    levelId = TString();

    uiView.setPixelOrtho(width, height, -1.0f, 1.0f);
    const float s = interfaceScale(width, height);
    TMat4 scale;
    scale.m[0] = s;
    scale.m[5] = s;
    scale.m[10] = s;
    TMat4 scaled;
    uiView.view.multiply(scaled, scale);
    uiView.view = scaled;

    // A missing or refused file leaves its subtree empty; the options get their defaults below.
    registry = new Registry();
    registry->load("savegame", userPath(levelId, "savegame.xml"));
    registry->load("options", userPath(levelId, "options.xml"));
    options.writeDefaults(*registry);
    GameOptions::holdToRanges(*registry);
    options.read(*registry);
    setSwapInterval(options.vsync);

    soundWorld = new GameSoundWorld(*this);
    soundManager = new SoundManager(soundServicesOf(*this, *soundWorld));
    soundManager->loadSounds();
    paletteStore = new PaletteStore();
    renderer = new Renderer(renderContext, width, height, renderServices());
    if (renderer->blitShader.getProgram() == 0) {
        renderer->blitShader.loadUnlit(2, true, false, false);
        renderer->screenQuad.initQuad(true);
    }
    scene = new Scene();
    camera = new Camera();
    input = new Input();
    editor = new Editor(levelId);
    loadingHud = makeHud();
    hud = makeHud();
    menuHud = makeHud();
    customHud = makeHud();
    debugOverlay = new DebugOverlay();
    player = new Player();
    player->joinWorld(scene);
    pathRecorder = new PathRecorder();
    renderer->world = scene;
    soundManager->waitForLoads();
    voxFileCache = new VoxFileCache();
    // The editor's previews read the same .vox files and make their textures as the scene's are made.
    editor->voxFileCache = voxFileCache;
    editor->previewFeatures = renderContext->getFeatures();
    editor->previewFeatures.bindlessTextures = bindless;

    state = GameState::None;
    scene->publishRegistryState();
    startMenuScript();
    if (device->isDisplayChanged())
        menuHud->handleCommand("resolutionchanged");
    player->reset();
    hookInit();

    uiFrameBuffer.create(TFrameBufferFormat::Rgb8, width, height, false, false);
    uiFrameBuffer.setFilter(true, true, -1);
    loadingHud->load(dataPath(levelId, "ui/loading.lua"));

    if (device->isDisplayChanged()) {
        switchState(GameState::Menu);
    } else {
        requestedState = GameState::Splash;
        transitionFade = 0.0f;
        loadingText = false;
    }
    if (!registry->save("options", userPath(levelId, "options.xml")))
        registry->setBool("game.saveerror", true);
}

Game::~Game()
{
    if (!mOwnsParts)
        return;
    if (editor)
        editor->voxFileCache = nullptr;
    delete voxFileCache;
    voxFileCache = nullptr;
    hookShutdown();
    scene->clear();

    delete pathRecorder;
    delete debugOverlay;
    delete hud;
    delete menuHud;
    delete loadingHud;
    delete customHud;
    // Made on entering Splash or About and deleted on leaving; a run that ends in one of them still has it.
    delete splashHud;
    delete aboutHud;
    delete editor;
    delete input;
    delete camera;
    // The player leaves the step of the world that goes with the scene.
    player->leaveWorld();
    delete scene;
    delete player;
    delete soundManager;
    delete soundWorld;
    delete brushLibrary;
    delete paletteStore;
    delete renderer;
    delete renderContext;
    delete threadPool;
    delete registry;
    uiFrameBuffer.release();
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
    return editor;
}

void Game::startMenuScript()
{
    menuHud->load(dataPath(levelId, "ui/menu.lua"));
}

Hud* Game::makeHud()
{
    return new Hud(renderContext, width, height, uiView);
}
