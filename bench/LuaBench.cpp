// The script machine under the system's pool allocator beside a plain luaL_newstate machine (Lua's own
// realloc allocator) on the same table- and string-heavy workload, and a registered native callback's
// round trip beside a plain lua_pushcfunction function in the same machine; the machine's pattern functions
// (our matcher, counting its steps) beside Lua's own string library on the same text work.
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "lua/TLuaState.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdint>
#include <cstdlib>

namespace {

const char* const workload = R"lua(
function work()
    local t = {}
    for i = 1, 200 do
        local key = "k" .. i
        t[key] = {i, tostring(i * 3), name = key}
    end
    local parts = {}
    for k, v in pairs(t) do
        parts[#parts + 1] = v.name .. ":" .. v[2]
    end
    table.sort(parts)
    return #table.concat(parts, ",")
end
text = string.rep("name = value; count=42  (a (nested) list) end\n", 50)
function patterns()
    local n = 0
    for k, v in text:gmatch("(%w+)%s*=%s*(%w+)") do n = n + #k + #v end
    local trimmed = text:gsub("^%s*(.-)%s*$", "%1")
    local words = select(2, text:gsub("%f[%a]%a+", string.upper))
    local balanced = text:find("%b()", 100)
    return n + #trimmed + words + balanced
end
function loopNative()
    local x = 0
    for i = 1, 1000 do x = native(x) end
    nativeResult = x
end
function loopPlain()
    local x = 0
    for i = 1, 1000 do x = plain(x) end
    plainResult = x
end
)lua";

void addOne(void*, TLuaArgs& args, TLuaResult& results)
{
    results.pushNumber(args.getNumber(0) + 1);
}

int plainAddOne(lua_State* L)
{
    lua_pushnumber(L, float(lua_tonumber(L, 1)) + 1);
    return 1;
}

TLuaState& ourState()
{
    static TLuaState* const lua = [] {
        TLuaState* state = new TLuaState();
        state->registerFunction("native", addOne);
        lua_pushcfunction(state->context->L, plainAddOne);
        lua_setglobal(state->context->L, "plain");
        if (!state->loadString("bench.lua", workload))
            std::abort();
        return state;
    }();
    return *lua;
}

void BM_Workload_TLuaState(benchmark::State& state)
{
    TLuaState& lua = ourState();
    for (auto _ : state)
        benchmark::DoNotOptimize(lua.call("work"));
}
BENCHMARK(BM_Workload_TLuaState);

void BM_Workload_LuaOwnAllocator(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, workload) != 0 || lua_pcall(L, 0, 0, 0) != 0)
        std::abort();
    for (auto _ : state) {
        lua_getglobal(L, "work");
        benchmark::DoNotOptimize(lua_pcall(L, 0, 0, 0));
    }
    lua_close(L);
}
BENCHMARK(BM_Workload_LuaOwnAllocator);

void BM_Patterns_TLuaState(benchmark::State& state)
{
    TLuaState& lua = ourState();
    for (auto _ : state)
        benchmark::DoNotOptimize(lua.call("patterns"));
}
BENCHMARK(BM_Patterns_TLuaState);

void BM_Patterns_LuaOwnLibrary(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, workload) != 0 || lua_pcall(L, 0, 0, 0) != 0)
        std::abort();
    for (auto _ : state) {
        lua_getglobal(L, "patterns");
        benchmark::DoNotOptimize(lua_pcall(L, 0, 0, 0));
    }
    lua_close(L);
}
BENCHMARK(BM_Patterns_LuaOwnLibrary);

// 1000 calls per iteration; each loop leaves its sum, which must count every call. The loops allocate
// nothing (numbers only, the global names already interned), so no collection step runs inside the timing:
// the machine's held bytes must not move.
void callbackLoop(benchmark::State& state, const char* function, const char* result)
{
    TLuaState& lua = ourState();
    lua.setGlobalNumber(result, 0);
    const int64_t held = lua.memoryBytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(lua.call(function));
    const float sum = lua.getGlobalNumber(result);
    if (sum != 1000) {
        state.SkipWithError("the loop did not count every call");
        return;
    }
    if (lua.memoryBytes != held) {
        state.SkipWithError("the loop allocated, so the collector's work was timed too");
        return;
    }
    state.counters["sum"] = sum;
}

void BM_Callback_Registered(benchmark::State& state)
{
    callbackLoop(state, "loopNative", "nativeResult");
}
BENCHMARK(BM_Callback_Registered);

void BM_Callback_PlainCFunction(benchmark::State& state)
{
    callbackLoop(state, "loopPlain", "plainResult");
}
BENCHMARK(BM_Callback_PlainCFunction);

} // namespace
