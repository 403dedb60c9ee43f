// Random bytes as a mission's prepared scene file: compressed as the game stores it, then loaded whole
// through Scene::loadBin with its post-load step (level box, collision data, masses, occupancy volume,
// flashlight, boundary). Loading must never crash, leak or hang; a file it refuses leaves no entity but
// the flashlight; a file it takes must quick-save into bytes that read again, and its entities are then
// deleted piece by piece with tag searches in between.
#include "core/streams/TCompressedOutputStream.h"
#include "core/streams/TFileOutputStream.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"
#include "entity/Entity.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "gameplay/Light.h"
#include "tests/game/TestGame.h"

// Nearly every input prints why it was refused.
#include "fuzz/QuietStandardOutput.h"
#include "fuzz/SceneDeletion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The file the inputs go through, one per fuzzing process.
TString inputPath()
{
    const char* folder = std::getenv("TMPDIR");
    const std::string path = std::string(folder && *folder ? folder : "/tmp") + "/brokvale_sceneload_" +
                             std::to_string(getpid()) + ".bin";
    return TString(path.c_str());
}

bool writeCompressed(const TString& path, const uint8_t* data, size_t size)
{
    TFileOutputStream file;
    if (!file.open(path.c_str(), false))
        return false;
    bool ok = false;
    {
        TCompressedOutputStream compressed(&file, 1);
        ok = compressed.write(data, size) && compressed.flushPending();
    }
    return file.close() && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TestGame* const testGame = new TestGame;
    static const TString path = inputPath();
    Scene& scene = testGame->scene();
    if (!writeCompressed(path, data, size))
        return 0;
    const bool loaded = scene.loadBin(path);
    unlink(path.c_str());
    if (!loaded) {
        // A refused file leaves the level that ran before it: here none, so nothing at all.
        if (scene.rootEntities().count() != 0)
            __builtin_trap();
        scene.clear();
        return 0;
    }
    TMemoryStream saved;
    scene.writeBin(saved);
    deleteWithTagSearches(scene);
    scene.clear();
    if (!scene.readBin(saved))
        __builtin_trap();
    scene.clear();
    return 0;
}
