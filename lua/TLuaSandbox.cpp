#include "lua/TLuaSandbox.h"

#include <lua.hpp>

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
    return 0;
}

} // namespace TLuaSandbox
