#include "lua/TLuaResult.h"

#include <lua.hpp>

// Lua gives a native call LUA_MINSTACK free slots on entry; past the first few results, ask for more.
// The margin covers the temporaries of the set operations and of the readers.
bool TLuaResult::room(int n) const
{
    return count + n <= LUA_MINSTACK - 4 || lua_checkstack(L, n) != 0;
}

void TLuaResult::setTop()
{
    if (lua_istable(L, -3))
        lua_settable(L, -3);
    else
        lua_pop(L, 2);
}

// Each push counts its value before making it, so that Lua's push is the operation's last call and the
// return from it is the return to the callback: every result of a native call crosses one.
void TLuaResult::pushBool(bool value)
{
    if (!room(1))
        return;
    count++;
    lua_pushboolean(L, value);
}

void TLuaResult::pushNumber(float value)
{
    if (!room(1))
        return;
    count++;
    lua_pushnumber(L, value);
}

void TLuaResult::pushInt(int value)
{
    if (!room(1))
        return;
    count++;
    lua_pushinteger(L, value);
}

void TLuaResult::pushString(const TString& value)
{
    if (!room(1))
        return;
    count++;
    lua_pushstring(L, value.c_str());
}

void TLuaResult::pushPointer(void* value)
{
    if (!room(1))
        return;
    count++;
    lua_pushlightuserdata(L, value);
}

void TLuaResult::pushTable()
{
    if (!room(1))
        return;
    count++;
    lua_createtable(L, 0, 0);
}

void TLuaResult::pushVector(const float* values, int n)
{
    if (!room(2))
        return;
    lua_createtable(L, n > 0 ? n : 0, 0);
    for (int k = 0; k < n; k++) {
        lua_pushnumber(L, values[k]);
        lua_rawseti(L, -2, k + 1);
    }
    count++;
}

void TLuaResult::setField(const TString& key, const TString& value)
{
    if (!room(2))
        return;
    lua_pushstring(L, key.c_str());
    lua_pushstring(L, value.c_str());
    setTop();
}

void TLuaResult::setFieldInt(const TString& key, int value)
{
    if (!room(2))
        return;
    lua_pushstring(L, key.c_str());
    lua_pushinteger(L, value);
    setTop();
}

void TLuaResult::setFieldVector(const TString& key, const float* values, int n)
{
    if (!room(3))
        return;
    lua_pushstring(L, key.c_str());
    lua_createtable(L, n > 0 ? n : 0, 0);
    for (int k = 0; k < n; k++) {
        lua_pushnumber(L, values[k]);
        lua_rawseti(L, -2, k + 1);
    }
    setTop();
}

void TLuaResult::setIndex(int index, const TString& value)
{
    if (!room(2))
        return;
    lua_pushinteger(L, index);
    lua_pushstring(L, value.c_str());
    setTop();
}

void TLuaResult::setIndexInt(int index, int value)
{
    if (!room(2))
        return;
    lua_pushinteger(L, index);
    lua_pushinteger(L, value);
    setTop();
}

void TLuaResult::setIndexNumber(int index, float value)
{
    if (!room(2))
        return;
    lua_pushinteger(L, index);
    lua_pushnumber(L, value);
    setTop();
}
