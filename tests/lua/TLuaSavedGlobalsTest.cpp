/*
 * Checks how a machine's global variables are written to a block of bytes and read back into
 * another machine. savedBlock and restore wrap the two directions around a memory stream, while
 * BlockWriter builds by hand the blocks a save would not give. An entry is a key tag, the key, a
 * value tag and the value; a table's value is a run of such entries closed by tag 0, as is the
 * whole block. Most tests restore into a fresh TLuaState and ask it with scriptTrue what arrived.
 * A refused block must leave the globals as they were.
 */
#include "lua/TLuaState.h"

#include "core/streams/TMemoryStream.h"
#include "lua/ScriptExpression.h"
#include "support/CapturedOutput.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> savedBlock(TLuaState& lua)
{
    TMemoryStream out;
    lua.saveGlobals(out);
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

// Passing a size below block.size() cuts the block short. The message a failed restore prints is
// captured, and dropped unless the caller gives printed.
bool restore(TLuaState& lua, const std::vector<uint8_t>& block, size_t size, std::string* printed = nullptr)
{
    TMemoryStream in;
    in.write(block.data(), size);
    bool ok = false;
    const std::string text = printedBy([&] { ok = lua.restoreGlobals(in); });
    if (printed)
        *printed = text;
    return ok;
}

// A block written field by field, for damaged and hostile data the writer never makes.
struct BlockWriter
{
    TMemoryStream out;
    BlockWriter& tag(int32_t t) { out.writeInt32(t); return *this; }
    // The + 1 writes the terminating zero too, which is what ends a key or a string in the block.
    BlockWriter& text(const char* s) { out.writeData(s, std::strlen(s) + 1); return *this; }
    BlockWriter& number(double d) { out.writeFloat64(d); return *this; }
    BlockWriter& boolean(bool b) { out.writeBool(b); return *this; }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(out.data(), out.data() + out.size()); }
};

} // namespace

TEST(TLuaSavedGlobals, writesTheDocumentedBytes)
{
    TLuaState empty;
    EXPECT_EQ(savedBlock(empty), (std::vector<uint8_t>{0, 0, 0, 0}));

    TLuaState lua;
    ASSERT_TRUE(lua.runString("done = true"));
    // Key tag 4 (Lua's number for a string), "done" with its zero, value tag 1 (boolean), one byte
    // for true, then the end tag 0. Tags are four bytes, low byte first, so this block is 18 bytes
    // long.
    EXPECT_EQ(savedBlock(lua), (std::vector<uint8_t>{4, 0, 0, 0, 'd', 'o', 'n', 'e', 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}));

    TLuaState off;
    ASSERT_TRUE(off.runString("done = false"));
    const std::vector<uint8_t> block = savedBlock(off);
    EXPECT_EQ(block, (std::vector<uint8_t>{4, 0, 0, 0, 'd', 'o', 'n', 'e', 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    TLuaState back;
    ASSERT_TRUE(restore(back, block, block.size()));
    // Comparing with false, not just testing for a false value, tells a restored false from a
    // global that was left out.
    EXPECT_TRUE(scriptTrue(back, "done == false"));
}

TEST(TLuaSavedGlobals, roundTripsPlainData)
{
    TLuaState lua;
    ASSERT_TRUE(lua.loadString("level.lua",
                               "list = {10, 20}\n"
                               "nested = {a = {b = {c = 'deep', [2.5] = true}}}\n"
                               "mixed = {f = function() end, n = 3}\n"
                               "zero = 'a\\0b'\n"
                               "count, name, flag = -7.25, 'crate', false\n"
                               "math = 5\n"
                               "function tick() end\n"));
    const std::vector<uint8_t> block = savedBlock(lua);
    TLuaState back;
    // One global that the block also holds and one it does not: the first must be overwritten, the
    // second kept.
    ASSERT_TRUE(back.runString("name = 'fresh'; untouched = 1"));
    ASSERT_TRUE(restore(back, block, block.size()));
    EXPECT_TRUE(scriptTrue(back, "list[1] == 10 and list[2] == 20 and #list == 2"));
    EXPECT_TRUE(scriptTrue(back, "nested.a.b.c == 'deep' and nested.a.b[2.5] == true"));
    // next after the first key gives nil only if n is the sole entry, so the function f left no
    // trace.
    EXPECT_TRUE(scriptTrue(back, "mixed.n == 3 and next(mixed, next(mixed)) == nil"));
    // Strings end at their first zero byte in the block, so 'a\0b' comes back as 'a'.
    EXPECT_TRUE(scriptTrue(back, "zero == 'a'"));
    EXPECT_TRUE(scriptTrue(back, "count == -7.25 and name == 'crate' and flag == false and untouched == 1"));
    EXPECT_TRUE(scriptTrue(back, "type(math) == 'table' and tick == nil"));
    EXPECT_EQ(lua_gettop(back.context->L), 0);
}

TEST(TLuaSavedGlobals, skipsCyclesAndCapsDepth)
{
    TLuaState lua;
    // With _G cleared, g is the name that leads back to the globals table, a cycle like t.self.
    // deep is a chain of 301 tables, counting the first, so that the depth cap cuts it.
    ASSERT_TRUE(lua.runString("t = {n = 1}; t.self = t; t.inner = {up = t}; g = _G; _G = nil\n"
                              "deep = {} local d = deep for i = 1, 300 do d.next = {} d = d.next end\n"
                              "shared = {1}; other = {a = shared, b = shared}"));
    const std::vector<uint8_t> block = savedBlock(lua);
    TLuaState back;
    ASSERT_TRUE(restore(back, block, block.size()));
    EXPECT_TRUE(scriptTrue(back, "t.n == 1 and t.self == nil and t.inner.up == nil and g == nil"));
    // Two references to one table that is not its own ancestor come back as two equal tables.
    EXPECT_TRUE(scriptTrue(back, "other.a[1] == 1 and other.b[1] == 1 and shared[1] == 1"));
    EXPECT_TRUE(back.runString("levels = 0 local d = deep while d do levels = levels + 1 d = d.next end"));
    EXPECT_EQ(back.getGlobalInt("levels"), TLuaState::maxSavedDepth);
}

TEST(TLuaSavedGlobals, aCutBlockRestoresWholeTopLevelEntriesOrNothing)
{
    BlockWriter w;
    // Offsets where a top-level entry ends: 0, 14, 31, 96 and 114. The last end tag brings the
    // block to 118 bytes.
    std::vector<size_t> boundaries = {0};
    w.tag(4).text("done").tag(1).boolean(true);
    boundaries.push_back(w.out.size());
    w.tag(4).text("name").tag(4).text("abc");
    boundaries.push_back(w.out.size());
    // The first tag 0 closes the inner table 'in', the second closes t.
    w.tag(4).text("t").tag(5).tag(3).number(1).tag(3).number(1.5).tag(4).text("in").tag(5).tag(4).text("x").tag(4)
        .text("y").tag(0).tag(0);
    boundaries.push_back(w.out.size());
    w.tag(4).text("n").tag(3).number(42);
    boundaries.push_back(w.out.size());
    w.tag(0);
    const std::vector<uint8_t> block = w.bytes();
    const char* const checks[] = {"done == true", "name == 'abc'", "t[1] == 1.5 and t['in'].x == 'y'", "n == 42"};

    for (size_t cut = 0; cut <= block.size(); cut++) {
        SCOPED_TRACE(cut);
        TLuaState lua;
        ASSERT_TRUE(lua.runString("keep = 'yes'"));
        std::string printed;
        const bool ok = restore(lua, block, cut, &printed);
        EXPECT_EQ(lua_gettop(lua.context->L), 0);
        EXPECT_TRUE(scriptTrue(lua, "keep == 'yes'"));
        size_t whole = 0; // top-level entries the cut leaves whole
        while (whole + 1 < boundaries.size() && boundaries[whole + 1] <= cut)
            whole++;
        // A cut anywhere in the key tag after a whole entry ends the block there: that tag is what is due.
        const bool atBoundary = cut - boundaries[whole] < 4 || cut == block.size();
        // Cut at 16, one entry is whole and 2 bytes of the next key tag remain, so done is
        // restored. Cut at 20, the second entry has begun: the restore fails and even done must
        // stay unset. The full block needs its own test because 118 - 114 is 4.
        EXPECT_EQ(ok, atBoundary);
        EXPECT_EQ(printed.empty(), atBoundary) << printed;
        for (size_t e = 0; e < 4; e++)
            EXPECT_EQ(scriptTrue(lua, checks[e]), atBoundary && e < whole) << checks[e];
    }
    // Cut inside the first entry, after its key: the value tag is missing.
    TLuaState lua;
    std::string printed;
    // Nine bytes are the key tag and "done" with its zero.
    EXPECT_FALSE(restore(lua, block, 9, &printed));
    EXPECT_EQ(printed, "ERROR: Invalid value type\n");
}

TEST(TLuaSavedGlobals, damagedBlocksChangeNothing)
{
    TLuaState source;
    ASSERT_TRUE(source.runString("a = {1, 'two', {three = true}} b = 'text' c = 4"));
    const std::vector<uint8_t> good = savedBlock(source);
    for (size_t at = 0; at < good.size(); at++) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> block = good;
        // XOR with a nonzero value changes the byte whatever it was, so no round tests an
        // undamaged block.
        block[at] ^= 0xA5;
        TLuaState lua;
        ASSERT_TRUE(lua.runString("keep = 'yes'"));
        const bool ok = restore(lua, block, block.size());
        EXPECT_EQ(lua_gettop(lua.context->L), 0);
        EXPECT_TRUE(scriptTrue(lua, "keep == 'yes'"));
        // Some damage still reads as a valid block, such as a changed byte inside a number, so the
        // globals are compared only after a refusal.
        if (!ok) {
            EXPECT_TRUE(scriptTrue(lua, "a == nil and b == nil and c == nil"));
        }
    }
}

TEST(TLuaSavedGlobals, hostileBlocksEndCleanly)
{
    {
        SCOPED_TRACE("10,000 nested tables");
        BlockWriter w;
        for (int i = 0; i < 10000; i++)
            w.tag(4).text("a").tag(5);
        TLuaState lua;
        std::string printed;
        EXPECT_FALSE(restore(lua, w.bytes(), w.bytes().size(), &printed));
        EXPECT_EQ(printed, "ERROR: Saved globals nested too deeply\n");
        EXPECT_TRUE(scriptTrue(lua, "a == nil"));
    }
    {
        SCOPED_TRACE("a NaN key and an unknown key tag");
        BlockWriter w;
        // Lua cannot store a NaN key, so that entry is dropped, but its value 1 must still be read
        // for the next key to be found in its place. Only t[2] = 5 remains.
        w.tag(4).text("t").tag(5).tag(3).number(std::nan("")).tag(3).number(1).tag(3).number(2).tag(3).number(5)
            .tag(0).tag(0);
        TLuaState lua;
        EXPECT_TRUE(restore(lua, w.bytes(), w.bytes().size()));
        EXPECT_TRUE(scriptTrue(lua, "t[2] == 5 and next(t, next(t)) == nil"));
        BlockWriter bad;
        bad.tag(7).text("x").tag(0);
        std::string printed;
        EXPECT_FALSE(restore(lua, bad.bytes(), bad.bytes().size(), &printed));
        EXPECT_EQ(printed, "ERROR: Invalid key type\n");
    }
    {
        SCOPED_TRACE("strict globals during the restore");
        TLuaState source;
        ASSERT_TRUE(source.runString("score = 12"));
        TLuaState lua;
        // Both handlers raise an error for a name not yet in _G, so the restore must store score
        // without calling them.
        ASSERT_TRUE(lua.runString("setmetatable(_G, {__index = function() error('strict') end,"
                                  " __newindex = function() error('strict') end})"));
        const std::vector<uint8_t> block = savedBlock(source);
        EXPECT_TRUE(restore(lua, block, block.size()));
        EXPECT_TRUE(scriptTrue(lua, "rawget(_G, 'score') == 12"));
    }
}

TEST(TLuaSavedGlobals, aBlockStopsAtItsBudget)
{
    struct Case
    {
        const char* name;
        const char* script;
        const char* kept; // true after the cut block is restored
    };
    const Case cases[] = {
        // Each level holds the one below twice: written out in full, 2^22 copies of the innermost table.
        {"shared tables", "for i = 1, 22 do t = {a = t, b = t} end", "type(t) == 'table'"},
        {"one string past the budget", "huge = string.rep('x', 5 * 2^20)", "huge == nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLuaState lua;
        ASSERT_TRUE(lua.runString(c.script));
        std::vector<uint8_t> block;
        const std::string printed = printedBy([&] { block = savedBlock(lua); });
        EXPECT_EQ(printed, "Saved script globals cut at 4194304 bytes; the rest is not saved\n");
        // The 4 allows one tag past the budget.
        EXPECT_LE(int64_t(block.size()), TLuaState::defaultSavedGlobalsBudget + 4);
        TLuaState back;
        EXPECT_TRUE(restore(back, block, block.size()));
        // A string cannot be kept in part, so huge is missing as a whole, while the shared tables
        // still come back as a table.
        EXPECT_TRUE(scriptTrue(back, c.kept));
    }
    // Sharing that fits is written in full, once per path.
    TLuaState lua;
    ASSERT_TRUE(lua.runString("for i = 1, 10 do s = {a = s, b = s, n = i} end"));
    std::vector<uint8_t> block;
    EXPECT_EQ(printedBy([&] { block = savedBlock(lua); }), "");
    TLuaState back;
    ASSERT_TRUE(restore(back, block, block.size()));
    // The first round finds s nil, so the innermost table holds just n = 1. Nine steps lead down
    // from n = 10 to it, and these are two of the 2^9 paths.
    EXPECT_TRUE(scriptTrue(back, "s.n == 10 and s.a.b.a.b.a.b.a.b.a.n == 1 and s.b.a.b.a.b.a.b.a.b.n == 1"));
}
