// lua/TLuaSandbox.h
// The library set of every script machine and what is taken out of it. Lua 5.1 loads precompiled chunks
// without checking them, so a crafted one reads and writes memory outside the machine: they are refused
// at every door (load, loadstring and the host's own loading), and string.dump, which makes them, is gone.
// dofile and loadfile would read any file the process can; newproxy makes user data whose collector
// metamethod Lua runs unprotected. Threads: the machine's.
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

} // namespace TLuaSandbox
