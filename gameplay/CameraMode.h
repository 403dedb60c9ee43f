// gameplay/CameraMode.h
// What the game's camera looks through: gameplay reads it (a tool is shown only in the player's own view,
// the car steers by the map's blend), the game's Camera runs it.
#pragma once
#include <cstdint>

enum class CameraMode : int32_t {
    Orbit = 1,               // around orbitCentre, steered by the mouse (the editor's)
    Fly = 2,                 // free flight on fixed keys
    FirstPerson = 3,         // the player's eyes
    VehicleFirstPerson = 4,  // inside the driven vehicle
    VehicleChase = 5,        // behind and above the driven vehicle
    Map = 6,                 // straight down on the level
    Scripted = 7,            // a script's pose for this frame
};
