// game/GameOptions.h
// The user options the Game keeps as integers, read from the "options" subtree of the registry; each
// field starts at its default. So far it holds the options the camera and the sound read.
// Threads: a plain value.
#pragma once
#include <cstdint>

struct GameOptions
{
    int32_t sensitivity = 100;  // "options.input.sensitivity": mouse turn speed, percent
    int32_t invert = 0;         // "options.input.invert": not 0 turns mouse looking upside down
    // "options.audio.soundvolume", "musicvolume", "ambiencevolume": percent. Read as floats from the
    // user's file, so NaN and infinity are possible; the SoundManager holds them to 0..1000.
    float soundVolume = 100.0f;
    float musicVolume = 100.0f;
    float ambienceVolume = 100.0f;
};
