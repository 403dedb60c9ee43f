// tests/game/TestGame.h
// A Game with the parts the scene calls, made for one test and set as g_game for its lifetime; the Scene
// is made last and deleted first, as the Game does.
#pragma once
#include "audio/SoundManager.h"
#include "core/data/Registry.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "gameplay/PathRecorder.h"
#include "gameplay/Player.h"
#include "render/Renderer.h"
#include "script/Hud.h"
#include "voxel/BrushLibrary.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFileCache.h"

#include <memory>

class TestGame
{
public:
    TestGame()
    {
        g_game = &game;
        game.registry = &registry;
        game.player = &player;
        game.pathRecorder = &pathRecorder;
        game.renderer = &renderer;
        game.soundManager = &soundManager;
        game.brushLibrary = &brushLibrary;
        game.hud = &hud;
        game.paletteStore = paletteStore.get();
        game.voxFileCache = &voxFileCache;
        game.scene = new Scene;
    }
    ~TestGame()
    {
        delete game.scene;
        g_game = nullptr;
    }
    TestGame(const TestGame&) = delete;
    TestGame& operator=(const TestGame&) = delete;

    Scene& scene() { return *game.scene; }

    Game game;
    Registry registry;
    Player player;
    PathRecorder pathRecorder;
    Renderer renderer;
    SoundManager soundManager;
    BrushLibrary brushLibrary;
    VoxFileCache voxFileCache;
    Hud hud;
    // Large: on the heap.
    std::unique_ptr<PaletteStore> paletteStore = std::make_unique<PaletteStore>();
};
