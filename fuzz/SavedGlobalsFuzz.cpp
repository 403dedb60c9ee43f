// Random bytes as the saved-globals block of a quick save. Restoring must never crash, leave the Lua stack
// unbalanced or change a global when it fails; what it restores must save and restore again.
#include "core/streams/TMemoryStream.h"
#include "fuzz/QuietStandardOutput.h"
#include "lua/TLuaState.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TLuaState* const lua = [] {
        TLuaState* state = new TLuaState();
        state->printErrors = false;
        return state;
    }();
    lua->reset();
    lua_State* L = lua->context->L;
    if (!lua->runString("keep = 'yes'"))
        __builtin_trap();
    TMemoryStream input;
    input.write(data, size);
    const bool ok = lua->restoreGlobals(input);
    if (lua_gettop(L) != 0)
        __builtin_trap();
    lua_getglobal(L, "keep");
    const bool kept = lua_isstring(L, -1);
    lua_pop(L, 1);
    if (!ok && !kept)
        __builtin_trap();

    TMemoryStream saved;
    lua->saveGlobals(saved);
    lua->reset();
    if (!lua->restoreGlobals(saved) || lua_gettop(L = lua->context->L) != 0)
        __builtin_trap();
    return 0;
}
