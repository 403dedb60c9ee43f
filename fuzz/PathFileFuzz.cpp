// Random bytes as a recorded path file. Reading must never crash or allocate past what the bytes hold; a
// path that reads whole is then drawn (its travelled part, the map's rest and the current point) as a
// frame would, and every published point must be finite.
#include "core/data/Registry.h"
#include "core/streams/TMemoryStream.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "gameplay/PathRecorder.h"
#include "render/Renderer.h"

// Refusals print a line for nearly every input.
#include "fuzz/QuietStandardOutput.h"
#include "tests/support/GameTestAccess.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream stream;
    stream.writeData(data, size);
    PathRecorder recorder;
    if (!PathRecorder::readFile(stream, int64_t(size), recorder.length, recorder.samples))
        return 0;
    if (int64_t(recorder.samples.count()) * PathRecorder::sampleBytes + PathRecorder::headerBytes > int64_t(size))
        __builtin_trap();

    Game game;
    Registry registry;
    Renderer renderer;
    insideOf(game).registry = &registry;
    insideOf(game).renderer = &renderer;
    g_game = &game;
    // The level's world the recorder reaches the game through; one for the whole run.
    static Scene scene;
    registry.setFloat("game.path.alpha", 1.0f);
    const float positions[] = {0.0f, recorder.length * 0.5f, recorder.length + 1.0f};
    for (float pos : positions) {
        for (bool mapOpen : {false, true}) {
            insideOf(game).mapOpen = mapOpen;
            registry.setFloat("game.path.pos", pos);
            recorder.draw(scene);
            if (!std::isfinite(registry.getFloat("game.path.current.x")))
                __builtin_trap();
        }
    }
    if (renderer.lines.count() > 6 * recorder.samples.count())
        __builtin_trap();
    recorder.update(scene, 1.0f / 60.0f);
    g_game = nullptr;
    return 0;
}
