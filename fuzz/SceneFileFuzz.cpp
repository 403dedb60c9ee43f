// Random bytes as a scene file. Reading must never crash, leak or allocate by a count alone; a file it
// refuses must leave the scene empty, and a file it takes must write bytes that read again and write the
// same bytes once more. What was read is then deleted piece by piece with tag searches in between, as a
// running level deletes entities, so that a tag entry outliving its entity is read (and reported).
#include "core/streams/TMemoryStream.h"
#include "entity/Entity.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "tests/game/TestGame.h"
#include "voxel/PaletteStore.h"

// Nearly every input prints why it was refused.
#include "fuzz/QuietStandardOutput.h"
#include "fuzz/SceneDeletion.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

bool readInto(Scene& scene, const uint8_t* data, size_t size)
{
    scene.clear();
    g_game->paletteStore()->clear();
    TMemoryStream in;
    in.write(data, size);
    return scene.readBin(in);
}

bool isEmpty(Scene& scene)
{
    for (int type = EntityNone + 1; type < EntityTypeCount; type++) {
        if (!scene.entitiesOfType(type).empty())
            return false;
    }
    return scene.rootEntities().empty() && scene.entityTags().empty() && scene.descriptions().count() == 0 &&
           g_game->paletteStore()->count() == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The parts of a Game the scene reaches, made once for the whole run.
    static TestGame* const testGame = new TestGame;
    Scene& scene = testGame->scene();
    if (!readInto(scene, data, size)) {
        if (!isEmpty(scene))
            __builtin_trap();
        return 0;
    }
    TMemoryStream first;
    scene.writeBin(first);
    if (!readInto(scene, first.data(), first.size()))
        __builtin_trap();
    TMemoryStream second;
    scene.writeBin(second);
    if (second.size() != first.size() || std::memcmp(first.data(), second.data(), first.size()) != 0)
        __builtin_trap();
    // The file as it came, not the rewritten one: its flags bytes are those an edited save carries.
    if (!readInto(scene, data, size))
        __builtin_trap();
    deleteWithTagSearches(scene);
    scene.clear();
    return 0;
}
