// render/RenderView.h
// What the renderer is given. RenderServices, once at construction: the world's services it reads for its
// whole life. RenderView, with each draw: the camera's matrices and the state of the game its passes read
// that frame; the passes read the copy the renderer keeps until the next draw. The game builds both, so
// nothing below the game reaches for the game itself.
// Threads: main thread.
#pragma once
#include "core/math/TMat4.h"
#include "core/math/TVec3.h"

#include <cstdint>

class PaletteStore;
class Registry;
class TString;

struct RenderServices
{
    PaletteStore* palettes = nullptr;  // the palettes the voxel volumes index; null: no voxels are drawn
    const TString* levelId = nullptr;  // the running level's id, for "LEVEL" data paths; null: none
    const Registry* options = nullptr; // "options.gfx." values; null: every option at its fallback
    bool bindless = false;             // voxel textures are reached through bindless handles
};

// What the frame reads of the camera. The default is no camera rules: no map blend, no chase-view clipping.
struct RenderCamera
{
    float mapBlend = 0.0f;             // 0..1, how far the view is blended into the map
    bool scripted = false;             // a script dictates the pose
    bool firstPerson = false;
    bool vehicleChase = false;         // the chase view of the driven vehicle
    float chaseSmoothDistance = 0.0f;  // the chase view's distance to the vehicle
};

// What the frame reads of the player. The default is no player rules: no depth-of-field rule, not under
// water, the boundary seen from the origin.
struct RenderPlayer
{
    TVec3 position;
    bool underwater = false;
    bool toolShown = false;            // a tool is held
    float toolLowered = 0.0f;
    bool grabbing = false;             // a body is held
    float holdDistance = 0.0f;
    bool throwArmed = false;
    float health = 1.0f;
    float timeSinceHeadUnder = 100.0f;
};

struct RenderView
{
    TMat4 projection;                 // unjittered; the renderer adds the anti-aliasing jitter itself
    TMat4 view;
    RenderCamera camera;
    RenderPlayer player;
    int32_t gameFrame = 0;            // the game's frames since the play state began: steps the noise
    float gameTime = 0.0f;            // seconds of game time: animates water, cameras' static
    float screenFocusFade = 0.0f;     // 0..1, an in-world screen taking the view
    bool mapOpen = false;             // the map is shown: the chase view's depth of field is off
};
