// gameplay/PlayerTool.h
// The player's fixed tool table: ids, display names, held models, kicks, hand poses and cooldowns. Which
// tools are enabled, their ammunition and the tool in the hand live in the Registry ("game.tool." keys and
// "game.player.tool"), shared with the interface scripts and saves.
// Threads: a plain table.
#pragma once
#include "core/math/TQuat.h"
#include "core/math/TVec3.h"
#include "core/text/TString.h"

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
