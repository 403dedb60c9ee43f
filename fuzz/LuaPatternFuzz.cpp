// A subject, a pattern and a replacement text (the input split at its first two line breaks) through
// string.find, match, gmatch and gsub of the sandboxed machine, and the same calls through Lua 5.1's own
// string library: both must give the same results and the same errors. Lua's own matcher has no bound,
// so it runs only for inputs that ours matched within a small step budget (the same algorithm takes the
// same steps there).
#include "fuzz/QuietStandardOutput.h"
#include "lua/TLuaState.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

const char* const calls = R"(
    local function show(...)
        local out = {}
        for i = 1, select('#', ...) do
            local v = select(i, ...)
            out[#out + 1] = type(v) .. ':' .. tostring(v)
        end
        return table.concat(out, ',')
    end
    local function collect(iterator)
        local out = {}
        for i = 1, 50 do
            local r = show(iterator())
            if r == '' then break end
            out[#out + 1] = r
        end
        return table.concat(out, ';')
    end
    local lines = {}
    local function check(f, ...)
        lines[#lines + 1] = show(pcall(f, ...))
    end
    check(string.find, s, p)
    check(string.find, s, p, -3)
    check(string.match, s, p, 2)
    check(function() return collect(string.gmatch(s, p)) end)
    check(string.gsub, s, p, r)
    check(string.gsub, s, p, function(...) return show(...) end, 5)
    check(string.gsub, s, p, {x = r, [1] = false})
    return table.concat(lines, '\n')
)";

void setGlobal(lua_State* L, const char* name, const std::string& value)
{
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, LUA_GLOBALSINDEX, name);
}

// Splits off the text up to the next line break (all of it when there is none).
std::string nextPart(const char*& data, const char* end)
{
    const char* cut = static_cast<const char*>(std::memchr(data, '\n', size_t(end - data)));
    const char* partEnd = cut ? cut : end;
    std::string part(data, size_t(partEnd - data));
    data = cut ? cut + 1 : end;
    return part;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 2048)
        return 0;
    static TLuaState* const lua = [] {
        TLuaState* state = new TLuaState();
        state->printErrors = false;
        state->instructionBudget = 1000000;
        state->patternStepBudget = 20000;
        return state;
    }();
    static lua_State* const reference = [] {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        return L;
    }();
    const char* text = reinterpret_cast<const char*>(data);
    const char* end = text + size;
    const std::string subject = nextPart(text, end);
    const std::string pattern = nextPart(text, end);
    const std::string replacement = nextPart(text, end);

    lua_State* L = lua->context->L;
    setGlobal(L, "s", subject);
    setGlobal(L, "p", pattern);
    setGlobal(L, "r", replacement);
    if (!lua->runString(calls)) {
        // Only the budgets may end the run, and the machine stays usable.
        if (!lua->runString("return 1"))
            __builtin_trap();
        lua_settop(L, 0);
        return 0;
    }
    const std::string ours = lua_tostring(L, -1);
    lua_settop(L, 0);
    if (ours.find("pattern too complex") != std::string::npos)
        return 0;

    setGlobal(reference, "s", subject);
    setGlobal(reference, "p", pattern);
    setGlobal(reference, "r", replacement);
    if (luaL_loadstring(reference, calls) != 0 || lua_pcall(reference, 0, 1, 0) != 0)
        __builtin_trap();
    const std::string theirs = lua_tostring(reference, -1);
    lua_settop(reference, 0);
    if (ours != theirs)
        __builtin_trap();
    return 0;
}
