// game/Game.h
// The application object: it owns every long-lived part of the game, and g_game is the one process-wide
// pointer through which game-level code reaches it. So far it declares the members that the game world's
// code reads; construction, the states and the frame come later, and until then whoever makes a Game
// (a test fixture) makes the parts it needs and sets g_game.
// Threads: main thread.
#pragma once

class BrushLibrary;
class Editor;
class Hud;
class PaletteStore;
class PathRecorder;
class Player;
class Registry;
class Renderer;
class Scene;
class SoundManager;
class TThreadPool;

class Game
{
public:
    bool mapOpen = false;                    // the map view is shown
    PathRecorder* pathRecorder = nullptr;
    Renderer* renderer = nullptr;
    Scene* scene = nullptr;
    SoundManager* soundManager = nullptr;
    Hud* hud = nullptr;                      // the in-game interface
    Player* player = nullptr;
    BrushLibrary* brushLibrary = nullptr;
    PaletteStore* paletteStore = nullptr;    // the shared palettes every voxel volume indexes
    Registry* registry = nullptr;
    Editor* editor = nullptr;                // the level editor and its one document
    TThreadPool* threadPool = nullptr;       // the workers of the physics and other parallel work
    float step = 0.0166667f;                 // the fixed step length, seconds
    float gameTime = 0.0f;                   // the sum of fixed steps since the play state began
};

extern Game* g_game;
