#include "lua/TLuaState.h"
#include "core/data/LevelAccount.h"

#include "core/memory/TPoolAllocator.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "lua/ScriptExpression.h"
#include "support/CapturedOutput.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <climits>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <thread>

namespace {

std::set<std::string> globalNames(lua_State* L)
{
    std::set<std::string> names;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX)) {
        if (lua_type(L, -2) == LUA_TSTRING)
            names.insert(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    return names;
}

// A real precompiled chunk, made by a plain Lua machine outside the sandbox.
std::string binaryChunk()
{
    lua_State* L = luaL_newstate();
    std::string chunk;
    luaL_loadstring(L, "answer = 42");
    lua_dump(
        L,
        [](lua_State*, const void* p, size_t size, void* user) {
            static_cast<std::string*>(user)->append(static_cast<const char*>(p), size);
            return 0;
        },
        &chunk);
    lua_close(L);
    return chunk;
}

} // namespace

TEST(TLuaState, opensOnlyTheSandboxedLibraries)
{
    TLuaState lua;
    const std::set<std::string> expected = {"_G", "_VERSION", "assert", "collectgarbage", "coroutine", "error",
        "gcinfo", "getfenv", "getmetatable", "ipairs", "load", "loadstring", "math", "next", "pairs", "pcall",
        "print", "rawequal", "rawget", "rawset", "select", "setfenv", "setmetatable", "string", "table",
        "tonumber", "tostring", "type", "unpack", "xpcall"};
    EXPECT_EQ(globalNames(lua.context->L), expected);
    EXPECT_TRUE(scriptTrue(lua, "string.dump == nil and ('').dump == nil"));
    EXPECT_TRUE(scriptTrue(lua, "loadstring('return 1')() == 1"));
    ASSERT_TRUE(lua.runString("pieces = {'return ', '7'}"));
    EXPECT_TRUE(scriptTrue(lua, "load(function() return table.remove(pieces, 1) end)() == 7"));
}

TEST(TLuaState, refusesPrecompiledChunksAtEveryDoor)
{
    TLuaState lua;
    const std::string chunk = binaryChunk();
    ASSERT_EQ(chunk[0], '\x1b');
    lua_pushlstring(lua.context->L, chunk.data(), chunk.size());
    lua_setglobal(lua.context->L, "chunk");

    EXPECT_TRUE(scriptTrue(lua, "select('#', loadstring(chunk)) == 2 and loadstring(chunk) == nil"));
    EXPECT_TRUE(scriptTrue(lua, "select(2, loadstring(chunk)) == 'precompiled chunks are not accepted'"));
    EXPECT_TRUE(scriptTrue(lua, "load(function() local c = chunk; chunk2 = c; chunk = nil; return c end) == nil"));
    lua_pushlstring(lua.context->L, chunk.data(), chunk.size());
    lua_setglobal(lua.context->L, "chunk");
    // The same pieces a byte at a time: the first piece decides.
    EXPECT_TRUE(scriptTrue(lua, "load(function() if #chunk == 0 then return nil end "
                                "local c = chunk:sub(1, 1); chunk = chunk:sub(2); return c end) == nil"));

    std::string printed = printedBy([&] { EXPECT_FALSE(lua.loadBuffer("level.lua", chunk.data(), int(chunk.size()))); });
    EXPECT_EQ(printed, "precompiled chunks are not accepted: level.lua\n");
    EXPECT_TRUE(scriptTrue(lua, "answer == nil"));
    // The text of the same chunk still loads.
    EXPECT_TRUE(lua.loadString("level.lua", "answer = 42"));
    EXPECT_EQ(lua.getGlobalInt("answer"), 42);
}

TEST(TLuaState, reportsAMissingFunctionAndCarriesOn)
{
    TLuaState lua;
    ASSERT_TRUE(lua.loadString("level.lua", "function tick(dt) ticks = (ticks or 0) + dt end"));
    std::string printed = printedBy([&] { EXPECT_FALSE(lua.call("init")); });
    EXPECT_EQ(lua.getLastError(), "Attemt to call non-existent function: init");
    EXPECT_EQ(printed, "Attemt to call non-existent function: init\n");
    EXPECT_TRUE(lua.callNumber("tick", 0.5f));
    EXPECT_FLOAT_EQ(lua.getGlobalNumber("ticks"), 0.5f);
    EXPECT_GE(lua.totalRunTime, lua.lastRunTime);
}

struct CallCase
{
    const char* name;
    const char* script;
    bool (*run)(TLuaState&);
    bool succeeds;
    const char* errorPart; // part of lastError after a failure
};

const CallCase callCases[] = {
    {"a string argument", "function greet(s) said = s end", [](TLuaState& l) { return l.callString("greet", "hi"); },
        true, ""},
    {"a runtime error", "function init() error('boom') end", [](TLuaState& l) { return l.call("init"); }, false,
        "boom"},
    {"a compile error", "", [](TLuaState& l) { return l.runString("x = = 1"); }, false, "unexpected symbol"},
    {"a load error names the chunk", "", [](TLuaState& l) { return l.loadString("lvl/main.lua", "local = 1"); },
        false, "[string \"lvl/main.lua\"]:1:"},
    {"a global that is no function", "init = 5", [](TLuaState& l) { return l.call("init"); }, false,
        "Attemt to call non-existent function: init"},
    {"an error a callback's caller raises", "function init() nothere() end",
        [](TLuaState& l) { return l.call("init"); }, false, "attempt to call global 'nothere'"},
};

TEST(TLuaState, callsReportFailuresThroughTheirResult)
{
    for (const CallCase& c : callCases) {
        SCOPED_TRACE(c.name);
        TLuaState lua;
        ASSERT_TRUE(lua.loadString("setup", c.script));
        bool ok = false;
        printedBy([&] { ok = c.run(lua); });
        EXPECT_EQ(ok, c.succeeds);
        EXPECT_NE(std::string(lua.getLastError().c_str()).find(c.errorPart), std::string::npos)
            << lua.getLastError().c_str();
        EXPECT_TRUE(lua.runString("return 1")); // still usable
    }
}

TEST(TLuaState, strictGlobalsCannotEndTheProcess)
{
    TLuaState lua;
    ASSERT_TRUE(lua.loadString("strict.lua",
                               "function tick() rawset(_G, 'ticked', true) end\n"
                               "setmetatable(_G, {__index = function(t, k) error('undeclared ' .. k) end,\n"
                               "                  __newindex = function(t, k) error('undeclared ' .. k) end})"));
    printedBy([&] {
        EXPECT_FALSE(lua.call("missing"));
        EXPECT_FALSE(lua.hasFunction("missing"));
        EXPECT_EQ(lua.getGlobalNumber("missing"), 0.0f);
        EXPECT_EQ(lua.getGlobalString("missing"), "");
        lua.setGlobalNumber("fresh", 1);
        lua.registerFunction("native", [](void*, TLuaArgs&, TLuaResult&) {});
    });
    EXPECT_NE(std::string(lua.getLastError().c_str()).find("undeclared"), std::string::npos);
    EXPECT_TRUE(lua.hasFunction("tick"));
    EXPECT_TRUE(lua.call("tick"));
    EXPECT_TRUE(scriptTrue(lua, "rawget(_G, 'ticked')"));
}

TEST(TLuaState, readsAndWritesGlobals)
{
    TLuaState lua;
    lua.setGlobalBool("flag", true);
    lua.setGlobalInt("count", 7);
    lua.setGlobalNumber("speed", 2.5f);
    lua.setGlobalString("name", "door");
    EXPECT_TRUE(lua.getGlobalBool("flag"));
    EXPECT_FALSE(lua.getGlobalBool("undefined"));
    EXPECT_EQ(lua.getGlobalInt("count"), 7);
    EXPECT_FLOAT_EQ(lua.getGlobalNumber("speed"), 2.5f);
    EXPECT_EQ(lua.getGlobalString("name"), "door");
    EXPECT_EQ(lua.getGlobalString("count"), "7");
    EXPECT_EQ(lua.getGlobalString("flag"), "");
    EXPECT_EQ(lua.getGlobalNumber("name"), 0.0f);
    ASSERT_TRUE(lua.runString("numeric = '12.5'"));
    EXPECT_FLOAT_EQ(lua.getGlobalNumber("numeric"), 12.5f);
    EXPECT_EQ(lua_gettop(lua.context->L), 0);
}

namespace {

struct Probe
{
    bool flag = true;
    float number = -1;
    int integer = -1;
    TString text = "unset";
    void* pointer = &text;
    float vector[3] = {-1, -1, -1};
    float field[3] = {-1, -1, -1};
};

void probe(void* owner, TLuaArgs& args, TLuaResult&)
{
    Probe& p = *static_cast<Probe*>(owner);
    p.flag = args.getBool(0);
    p.number = args.getNumber(0);
    p.integer = args.getInt(0);
    p.text = args.getString(0);
    p.pointer = args.getPointer(0);
    args.getVector(0, p.vector, 3);
    args.getTableVector(0, "pos", p.field, 3);
}

struct ArgsCase
{
    const char* call;
    bool flag;
    float number;
    int integer;
    const char* text;
    float vector[3];
    float field[3];
};

const ArgsCase argsCases[] = {
    {"probe()", false, 0, 0, "", {0, 0, 0}, {0, 0, 0}},
    {"probe(3)", true, 3, 3, "3", {0, 0, 0}, {0, 0, 0}},
    {"probe('2.5')", true, 2.5f, 2, "2.5", {0, 0, 0}, {0, 0, 0}},
    {"probe(false)", false, 0, 0, "", {0, 0, 0}, {0, 0, 0}},
    {"probe({1, 2})", true, 0, 0, "", {1, 2, 0}, {0, 0, 0}},
    {"probe({4, 5, 6, 7, pos = {8, 9}})", true, 0, 0, "", {4, 5, 6}, {8, 9, 0}},
    {"probe({pos = 5})", true, 0, 0, "", {0, 0, 0}, {0, 0, 0}},
};

} // namespace

TEST(TLuaArgs, readsArgumentsWithDefaults)
{
    TLuaState lua;
    lua.registerFunction("probe", probe);
    for (const ArgsCase& c : argsCases) {
        SCOPED_TRACE(c.call);
        Probe p;
        lua.owner = &p; // read at call time, after registration
        ASSERT_TRUE(lua.runString(c.call));
        EXPECT_EQ(p.flag, c.flag);
        EXPECT_FLOAT_EQ(p.number, c.number);
        EXPECT_EQ(p.integer, c.integer);
        EXPECT_EQ(p.text, c.text);
        EXPECT_EQ(p.pointer, nullptr);
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(p.vector[k], c.vector[k]);
            EXPECT_FLOAT_EQ(p.field[k], c.field[k]);
        }
    }
}

// A pushed result sits just past the arguments, and a negative index is no argument either: both read as
// missing.
TEST(TLuaArgs, readsNothingOutsideItsArguments)
{
    TLuaState lua;
    lua.registerFunction("outside", [](void*, TLuaArgs& args, TLuaResult& results) {
        results.pushNumber(7);
        float vector[2] = {-1, -1};
        args.getVector(args.count, vector, 2);
        bool nothing = vector[0] == 0 && vector[1] == 0;
        for (int i : {-1, INT_MIN, args.count, args.count + 1}) {
            nothing = nothing && !args.getBool(i) && args.getNumber(i) == 0 && args.getInt(i) == 0 &&
                      args.getString(i) == "" && args.getPointer(i) == nullptr;
        }
        results.pushBool(nothing);
    });
    EXPECT_TRUE(scriptTrue(lua, "select(2, outside(1, 2)) == true"));
    EXPECT_TRUE(scriptTrue(lua, "select(2, outside()) == true"));
}

TEST(TLuaResult, returnsValuesAndTables)
{
    TLuaState lua;
    lua.registerFunction("make", [](void*, TLuaArgs& args, TLuaResult& results) {
        const float v[3] = {1, 2, 3};
        results.pushVector(v, 3);
        results.pushTable();
        results.setField("name", "crate");
        results.setFieldInt("mass", 40);
        results.setFieldVector("pos", v, 2);
        results.setIndex(1, "first");
        results.setIndexInt(2, 20);
        results.setIndexNumber(3, 0.5f);
        results.pushBool(true);
        results.pushString(args.getString(0));
    });
    EXPECT_TRUE(scriptTrue(lua, "(function(v, t, b, s) return v[1] == 1 and v[3] == 3 and #v == 3 and"
                                " t.name == 'crate' and t.mass == 40 and t.pos[2] == 2 and #t.pos == 2 and"
                                " t[1] == 'first' and t[2] == 20 and t[3] == 0.5 and b == true and s == 'x' end)"
                                "(make('x'))"));
    // More results than a native call may push without asking Lua for room.
    lua.registerFunction("many", [](void*, TLuaArgs&, TLuaResult& results) {
        for (int i = 1; i <= 300; i++)
            results.pushInt(i);
    });
    EXPECT_TRUE(scriptTrue(lua, "select('#', many()) == 300 and select(300, many()) == 300"));
}

// The game calls its scripts' frame functions and reads their globals every frame: with the names already
// known, the host's own side of that makes no garbage for the collector.
TEST(TLuaState, hostCallsAndGlobalsOfKnownNamesAllocateNothing)
{
    TLuaState lua;
    ASSERT_TRUE(lua.runString("count = 0 function tick() count = count + 1 end"));
    ASSERT_TRUE(lua.call("tick"));
    const int64_t held = lua.memoryBytes;
    for (int i = 0; i < 100; i++) {
        ASSERT_TRUE(lua.call("tick"));
        ASSERT_TRUE(lua.hasFunction("tick"));
        lua.setGlobalNumber("count", lua.getGlobalNumber("count"));
    }
    EXPECT_EQ(lua.memoryBytes, held);
    EXPECT_EQ(lua.getGlobalInt("count"), 101);
}

TEST(TLuaState, resetForgetsCallbacksAndStatistics)
{
    TLuaState lua;
    lua.registerFunction("native", [](void*, TLuaArgs&, TLuaResult& r) { r.pushInt(1); });
    ASSERT_TRUE(lua.loadString("a", "x = native()"));
    lua.collectGarbage(0);
    EXPECT_GT(lua.loadTime, 0.0f);
    lua.reset();
    EXPECT_EQ(lua.memoryBytes, 0);
    printedBy([&] { EXPECT_FALSE(lua.call("native")); });
    EXPECT_EQ(lua.getLastError(), "Attemt to call non-existent function: native");
    EXPECT_EQ(lua.loadTime, 0.0f);
    EXPECT_EQ(lua.totalRunTime, 0.0f);
    EXPECT_EQ(lua.totalGcTime, 0.0f);
}

// Hundreds of registrations, as the game's script interface makes: each name calls its own callback with
// the owner of the moment, also past the first few hundred and again after a reset.
TEST(TLuaState, callsEachOfManyRegisteredCallbacks)
{
    TLuaState lua;
    const TLuaState::Callback add = [](void* owner, TLuaArgs& args, TLuaResult& r) {
        r.pushInt(*static_cast<int*>(owner) + args.getInt(0));
    };
    const TLuaState::Callback negate = [](void* owner, TLuaArgs& args, TLuaResult& r) {
        r.pushInt(-*static_cast<int*>(owner) - args.getInt(0));
    };
    const char* const sum = "(function() local s = 0 for i = 0, 599 do s = s + _G['f' .. i](i) end"
                            " return s == -300 end)()";
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 600; i++)
            lua.registerFunction(TString("f") + i, i % 2 == 0 ? add : negate);
        int base = 50;
        lua.owner = &base;
        // Even i give 50 + i, odd i give -50 - i: each pair adds -1.
        EXPECT_TRUE(scriptTrue(lua, sum));
        EXPECT_TRUE(scriptTrue(lua, "f255(1) == -51 and f256(1) == 51 and f599(0) == -50"));
        lua.reset();
    }
}

TEST(TLuaState, printsItsStatistics)
{
    TLuaState lua;
    lua.reset();
    const std::string printed = printedBy([&] { lua.printStats(); });
    EXPECT_EQ(printed.substr(0, printed.find("Bank 16b:")),
              "Load time: 0.0 ms\nLast running time: 0.0 ms\nTotal running time: 0.0ms\nLast GC time: 0.0 ms\n"
              "Total GC time: 0.0ms\nTotal memory allocated: 0.00kb\nAllocator stats: \n");
    EXPECT_NE(printed.find("System allocations: "), std::string::npos);
}

TEST(TLuaState, loadsFilesAndIgnoresMissingOnes)
{
    TempFolder folder;
    folder.writeFile("main.lua", "loaded = 'yes'\n");
    TLuaState lua;
    std::string printed = printedBy([&] { EXPECT_FALSE(lua.loadFile((folder / "missing.lua").c_str())); });
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(lua.hasError());
    EXPECT_TRUE(lua.loadFile((folder / "main.lua").c_str()));
    EXPECT_EQ(lua.getGlobalString("loaded"), "yes");
}

TEST(TLuaState, everyPoolBlockIsFreeAfterClose)
{
    TLuaState lua;
    ASSERT_TRUE(lua.runString("t = {} for i = 1, 5000 do t[i] = {name = 'n' .. i, i, {i}} end"
                              " s = table.concat({'a', 'b', 'c'}, ',') t = nil collectgarbage()"));
    EXPECT_GT(lua.memoryBytes, 0);
    lua.close();
    // Every byte the machine took was given back, and so was every heap block.
    EXPECT_EQ(lua.memoryBytes, 0);
    TPoolAllocator& pool = *lua.pool;
    EXPECT_EQ(pool.systemAllocations(), 0);
    const TPoolAllocatorConfig config = TPoolAllocatorConfig::scriptMachine();
    for (int bank = 0; bank < config.bankCount; bank++) {
        const int overflows = pool.bankOverflows(bank);
        std::vector<void*> blocks;
        for (int i = 0; i < config.blockCount[bank]; i++)
            blocks.push_back(pool.alloc(config.blockSize[bank]));
        EXPECT_EQ(pool.bankOverflows(bank), overflows) << "bank " << bank;
        // One more overflows to the heap, and goes back there.
        void* extra = pool.alloc(config.blockSize[bank]);
        EXPECT_EQ(pool.bankOverflows(bank), overflows + 1);
        EXPECT_EQ(pool.systemAllocations(), 1);
        pool.free(extra);
        EXPECT_EQ(pool.systemAllocations(), 0);
        for (void* block : blocks)
            pool.free(block);
    }
}

TEST(TLuaState, refusedMemoryIsALuaError)
{
    TLuaState lua;
    // Making the 16 MB string takes about a second under the sanitizers: the time budget is not what
    // this test is about.
    lua.timeBudget = 60.0f;
    // The join of 140 copies of 16 MB asks for one block of 2.3 GB, which the allocator refuses before
    // anything is copied.
    std::string join = "local s = string.rep('x', 2^24) local t = s";
    for (int i = 1; i < 140; i++)
        join += "..s";
    printedBy([&] { EXPECT_FALSE(lua.runString(join.c_str())); });
    EXPECT_EQ(lua.getLastError(), "not enough memory");
    // A count past int is read as Lua reads it; nothing crashes either way.
    printedBy([&] { lua.runString("s = string.rep('x', 2^40)"); });
    lua.collectGarbage(0);
    EXPECT_TRUE(scriptTrue(lua, "1 + 1 == 2"));
    // The 16 MB string is gone with its call.
    EXPECT_LT(lua.memoryBytes, 1 << 24);
}

namespace {

struct BudgetCase
{
    const char* name;
    const char* script; // defines tick()
};

// Each holds the run in a different way; none may hold it past its budget.
const BudgetCase budgetCases[] = {
    {"a plain loop", "function tick() while true do end end"},
    {"a loop that catches the error", "function tick() while true do pcall(function() while true do end end) end end"},
    {"an error handler that loops",
        "function tick() while true do xpcall(function() error('x') end, function() while true do end end) end end"},
    {"a coroutine", "function tick() local f = coroutine.wrap(function() while true do end end) f() end"},
    {"coroutines that catch", "function tick() while true do coroutine.resume(coroutine.create("
                              "function() while true do end end)) end end"},
    {"endless tail calls", "local function f() return f() end function tick() f() end"},
    {"a comparator that loops", "function tick() table.sort({3, 2, 1}, function() while true do end end) end"},
};

} // namespace

TEST(TLuaState, aRunEndsAtItsInstructionBudget)
{
    for (const BudgetCase& c : budgetCases) {
        SCOPED_TRACE(c.name);
        TLuaState lua;
        lua.instructionBudget = 2000000;
        ASSERT_TRUE(lua.loadString("level.lua", c.script));
        std::string printed = printedBy([&] { EXPECT_FALSE(lua.call("tick")); });
        EXPECT_TRUE(std::string(lua.getLastError().c_str()).find("script exceeded its instruction budget") !=
                    std::string::npos)
            << lua.getLastError().c_str();
        EXPECT_EQ(printed, std::string(lua.getLastError().c_str()) + "\n");
        // The next run has a budget of its own.
        EXPECT_TRUE(scriptTrue(lua, "1 + 1 == 2"));
        EXPECT_EQ(lua_gettop(lua.context->L), 0);
    }
}

TEST(TLuaState, theDefaultBudgetEndsAnEndlessLoop)
{
    TLuaState lua;
    // The instruction budget is under test, not the clock, which a slow build could reach first.
    lua.timeBudget = 600.0f;
    ASSERT_TRUE(lua.loadString("level.lua", "function tick() while true do end end"));
    printedBy([&] { EXPECT_FALSE(lua.call("tick")); });
    // The line gives what the run spent and the bound it passed.
    const std::string error = lua.getLastError().c_str();
    std::smatch figures;
    ASSERT_TRUE(std::regex_match(error, figures,
                                 std::regex("\\[string \"level\\.lua\"\\]:1: script exceeded its instruction budget "
                                            "\\(([0-9]+) instructions, more than 200000000\\)")))
        << error;
    EXPECT_GT(std::stoll(figures[1].str()), 200000000LL);
}

// Loops of single instructions that each ask the library for a lot of native work. Without the charges
// each would run for minutes inside its instruction budget; with them the budget ends it after 320 MB of
// copying or scanning at 20,000,000 instructions.
const BudgetCase libraryWorkCases[] = {
    {"a long string made and searched", "function tick() for i = 1, 1e9 do (('a'):rep(5e4)):find('x') end end"},
    {"concatenation", "function tick() local s = ('a'):rep(1e6) for i = 1, 1e9 do local t = s .. i end end"},
    {"a copy equal to a held string", "function tick() local s = ('a'):rep(1e6) for i = 1, 1e9 do local t = s:sub(2) end end"},
    {"format", "function tick() local s = ('a'):rep(1e5) for i = 1, 1e9 do local t = ('%s%s'):format(s, s) end end"},
    {"upper", "function tick() local s = ('a'):rep(1e6) for i = 1, 1e9 do local t = s:upper() end end"},
    {"gsub", "function tick() local s = ('a'):rep(1e6) for i = 1, 1e9 do local t = s:gsub('x', 'y') end end"},
    {"table.concat", "function tick() local t = {} for i = 1, 1e4 do t[i] = 'abcdefgh' end "
                     "for i = 1, 1e9 do local u = table.concat(t) end end"},
    {"inserting at the front", "function tick() local t = {} for i = 1, 1e5 do t[i] = i end "
                               "for i = 1, 1e9 do table.insert(t, 1, i) table.remove(t, 1) end end"},
    {"sorting", "function tick() local t = {} for i = 1, 1e5 do t[i] = i end for i = 1, 1e9 do table.sort(t) end end"},
    {"caught and repeated", "function tick() local s = ('a'):rep(1e6) "
                            "for i = 1, 1e9 do pcall(function() local t = s .. i end) end end"},
};

TEST(TLuaState, libraryWorkCountsAgainstTheInstructionBudget)
{
    for (const BudgetCase& c : libraryWorkCases) {
        SCOPED_TRACE(c.name);
        TLuaState lua;
        lua.instructionBudget = 20000000;
        // The deterministic charge is under test, not the clock behind it.
        lua.timeBudget = 600.0f;
        ASSERT_TRUE(lua.loadString("level.lua", c.script));
        printedBy([&] { EXPECT_FALSE(lua.call("tick")); });
        EXPECT_NE(std::string(lua.getLastError().c_str()).find("script exceeded its instruction budget"),
                  std::string::npos)
            << lua.getLastError().c_str();
        EXPECT_TRUE(scriptTrue(lua, "1 + 1 == 2"));
    }
}

// Work nothing charges: a concatenation equal to a string the script holds reuses Lua's buffer and
// allocates nothing, so each instruction copies and compares 1 MB. The clock ends it.
TEST(TLuaState, theTimeBudgetEndsWorkThatIsNotCharged)
{
    TLuaState lua;
    ASSERT_TRUE(lua.loadString("level.lua", "local s = ('a'):rep(1e6) local held = s .. 'b' "
                                            "function tick() for i = 1, 1e9 do local t = s .. 'b' end end"));
    lua.timeBudget = 0.2f;
    printedBy([&] { EXPECT_FALSE(lua.call("tick")); });
    // The line gives the processor time the run took, rounded up, and the bound it passed, rounded down.
    const std::string error = lua.getLastError().c_str();
    std::smatch figures;
    ASSERT_TRUE(std::regex_search(error, figures,
                                  std::regex("script exceeded its time budget \\(([0-9]+\\.[0-9]+) s of processor "
                                             "time, more than 0\\.2 s\\)$")))
        << error;
    EXPECT_GT(std::stod(figures[1].str()), 0.2);
    EXPECT_TRUE(scriptTrue(lua, "1 + 1 == 2"));
}

namespace {

// Burns ms milliseconds of the thread's processor time, as a costly game function does.
void burnProcessorTime(int ms)
{
    timespec start = {}, now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    do {
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < ms);
}

} // namespace

// A game function that does costly work charges nothing here: the time it takes still counts, and the run
// ends by its time budget.
TEST(TLuaState, theTimeBudgetCountsTheGamesFunctions)
{
    TLuaState lua;
    lua.registerFunction("slow", [](void*, TLuaArgs&, TLuaResult&) { burnProcessorTime(1); });
    lua.timeBudget = 0.2f;
    ASSERT_TRUE(lua.loadString("level.lua", "calls = 0 function tick() for i = 1, 1e9 do slow() calls = calls + 1 end end"));
    printedBy([&] { EXPECT_FALSE(lua.call("tick")); });
    EXPECT_NE(std::string(lua.getLastError().c_str()).find("script exceeded its time budget"), std::string::npos)
        << lua.getLastError().c_str();
    EXPECT_GT(lua.getGlobalNumber("calls"), 0.0f);
    EXPECT_TRUE(scriptTrue(lua, "1 + 1 == 2"));
}

// A first load into a bounded cache leaves its time out; the script's own time around it still counts.
TEST(TLuaState, theTimeBudgetLeavesOutACachedFirstLoad)
{
    TLuaState lua;
    lua.owner = &lua;
    lua.registerFunction("load", [](void* owner, TLuaArgs&, TLuaResult&) {
        TLuaState::ExcludedTime excluded(*static_cast<TLuaState*>(owner));
        // Inside another, the outer one leaves the time out once.
        TLuaState::ExcludedTime nested(*static_cast<TLuaState*>(owner));
        burnProcessorTime(50);
    });
    lua.timeBudget = 0.2f;
    ASSERT_TRUE(lua.loadString("level.lua", "function tick() for i = 1, 10 do load() end end "
                                            "function spin() for i = 1, 10 do load() end while true do end end"));
    EXPECT_TRUE(lua.call("tick")) << lua.getLastError().c_str();
    lua.instructionBudget = INT64_MAX / 2;
    printedBy([&] { EXPECT_FALSE(lua.call("spin")); });
    EXPECT_NE(std::string(lua.getLastError().c_str()).find("script exceeded its time budget"), std::string::npos)
        << lua.getLastError().c_str();
    // Outside a run nothing is left out, and nothing breaks.
    {
        TLuaState::ExcludedTime outside(lua);
    }
    EXPECT_TRUE(scriptTrue(lua, "1 + 1 == 2"));
}

// The time budget and the level's frame count the run's processor time only: a run whose thread waits
// (as on a machine busy with other work, which takes the core from it) is neither ended nor charged for
// the wall clock's time, before an eighth of its budget or after.
TEST(TLuaState, theWallClockIsNeverCharged)
{
    LevelAccount account;
    TLuaState lua;
    lua.registerFunction("wait", [](void*, TLuaArgs& args, TLuaResult&) {
        std::this_thread::sleep_for(std::chrono::duration<double>(double(args.getNumber(0))));
    });
    lua.timeBudget = 0.2f;
    ASSERT_TRUE(lua.loadString("level.lua", "function tick() for i = 1, 2 do wait(0.25) for j = 1, 20000 do end end end"));
    for (int frame = 0; frame < 2; frame++) {
        account.beginFrame();
        const TLuaState::FrameRuns frameRuns(lua, &account);
        ASSERT_FALSE(frameRuns.skipped());
        EXPECT_TRUE(lua.call("tick")) << lua.getLastError().c_str();
    }
    // 0.5 s of waiting a run, more than the run's budget and the frame's: a few milliseconds of processor
    // time are charged.
    EXPECT_GT(account.frameSecondsLeft(), LevelAccount::frameSeconds / 2);
    EXPECT_LT(account.runSeconds(), 0.1);
}

// A script's ordinary text and table work stays far inside the default budgets.
TEST(TLuaState, ordinaryLibraryWorkIsUnaffected)
{
    TLuaState lua;
    ASSERT_TRUE(lua.loadString("level.lua", R"(
        function tick()
            local lines = {}
            for i = 1, 2000 do lines[#lines + 1] = string.format("%d: %s", i, ("x"):rep(i % 50)) end
            local text = table.concat(lines, "\n")
            local count = select(2, text:gsub("x", "y"))
            table.sort(lines)
            for i = 1, 200 do table.insert(lines, 1, text:sub(i, i + 10):upper()) end
            result = count > 0 and #lines == 2200 and text:find("1999:", 1, true) ~= nil
        end)"));
    for (int frame = 0; frame < 3; frame++)
        EXPECT_TRUE(lua.call("tick")) << lua.getLastError().c_str();
    EXPECT_TRUE(lua.getGlobalBool("result"));
}

TEST(TLuaState, budgetsAreKeptPerRunAndAcrossReset)
{
    TLuaState lua;
    lua.instructionBudget = 1000000;
    lua.memoryBudget = 16 << 20;
    lua.reset();
    EXPECT_EQ(lua.instructionBudget, 1000000);
    EXPECT_EQ(lua.memoryBudget, 16 << 20);
    // About 600,000 instructions a call: each call fits, all of them together would not.
    ASSERT_TRUE(lua.loadString("level.lua", "function tick() for i = 1, 300000 do end end"));
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(lua.call("tick"));
    // 3 MB held: the script may keep it, but not take another 15 MB. Building it copies more bytes than a
    // million instructions' worth.
    lua.instructionBudget = TLuaState::defaultInstructionBudget;
    ASSERT_TRUE(lua.runString("held = string.rep('x', 3 * 2^20)"));
    printedBy([&] { EXPECT_FALSE(lua.runString("more = held .. held .. held .. held .. held .. 'z'")); });
    EXPECT_EQ(lua.getLastError(), "not enough memory");
    // The host's own stores are no run of the script and never fail, even past the budget; the script
    // then runs again once the host has let go.
    const TString big(std::string(16 << 20, 'h').c_str());
    lua.setGlobalString("fromHost", big);
    EXPECT_GT(lua.memoryBytes, lua.memoryBudget);
    EXPECT_EQ(lua.getGlobalString("fromHost").length(), 16 << 20);
    lua_pushnil(lua.context->L);
    lua_setglobal(lua.context->L, "fromHost");
    lua.collectGarbage(0);
    EXPECT_TRUE(scriptTrue(lua, "#held == 3 * 2^20"));
}

// The runs made for a level's drawn frame are bounded by what the frame has left and take what they spent
// off it; once it is spent the frame's next runs are skipped, and the next frame runs the script again.
TEST(TLuaState, aLevelsRunsInAFrameShareItsBudget)
{
    // The account outlives the machine that charges its heap to it.
    LevelAccount account;
    TLuaState lua;
    lua.instructionBudget = 2000000;
    ASSERT_TRUE(lua.loadString("level.lua", "runs = 0\n"
                                            "function tick() runs = runs + 1 while true do end end\n"
                                            "function count() n = 0 while true do n = n + 1 end end\n"));
    int ran = 0;
    printedBy([&] {
        for (; ran <= 30; ran++) {
            const TLuaState::FrameRuns frameRuns(lua, &account);
            if (frameRuns.skipped())
                break;
            EXPECT_FALSE(lua.call("tick"));
        }
    });
    // Each run took more than its own 2,000,000 instructions off the frame's 60,000,000, unless the
    // frame's time ended them sooner.
    EXPECT_GE(ran, 1);
    EXPECT_LE(ran, 30);
    EXPECT_TRUE(account.frameSpent());
    EXPECT_EQ(account.skippedRuns(), 1);
    EXPECT_EQ(lua.getGlobalNumber("runs"), float(ran));
    // Runs outside a frame's (a load, "init", the host's own) keep their own budgets.
    EXPECT_TRUE(lua.runString("outside = 1"));

    // A frame with 100,000 instructions left ends a run there, well before the run's own budget.
    account.beginFrame();
    account.spendFrameInstructions(LevelAccount::frameInstructions - 100000);
    printedBy([&] {
        const TLuaState::FrameRuns frameRuns(lua, &account);
        ASSERT_FALSE(frameRuns.skipped());
        EXPECT_FALSE(lua.call("count"));
    });
    EXPECT_GT(lua.getGlobalNumber("n"), 0.0f);
    EXPECT_LT(lua.getGlobalNumber("n"), 100000.0f);
    EXPECT_EQ(account.frameInstructionsLeft(), 0);

    account.beginFrame();
    {
        const TLuaState::FrameRuns frameRuns(lua, &account);
        EXPECT_FALSE(frameRuns.skipped());
        printedBy([&] { lua.call("tick"); });
    }
    EXPECT_EQ(lua.getGlobalNumber("runs"), float(ran + 1));
    EXPECT_EQ(account.skippedRuns(), 1);
}

TEST(TLuaState, theHostsOwnLookupsHaveABudget)
{
    TLuaState lua;
    lua.instructionBudget = 1000000;
    ASSERT_TRUE(lua.runString("setmetatable(_G, {__index = function() while true do end end})"));
    printedBy([&] { EXPECT_EQ(lua.getGlobalNumber("missing"), 0.0f); });
    EXPECT_NE(std::string(lua.getLastError().c_str()).find("instruction budget"), std::string::npos);
    printedBy([&] { EXPECT_FALSE(lua.loadString("loop.lua", "while true do end")); });
    EXPECT_NE(std::string(lua.getLastError().c_str()).find("loop.lua"), std::string::npos);
}
