#include "editor/EditorEntityType.h"

#include "core/system/Assert.h"

#include <cstring>

namespace {

const char* const typeNames[EditorTypeCount + 1] = {
    "invalid", "entity",   "scene",     "environment", "group",    "compound", "instance",
    "body",    "shape",    "vox",       "light",       "spawnpoint", "location", "enemy",
    "voxscript", "joint",  "water",     "voxbox",      "prismel",  "rope",     "boundary",
    "vehicle", "wheel",    "screen",    "trigger",     "script",   "count",
};

} // namespace

const TString& editorTypeName(int type)
{
    TASSERT(type >= 0 && type <= EditorTypeCount);
    // Made once and never changed: every node of a level written asks for its element name.
    static const struct Names
    {
        TString text[EditorTypeCount + 1];
        Names()
        {
            for (int i = 0; i <= EditorTypeCount; i++)
                text[i] = typeNames[i];
        }
    } names;
    return names.text[type];
}

int editorTypeFromName(const TString& name)
{
    // Every level element comes through here: the name is measured once, and only names that agree in
    // length and first character are compared in full. Several kinds share their first letters.
    static const struct Lengths
    {
        int of[EditorTypeCount];
        Lengths()
        {
            for (int type = 0; type < EditorTypeCount; type++)
                of[type] = int(std::strlen(typeNames[type]));
        }
    } lengths;
    const char* text = name.c_str();
    const int length = name.length();
    for (int type = 0; type < EditorTypeCount; type++) {
        const char* candidate = typeNames[type];
        if (lengths.of[type] == length && candidate[0] == text[0] &&
            std::memcmp(candidate, text, size_t(length)) == 0)
            return type;
    }
    return EditorInvalid;
}
