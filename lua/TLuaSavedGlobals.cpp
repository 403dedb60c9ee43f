// The saved-globals block of TLuaState: entry*, int32 0. An entry is a key tag (4 string, 3 number), the
// key, a value tag (1 boolean, 3 number, 4 string, 5 table) and the value; a table value is entries and
// its own end mark. Integers little-endian 32-bit, numbers 8-byte doubles, strings zero-terminated.
#include "lua/TLuaState.h"

#include "core/containers/TArray.h"
#include "core/streams/TInputStream.h"
#include "core/streams/TOutputStream.h"
#include "core/system/Print.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>

struct TLuaState::SavedPath
{
    TArray<const void*, 32> tables; // the tables from the globals down to the one being written
    int64_t bytes = 0;              // written so far
    bool cut = false;               // the block reached its budget: nothing more is written
};

namespace {

const int32_t tagEnd = 0;
const int32_t tagBoolean = LUA_TBOOLEAN;
const int32_t tagNumber = LUA_TNUMBER;
const int32_t tagString = LUA_TSTRING;
const int32_t tagTable = LUA_TTABLE;

// The libraries and the globals table itself come back by loading the script again.
bool isSkippedGlobal(const char* name)
{
    static const char* const names[] = {"_G", "_VERSION", "coroutine", "math", "string", "table"};
    for (const char* skipped : names)
        if (std::strcmp(name, skipped) == 0)
            return true;
    return false;
}

// Up to the first zero byte, which the format cannot hold.
void writeText(TOutputStream& out, const char* text)
{
    out.writeData(text, std::strlen(text) + 1);
}

// The bytes up to a zero byte; false when the stream ends first (a cut block, not a short string).
bool readText(TInputStream& in, TArray<char, 64>& text)
{
    text.clear();
    for (;;) {
        const uint8_t c = in.readUint8();
        if (in.error())
            return false;
        if (c == 0)
            return true;
        text.append(char(c));
    }
}

// The bytes of one entry with the key below the top and the value on top; a table value counts its key,
// tags and end mark, not its entries.
int64_t entrySize(lua_State* L, int keyType, int valueType)
{
    int64_t size = 8;
    size += keyType == LUA_TNUMBER ? 8 : int64_t(std::strlen(lua_tostring(L, -2))) + 1;
    switch (valueType) {
    case LUA_TBOOLEAN:
        return size + 1;
    case LUA_TNUMBER:
        return size + 8;
    case LUA_TSTRING:
        return size + int64_t(std::strlen(lua_tostring(L, -1))) + 1;
    default:
        return size + 4;
    }
}

} // namespace

void TLuaState::saveGlobals(TOutputStream& out)
{
    lua_State* L = context->L;
    if (!L || !lua_checkstack(L, 3)) {
        out.writeInt32(tagEnd);
        return;
    }
    SavedPath path;
    mSavedPath = &path;
    // The real globals table: the global "_G" is a script's to change.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    path.tables.append(lua_topointer(L, -1));
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TSTRING && !isSkippedGlobal(lua_tostring(L, -2)))
            writeEntry(out, 1);
        lua_pop(L, path.cut ? 2 : 1);
        if (path.cut)
            break;
    }
    lua_pop(L, 1);
    mSavedPath = nullptr;
    out.writeInt32(tagEnd);
}

// Key below the top, value on top; the stack is the same afterwards. depth is the nesting a table value
// would have. A table already on the path (a cycle) or too deep is skipped like a function: the format can
// express neither, and following a cycle would not end.
void TLuaState::writeEntry(TOutputStream& out, int depth)
{
    lua_State* L = context->L;
    const int keyType = lua_type(L, -2);
    const int valueType = lua_type(L, -1);
    if (keyType != LUA_TNUMBER && keyType != LUA_TSTRING)
        return;
    if (valueType != LUA_TBOOLEAN && valueType != LUA_TNUMBER && valueType != LUA_TSTRING &&
        valueType != LUA_TTABLE)
        return;
    if (mSavedPath->cut)
        return;
    TArray<const void*, 32>& path = mSavedPath->tables;
    if (valueType == LUA_TTABLE) {
        if (depth > maxSavedDepth || !lua_checkstack(L, 3))
            return;
        const void* table = lua_topointer(L, -1);
        for (const void* onPath : path)
            if (onPath == table)
                return;
    }

    // A table reached along several paths is written once for each, so sharing can double the block with
    // every level: the block ends at its budget instead, still readable up to there.
    const int64_t size = entrySize(L, keyType, valueType);
    if (mSavedPath->bytes + size > savedGlobalsBudget) {
        mSavedPath->cut = true;
        printText(TString("Saved script globals cut at ") + (long long)savedGlobalsBudget +
                  " bytes; the rest is not saved\n");
        return;
    }
    mSavedPath->bytes += size;

    out.writeInt32(keyType);
    if (keyType == LUA_TNUMBER)
        out.writeFloat64(lua_tonumber(L, -2));
    else
        writeText(out, lua_tostring(L, -2));

    out.writeInt32(valueType);
    switch (valueType) {
    case LUA_TBOOLEAN:
        out.writeBool(lua_toboolean(L, -1) != 0);
        break;
    case LUA_TNUMBER:
        out.writeFloat64(lua_tonumber(L, -1));
        break;
    case LUA_TSTRING:
        writeText(out, lua_tostring(L, -1));
        break;
    default:
        path.append(lua_topointer(L, -1));
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            writeEntry(out, depth + 1);
            lua_pop(L, mSavedPath->cut ? 2 : 1);
            if (mSavedPath->cut)
                break;
        }
        path.removeAt(path.count() - 1, true);
        // The end mark is written even after a cut, so that the block stays whole.
        out.writeInt32(tagEnd);
        break;
    }
}

bool TLuaState::restoreGlobals(TInputStream& in)
{
    lua_State* L = context->L;
    if (!L || !lua_checkstack(L, 4))
        return false;
    const int top = lua_gettop(L);
    // The pairs are gathered first, so that a damaged block changes no global.
    lua_createtable(L, 0, 0);
    mRestoreFailed = false;
    while (readTableEntry(in, 0)) {
    }
    if (mRestoreFailed) {
        lua_settop(L, top);
        return false;
    }
    // Stored raw: a script's metatable on its globals has no say in what a save held.
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }
    lua_settop(L, top);
    return true;
}

// One entry into the table on top of the stack, whose nesting is depth (0 for the globals). False at the
// end mark, and false with mRestoreFailed set and a printed line for a damaged block; the stack is the
// same afterwards either way.
bool TLuaState::readTableEntry(TInputStream& in, int depth)
{
    lua_State* L = context->L;
    auto fail = [&](const char* message) {
        printText(message);
        mRestoreFailed = true;
        return false;
    };

    const int32_t keyTag = in.readInt32();
    if (in.error()) {
        // A block that ends where a top-level key is due ends there; inside a table it is cut short.
        return depth == 0 ? false : fail("ERROR: Invalid key type\n");
    }
    if (keyTag == tagEnd)
        return false;
    if (!lua_checkstack(L, 3))
        return fail("ERROR: Invalid value type\n");

    TArray<char, 64> text;
    bool skipPair = false;
    if (keyTag == tagNumber) {
        const double key = in.readFloat64();
        if (in.error())
            return fail("ERROR: Invalid key type\n");
        // Only damaged data holds a NaN key, and Lua refuses it as an index.
        skipPair = std::isnan(key);
        lua_pushnumber(L, key);
    } else if (keyTag == tagString) {
        if (!readText(in, text))
            return fail("ERROR: Invalid key type\n");
        lua_pushlstring(L, text.data(), size_t(text.count()));
    } else {
        return fail("ERROR: Invalid key type\n");
    }

    const int32_t valueTag = in.readInt32();
    bool valueRead = !in.error();
    if (!valueRead) {
        lua_pushnil(L);
    } else {
        switch (valueTag) {
        case tagBoolean: {
            const uint8_t value = in.readUint8();
            valueRead = !in.error();
            lua_pushboolean(L, value != 0);
            break;
        }
        case tagNumber:
            lua_pushnumber(L, in.readFloat64());
            valueRead = !in.error();
            break;
        case tagString:
            valueRead = readText(in, text);
            lua_pushlstring(L, text.data(), size_t(text.count()));
            break;
        case tagTable:
            if (depth + 1 > maxSavedDepth) {
                lua_pop(L, 1);
                return fail("ERROR: Saved globals nested too deeply\n");
            }
            lua_createtable(L, 0, 0);
            while (readTableEntry(in, depth + 1)) {
            }
            if (mRestoreFailed) {
                lua_pop(L, 2);
                return false;
            }
            break;
        default:
            valueRead = false;
            lua_pushnil(L);
            break;
        }
    }
    if (!valueRead) {
        lua_pop(L, 2);
        return fail("ERROR: Invalid value type\n");
    }
    if (skipPair)
        lua_pop(L, 2);
    else
        lua_rawset(L, -3);
    return true;
}
