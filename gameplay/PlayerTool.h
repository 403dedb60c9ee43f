// gameplay/PlayerTool.h
// The player's fixed tool table: ids, display names, held models, kicks, hand poses and cooldowns. Which
// tools are enabled, their ammunition and the tool in the hand live in the Registry ("game.tool." keys and
// "game.player.tool"), shared with the interface scripts and saves.
// Threads: a plain table.
#pragma once
#include "core/math/TMat3.h"
#include "core/math/TQuat.h"
#include "core/math/TTransform.h"
#include "core/math/TVec3.h"
#include "core/text/TString.h"

class Registry;

enum PlayerToolId : int
{
    PlayerToolNone = 0,
    PlayerToolSledge = 1,
    PlayerToolSpraycan = 2,
    PlayerToolExtinguisher = 3,
    PlayerToolBlowtorch = 4,
    PlayerToolShotgun = 5,
    PlayerToolPlank = 6,
    PlayerToolPipebomb = 7,
    PlayerToolGun = 8,
    PlayerToolBomb = 9,
    PlayerToolRocket = 10,
};

constexpr int PlayerToolCount = 11;  // the slots, none included

struct PlayerTool
{
    TString modelPath;        // relative to the data folder; empty for none
    float kick[2] = {};       // kick A moves the held model after a shot, kick B the view
    TVec3 handOffset;         // view space: x right, y up, -z forward
    TQuat handRotation;       // view space
    float cooldown = 0.0f;    // seconds before the tool acts again
};

// The id used in Registry keys ("sledge", ...) and the display name ("Pipe bomb", ...) of tool 0..10;
// "" for any other number.
const char* playerToolId(int tool);
const char* playerToolName(int tool);
// The table's row of tool 0..10 (none for any other number).
PlayerTool playerToolRow(int tool);

// The rotation whose columns are X, Y, Z with Z = -forward normalised ((0, 0, 1) when forward has no
// length), Y = up made perpendicular to Z and normalised, X = Y × Z. When up has no length or runs
// along forward, Y is a unit vector perpendicular to Z (Z × the world axis least aligned with it), so the
// result is always a rotation: a bomb on a turned ceiling or a plank seen along its length stays square.
void lookRotationMatrix(TMat3& out, const TVec3& forward, const TVec3& up);

// The held model's kick after a shot, from the use animation a (1 at the shot, falling to 0): rises to 1
// within 0.05 s, then falls back.
float toolKickWeight(float a);
// The sledgehammer's view-space pose at swing phase (0 .. 1), struck or not.
TTransform sledgePose(float phase, bool hit);

// Registry values that feed sizes and strengths come from scripts and saves: a value that is not finite
// reads as 0, and so does every value without a registry.
float toolRegistryFloat(const Registry* registry, const TString& key);
// The plank's longest length in metres for the "game.tool.plank.length" level (4 .. 6.4), its width in
// voxels for "game.tool.plank.width" (3 .. 5) and its voxel count along a length (at least 1).
float plankMaxLength(float level);
int plankWidth(int value);
int plankCells(float length);
// The spray can's spot radius and paint amount at a hit distance (radius 0.15 .. 0.8, amount 1 .. 0).
float sprayRadius(float distance);
float sprayAmount(float radius);
