// tests/lua/ScriptExpression.h
// Asks a machine a question in Lua: the truth of an expression, false as well when it cannot run. The
// stack is left as it was.
#pragma once
#include "lua/TLuaState.h"

#include <lua.hpp>

#include <string>

inline bool scriptTrue(TLuaState& lua, const std::string& expression)
{
    lua_State* L = lua.context->L;
    const int top = lua_gettop(L);
    const bool ran = lua.runString(("return " + expression).c_str());
    const bool value = ran && lua_toboolean(L, -1) != 0;
    lua_settop(L, top);
    return value;
}
