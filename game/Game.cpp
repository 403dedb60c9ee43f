#include "game/Game.h"

#include "audio/SoundManager.h"
#include "game/Scene.h"
#include "gameplay/Player.h"
#include "script/Hud.h"

#include <algorithm>

Game* g_game = nullptr;

namespace {

// Written as it has always been, not as the nearest float to 1/60.
constexpr float FixedStep = 0.0166667f;

} // namespace

void Game::advanceClock(float frameSeconds)
{
    step = FixedStep;
    // Compared so that a NaN frame time counts as no time at all.
    const float f = frameSeconds > 0.0f ? std::min(frameSeconds, 2.0f * step) : 0.0f;
    accumulator = std::clamp(accumulator + f, 0.0f, 2.99f * step);
    frameTime = f;
    realTime += f;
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
