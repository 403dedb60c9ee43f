/*
 * Answers the sound system by reading the Game anew on each call and storing no state of its own,
 * so a camera or scene that appears or goes between calls is noticed at once. The free functions
 * bundle what the sound manager works with: pointers for its services, and a fresh view for each
 * frame.
 */
#include "game/GameSoundWorld.h"

#include "game/Camera.h"
#include "game/Game.h"
#include "voxel/QueryFilter.h"
#include "game/Scene.h"
#include "gameplay/Player.h"
#include "voxel/Material.h"

// Null without a camera; otherwise it points into the camera itself and must not be kept beyond
// that camera's life.
const TTransform* GameSoundWorld::listener() const { return mGame.camera() ? &mGame.camera()->pose : nullptr; }

int32_t GameSoundWorld::frameCount() const { return mGame.frameCount(); }

float GameSoundWorld::stepLength() const { return mGame.step(); }

bool GameSoundWorld::inFixedStep() const { return mGame.inStep(); }

bool GameSoundWorld::probe(const TVec3& origin, const TVec3& direction, float reach, float& distance,
                           TVec3& normal, int& kind) const
{
    if (!mGame.scene())
        return false;
    Material material;
    // The raycast gets distance and normal directly, but kind is set only on a hit, so callers
    // must test the result first.
    if (!mGame.scene()->raycast(origin, direction, reach, QueryFilter(), &distance, &normal, nullptr, &material))
        return false;
    kind = material.kind;
    return true;
}

SoundServices soundServicesOf(Game& game, const SoundWorld& world)
{
    SoundServices services;
    services.pool = game.threadPool();
    // Addresses, not copies: the level id, world and account must outlive every user of these
    // services.
    services.levelId = &game.levelId();
    services.world = &world;
    services.levelAccount = &game.levelAccount();
    return services;
}

SoundFrame soundFrameOf(const Game& game)
{
    SoundFrame frame;
    frame.soundVolume = game.options().soundVolume;
    frame.ambienceVolume = game.options().ambienceVolume;
    frame.musicVolume = game.options().musicVolume;
    frame.underwater = game.player() && game.player()->water.underwater;
    frame.playState = game.playState();
    frame.screenFocus = game.screenFocusFade();
    // Driving alone is not enough: with any other camera mode, or no camera, this stays false.
    frame.cabinView = game.scene() && game.scene()->vehicleDriven() && game.camera() &&
                      game.camera()->mode == CameraMode::VehicleFirstPerson;
    return frame;
}
