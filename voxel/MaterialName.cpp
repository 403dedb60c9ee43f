#include "voxel/MaterialName.h"

#include "voxel/Material.h"

TString materialName(int kind)
{
    // Kinds come from palettes read from files, so a number beyond the table is bad data, not a bug.
    if (kind < 0 || kind >= g_materialKindCount)
        return g_materialNames[MaterialNone];
    return g_materialNames[kind];
}

int materialIndexFromName(const TString& name)
{
    for (int kind = 0; kind < g_materialKindCount; kind++) {
        if (name == g_materialNames[kind])
            return kind;
    }
    return MaterialNone;
}
