#include "editor/EditorEntityType.h"

#include "core/system/Assert.h"

namespace {

const char* const typeNames[EditorTypeCount + 1] = {
    "invalid", "entity",   "scene",     "environment", "group",    "compound", "instance",
    "body",    "shape",    "vox",       "light",       "spawnpoint", "location", "enemy",
    "voxscript", "joint",  "water",     "voxbox",      "prismel",  "rope",     "boundary",
    "vehicle", "wheel",    "screen",    "trigger",     "script",   "count",
};

} // namespace

TString editorTypeName(int type)
{
    TASSERT(type >= 0 && type <= EditorTypeCount);
    return typeNames[type];
}

int editorTypeFromName(const TString& name)
{
    for (int type = 0; type < EditorTypeCount; type++) {
        if (name == typeNames[type])
            return type;
    }
    return EditorInvalid;
}
