// lua/TLuaResult.h
// The results of one native call: each push adds one value for the script (count), each set changes the
// table on top of the stack and adds none. A native call may push only a few values without asking Lua
// for room, so every operation checks the stack first and does nothing when Lua cannot give more.
// Cost: a few Lua API calls each. Threads: the thread running the script.
#pragma once
#include "core/text/TString.h"

struct lua_State;

struct TLuaResult
{
    lua_State* L = nullptr;
    int count = 0; // values returned to the script

    void pushBool(bool value);
    void pushNumber(float value);
    void pushInt(int value);
    void pushString(const TString& value);
    // Light user data.
    void pushPointer(void* value);
    // A new empty table.
    void pushTable();
    // A new table holding values[0 .. n - 1] as elements 1 .. n.
    void pushVector(const float* values, int n);

    // table[key] = value on the table on top of the stack.
    void setField(const TString& key, const TString& value);
    void setFieldInt(const TString& key, int value);
    // table[key] = a new table of elements 1 .. n.
    void setFieldVector(const TString& key, const float* values, int n);
    // table[index] = value.
    void setIndex(int index, const TString& value);
    void setIndexInt(int index, int value);
    void setIndexNumber(int index, float value);

private:
    // True when the stack has room for n more values.
    bool room(int n) const;
    // Stores the value on top under the key just below it in the table under both.
    void setTop();
};
