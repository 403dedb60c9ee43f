// Random text loaded as a level script in the sandboxed machine, called as the script host calls it, and
// its globals saved and read back as a quick save does. Every step must end in true or false with the
// machine still usable, never in a crash or a hang: the machine's own budgets end a run that loops,
// backtracks in a pattern, asks the library for long strings or scans in a loop, or takes too much memory
// (set tighter here than in the game, so that each input ends quickly; the time budget well inside the
// fuzzer's own limit).
#include "core/streams/TMemoryStream.h"
#include "fuzz/QuietStandardOutput.h"
#include "lua/TLuaState.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    static TLuaState* const lua = [] {
        TLuaState* state = new TLuaState();
        state->printErrors = false;
        state->instructionBudget = 1000000;
        state->memoryBudget = int64_t(64) << 20;
        state->patternStepBudget = 100000;
        state->timeBudget = 0.5f;
        state->savedGlobalsBudget = 256 << 10;
        return state;
    }();
    lua->reset();
    lua->loadBuffer("fuzz.lua", reinterpret_cast<const char*>(data), int(size));
    lua->call("init");
    lua->callNumber("tick", 1.0f / 60.0f);
    lua->callString("handleCommand", "quicksave");
    lua_State* L = lua->context->L;
    if (lua_gettop(L) != 0)
        __builtin_trap();

    // Whatever the script holds, its saved block stays within its bound and reads back whole.
    TMemoryStream saved;
    lua->saveGlobals(saved);
    if (int64_t(saved.size()) > lua->savedGlobalsBudget + 4 || !lua->restoreGlobals(saved) || lua_gettop(L) != 0)
        __builtin_trap();
    if (!lua->runString("return 1"))
        __builtin_trap();
    // Nothing outlives the input, so that libFuzzer's leak check has nothing to look into.
    lua->close();
    return 0;
}
