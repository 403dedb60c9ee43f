// lua/TLuaArgs.h
// The arguments of one native call from a script: a view of the Lua stack as the callback found it.
// Argument i counts from 0 and reads stack slot i + 1; an index at or past count is missing and gives its
// reader's default (false, 0, "", null or zeros), so a callback never has to check how it was called.
// Cost: each reader is a few Lua API calls. Threads: the thread running the script.
#pragma once
#include "core/text/TString.h"

struct lua_State;

struct TLuaArgs
{
    lua_State* L = nullptr;
    int count = 0; // the stack top on entry

    // Any value but nil and false is true.
    bool getBool(int i) const;
    // Numbers and numeric strings convert; anything else is 0.
    float getNumber(int i) const;
    int getInt(int i) const;
    // A string, or a number in its Lua text (3 gives "3"); anything else is "".
    TString getString(int i) const;
    // The bytes getString would give, without copying them.
    int getStringLength(int i) const;
    // The address of (light) user data; null otherwise.
    void* getPointer(int i) const;
    // out[k] = element k + 1 of a table argument, read raw; absent elements, or a non-table, give 0.
    void getVector(int i, float* out, int n) const;
    // Zeros, then out[k] = element k + 1 of the table in field key of a table argument.
    void getTableVector(int i, const TString& key, float* out, int n) const;
    // Sets elements 1 .. n of a table argument raw; nothing for a non-table.
    void setVector(int i, const float* values, int n);

private:
    // One comparison: count is never negative, so a negative i turns into a large unsigned value past it.
    bool present(int i) const { return unsigned(i) < unsigned(count); }
};
