// The script functions of registry values, parameters, time and tweened values, each against the registry
// or host call it wraps; the options a level script may not change.
#include "core/data/Registry.h"
#include "platform/Input.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"
#include "ScriptFunctionFixture.h"

#include <string>

using scriptfunctions::show;

using ScriptValueFunctionsTest = ScriptFunctionFixture;

TEST_F(ScriptValueFunctionsTest, registryFunctionsReadAndWriteTheGamesRegistry)
{
    Registry& registry = world.registry;
    registry.setString("t.text", "12abc");
    registry.setString("t.word", "abc");
    registry.setString("t.true", "true");
    registry.setString("t.one", "1");
    ASSERT_TRUE(run("SetInt('a.b', 12) SetInt('a.c', 2.7) SetInt('a.d', -2.7) SetFloat('f.tenth', 0.1) "
                    "SetFloat('f.two', 2) SetFloat('f.third', 1 / 3) SetBool('b.zero', 0) SetBool('b.nil', nil) "
                    "SetBool('b.empty', '') SetString('s.n', 5) SetString('s.t', {}) SetInt('A.Upper', 1) "
                    "SetString('l.z', '') SetString('l.a', '') SetString('l.m.deep', '')"));
    const struct
    {
        const char* expression;
        std::string expected;
    } cases[] = {
        {"GetString('a.b')", "12"},
        {"GetString('a.c'), GetString('a.d')", "2; -2"},
        {"GetInt('t.text'), GetFloat('t.word'), GetBool('t.true'), GetBool('t.one')", "12; 0; false; true"},
        {"GetString('f.tenth'), GetString('f.two'), GetString('f.third')", "0.1; 2.0; 0.33333"},
        {"GetFloat('f.third')", show(registry.getFloat("f.third"))},
        {"GetBool('b.zero'), GetBool('b.nil'), GetBool('b.empty')", "true; false; true"},
        {"GetString('s.n'), GetString('s.t')", "5; "},
        {"GetInt('a.upper'), GetInt('A.UPPER'), HasKey('a.UPPER')", "1; 1; true"},
        {"ListKeys('l')", "{z,a,m}"},
        {"ListKeys('missing'), HasKey('missing'), GetString('missing'), GetInt('missing')", "{}; false; ; 0"},
        {"GetInt(), HasKey()", "0; true"},  // the empty key is the root
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;

    ASSERT_TRUE(run("ClearKey('l') ClearKey('nothing.here') ClearKey()"));
    EXPECT_FALSE(registry.hasKey("l.m.deep"));
    EXPECT_FALSE(registry.hasKey("l"));
    EXPECT_TRUE(registry.hasKey("a.b"));  // the root is never cleared

    // A setter that stores the text already there marks nothing for saving.
    registry.findNode("", false)->clearChanged();
    ASSERT_TRUE(run("SetInt('a.b', 12) SetString('a.b', '12') SetFloat('f.two', 2.0) SetBool('b.zero', 'x')"));
    EXPECT_FALSE(registry.isChanged("a"));
    EXPECT_FALSE(registry.isChanged("f"));
    EXPECT_FALSE(registry.isChanged("b"));
    ASSERT_TRUE(run("SetInt('a.b', 13)"));
    EXPECT_TRUE(registry.isChanged("a.b"));
    EXPECT_TRUE(registry.isChanged("a"));
}

TEST_F(ScriptValueFunctionsTest, aLevelScriptMayReadButNotChangeTheOptions)
{
    Registry& registry = world.registry;
    registry.setInt("options.gfx.quality", 2);
    host.mayWriteOptions = false;
    ASSERT_TRUE(run("SetInt('options.gfx.quality', 0) SetString('OPTIONS.Gfx.Quality', 'x') SetBool('options.new', true) "
                    "SetFloat('options.gfx.quality', 1) ClearKey('options.gfx') ClearKey('Options') "
                    "q = GetInt('options.gfx.quality') SetInt('optionsx.a', 1) SetInt('level.options.a', 1)"));
    EXPECT_EQ(printed, "A level script may not change the options: options.gfx.quality\n");
    EXPECT_EQ(host.lua.getGlobalInt("q"), 2);
    EXPECT_EQ(registry.getInt("options.gfx.quality"), 2);
    EXPECT_FALSE(registry.hasKey("options.new"));
    EXPECT_EQ(registry.getInt("optionsx.a"), 1);
    EXPECT_EQ(registry.getInt("level.options.a"), 1);
    // Interfaces change the options (the menu's settings pages).
    host.mayWriteOptions = true;
    ASSERT_TRUE(run("SetInt('options.gfx.quality', 0)"));
    EXPECT_EQ(registry.getInt("options.gfx.quality"), 0);
}

// The bytes registry calls copy count against the instruction budget: a loop of long texts ends with
// the budget long before its copies would fill memory or hold the frame, whether the level's write is
// stored or refused, and so does a loop reading them back. The host's budget of 250,000 instructions
// pays for 4 MB of copies: some 61 calls with a text of 65,537 bytes.
TEST_F(ScriptValueFunctionsTest, registryCallsChargeTheBytesTheyCopyAndTheKeysTheyCompare)
{
    host.lua.instructionBudget = 250000;
    for (const bool level : {false, true}) {
        SCOPED_TRACE(level ? "a level's script" : "the game's script");
        host.mayWriteOptions = !level;
        ASSERT_TRUE(run("n = 0 b = ('x'):rep(65537)"));
        EXPECT_FALSE(run("for i = 1, 1e9 do SetString('t.k', b) n = i end"));
        EXPECT_EQ(std::string(host.lua.getLastError().c_str()).find("instruction budget") != std::string::npos, true)
            << host.lua.getLastError().c_str();
        EXPECT_GT(host.lua.getGlobalInt("n"), 50);
        EXPECT_LT(host.lua.getGlobalInt("n"), 70);
    }
    world.registry.setString("t.k", TString(std::string(65537, 'y').c_str()));
    ASSERT_TRUE(run("n = 0"));
    EXPECT_FALSE(run("for i = 1, 1e9 do local v = GetString('t.k') n = i end"));
    EXPECT_GT(host.lua.getGlobalInt("n"), 50);
    EXPECT_LT(host.lua.getGlobalInt("n"), 70);

    // A lookup among 2,000 keys costs the keys it compares: some 125 lookups of a missing one.
    for (int i = 0; i < 2000; i++)
        world.registry.setInt(TString("many.k") + i, i);
    ASSERT_TRUE(run("n = 0"));
    EXPECT_FALSE(run("for i = 1, 1e9 do local v = GetInt('many.missing') n = i end"));
    EXPECT_GT(host.lua.getGlobalInt("n"), 110);
    EXPECT_LT(host.lua.getGlobalInt("n"), 126);
}

TEST_F(ScriptValueFunctionsTest, parametersComeFromTheHostWithTheirDefaultsAsText)
{
    for (const char* pair : {"speed=2.5", "on=true", "n=7", "one=1", "s=hi", "bad=x7"}) {
        const std::string text = pair;
        const size_t split = text.find('=');
        host.parameters.set({text.substr(0, split).c_str(), text.substr(split + 1).c_str()});
    }
    const struct
    {
        const char* expression;
        std::string expected;
    } cases[] = {
        {"GetFloatParam('speed', 0)", show(2.5f)},
        {"GetBoolParam('on', false), GetBoolParam('one', false), GetBoolParam('s', true)", "true; false; false"},
        {"GetIntParam('n', 0), GetIntParam('speed', 0), GetIntParam('bad', 3)", "7; 2; 0"},
        {"GetStringParam('s', 'x'), GetStringParam('n')", "hi; 7"},
        {"GetIntParam('missing', 5), GetIntParam('missing', 5.9), GetIntParam('missing')", "5; 5; 0"},
        {"GetFloatParam('missing', 1 / 3)", show(0.33333f)},  // the default goes through its text
        {"GetBoolParam('missing', true), GetBoolParam('missing', 0), GetBoolParam('missing')", "true; true; false"},
        {"GetStringParam('missing', 'd'), GetStringParam('missing', 4)", "d; 4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
    EXPECT_EQ(eval("GetIntParam('a b', 5)"), "5");
    EXPECT_EQ(printed, "ERROR: Don't use spaces in parameter name: a b\n");
}

TEST_F(ScriptValueFunctionsTest, timeIsTheRunningCallbacksClock)
{
    TempFolder folder;
    ScopedWorkingDirectory inFolder{folder.path()};
    folder.writeFile("data/t.lua", "function tick() tickTime, tickStep = GetTime(), GetTimeStep() end\n"
                                   "function update() updateTime, updateStep = GetTime(), GetTimeStep() end\n");
    ASSERT_TRUE(host.load("data/t.lua"));
    host.init();
    Input input;
    for (int i = 0; i < 3; i++)
        host.tick(0.016f, input);
    for (int i = 0; i < 2; i++)
        host.update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(host.lua.getGlobalNumber("tickTime"), 0.048f);
    EXPECT_FLOAT_EQ(host.lua.getGlobalNumber("tickStep"), 0.016f);
    EXPECT_FLOAT_EQ(host.lua.getGlobalNumber("updateTime"), 2.0f / 60.0f);
    EXPECT_FLOAT_EQ(host.lua.getGlobalNumber("updateStep"), 1.0f / 60.0f);
    // Outside a callback the clock is what the last one left.
    host.lua.runString("outside = GetTime()");
    EXPECT_FLOAT_EQ(host.lua.getGlobalNumber("outside"), 2.0f / 60.0f);
}

TEST_F(ScriptValueFunctionsTest, setValueTweensAGlobalOnEachTick)
{
    TempFolder folder;
    ScopedWorkingDirectory inFolder{folder.path()};
    folder.writeFile("data/t.lua", "x = 0 y = 0 z = 'text'\n");
    ASSERT_TRUE(host.load("data/t.lua"));
    Input input;
    ASSERT_TRUE(run("SetValue('x', 10, 'linear', 2) SetValue('y', 10, 'nothing', 2) SetValue('z', 4, 'linear', 0)"));
    EXPECT_FLOAT_EQ(host.lua.getGlobalNumber("x"), 0.1f);
    EXPECT_FLOAT_EQ(host.lua.getGlobalNumber("y"), 10.0f);
    EXPECT_FLOAT_EQ(host.lua.getGlobalNumber("z"), 4.0f);  // not a number: from 0, and no time at all
    for (int i = 0; i < 60; i++)
        host.tick(1.0f / 60.0f, input);
    EXPECT_NEAR(host.lua.getGlobalNumber("x"), 5.05f, 1e-3f);
    // A restart begins from the current value.
    ASSERT_TRUE(run("SetValue('x', 0, 'linear', 1)"));
    EXPECT_NEAR(host.lua.getGlobalNumber("x"), 5.05f * 0.99f, 1e-3f);
    for (int i = 0; i < 61; i++)
        host.tick(1.0f / 60.0f, input);
    EXPECT_FLOAT_EQ(host.lua.getGlobalNumber("x"), 0.0f);
    EXPECT_EQ(host.tweens.count(), 0);
}
