// The Game's states and its frame.
#include "game/Game.h"

#include "audio/SoundManager.h"
#include "audioengine/TAudioMixer.h"
#include "core/data/Registry.h"
#include "core/files/DataPath.h"
#include "core/files/FileSystem.h"
#include "core/math/TMat4.h"
#include "core/math/TQuat.h"
#include "core/system/Print.h"
#include "editor/Editor.h"
#include "game/Camera.h"
#include "game/DebugOverlay.h"
#include "game/GameSoundWorld.h"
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

namespace {

// Written as it has always been, not as the nearest float to 1/60.
constexpr float FixedStep = 0.0166667f;
constexpr float ScreenFocusRise = 0.02f;  // per frame toward a screen in use
constexpr float ScreenFocusFall = 0.04f;  // per frame away from it
constexpr float NearPlane = 0.2f;
constexpr float FarPlane = 500.0f;
constexpr int KeyLeaveScreen = 'e';

// Ticks a state's interface, steps its script and draws it into target with the interface view.
void runInterface(Hud* hud, Game& game, TFrameBuffer& target)
{
    if (!hud)
        return;
    hud->tick(game.frameTime, *game.input);
    hud->update(game.step);
    if (game.renderContext) {
        game.renderContext->viewProjection = game.uiView;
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

} // namespace

RenderServices Game::renderServices() const
{
    RenderServices services;
    services.palettes = paletteStore;
    services.levelId = &levelId;
    services.options = registry;
    services.bindless = bindless;
    return services;
}

RenderView Game::renderView() const
{
    RenderView view;
    view.projection = worldView.projection;
    view.view = worldView.view;
    if (camera)
        view.camera = camera->renderCamera();
    if (player) {
        view.player.position = player->pose.transform.position;
        view.player.underwater = player->water.underwater;
        view.player.toolShown = player->tool.toolBody != nullptr;
        view.player.toolLowered = player->tool.toolLowered;
        view.player.grabbing = player->grab.grabbedBody != nullptr;
        view.player.holdDistance = player->grab.holdDistance;
        view.player.throwArmed = player->grab.throwing;
        view.player.health = player->vitals.health;
        view.player.timeSinceHeadUnder = player->water.timeSinceHeadUnder;
    }
    view.gameFrame = frameCount;
    view.gameTime = gameTime;
    view.screenFocusFade = screenFocusFade;
    view.mapOpen = mapOpen;
    return view;
}

void Game::setState(GameState s)
{
    if (s == requestedState)
        return;
    loadingText = !(s == GameState::Splash || s == GameState::Menu || s == GameState::About || s == GameState::Edit ||
                    s == GameState::Quit);
    if (state == GameState::Edit)
        loadingText = false;
    requestedState = s;
    transitionFade = 0.0f;
}

void Game::switchState(GameState s)
{
    transitionFade = 1.0f;

    // A level is read (and for play built) before anything of the state it replaces is left: a level that
    // is refused changes nothing, so the running level plays on, or the menu or the editor stays. The
    // names it came with give way to the running level's again, so that a restart restarts that one.
    if (s == GameState::Play && !fromEditor) {
        playLevelFromFile();
        return;
    }
    if (s == GameState::Edit && !fromEditor && state != GameState::Edit && editor && !noEditor) {
        editLevelFromFile();
        return;
    }

    leaveState(s, false);
    enterState(s);
}

void Game::playLevelFromFile()
{
    bool replaced = false;
    loadLevel([&] {
        leaveState(GameState::Play, true);
        enterPlayBeforeLevel();
        replaced = true;
    });
    if (!replaced) {
        keepRunningLevelNames();
        return;
    }
    mRunningLevel = {levelPath, missionId, missionLayers};
    player->reset();
    enterPlayAfterLevel();
}

void Game::editLevelFromFile()
{
    const TString previousId = levelId;
    if (!editor->loadLevel(levelPath, false)) {
        printText("Error: Failed to load: " + levelPath + "\n");
        levelId = previousId;
        keepRunningLevelNames();
        return;
    }
    leaveState(GameState::Edit, false);
    enterEditAfterLevel();
}

void Game::enterState(GameState s)
{
    switch (s) {
    case GameState::Splash:
        soundManager->stopMusic();
        splashHud = makeHud();
        loadInterface(splashHud, levelId, "ui/splash.lua");
        break;
    case GameState::Menu:
        soundManager->stopAll();
        if (menuHud)
            menuHud->handleCommand("activate");
        break;
    case GameState::About:
        soundManager->stopMusic();
        aboutHud = makeHud();
        loadInterface(aboutHud, levelId, "ui/about.lua");
        break;
    case GameState::CustomUi:
        // A downloaded level's script must not reach the player's options through an interface it starts.
        if (customHud)
            customHud->mayWriteOptions = customUiMayWriteOptions;
        loadInterface(customHud, levelId, customUiScript);
        soundManager->stopAll();
        break;
    case GameState::Play:
        playLevelFromEditor();
        break;
    case GameState::Edit:
        if (!noEditor && editor) {
            if (fromEditor) {
                editor->loadLevel(userPath(levelId, "temp.xml"), true);
                editor->restoreSelection();
            } else {
                editor->loadLevel(levelPath, false);
            }
        }
        enterEditAfterLevel();
        break;
    case GameState::Quit:
        // The run ends after this frame through the main body's shutdown, which joins the threads and
        // restores the display mode; nothing more is saved.
        quitRequested = true;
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
    missionId = TString();
    missionLayers = TString();
    const TTransform kept = player->pose.transform;
    scene->loadXml(userPath(levelId, "temp.xml"));
    scene->initScripts();
    player->reset();
    if (mEnteredPlayBefore)
        player->pose.transform = kept;
    enterPlayAfterLevel();
}

void Game::leaveState(GameState s, bool sceneReplaced)
{
    // Leaving play for the editor: the world pose of each level body the run still has, by editor id, for
    // the editor's "Arrange from last run". Only bodies still in the scene are read: the id map may
    // still name bodies the run removed.
    if (state == GameState::Play && s == GameState::Edit && editor && !noEditor) {
        editor->playTransforms.clear();
        for (Entity* e : scene->entitiesOfType(EntityBody)) {
            const THashMap<Body*, int>::Pair* id = scene->editorIds().find(static_cast<Body*>(e));
            if (id)
                editor->playTransforms.set({uint32_t(id->value), static_cast<Body*>(e)->transform});
        }
    }

    switch (state) {
    case GameState::Splash:
        if (splashHud)
            splashHud->unload();
        delete splashHud;
        splashHud = nullptr;
        break;
    case GameState::About:
        if (aboutHud)
            aboutHud->unload();
        delete aboutHud;
        aboutHud = nullptr;
        break;
    case GameState::CustomUi:
        if (customHud)
            customHud->unload();
        break;
    case GameState::Play:
        if (hud)
            hud->unload();
        paused = false;
        // A level load that replaced the scene has cleared it already.
        if (!sceneReplaced)
            scene->clear();
        break;
    case GameState::Edit:
        // A level load that replaced the scene has filled the palettes and brushes for the new level.
        if (!noEditor && editor && sceneReplaced)
            editor->resetAfterLevelLoad();
        else if (!noEditor && editor)
            editor->reset();
        break;
    default:
        break;
    }

    state = s;
    playState = s == GameState::Play;
    scene->publishRegistryState();
}

void Game::enterPlayBeforeLevel()
{
    // The overlay's "Edit recent" and "Play recent" take the level last played.
    if (!fromEditor)
        recentLevel = levelPath;
    if (pathRecorder)
        pathRecorder->reset(*scene);
    soundManager->stopMusic();
    if (camera)
        camera->setMode(CameraMode::FirstPerson, false);
}

void Game::enterPlayAfterLevel()
{
    mEnteredPlayBefore = true;
    player->pose.velocity = TVec3();
    loadInterface(hud, levelId, "ui/hud.lua");
    frameCount = 0;
    stepCount = 0;
    realTime = 0.0f;
    gameTime = 0.0f;
    if (debugOverlay)
        debugOverlay->visible = false;
}

void Game::enterEditAfterLevel()
{
    soundManager->stopAll();
    if (debugOverlay)
        debugOverlay->visible = false;
    // The view shows the previews, which the reader leaves to the edit state.
    if (!noEditor && editor)
        editor->rebuildPreviews(editor->root);
}

void Game::keepRunningLevelNames()
{
    if (state != GameState::Play)
        return;
    levelPath = mRunningLevel.path;
    missionId = mRunningLevel.mission;
    missionLayers = mRunningLevel.layers;
}

void Game::advanceClock(float frameSeconds)
{
    step = FixedStep;
    // Compared so that a NaN frame time counts as no time at all.
    const float f = frameSeconds > 0.0f ? std::min(frameSeconds, 2.0f * step) : 0.0f;
    accumulator = std::clamp(accumulator + f, 0.0f, 2.99f * step);
    frameTime = f;
    realTime += f;
}

bool Game::advanceTransition()
{
    bool switched = false;
    if (requestedState != GameState::None) {
        if (transitionFade > 1.0f) {
            const GameState s = requestedState;
            requestedState = GameState::None;
            switchState(s);
            switched = true;
        }
        transitionFade += fadeRate * frameTime;
    } else {
        transitionFade = std::max(transitionFade - fadeRate * frameTime, 0.0f);
    }
    return switched;
}

int Game::runFixedSteps()
{
    if (paused)
        return 0;
    int count = 0;
    while (accumulator > step) {
        fixedStep();
        accumulator -= step;
        count++;
    }
    return count;
}

void Game::fixedStep()
{
    inStep = true;
    soundManager->beginFixedStep();
    player->updateTools(step);
    scene->step(step);
    player->update(step);
    if (hud)
        hud->update(step);
    stepCount++;
    inStep = false;
    gameTime += step;
}

void Game::frame(Input& liveInput)
{
    TProfiler::beginFrame();

    const GameOptions previous = options;
    // Scripts with option rights may have written anything since the last frame.
    GameOptions::holdToRanges(*registry);
    options.read(*registry);
    if ((options.renderScale != previous.renderScale || options.quality != previous.quality) && renderer &&
        renderContext)
        renderer->reload();
    if (options.vsync != previous.vsync && renderContext)
        setSwapInterval(options.vsync);

    registry->setString("game.version", "0.4.6");
    registry->setString("game.path", currentDirectory());

    float dt = frameSecondsSource ? frameSecondsSource() : frameTimer.getSeconds();
    frameTimer.reset();
    if (screenCapture)
        dt = FixedStep;
    advanceClock(dt);

    advanceTransition();
    if (quitRequested) {
        // Quit ends the run here: nothing more is drawn or saved.
        TProfiler::endFrame();
        return;
    }

    if (debugOverlay)
        debugOverlay->takeKeys(liveInput);
    *input = liveInput;
    hookInput(*input);
    if (debugOverlay && debugOverlay->visible)
        input->clear();

    if (restartLevelRequested && reloadFade > 1.0f)
        restartLevel();

    soundManager->update(soundFrameOf(*this));

    if (state == GameState::Play)
        runPlayFrame();

    // The overlay rises while a restart or quick load waits and falls once it is done. Held just past the
    // 1.0 at which they run: a request that waits outside the play state would otherwise raise it without
    // bound and keep the screen covered that much longer after play begins.
    if (restartLevelRequested || quickLoadRequested)
        reloadFade = std::min(reloadFade + fadeRate * frameTime, 1.0f + fadeRate * 2.0f * FixedStep);
    else
        reloadFade = std::max(reloadFade - fadeRate * frameTime, 0.0f);

    drawInterfaces();
    drawLoadingOverlay();
    if (state != GameState::Edit)
        blitToWindow();

    TProfiler::endFrame();
    // The overlay takes the window's input: the Game's own copy was cleared while it shows.
    if (debugOverlay && debugOverlay->visible)
        debugOverlay->frame(liveInput);
    hookFrameEnd();
    if (screenCapture)
        TScreenCapture::frame(screenCapture);
    frameCount++;
    saveChangedSettings();
    updateMouseCapture();
}

void Game::restartLevel()
{
    restartLevelRequested = false;
    if (state != GameState::Play)
        return;
    const bool couldQuickLoad = scene->canQuickLoad();
    if (fromEditor) {
        scene->loadXml(userPath(levelId, "temp.xml"));
        scene->initScripts();
    } else if (!loadLevel()) {
        // A level that can no longer be loaded leaves the running one as it was, the player and the
        // interface too.
        return;
    }
    player->reset();
    loadInterface(hud, levelId, "ui/hud.lua");
    paused = false;
    mapOpen = false;
    registry->setBool("game.restarted", true);
    scene->setCanQuickLoad(couldQuickLoad);
}

void Game::runPlayFrame()
{
    if (quickLoadRequested && reloadFade > 1.0f) {
        // A refused save leaves the running level, and its interface is neither reloaded nor told.
        if (scene->quickLoad()) {
            loadInterface(hud, levelId, "ui/hud.lua");
            if (hud)
                hud->handleCommand("quickload");
        }
        quickLoadRequested = false;
        paused = false;
    }
    if (quickSaveRequested) {
        scene->quickSave();
        if (hud)
            hud->handleCommand("quicksave");
        quickSaveRequested = false;
    }
    update();
    runFixedSteps();

    if (scene->screenInUse()) {
        screenFocusFade = std::min(screenFocusFade + ScreenFocusRise, 1.0f);
        if (screenFocusFade == 1.0f && input->isKeyPressed(KeyLeaveScreen))
            scene->useScreen(nullptr);
    } else {
        screenFocusFade = std::max(screenFocusFade - ScreenFocusFall, 0.0f);
    }
    drawWorld();
}

void Game::update()
{
    inUpdate = true;
    // Read before anything changes it: Escape while placing a plank cancels the plank, not the game.
    const bool placingPlank = player->plank.plankActive;
    // The in-world screens' loops fade toward what their scripts asked for in the last frame, and stop
    // when nothing asked (the scripts ask again as they tick).
    for (Entity* e : scene->entitiesOfType(EntityScreen)) {
        if (ScreenScript* script = static_cast<Screen*>(e)->hud)
            script->updateScreenLoops();
    }
    scene->publishRegistryState();

    if (!paused) {
        // The player steers only on foot, alive and outside a screen: else its input is empty.
        Input local;
        if (!scene->screenInUse() && !scene->vehicleDriven() && player->vitals.health > 0.0f)
            local = *input;
        const bool disable = registry->getBool("game.disableinput");
        if (disable)
            registry->setBool("game.disableinput", false);
        const bool overlayHidden = !debugOverlay || !debugOverlay->visible;
        if (overlayHidden && !mapOpen && !disable)
            player->handleInput(frameTime, local);
        scene->update(frameTime, *input);
    }
    if (hud)
        hud->tick(frameTime, *input);

    if (input->isKeyPressed(KeyCode::Escape) && !placingPlank) {
        if (paused)
            paused = false;
        else if (scene->screenInUse())
            scene->useScreen(nullptr);
        else
            paused = true;
    }
    if (input->isKeyPressed(KeyCode::Tab)) {
        mapOpen = !mapOpen;
        if (scene->screenInUse())
            mapOpen = false;
        // Opening the map lets go of a held body.
        if (mapOpen && player->grab.grabbedBody)
            player->dropGrabbed();
    }
    inUpdate = false;
}

void Game::drawWorld()
{
    Vehicle* vehicle = scene->vehicleDriven();
    if (mapOpen) {
        if (camera->mode != CameraMode::Map) {
            camera->setMode(CameraMode::Map, true);
            camera->setMapCentre(player->pose.transform.position);
        }
    } else if (vehicle) {
        if (camera->mode != CameraMode::VehicleFirstPerson && camera->mode != CameraMode::VehicleChase)
            camera->setMode(CameraMode::VehicleChase, camera->mode != CameraMode::Scripted);
        if (vehicle->body()) {
            // The driver point is in the vehicle's frame, as the player's seat is, not in the chassis body's.
            const TTransform& t = vehicle->transform();
            TVec3 offset;
            t.rotation.rotate(offset, vehicle->driverPoint());
            camera->setVehicleTarget(t.position + offset, vehicle->body()->velocity);
        }
    } else {
        if (camera->mode != CameraMode::FirstPerson)
            camera->setMode(CameraMode::FirstPerson, true);
        // The eye of the last fixed step carried forward by the share of a step the accumulator holds, so
        // that the view moves smoothly between steps.
        const float a = std::clamp(accumulator / step, 0.0f, 1.0f);
        TTransform pose = player->pose.eye;
        pose.position = player->pose.eye.position + (player->pose.eye.position - player->pose.previousEye.position) * a;
        const float t = screenFocusFade;
        if (t > 0.0f) {
            const float s = 1.0f - std::cos(t * 3.14159265f);
            const float h = s * 0.5f;
            const TQuat roll = quatAxisAngle(TVec3(0.0f, 0.0f, 1.0f), 0.2f * std::cos(s * 0.7853982f));
            const TQuat target = quatProduct(screenViewPose.rotation, roll);
            pose.position = pose.position * (1.0f - h) + screenViewPose.position * h;
            TQuat blended;
            quatSlerp(blended, pose.rotation, target, h, true);
            pose.rotation = blended;
        }
        camera->setPlayerPose(pose, player->ground.onGround ? player->pose.velocity : TVec3());
    }
    camera->update(frameTime, *input);
    // The held tool's model follows the camera of this frame.
    player->updateToolModel(frameTime);
    scene->prepareFrame();
    // The recorded path's lines join this frame's requests.
    if (pathRecorder)
        pathRecorder->draw(*scene);

    float fov = float(options.fov);
    if (camera->mode == CameraMode::Scripted && camera->overrideFov > 0.0f)
        fov = camera->overrideFov;
    float nearPlane = NearPlane;
    if (vehicle && vehicle->body() && camera->mode == CameraMode::VehicleChase)
        nearPlane = std::max(length(vehicle->body()->transform.position - camera->pose.position), NearPlane) * 0.1f;

    // float division: the aspect of a 16:9 window is 1.78, not 1.
    mat4Perspective(worldView.projection, float(width) / float(height), fov, nearPlane, FarPlane);
    worldView.setViewFromPose(camera->pose.position, camera->pose.rotation);

    if (!renderContext)
        return;
    renderContext->setTarget(uiFrameBuffer);
    renderContext->reset();
    renderContext->clear(true, true, true, TColor(0.0f, 0.0f, 0.0f, 1.0f));
    renderer->beginFrame(worldView.projection, worldView.view, scene);
    renderer->draw(uiFrameBuffer.getFramebuffer(), width, height, renderView());
    renderContext->viewProjection = uiView;
    renderContext->reset();
    if (hud)
        hud->draw(&uiFrameBuffer);
}

void Game::drawInterfaces()
{
    Hud* shown = nullptr;
    bool resetContext = false;
    switch (state) {
    case GameState::None: break;
    case GameState::Splash: shown = splashHud; break;
    case GameState::Menu: shown = menuHud; resetContext = true; break;
    case GameState::About: shown = aboutHud; break;
    case GameState::CustomUi: shown = customHud; resetContext = true; break;
    case GameState::Play: return;  // drawn by drawWorld
    case GameState::Edit:
        // The editor's view draws the window itself.
        if (!noEditor && editor && input)
            editor->view.update(*input);
        if (renderContext) {
            renderContext->reset();
            renderContext->clear(true, true, true, TColor(0.0f, 0.0f, 0.0f, 1.0f));
            if (!noEditor && editor) {
                editor->view.draw(*renderContext);
                if (input)
                    editor->panels.drawGui(*input, true);
            }
        }
        return;
    default: return;
    }
    if (renderContext) {
        renderContext->setTarget(uiFrameBuffer);
        if (resetContext)
            renderContext->reset();
        renderContext->clear(true, true, true, TColor(0.0f, 0.0f, 0.0f, 1.0f));
    }
    runInterface(shown, *this, uiFrameBuffer);
}

void Game::drawLoadingOverlay()
{
    if (transitionFade <= 0.0f && reloadFade <= 0.0f) {
        // The fade's last frame left the volume at what its last step above 0 gave: back to full.
        soundManager->setMasterVolume(1.0f);
        return;
    }
    const float u = std::max(transitionFade, reloadFade);
    soundManager->setMasterVolume(std::clamp(1.0f - u, 0.0f, 10.0f));
    registry->setFloat("game.loading.alpha", u);
    registry->setBool("game.loading.text", loadingText || reloadFade > 0.0f);
    if (renderContext)
        renderContext->setTarget(uiFrameBuffer);
    runInterface(loadingHud, *this, uiFrameBuffer);
}

void Game::blitToWindow()
{
    if (!renderContext || !renderer)
        return;
    TRenderContext& context = *renderer->context;
    context.setTarget(0u, 0, 0, width, height);
    context.viewProjection = TViewProjection();
    TRenderState blit;
    blit.shader = &renderer->blitShader;
    blit.blend = TBlendMode::Off;
    blit.cull = TCullMode::Off;
    blit.depthWrite = true;
    blit.colorMask = 15;
    blit.depthTest = false;
    blit.setTexture("uTexture", uiFrameBuffer.getColorTexture(0));
    context.apply(blit, false);
    context.drawTriangles(renderer->screenQuad, TMat4());
}

void Game::saveChangedSettings()
{
    // A failed save is not reported here: the next change tries again.
    if (registry->isChanged("options"))
        registry->save("options", userPath(levelId, "options.xml"));
    if (registry->isChanged("savegame"))
        registry->save("savegame", userPath(levelId, "savegame.xml"));
}

void Game::updateMouseCapture()
{
    if (!device)
        return;
    const bool overlayHidden = !debugOverlay || !debugOverlay->visible;
    // The about screen has a Back button, so its mouse stays free like the menu's.
    bool captured = (state == GameState::Splash || state == GameState::Play) && overlayHidden && !mapOpen && !paused;
    if (transitionFade > 0.0f)
        captured = true;
    device->setMouseCaptured(captured);
}

TVec2& Game::mapScreenThroughBarrel(TVec2& out, const TVec2& pixel) const
{
    float m = 0.0f;
    if (camera) {
        if (camera->mode == CameraMode::Map)
            m = camera->blend;
        else if (camera->previousMode == CameraMode::Map)
            m = 1.0f - camera->blend;
    }
    const float k = 1.0f - m;
    if (options.barrel == 0 || k <= 0.0f) {
        out = pixel;
        return out;
    }
    const float w = float(width), hgt = float(height);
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
    const float b = options.barrel != 0 ? 1.0f : 0.0f;
    const float w = float(width), hgt = float(height);
    const float a = hgt / w;
    const float u = pixel.x / w, v = pixel.y / hgt;
    const float x = 2.0f * u - 1.0f, y = (2.0f * v - 1.0f) * a;
    const float r = std::sqrt(x * x + y * y);
    const float s = (r * 0.05f * r + 0.9f) * r;
    const float i = 1.0f / std::sqrt(x * x + y * y + 1.1920929e-7f);
    const TVec2 distorted(((1.0f - b) * u + (i * x * s + 1.0f) * 0.5f * b) * w,
                          ((1.0f - b) * v + (i * y * s / a + 1.0f) * 0.5f * b) * hgt);
    worldView.screenRayDirection(out, distorted, width, height);
    return out;
}
