/*
 * Reads and writes a script call's arguments through the Lua API. Each method first asks
 * present(i), so an index past count never reaches the stack, and shifts i by one because Lua's
 * slots start at 1. The table methods pop what they push, so the stack top is the same after each
 * call.
 */
#include "lua/TLuaArgs.h"

#include <lua.hpp>

bool TLuaArgs::getBool(int i) const
{
    return present(i) && lua_toboolean(L, i + 1) != 0;
}

float TLuaArgs::getNumber(int i) const
{
    return present(i) ? float(lua_tonumber(L, i + 1)) : 0.0f;
}

int TLuaArgs::getInt(int i) const
{
    return present(i) ? int(lua_tointeger(L, i + 1)) : 0;
}

TString TLuaArgs::getString(int i) const
{
    if (!present(i) || !lua_isstring(L, i + 1))
        return TString();
    // A number argument is converted in its own slot, which belongs to this call.
    return TString(lua_tostring(L, i + 1));
}

int TLuaArgs::getStringLength(int i) const
{
    if (!present(i) || !lua_isstring(L, i + 1))
        return 0;
    // Converts a number in its own slot, as getString does.
    return int(lua_objlen(L, i + 1));
}

void* TLuaArgs::getPointer(int i) const
{
    return present(i) ? lua_touserdata(L, i + 1) : nullptr;
}

void TLuaArgs::getVector(int i, float* out, int n) const
{
    // The free slot is part of the test: if the stack cannot grow, the table counts as absent and
    // out is zeros.
    const bool table = present(i) && lua_istable(L, i + 1) && lua_checkstack(L, 1);
    for (int k = 0; k < n; k++) {
        if (!table) {
            out[k] = 0.0f;
            continue;
        }
        lua_rawgeti(L, i + 1, k + 1);
        out[k] = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
}

void TLuaArgs::getTableVector(int i, const TString& key, float* out, int n) const
{
    for (int k = 0; k < n; k++)
        out[k] = 0.0f;
    // Two slots, since the field's value stays pushed while each element goes above it.
    if (!present(i) || !lua_istable(L, i + 1) || !lua_checkstack(L, 2))
        return;
    // Unlike the raw element reads, this lookup honours an __index metamethod.
    lua_getfield(L, i + 1, key.c_str());
    if (lua_istable(L, -1)) {
        for (int k = 0; k < n; k++) {
            lua_rawgeti(L, -1, k + 1);
            out[k] = float(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

void TLuaArgs::setVector(int i, const float* values, int n)
{
    if (!present(i) || !lua_istable(L, i + 1) || !lua_checkstack(L, 1))
        return;
    for (int k = 0; k < n; k++) {
        lua_pushnumber(L, values[k]);
        lua_rawseti(L, i + 1, k + 1);
    }
}
