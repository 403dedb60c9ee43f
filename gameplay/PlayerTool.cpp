#include "gameplay/PlayerTool.h"

namespace {

struct ToolRow
{
    const char* id;
    const char* name;
    float kickA, kickB;
    TVec3 handOffset;
    float pitch, yaw;  // hand rotation: X(pitch) × Y(yaw)
    float cooldown;
};

const ToolRow toolRows[PlayerToolCount] = {
    {"none", "None", 0.0f, 0.0f, TVec3(0.0f, 0.0f, 0.0f), 0.0f, 0.0f, 0.0f},
    {"sledge", "Sledge", 0.0f, 0.0f, TVec3(0.3f, -0.7f, -0.5f), 0.0f, 0.0f, 0.4f},
    {"spraycan", "Spraycan", 0.0f, 0.0f, TVec3(0.4f, -0.7f, -0.5f), 0.1f, 0.2f, 0.0f},
    {"extinguisher", "Extinguisher", 0.0f, 0.0f, TVec3(0.4f, -0.7f, -0.5f), 0.1f, 0.2f, 0.0f},
    {"blowtorch", "Blowtorch", 0.0f, 0.0f, TVec3(0.4f, -0.6f, -0.4f), 0.2f, 0.2f, 0.0f},
    {"shotgun", "Shotgun", 0.5f, 1.0f, TVec3(0.3f, -0.7f, -0.5f), 0.0f, 0.0f, 0.7f},
    {"plank", "Plank", 0.0f, 0.0f, TVec3(0.3f, -0.7f, -0.4f), 0.2f, -0.4f, 0.0f},
    {"pipebomb", "Pipe bomb", 0.0f, 0.0f, TVec3(0.3f, -0.6f, -0.6f), 0.0f, 0.0f, 0.0f},
    {"gun", "Gun", 0.2f, 0.2f, TVec3(0.35f, -0.75f, -0.9f), 0.0f, 0.0f, 0.2f},
    {"bomb", "Bomb", 0.0f, 0.0f, TVec3(0.3f, -0.35f, -0.4f), 0.0f, 0.0f, 0.0f},
    {"rocket", "Rocket", 0.2f, 1.0f, TVec3(0.7f, -0.7f, -0.5f), 0.0f, 0.0f, 1.0f},
};

bool inTable(int tool) { return tool >= 0 && tool < PlayerToolCount; }

} // namespace

const char* playerToolId(int tool) { return inTable(tool) ? toolRows[tool].id : ""; }

const char* playerToolName(int tool) { return inTable(tool) ? toolRows[tool].name : ""; }

PlayerTool playerToolRow(int tool)
{
    PlayerTool out;
    if (!inTable(tool) || tool == PlayerToolNone)
        return out;
    const ToolRow& row = toolRows[tool];
    out.modelPath = TString("vox/tool/") + row.id + ".vox";
    out.kick[0] = row.kickA;
    out.kick[1] = row.kickB;
    out.handOffset = row.handOffset;
    out.handRotation = quatProduct(quatAxisAngle(TVec3(1.0f, 0.0f, 0.0f), row.pitch),
                                   quatAxisAngle(TVec3(0.0f, 1.0f, 0.0f), row.yaw));
    out.cooldown = row.cooldown;
    return out;
}
