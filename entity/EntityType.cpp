#include "entity/EntityType.h"

#include "core/text/TString.h"

namespace {

// Entry 0 keeps its historical spelling: names read from files never match it.
const char* const typeNames[EntityTypeCount] = {
    "Unkonwn", "Body", "Shape", "Light", "Location", "Water", "Enemy",
    "Joint", "Vehicle", "Wheel", "Screen", "Trigger", "Script",
};

} // namespace

TString entityTypeName(int type)
{
    if (type < 1 || type >= EntityTypeCount)
        return "Unknown";
    return typeNames[type];
}

int entityTypeFromName(const TString& name)
{
    for (int type = 0; type < EntityTypeCount; type++) {
        if (name == typeNames[type])
            return type;
    }
    return 0;
}
