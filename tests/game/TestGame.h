// tests/game/TestGame.h
// A Game with the parts the scene calls, made for one test and set as g_game for its lifetime; the Scene
// is made last and deleted first, as the Game does.
#pragma once
#include "audio/SoundManager.h"
#include "audioengine/TAudioMixer.h"
#include "core/math/Random.h"
#include "core/data/Registry.h"
#include "game/Game.h"
#include "game/GameSoundWorld.h"
#include "game/Scene.h"
#include "gameplay/PathRecorder.h"
#include "gameplay/Player.h"
#include "render/Renderer.h"
#include "script/Hud.h"
#include "tests/support/GameTestAccess.h"
#include "voxel/BrushLibrary.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFileCache.h"

#include <cmath>
#include <memory>

// The player's eyes at the scene's spawn point, 1.7 m above it, looking along the spawn's local +Z turned
// into a yaw about the vertical, as the player looks when the level starts.
inline TTransform spawnEyeTransform(const Scene& scene)
{
    const TTransform& spawn = scene.spawnPoint();
    TVec3 forward;
    spawn.rotation.rotate(forward, TVec3(0.0f, 0.0f, 1.0f));
    const float yaw = -std::atan2(forward.x, -forward.z);
    return TTransform(spawn.position + TVec3(0.0f, 1.7f, 0.0f), quatAxisAngle(TVec3(0.0f, 1.0f, 0.0f), yaw));
}

class TestGame
{
public:
    TestGame()
    {
        // A Game seeds the random numbers as it is made; this one with 1, the state a new process starts
        // in, so that a test draws the same numbers whatever ran before it in the same process.
        seedRandom(1);
        g_game = &game;
        GameTestAccess inside = insideOf(game);
        inside.registry = &registry;
        inside.player = &player;
        inside.pathRecorder = &pathRecorder;
        inside.renderer = &renderer;
        inside.soundManager = &soundManager;
        inside.brushLibrary = &brushLibrary;
        inside.hud = &hud;
        inside.paletteStore = paletteStore.get();
        inside.voxFileCache = &voxFileCache;
        inside.scene = new Scene;
        player.joinWorld(game.scene());
        // The built-in banks the scene plays get one short variant each, so that their plays are
        // accepted (lastVolume) without the sound files.
        for (auto& set : soundManager.builtIn().breakBanks)
            for (TAudioBank& bank : set)
                giveVariant(bank);
        for (auto& set : soundManager.builtIn().hitBanks)
            for (TAudioBank& bank : set)
                giveVariant(bank);
        for (int s = 0; s < SoundManager::sizeClassCount; s++) {
            giveVariant(soundManager.builtIn().explosionBanks[s]);
            giveVariant(soundManager.builtIn().splashBanks[s]);
        }
        giveVariant(soundManager.builtIn().ropeBreakBank);
        giveVariant(soundManager.builtIn().clickDownBank);
        giveVariant(soundManager.builtIn().clickUpBank);
    }
    ~TestGame()
    {
        player.leaveWorld();
        delete game.scene();
        g_game = nullptr;
    }
    TestGame(const TestGame&) = delete;
    TestGame& operator=(const TestGame&) = delete;

    Scene& scene() { return *game.scene(); }
    // The sound manager's update with the view the Game gives it each drawn frame.
    void updateSounds() { soundManager.update(soundFrameOf(game)); }
    void giveVariant(TAudioBank& bank)
    {
        const int16_t pcm[64] = {1000, -1000};
        bank.variants.append(soundManager.mixer()->createBuffer(pcm, int(sizeof(pcm)), 44100, 1));
    }

    Game game;
    Registry registry;
    Player player;
    PathRecorder pathRecorder;
    Renderer renderer;
    GameSoundWorld soundWorld{game};
    SoundManager soundManager{nullptr, soundServicesOf(game, soundWorld)};  // mixes nothing: no output device
    BrushLibrary brushLibrary;
    VoxFileCache voxFileCache{&game.levelAccount()};
    Hud hud;
    // Large: on the heap.
    std::unique_ptr<PaletteStore> paletteStore = std::make_unique<PaletteStore>();
};
