#include "lua/TLuaSandbox.h"

#include "lua/TLuaPatternFunctions.h"
#include "lua/TLuaState.h"

#include <lua.hpp>

#include <climits>
#include <cmath>
#include <cstdint>

namespace TLuaSandbox {

const char* const binaryChunkRefused = "precompiled chunks are not accepted";

bool isBinaryChunk(const char* data, size_t size)
{
    return size > 0 && data[0] == LUA_SIGNATURE[0];
}

namespace {

// loadstring(text [, chunkname]) without precompiled chunks.
int safeLoadString(lua_State* L)
{
    size_t size;
    const char* text = luaL_checklstring(L, 1, &size);
    const char* chunkName = luaL_optstring(L, 2, text);
    if (isBinaryChunk(text, size)) {
        lua_pushnil(L);
        lua_pushstring(L, binaryChunkRefused);
        return 2;
    }
    if (luaL_loadbuffer(L, text, size, chunkName) == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

struct PieceReader
{
    bool first = true;
    bool refused = false;
};

// Asks the function in slot 1 for the next piece and keeps it in slot 3 while Lua reads it; the first
// piece decides whether the chunk is precompiled.
const char* readPiece(lua_State* L, void* user, size_t* size)
{
    PieceReader* reader = static_cast<PieceReader*>(user);
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1))
        luaL_error(L, "reader function must return a string");
    lua_replace(L, 3);
    const char* piece = lua_tolstring(L, 3, size);
    if (reader->first && *size > 0) {
        reader->first = false;
        if (isBinaryChunk(piece, *size)) {
            reader->refused = true;
            *size = 0;
            return nullptr;
        }
    }
    return piece;
}

// load(function [, chunkname]) without precompiled chunks.
int safeLoad(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* chunkName = luaL_optstring(L, 2, "=(load)");
    lua_settop(L, 3);
    PieceReader reader;
    const int status = lua_load(L, readPiece, &reader, chunkName);
    if (reader.refused) {
        lua_pushnil(L);
        lua_pushstring(L, binaryChunkRefused);
        return 2;
    }
    if (status == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// A script's number as a table index or count, truncated toward zero as Lua 5.1 converts it; NaN and
// values past 2^53 (where doubles stop being whole numbers one apart) are pinned, never converted out of
// range.
int64_t toWhole(lua_Number value)
{
    const lua_Number limit = 9007199254740992.0; // 2^53
    if (!(value > -limit))
        return value < 0 ? -int64_t(limit) : 0;
    if (value > limit)
        return int64_t(limit);
    return int64_t(std::trunc(value));
}

// unpack(list [, i [, j]]). Lua 5.1's own counts j - i + 1 in int, which overflows for ranges near 2^31
// and then writes far past the stack.
int safeUnpack(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    const int64_t first = toWhole(luaL_optnumber(L, 2, 1));
    const int64_t last = lua_isnoneornil(L, 3) ? int64_t(lua_objlen(L, 1)) : toWhole(luaL_checknumber(L, 3));
    if (first > last)
        return 0;
    const int64_t count = last - first + 1;
    if (count > maxUnpackResults || !lua_checkstack(L, int(count)))
        return luaL_error(L, "too many results to unpack");
    for (int64_t index = first; index <= last; index++) {
        if (index >= INT_MIN && index <= INT_MAX) {
            lua_rawgeti(L, 1, int(index));
        } else {
            lua_pushnumber(L, lua_Number(index));
            lua_rawget(L, 1);
        }
    }
    return int(count);
}

// Hands every argument to the library function in the first upvalue and returns all it returns.
int callWrapped(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Calls the library function in the first upvalue and charges the bytes of the strings it returns, made
// or copied for the script however many instructions asked for them (a long string equal to one the
// machine holds costs a full comparison and no allocation).
int callChargingResults(lua_State* L)
{
    const int results = callWrapped(L);
    int64_t bytes = 0;
    for (int index = 1; index <= results; index++) {
        if (lua_type(L, index) == LUA_TSTRING)
            bytes += int64_t(lua_objlen(L, index));
    }
    TLuaState::chargeBytes(L, bytes);
    return results;
}

// table.insert and table.remove move every element after the place; table.sort compares n log n times.
int64_t elementsOf(lua_State* L)
{
    return lua_type(L, 1) == LUA_TTABLE ? int64_t(lua_objlen(L, 1)) : 0;
}

int callChargingMoves(lua_State* L)
{
    TLuaState::chargeSteps(L, elementsOf(L));
    return callWrapped(L);
}

int callChargingSort(lua_State* L)
{
    const int64_t elements = elementsOf(L);
    int64_t levels = 1;
    while ((int64_t(1) << levels) < elements)
        levels++;
    TLuaState::chargeSteps(L, elements * levels);
    return callWrapped(L);
}

// string.rep(s, n). Lua 5.1's loops n times even for an empty string, where no allocation ever stops it,
// and builds a result past the script's memory budget a piece at a time before the allocator refuses.
int checkedRep(lua_State* L)
{
    size_t size = 0;
    luaL_checklstring(L, 1, &size);
    const int64_t count = toWhole(luaL_checknumber(L, 2));
    if (size == 0 || count <= 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    if (count > INT_MAX)
        return luaL_error(L, "not enough memory");
    const lua_Number bytes = lua_Number(size) * lua_Number(count);
    if (bytes > lua_Number(TLuaState::memoryLeft(L))) {
        TLuaState::refuseMemory(L, bytes < 0x1p62 ? int64_t(bytes) : int64_t(1) << 62);
        return luaL_error(L, "not enough memory");
    }
    return callChargingResults(L);
}

// The error handler of xpcall: the script's handler in the first upvalue, passed over once the run has
// spent its instructions. Lua calls a handler before it unwinds, and after the error the count hook raises
// it does so with hooks still off, so a handler that loops would never be stopped.
int handleError(lua_State* L)
{
    if (TLuaState::budgetSpent(L))
        return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// xpcall(f, handler) as Lua 5.1's, with a function handler behind handleError.
int safeXpcall(lua_State* L)
{
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    if (lua_isfunction(L, 2))
        lua_pushcclosure(L, handleError, 1);
    lua_insert(L, 1);
    const int status = lua_pcall(L, 0, LUA_MULTRET, 1);
    lua_pushboolean(L, status == 0);
    lua_replace(L, 1);
    return lua_gettop(L);
}

// Replaces library[name] by a closure of wrapper over the library's own function.
void wrapFunction(lua_State* L, const char* library, const char* name, lua_CFunction wrapper)
{
    lua_getfield(L, LUA_GLOBALSINDEX, library);
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

void setStringFunction(lua_State* L, const char* name, lua_CFunction function)
{
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
    lua_pushcfunction(L, function);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

void openLibrary(lua_State* L, lua_CFunction open, const char* name)
{
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

} // namespace

int open(lua_State* L)
{
    // Lua 5.1's libraries must be opened by calling them, not as plain functions.
    openLibrary(L, luaopen_base, "");
    openLibrary(L, luaopen_table, LUA_TABLIBNAME);
    openLibrary(L, luaopen_string, LUA_STRLIBNAME);
    openLibrary(L, luaopen_math, LUA_MATHLIBNAME);

    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "dofile");
    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "loadfile");
    // The only way for a script to make user data with a collector metamethod. Lua runs that metamethod
    // unprotected from whatever allocation starts a collection step, the host's own included, so an
    // error raised there would end the process.
    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "newproxy");
    lua_pushcfunction(L, safeLoad);
    lua_setfield(L, LUA_GLOBALSINDEX, "load");
    lua_pushcfunction(L, safeLoadString);
    lua_setfield(L, LUA_GLOBALSINDEX, "loadstring");
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);

    lua_pushcfunction(L, safeUnpack);
    lua_setfield(L, LUA_GLOBALSINDEX, "unpack");
    lua_pushcfunction(L, safeXpcall);
    lua_setfield(L, LUA_GLOBALSINDEX, "xpcall");
    wrapFunction(L, LUA_STRLIBNAME, "rep", checkedRep);
    for (const char* name : {"sub", "upper", "lower", "reverse", "format", "char"})
        wrapFunction(L, LUA_STRLIBNAME, name, callChargingResults);
    wrapFunction(L, LUA_TABLIBNAME, "concat", callChargingResults);
    wrapFunction(L, LUA_TABLIBNAME, "insert", callChargingMoves);
    wrapFunction(L, LUA_TABLIBNAME, "remove", callChargingMoves);
    wrapFunction(L, LUA_TABLIBNAME, "sort", callChargingSort);
    setStringFunction(L, "find", TLuaPatternFunctions::find);
    setStringFunction(L, "match", TLuaPatternFunctions::match);
    setStringFunction(L, "gmatch", TLuaPatternFunctions::gmatch);
    setStringFunction(L, "gsub", TLuaPatternFunctions::gsub);
    // Lua 5.1's old name of gmatch, kept by its default build.
    setStringFunction(L, "gfind", TLuaPatternFunctions::gmatch);
    return 0;
}

} // namespace TLuaSandbox
