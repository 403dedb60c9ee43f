// game/GameOptions.h
// The fifteen user options the Game keeps as integers, each mirroring one key of the registry's "options"
// subtree. The Game writes the missing keys with their defaults once, holds the stored values to the ranges
// a player can choose (holdToRanges) and reads the block again every frame.
// Threads: a plain value; the Game reads it on the main thread.
#pragma once
#include <cstdint>

class Registry;

struct GameOptions
{
    // Sets every missing key, in the file's order, to the field's value; runs while the block still holds
    // the defaults. Keys already present keep their values, numeric or not.
    void writeDefaults(Registry& registry) const;
    // Each field from its key; a missing or non-numeric value reads 0.
    void read(const Registry& registry);
    // Holds each present option key of registry to the range a player can choose (the file and scripts
    // may hold anything); a value that is not a whole number takes the key's default. One printed line
    // names what changed. True when something changed. The ranges: renderscale 25-100, quality 1-3,
    // fov 60-120 (horizontal degrees), gamma 50-150, dof, barrel, motionblur, vsync and invert 0-1, the
    // three volumes 0-100, smoothing 0-100, sensitivity 10-400, headbob 0-100.
    static bool holdToRanges(Registry& registry);

    int32_t renderScale = 100;  // "options.gfx.renderscale": render targets at window size × value / 100
    int32_t quality = 3;        // "options.gfx.quality"
    int32_t gamma = 100;        // "options.gfx.gamma"
    int32_t fov = 90;           // "options.gfx.fov": horizontal field of view, degrees
    int32_t motionBlur = 1;     // "options.gfx.motionblur"
    int32_t barrel = 1;         // "options.gfx.barrel"
    int32_t dof = 1;            // "options.gfx.dof"
    int32_t vsync = 1;          // "options.gfx.vsync": the swap interval
    // "options.audio.soundvolume", "ambiencevolume", "musicvolume": percent. Integers in the file; kept as
    // floats because the sound manager divides them and a test may hand it any float (it holds them to
    // 0..1000 and NaN to 0).
    float soundVolume = 100.0f;
    float ambienceVolume = 100.0f;
    float musicVolume = 100.0f;
    int32_t smoothing = 0;      // "options.input.smoothing"
    int32_t sensitivity = 100;  // "options.input.sensitivity": mouse turn speed, percent
    int32_t invert = 0;         // "options.input.invert": not 0 turns mouse looking upside down
    int32_t headBob = 100;      // "options.input.headbob"
};
