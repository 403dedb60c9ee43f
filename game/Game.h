// game/Game.h
// The application object: it owns every long-lived part of the game, and g_game is the one process-wide
// pointer through which game-level code reaches it. So far it declares the members that the game world's
// code reads, and the fixed-step clock of the frame; construction, the states and the rest of the frame
// come later, and until then whoever makes a Game (a test fixture) makes the parts it needs and sets
// g_game.
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TViewProjection.h"
#include "core/text/TString.h"
#include "game/GameOptions.h"

#include <cstdint>

class BrushLibrary;
class Camera;
class Device;
class Editor;
class Hud;
class PaletteStore;
class PathRecorder;
class Player;
class Registry;
class Renderer;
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
    // The frame's clock: step becomes 0.0166667 s, the frame time is frameSeconds clamped to 0 .. 2 steps
    // (a long frame, a level load, costs at most two steps of catching up; a clock going back adds
    // nothing), and the accumulator grows by it, capped at 2.99 steps. Runs in every state, paused or not.
    void advanceClock(float frameSeconds);
    // Unless paused, runs fixedStep while the accumulator exceeds one step (strictly), taking a step off
    // each time: with the cap, at most two per frame. Returns how many ran.
    int runFixedSteps();
    // Loads the level of levelPath and missionId (the mission's prepared scene file "bin/" + missionId +
    // ".bin" when it exists, else the level XML) and, once it has loaded, starts its scripts. Names that could leave the data
    // folder are refused with an "Error: " line; a load that fails prints "Error: Failed to load: " and
    // the path, and the level left is the last one loaded whole or an empty one.
    void loadLevel();
    // One fixed step of the play state: sound bookkeeping, the held tool, the scene step, the player and
    // the in-game interface's update; then stepCount and gameTime advance.
    void fixedStep();

    int32_t width = 0, height = 0;           // the window's client size when the Game was made
    bool mapOpen = false;                    // the map view is shown
    PathRecorder* pathRecorder = nullptr;
    TRenderContext* renderContext = nullptr;  // the GL context; null without a window
    Renderer* renderer = nullptr;
    Scene* scene = nullptr;
    SoundManager* soundManager = nullptr;
    Camera* camera = nullptr;
    Hud* hud = nullptr;                      // the in-game interface
    // Every script host holding entity handles (level scripts, interfaces, screens): each forgets an
    // entity as it leaves the Scene. A host joins with its first handle and leaves as it is destroyed.
    TArray<ScriptCore*> scriptHosts;
    Player* player = nullptr;
    BrushLibrary* brushLibrary = nullptr;
    PaletteStore* paletteStore = nullptr;    // the shared palettes every voxel volume indexes
    Registry* registry = nullptr;
    VoxFileCache* voxFileCache = nullptr;    // the .vox files read for the current level
    TString levelId;                         // the level's name below "data/level/", for "LEVEL" paths
    TString levelPath;                       // the level XML: "data/level/" + file
    TString missionId;                       // selects a prepared scene file of the level
    TString missionLayers;                   // blank-separated layers of the mission; "" for a plain level
    float screenFocusFade = 0.0f;            // the fade of a screen taking the view; 0 after a load
    Device* device = nullptr;                // the window and its keyboard layout; null headless
    bool fromEditor = false;                 // play started from the editor: built bodies keep their ids
    Editor* editor = nullptr;                // the level editor and its one document
    TThreadPool* threadPool = nullptr;       // the workers of the physics and other parallel work
    TScreenCapture* screenCapture = nullptr; // set only while a screen capture runs
    bool paused = false;
    float step = 0.0166667f;                 // the fixed step; the frame sets it again each frame
    float gameTime = 0.0f;                   // the sum of fixed steps since the play state began
    float accumulator = 0.0f;                // frame time not yet simulated
    float frameTime = 0.0f;                  // this frame's clamped time
    float realTime = 0.0f;                   // the sum of frame times since the play state began
    int32_t stepCount = 0;                   // fixed steps since the play state began
    int32_t frameCount = 0;                  // drawn frames since the last state switch
    bool playState = false;                  // the play state runs (the acoustics follow the camera)
    bool inStep = false;                     // a fixed step is running
    TViewProjection worldView;               // the world camera's projection and view of this frame
    GameOptions options;
    bool bindless = false;                   // voxel textures use bindless handles

    // What the scripts' Command function (script/ScriptCommands.h) asks of the frame, which carries it
    // out and clears it: the requested state (0 none; 2 main menu, 3 about, 4 custom interface, 5 play,
    // 7 quit), the custom interface's script for state 4, and the play state's quick save, quick load and
    // level restart. uiView is the interface Huds' view-projection (1920 x 1080 units onto the window),
    // into which UiWorldToPixel maps.
    int32_t requestedState = 0;
    TString customUiScript;
    bool quickLoadRequested = false;
    bool quickSaveRequested = false;
    bool restartLevelRequested = false;
    TViewProjection uiView;
};

extern Game* g_game;
