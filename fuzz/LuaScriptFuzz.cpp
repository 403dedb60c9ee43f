// Random text loaded as a level script in the sandboxed machine. Loading must end in true or false with
// the machine still usable, never in a crash. The count hook ends scripts that run too long or hold too
// much memory, which the machine itself allows; string.rep is left out because one call of it can spend
// gigabytes before any hook runs.
#include "lua/TLuaState.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

TLuaState* g_lua = nullptr;
int g_instructions = 0;

void limit(lua_State* L, lua_Debug*)
{
    g_instructions += 100;
    if (g_instructions > 200000 || g_lua->memoryBytes > (int64_t(64) << 20))
        luaL_error(L, "fuzz limit");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find("rep") != std::string::npos || size > 4096)
        return 0;
    if (!g_lua) {
        g_lua = new TLuaState();
        g_lua->printErrors = false;
    }
    g_lua->reset();
    lua_sethook(g_lua->context->L, limit, LUA_MASKCOUNT, 100);
    g_instructions = 0;
    g_lua->loadBuffer("fuzz.lua", text.data(), int(size));
    g_lua->call("init");
    lua_settop(g_lua->context->L, 0);
    g_instructions = 0;
    if (!g_lua->runString("return 1"))
        __builtin_trap();
    return 0;
}
