// lua/TLuaPatternFunctions.h
// string.find, match, gmatch and gsub of every script machine, with Lua 5.1's arguments, results and
// messages, on TLuaPattern: a call refuses a pattern deeper than TLuaPattern::maxDepth and ends with a
// script error past the machine's pattern step budget (see TLuaState), both "pattern too complex".
// Threads: the machine's.
#pragma once

struct lua_State;

namespace TLuaPatternFunctions {

// lua_CFunctions to store in the string table under their names (gmatch under gfind as well).
int find(lua_State* L);
int match(lua_State* L);
int gmatch(lua_State* L);
int gsub(lua_State* L);

} // namespace TLuaPatternFunctions
