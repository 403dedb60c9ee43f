// audio/BuiltInSounds.h
// The built-in sound set under "snd/": the banks and loops that physics, the player, tools, water, fire,
// vehicles, lights and the level rules play. The SoundManager holds one (SoundManager::builtIn()), loads it
// in loadSounds and releases it with itself.
// Threads: main thread; loadSounds fills the members on the pool until SoundManager::waitForLoads.
#pragma once
#include "audio/TAudioBank.h"
#include "audio/TAudioLoop.h"

#include <initializer_list>

struct BuiltInSounds
{
    static constexpr int soundSetCount = 7;
    static constexpr int sizeClassCount = 3;  // small, medium, large

    // Per sound material m, "<m>/hit-s" ... (ranges 6, 8, 10).
    TAudioBank hitBanks[soundSetCount][sizeClassCount];
    TAudioBank breakBanks[soundSetCount][sizeClassCount];
    TAudioLoop slideLoops[soundSetCount][sizeClassCount];
    // A joint's squeak while it turns (loaded for wood and metal only).
    TAudioLoop squeakLoops[soundSetCount];
    TAudioBank stepBanks[soundSetCount];
    TAudioBank jumpBanks[soundSetCount];
    TAudioBank landBanks[soundSetCount];
    TAudioBank waterStepBank, waterJumpBank, waterLandBank;
    TAudioBank gunBank, shotgunBank, launcherBank, sledgeBank;
    TAudioBank plankAttachBank, plankDetachBank;
    TAudioLoop sprayLoop, extinguisherLoop, blowtorchLoop, blowtorchHitLoop;
    TAudioBank timebombBank;
    TAudioBank grabBank;
    TAudioBank throwBanks[sizeClassCount];
    TAudioBank errorBank;
    // Entering or leaving water, by size: "water/splash-s", "-m", "-l".
    TAudioBank splashBanks[sizeClassCount];
    TAudioLoop waterFloatLoop;
    // Streamed while the camera is under water: "snd/ambience/underwater.ogg".
    TAudioLoop underwaterLoop;
    // Requested by security cameras; no file exists for it, so it is never loaded.
    TAudioLoop alarmLoop;
    TAudioBank sparkBank;
    TAudioLoop fireLoop;
    TAudioBank pickupBank;
    TAudioBank explosionBanks[sizeClassCount];
    // The flashlight switched on and off: "clickdown", "clickup".
    TAudioBank clickDownBank, clickUpBank;
    TAudioLoop reverseLoop, reverseBeepLoop;
    TAudioLoop gravelLoop, skidLoop, skidGravelLoop;
    TAudioBank outOfGasBank;
    TAudioLoop hydraulicLoop;
    TAudioBank gearShiftBank;
    TAudioLoop suspensionLoop, brakeSqueakLoop;
    // A rope snapping: "rope-break".
    TAudioBank ropeBreakBank;
    TAudioBank screenOnBank, screenOffBank;
    // Requested by enemies; no file exists for it, so it is never loaded.
    TAudioLoop enemyLoop;

    // Calls f(bank) for every bank and g(loop) for every loop of the set, loaded or not.
    template <class BankFn, class LoopFn>
    void forEach(BankFn f, LoopFn g)
    {
        for (int m = 0; m < soundSetCount; m++) {
            for (int s = 0; s < sizeClassCount; s++) {
                f(hitBanks[m][s]);
                f(breakBanks[m][s]);
                g(slideLoops[m][s]);
            }
            g(squeakLoops[m]);
            f(stepBanks[m]);
            f(jumpBanks[m]);
            f(landBanks[m]);
        }
        for (int s = 0; s < sizeClassCount; s++) {
            f(throwBanks[s]);
            f(splashBanks[s]);
            f(explosionBanks[s]);
        }
        for (TAudioBank* bank : {&waterStepBank, &waterJumpBank, &waterLandBank, &gunBank, &shotgunBank,
                                 &launcherBank, &sledgeBank, &plankAttachBank, &plankDetachBank, &timebombBank,
                                 &grabBank, &errorBank, &sparkBank, &pickupBank, &clickDownBank, &clickUpBank,
                                 &outOfGasBank, &gearShiftBank, &ropeBreakBank, &screenOnBank, &screenOffBank})
            f(*bank);
        for (TAudioLoop* loop : {&sprayLoop, &extinguisherLoop, &blowtorchLoop, &blowtorchHitLoop,
                                 &waterFloatLoop, &underwaterLoop, &alarmLoop, &fireLoop, &reverseLoop,
                                 &reverseBeepLoop, &gravelLoop, &skidLoop, &skidGravelLoop, &hydraulicLoop,
                                 &suspensionLoop, &brakeSqueakLoop, &enemyLoop})
            g(*loop);
    }
};
