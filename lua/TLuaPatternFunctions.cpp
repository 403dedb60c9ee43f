#include "lua/TLuaPatternFunctions.h"

#include "lua/TLuaPattern.h"
#include "lua/TLuaState.h"

#include <lua.hpp>

#include <cctype>
#include <cstring>

// Lua raises its errors with a long jump: nothing here may need a destructor.
namespace TLuaPatternFunctions {

namespace {

// Counts the steps of a pattern that failed with an error and raises that error in the script.
int raisePatternError(lua_State* L, const TLuaPattern& pattern)
{
    TLuaState::chargeSteps(L, pattern.steps());
    return luaL_error(L, "%s", TLuaPattern::message(pattern.error()));
}

void checkDepth(lua_State* L, const char* pattern, size_t size)
{
    if (TLuaPattern::depth(pattern, size) > TLuaPattern::maxDepth)
        luaL_error(L, "%s", TLuaPattern::message(TLuaPattern::Error::tooComplex));
}

// Pushes capture index of the match from start to end: its text, or its position (counted from 1).
void pushCapture(lua_State* L, TLuaPattern& pattern, const char* subject, int index, size_t start, size_t end)
{
    TLuaPattern::Capture capture;
    if (!pattern.capture(index, start, end, capture))
        luaL_error(L, "%s", TLuaPattern::message(pattern.error()));
    if (capture.length == TLuaPattern::positionCapture)
        lua_pushinteger(L, lua_Integer(capture.start + 1));
    else
        lua_pushlstring(L, subject + capture.start, size_t(capture.length));
}

int pushCaptures(lua_State* L, TLuaPattern& pattern, const char* subject, bool wholeMatch, size_t start,
                 size_t end)
{
    const int count = pattern.valueCount(wholeMatch);
    luaL_checkstack(L, count, "too many captures");
    for (int i = 0; i < count; i++)
        pushCapture(L, pattern, subject, i, start, end);
    return count;
}

// find's and match's init: counted from 1, from the end when negative, clamped to the subject.
size_t startOffset(lua_State* L, int argument, size_t subjectSize)
{
    lua_Integer init = luaL_optinteger(L, argument, 1);
    if (init < 0)
        init += lua_Integer(subjectSize) + 1;
    init--;
    if (init < 0)
        return 0;
    return size_t(init) > subjectSize ? subjectSize : size_t(init);
}

int findOrMatch(lua_State* L, bool find)
{
    size_t subjectSize = 0;
    size_t patternSize = 0;
    const char* subject = luaL_checklstring(L, 1, &subjectSize);
    const char* patternText = luaL_checklstring(L, 2, &patternSize);
    const size_t init = startOffset(L, 3, subjectSize);
    TLuaPattern pattern(subject, subjectSize, patternText, patternSize, TLuaState::patternStepBudgetOf(L));
    if (find && (lua_toboolean(L, 4) || !pattern.hasSpecials())) {
        // Plain text, zero bytes included; memmem takes linear time.
        const void* found = memmem(subject + init, subjectSize - init, patternText, patternSize);
        const char* scannedTo = found ? static_cast<const char*>(found) + patternSize : subject + subjectSize;
        TLuaState::chargeBytes(L, int64_t(scannedTo - (subject + init)));
        if (!found) {
            lua_pushnil(L);
            return 1;
        }
        const size_t at = size_t(static_cast<const char*>(found) - subject);
        lua_pushinteger(L, lua_Integer(at + 1));
        lua_pushinteger(L, lua_Integer(at + patternSize));
        return 2;
    }
    checkDepth(L, patternText, patternSize);
    const bool anchored = pattern.anchored();
    size_t start = init;
    do {
        const ptrdiff_t end = pattern.matchAt(start, anchored ? 1 : 0);
        if (pattern.error() != TLuaPattern::Error::none)
            return raisePatternError(L, pattern);
        if (end >= 0) {
            TLuaState::chargeSteps(L, pattern.steps());
            if (!find)
                return pushCaptures(L, pattern, subject, true, start, size_t(end));
            lua_pushinteger(L, lua_Integer(start + 1));
            lua_pushinteger(L, lua_Integer(end));
            return 2 + pushCaptures(L, pattern, subject, false, start, size_t(end));
        }
    } while (start++ < subjectSize && !anchored);
    TLuaState::chargeSteps(L, pattern.steps());
    lua_pushnil(L);
    return 1;
}

// The iterator gmatch returns; its upvalues are the subject, the pattern and where the next search starts.
// A '^' is no anchor here: it would end the iteration after one match.
int nextMatch(lua_State* L)
{
    size_t subjectSize = 0;
    size_t patternSize = 0;
    const char* subject = lua_tolstring(L, lua_upvalueindex(1), &subjectSize);
    const char* patternText = lua_tolstring(L, lua_upvalueindex(2), &patternSize);
    TLuaPattern pattern(subject, subjectSize, patternText, patternSize, TLuaState::patternStepBudgetOf(L));
    for (size_t start = size_t(lua_tointeger(L, lua_upvalueindex(3))); start <= subjectSize; start++) {
        const ptrdiff_t end = pattern.matchAt(start, 0);
        if (pattern.error() != TLuaPattern::Error::none)
            return raisePatternError(L, pattern);
        if (end >= 0) {
            TLuaState::chargeSteps(L, pattern.steps());
            // After an empty match the next search starts one further on, or it would find it again.
            const size_t next = size_t(end) == start ? start + 1 : size_t(end);
            lua_pushinteger(L, lua_Integer(next));
            lua_replace(L, lua_upvalueindex(3));
            return pushCaptures(L, pattern, subject, true, start, size_t(end));
        }
    }
    TLuaState::chargeSteps(L, pattern.steps());
    return 0;
}

// gsub's replacement text: "%0" is the whole match, "%1" to "%9" the captures, '%' before anything else
// stands for that character.
void addReplacementText(lua_State* L, TLuaPattern& pattern, luaL_Buffer& buffer, const char* subject,
                        size_t start, size_t end)
{
    size_t size = 0;
    const char* text = lua_tolstring(L, 3, &size);
    for (size_t i = 0; i < size; i++) {
        if (text[i] != '%') {
            luaL_addchar(&buffer, text[i]);
            continue;
        }
        // A '%' at the very end takes the string's terminating zero, as in Lua 5.1.
        const char c = text[++i];
        if (!std::isdigit((unsigned char)c)) {
            luaL_addchar(&buffer, c);
        } else if (c == '0') {
            luaL_addlstring(&buffer, subject + start, end - start);
        } else {
            pushCapture(L, pattern, subject, c - '1', start, end);
            luaL_addvalue(&buffer);
        }
    }
}

// Adds what replaces the match from start to end. A function's or a table's false or nil keeps the text.
void addReplacement(lua_State* L, TLuaPattern& pattern, luaL_Buffer& buffer, const char* subject, size_t start,
                    size_t end)
{
    const int type = lua_type(L, 3);
    if (type == LUA_TNUMBER || type == LUA_TSTRING) {
        addReplacementText(L, pattern, buffer, subject, start, end);
        return;
    }
    if (type == LUA_TFUNCTION) {
        lua_pushvalue(L, 3);
        const int count = pushCaptures(L, pattern, subject, true, start, end);
        lua_call(L, count, 1);
    } else {
        pushCapture(L, pattern, subject, 0, start, end);
        lua_gettable(L, 3);
    }
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        lua_pushlstring(L, subject + start, end - start);
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(&buffer);
}

} // namespace

int find(lua_State* L)
{
    return findOrMatch(L, true);
}

int match(lua_State* L)
{
    return findOrMatch(L, false);
}

int gmatch(lua_State* L)
{
    luaL_checkstring(L, 1);
    size_t patternSize = 0;
    const char* patternText = luaL_checklstring(L, 2, &patternSize);
    checkDepth(L, patternText, patternSize);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, nextMatch, 3);
    return 1;
}

int gsub(lua_State* L)
{
    size_t subjectSize = 0;
    size_t patternSize = 0;
    const char* subject = luaL_checklstring(L, 1, &subjectSize);
    const char* patternText = luaL_checklstring(L, 2, &patternSize);
    const int type = lua_type(L, 3);
    const int maxReplacements = luaL_optint(L, 4, int(subjectSize + 1));
    luaL_argcheck(L, type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TFUNCTION || type == LUA_TTABLE, 3,
                  "string/function/table expected");
    checkDepth(L, patternText, patternSize);
    TLuaPattern pattern(subject, subjectSize, patternText, patternSize, TLuaState::patternStepBudgetOf(L));
    const bool anchored = pattern.anchored();
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    size_t at = 0;
    int count = 0;
    while (count < maxReplacements) {
        const ptrdiff_t end = pattern.matchAt(at, anchored ? 1 : 0);
        if (pattern.error() != TLuaPattern::Error::none)
            return raisePatternError(L, pattern);
        if (end >= 0) {
            count++;
            addReplacement(L, pattern, buffer, subject, at, size_t(end));
        }
        if (end >= 0 && size_t(end) > at)
            at = size_t(end);
        else if (at < subjectSize)
            luaL_addchar(&buffer, subject[at++]);
        else
            break;
        if (anchored)
            break;
    }
    TLuaState::chargeSteps(L, pattern.steps());
    luaL_addlstring(&buffer, subject + at, subjectSize - at);
    luaL_pushresult(&buffer);
    TLuaState::chargeBytes(L, int64_t(lua_objlen(L, -1)));
    lua_pushinteger(L, count);
    return 2;
}

} // namespace TLuaPatternFunctions
