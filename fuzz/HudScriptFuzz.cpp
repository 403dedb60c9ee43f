// Random text loaded as an interface script, as a downloaded level's screens and custom interfaces give
// them: the Hud scans it for fonts and sounds to preload, runs "init", then draws four frames while the
// mouse moves, presses and releases and Escape goes down, as the game drives its interfaces. Nothing may
// crash or hang (the machine's budgets, set tighter here than in the game, end a run that loops), and
// after every frame the state stack holds 0 to 32 states and the widget count is sane. The Hud has no
// render context, so every rule but the drawing itself runs.
#include "core/files/FileSystem.h"
#include "core/text/TString.h"
#include "fuzz/QuietStandardOutput.h"
#include "fuzz/ScratchFolder.h"
#include "game/Game.h"
#include "platform/Input.h"
#include "platform/InputKeys.h"
#include "script/Hud.h"
#include "tests/support/GameTestAccess.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

TViewProjection interfaceView()
{
    TViewProjection view;
    view.setPixelOrtho(1920, 1080, 0.0f, 1.0f);
    return view;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    if (scratchFolder::enter("hud") && !createDirectories("data/ui"))
        std::abort();
    static Game* const game = [] {
        Game* made = new Game;
        // A mutated Command("game.openurl", ...) must not start a browser.
        insideOf(*made).urlLauncher = [](const char* const*) { return true; };
        g_game = made;
        return made;
    }();
    static Hud* const hud = [] {
        Hud* made = new Hud(nullptr, 1920, 1080, interfaceView());
        made->lua.printErrors = false;
        made->lua.instructionBudget = 1000000;
        made->lua.memoryBudget = int64_t(64) << 20;
        made->lua.patternStepBudget = 100000;
        return made;
    }();
    if (!scratchFolder::writeFile("data/ui/fuzz.lua", data, size))
        std::abort();
    hud->load("data/ui/fuzz.lua");

    Input input;
    for (int frame = 0; frame < 4; frame++) {
        input.beginFrame();
        if (frame == 0)
            input.onMouseMoveTo(960, 600);
        if (frame == 1)
            input.onMouseDown(1);
        if (frame == 2) {
            input.onMouseUp(1);
            input.onKeyDown(KeyCode::Escape);
        }
        hud->tick(1.0f / 60.0f, input);
        hud->update(game->step());
        hud->draw(nullptr);
        if (hud->stackDepth < 0 || hud->stackDepth > Hud::stackSize || hud->idCounter < 0)
            __builtin_trap();
    }
    // Nothing outlives the input, so that libFuzzer's leak check has nothing to look into.
    hud->unload();
    scratchFolder::leave();
    return 0;
}
