#include "document/EditorEntityType.h"

#include "core/system/Assert.h"

#include <cstdint>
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
    // Every level element comes through here: only the kinds whose name starts with the same character
    // are looked at, and only a name of the same length is compared in full.
    static const struct Index
    {
        // The kinds by first character in type order, -1 after the last; no more than five share one.
        int8_t byFirst[256][6];
        int lengths[EditorTypeCount];
        Index()
        {
            std::memset(byFirst, -1, sizeof byFirst);
            for (int type = 0; type < EditorTypeCount; type++) {
                lengths[type] = int(std::strlen(typeNames[type]));
                int8_t* kinds = byFirst[static_cast<unsigned char>(typeNames[type][0])];
                int k = 0;
                while (kinds[k] >= 0)
                    k++;
                TASSERT(k < 5);
                kinds[k] = int8_t(type);
            }
        }
    } index;
    const char* text = name.c_str();
    const int length = name.length();
    for (const int8_t* kind = index.byFirst[static_cast<unsigned char>(text[0])]; *kind >= 0; kind++) {
        if (index.lengths[*kind] == length && std::memcmp(typeNames[*kind], text, size_t(length)) == 0)
            return *kind;
    }
    return EditorInvalid;
}
