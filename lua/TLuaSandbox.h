// lua/TLuaSandbox.h
// The library set of every script machine and what is taken out of it. Lua 5.1 loads precompiled chunks
// without checking them, so a crafted one reads and writes memory outside the machine: they are refused
// at every door (load, loadstring and the host's own loading), and string.dump, which makes them, is gone.
// dofile and loadfile would read any file the process can; newproxy makes user data whose collector
// metamethod Lua runs unprotected. Lua 5.1's unpack overflows its count near 2^31 and writes past the
// stack: it is replaced by a checked one. Lua 5.1's pattern matcher recurses without limit and backtracks
// for exponential time inside one call: find, match, gmatch (and its old name gfind) and gsub are ours
// (TLuaPatternFunctions), with a depth bound and a step budget. rep returns at once for an empty string and refuses a result past the script's memory budget. xpcall
// passes over the script's error handler once the run has spent its instructions (see TLuaState).
// Threads: the machine's.
#pragma once
#include <cstddef>

struct lua_State;

namespace TLuaSandbox {

// Opens base (with coroutine), table, string and math in this order, then removes and replaces the
// functions above. A lua_CFunction, so that the host runs it protected (lua_cpcall).
int open(lua_State* L);
// True when data starts like a precompiled chunk (the escape byte of Lua's signature).
bool isBinaryChunk(const char* data, size_t size);
// The message a refused chunk gives.
extern const char* const binaryChunkRefused;
// unpack gives at most this many results ("too many results to unpack"): Lua's own limit of stack slots
// for one C call.
const int maxUnpackResults = 8000;

} // namespace TLuaSandbox
