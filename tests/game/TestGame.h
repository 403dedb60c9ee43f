// tests/game/TestGame.h
// A Game with the parts the scene calls, made for one test and set as g_game for its lifetime; the Scene
// is made last and deleted first, as the Game does.
#pragma once
#include "audio/SoundManager.h"
#include "audioengine/TAudioMixer.h"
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
        player.joinPhysicsStep(game.scene->physicsWorld);
        // The built-in banks the scene plays get one short variant each, so that their plays are
        // accepted (lastVolume) without the sound files.
        for (auto& set : soundManager.breakBanks)
            for (TAudioBank& bank : set)
                giveVariant(bank);
        for (auto& set : soundManager.hitBanks)
            for (TAudioBank& bank : set)
                giveVariant(bank);
        for (int s = 0; s < SoundManager::sizeClassCount; s++) {
            giveVariant(soundManager.explosionBanks[s]);
            giveVariant(soundManager.splashBanks[s]);
        }
        giveVariant(soundManager.ropeBreakBank);
        giveVariant(soundManager.clickDownBank);
        giveVariant(soundManager.clickUpBank);
    }
    ~TestGame()
    {
        player.leavePhysicsStep();
        delete game.scene;
        g_game = nullptr;
    }
    TestGame(const TestGame&) = delete;
    TestGame& operator=(const TestGame&) = delete;

    Scene& scene() { return *game.scene; }
    void giveVariant(TAudioBank& bank)
    {
        const int16_t pcm[64] = {1000, -1000};
        bank.variants.append(soundManager.mixer->createBuffer(pcm, int(sizeof(pcm)), 44100, 1));
    }

    Game game;
    Registry registry;
    Player player;
    PathRecorder pathRecorder;
    Renderer renderer;
    SoundManager soundManager{nullptr};  // mixes nothing: no output device
    BrushLibrary brushLibrary;
    VoxFileCache voxFileCache;
    Hud hud;
    // Large: on the heap.
    std::unique_ptr<PaletteStore> paletteStore = std::make_unique<PaletteStore>();
};
