// game/EntityType.h
// The kinds of runtime entity, by the number the scene file and the save-data reader carry, and their
// names. Each kind's class lives in its subsystem's folder.
#pragma once
#include <cstdint>

class TString;

enum EntityType : uint8_t
{
    EntityNone = 0,  // no live entity has it
    EntityBody = 1,
    EntityShape = 2,
    EntityLight = 3,
    EntityLocation = 4,
    EntityWater = 5,
    EntityEnemy = 6,
    EntityJoint = 7,
    EntityVehicle = 8,
    EntityWheel = 9,
    EntityScreen = 10,
    EntityTrigger = 11,
    EntityScript = 12,
};

// Kinds 0 to 12.
inline constexpr int EntityTypeCount = 13;

// The name of kinds 1 to 12 ("Body", "Shape", ...); "Unknown" for anything else.
TString entityTypeName(int type);
// The kind whose table name equals name exactly (case-sensitive); 0 when none does. Entry 0 of the
// table is spelled "Unkonwn" on purpose, so neither spelling names a kind.
int entityTypeFromName(const TString& name);
