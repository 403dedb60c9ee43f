// game/GameOptions.h
// The user options the Game keeps as integers, read from the "options" subtree of the registry; each
// field starts at its default. So far it holds the options the camera reads.
// Threads: a plain value.
#pragma once
#include <cstdint>

struct GameOptions
{
    int32_t sensitivity = 100;  // "options.input.sensitivity": mouse turn speed, percent
    int32_t invert = 0;         // "options.input.invert": not 0 turns mouse looking upside down
};
