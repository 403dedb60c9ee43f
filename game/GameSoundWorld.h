// game/GameSoundWorld.h
// The Game as its SoundManager hears it: the camera as the listener, the frame clock and the fixed step
// flag, and the scene's rays for the acoustic probes; and the view of a drawn frame given to
// SoundManager::update.
// Threads: main thread.
#pragma once
#include "audio/SoundWorld.h"

class Game;

class GameSoundWorld : public SoundWorld
{
public:
    explicit GameSoundWorld(const Game& game) : mGame(game) {}

    const TTransform* listener() const override;
    int32_t frameCount() const override;
    float stepLength() const override;
    bool inFixedStep() const override;
    bool probe(const TVec3& origin, const TVec3& direction, float reach, float& distance, TVec3& normal,
               int& kind) const override;

private:
    const Game& mGame;
};

// The services of the game's SoundManager: its pool, its level id and world.
SoundServices soundServicesOf(Game& game, const SoundWorld& world);
// The view of this drawn frame: the volume options, under water, the play state, the screen focus and
// the driver's-seat view.
SoundFrame soundFrameOf(const Game& game);
