// Random bytes as the resolved level XML that level loading hands the builder. Building must never
// crash, leak or hang, and must stay within the level's budget; a level it builds without refusing must
// write a scene file that reads again (what the game makes it can quick-save and quick-load); and what was
// built is then deleted piece by piece with tag searches in between.
#include "core/streams/TMemoryStream.h"
#include "entity/Entity.h"
#include "game/Environment.h"
#include "game/Game.h"
#include "game/LevelBuildContext.h"
#include "game/Scene.h"
#include "tests/game/TestGame.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFileCache.h"

// The builder prints a line for much of what it refuses.
#include "fuzz/QuietStandardOutput.h"
#include "fuzz/SceneDeletion.h"

#include <cstddef>
#include <cstdint>

namespace {

// Builds the text as level loading does; false when it is no "scene" document or the level is refused.
bool build(Scene& scene, const uint8_t* data, size_t size)
{
    TMemoryStream text;
    text.write(data, size);
    LevelBuildContext context;
    context.scene = &scene;
    if (!context.reader.load(text, int(size)) || context.reader.getName() != "scene")
        return false;
    scene.environment()->reset();
    scene.buildFromXml(context, nullptr, TTransform(), nullptr);
    scene.environment()->deriveLighting();
    if (context.voxelCells > Scene::maxLevelVoxelCells && context.refusal.length() == 0)
        __builtin_trap();
    return context.refusal.length() == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The parts of a Game the builder reaches, made once for the whole run; the working folder holds no
    // level files, so every model, brush and script named is missing.
    static TestGame* const testGame = new TestGame;
    Scene& scene = testGame->scene();
    scene.clear();
    g_game->paletteStore()->clear();
    g_game->voxFileCache()->clearAll();
    if (build(scene, data, size)) {
        TMemoryStream saved;
        scene.writeBin(saved);
        scene.clear();
        if (!scene.readBin(saved))
            __builtin_trap();
    }
    deleteWithTagSearches(scene);
    scene.clear();
    return 0;
}
