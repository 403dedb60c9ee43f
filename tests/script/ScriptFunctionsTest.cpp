// What every game script function shares: the registration of the list on each load, the readers of
// vectors, quaternions and transforms with their zero defaults, the handle check, fresh result tables and
// the pose made safe for setters.
#include "entity/Entity.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "script/Hud.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctions.h"
#include "support/TempFolder.h"
#include "support/ScopedWorkingDirectory.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "ScriptFunctionFixture.h"

#include <cmath>
#include <cstring>
#include <limits>

using scriptfunctions::show;

namespace {

bool listed(const char* name)
{
    for (const char* listedName : gameFunctionNames) {
        if (std::strcmp(listedName, name) == 0)
            return true;
    }
    return false;
}

// Gathers the four families straight from the functions that add them, without a host, so the
// names can be checked against gameFunctionNames and against what registerApi really put into the
// machine.
ScriptFunctionSet familiesBuilt()
{
    ScriptFunctionSet set;
    addValueFunctions(set);
    addCommandFunctions(set);
    addMathFunctions(set);
    addEntityFunctions(set);
    return set;
}

} // namespace

using ScriptFunctionsTest = ScriptFunctionFixture;

TEST_F(ScriptFunctionsTest, everyFamilyFunctionIsListedAndRegisteredAgainOnEachLoad)
{
    TempFolder folder;
    ScopedWorkingDirectory inFolder{folder.path()};
    // Each load sees the functions, though the load before replaced two of them.
    folder.writeFile("data/a.lua", "seen = type(Vec) .. type(Command) Vec = nil Command = 5\n");
    const ScriptFunctionSet set = familiesBuilt();
    for (const ScriptFunction& function : set.functions)
        EXPECT_TRUE(listed(function.name)) << function.name;
    // The script notes seen before it spoils Vec and Command. Without a new registration the
    // second pass would read nilnumber.
    for (int load = 0; load < 2; load++) {
        ASSERT_TRUE(host.load("data/a.lua"));
        EXPECT_EQ(std::string(host.lua.getGlobalString("seen").c_str()), "functionfunction");
        host.unload();
    }
    // A fresh machine, then the functions: every one of the families is a function.
    host.unload();
    // show went away with the unloaded machine, so its source has to run again before eval can be
    // used.
    host.registerApi();
    host.lua.runString(scriptfunctions::showSource);
    for (const ScriptFunction& function : set.functions)
        EXPECT_EQ(eval(std::string("type(") + function.name + ")"), "function") << function.name;
    EXPECT_EQ(eval("type(UiText)"), "nil");
}

TEST_F(ScriptFunctionsTest, aHudHasTheGameFunctionsThenItsOwn)
{
    Hud hud;
    hud.registerApi();
    for (const char* name : {"Vec", "GetTime", "Command", "FindBodies", "UiText", "UiPush"}) {
        hud.lua.runString(TString("ok = type(") + name + ") == 'function'");
        EXPECT_TRUE(hud.lua.getGlobalBool("ok")) << name;
    }
}

TEST_F(ScriptFunctionsTest, argumentsOfTheWrongKindReadAsZeros)
{
    // The number of arguments decides how Vec reads them: a single one is taken as a table to
    // copy, so Vec(5) is all zeros and not {5,0,0}, while Vec(1, 2) fills in the missing third
    // with 0. A missing w in a quaternion is 0 as well, not the value that makes an identity.
    const struct
    {
        const char* expression;
        std::string expected;
    } cases[] = {
        {"Vec()", show(TVec3())},
        {"Vec(1, 2)", show(TVec3(1, 2, 0))},
        {"Vec({4, 5, 6, 7})", show(TVec3(4, 5, 6))},
        {"Vec('x')", show(TVec3())},
        {"Vec(5)", show(TVec3())},
        {"Vec({1, nil, 'a'})", show(TVec3(1, 0, 0))},
        {"Vec({'2', 3})", show(TVec3(2, 3, 0))},  // a numeric text converts as Lua converts it
        {"Quat({1, 2, 3})", show(TQuat(1, 2, 3, 0))},
        {"Quat(true)", show(TQuat(0, 0, 0, 0))},
        {"Transform({})", show(TTransform(TVec3(), TQuat(0, 0, 0, 0)))},
        {"Transform({pos = 7, rot = {1}})", show(TTransform(TVec3(), TQuat(1, 0, 0, 0)))},
        {"TransformStr({pos = {1, 2, 3}})", "(1.0, 2.0, 3.0)/{0.0, 0.0, 0.0, 0.0}"},
        {"VecAdd(nil, {1, 2, 3})", show(TVec3(1, 2, 3))},
        {"VecScale({1, 2, 3})", show(TVec3())},
        {"VecLength(Vec, {}, print)", show(0.0f)},
        {"Vec(1, 2, 3, 4, 5)", show(TVec3(1, 2, 3))},
        {"Vec(nil)", show(TVec3())},        // one argument, written out: a copy of a non-table
        {"Vec(nil, nil, 3)", show(TVec3(0, 0, 3))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
}

TEST_F(ScriptFunctionsTest, resultsAreFreshTables)
{
    // Each write would show up elsewhere if a table were shared: b[1] in a, t.pos[2] in a, and
    // u.rot[4] in t. u is copied after t.pos[2] became 99, so both show 99.
    ASSERT_TRUE(run("a = Vec(1, 2, 3) b = VecAdd(a, Vec()) b[1] = 99 t = Transform(a, Quat()) t.pos[2] = 99 "
                    "u = Transform(t) u.rot[4] = 5"));
    EXPECT_EQ(eval("a, t, u"), show(TVec3(1, 2, 3)) + "; " + show(TTransform(TVec3(1, 99, 3), TQuat())) + "; " +
                                   show(TTransform(TVec3(1, 99, 3), TQuat(0, 0, 0, 5))));
}

namespace {

// The probes leave the entity they resolved here, since they are plain functions called from Lua
// and the test has no other way to see it.
Entity* g_probed = nullptr;

void probeBody(void* owner, TLuaArgs& args, TLuaResult&)
{
    g_probed = bodyArgument(owner, args, 0);
}

void probeShape(void* owner, TLuaArgs& args, TLuaResult&)
{
    g_probed = shapeArgument(owner, args, 0);
}

void probeAny(void* owner, TLuaArgs& args, TLuaResult&)
{
    g_probed = entityArgument(owner, args, 0);
}

} // namespace

TEST_F(ScriptFunctionsTest, aHandleResolvesOnlyToALiveEntityOfTheExpectedKind)
{
    host.lua.registerFunction("ProbeBody", probeBody);
    host.lua.registerFunction("ProbeShape", probeShape);
    host.lua.registerFunction("ProbeAny", probeAny);
    Body* body = new Body(*g_game->scene());
    Shape* shape = new Shape(body);
    Body* doomed = new Body(*g_game->scene());
    const int bodyHandle = host.getHandle(body);
    const int shapeHandle = host.getHandle(shape);
    const int doomedHandle = host.getHandle(doomed);
    // doomed is deleted after it got its handle, so that number was once good, unlike 1e9, which
    // was never given out.
    delete doomed;
    // 0/0 is not a number and 1/0 is infinite, so neither has an integer value to look up, and the
    // empty text calls the probe with no argument at all.
    const struct
    {
        std::string handle;
        const char* probe;
        Entity* expected;
    } cases[] = {
        {std::to_string(bodyHandle), "ProbeBody", body},
        {std::to_string(bodyHandle), "ProbeAny", body},
        {std::to_string(bodyHandle), "ProbeShape", nullptr},  // another kind
        {std::to_string(shapeHandle), "ProbeShape", shape},
        {std::to_string(shapeHandle), "ProbeBody", nullptr},
        {std::to_string(doomedHandle), "ProbeAny", nullptr},  // removed
        {"0", "ProbeAny", nullptr},
        {"-1", "ProbeAny", nullptr},
        {"1e9", "ProbeAny", nullptr},
        {"-2147483648", "ProbeAny", nullptr},
        {"0/0", "ProbeAny", nullptr},
        {"1/0", "ProbeAny", nullptr},
        {"'1'", "ProbeAny", body},  // a numeric text converts
        {"{1}", "ProbeAny", nullptr},
        {"", "ProbeAny", nullptr},
    };
    for (const auto& c : cases) {
        // A marker that matches no expected value, so a probe that never stored its result cannot
        // pass for one that found nothing. It is compared and never dereferenced.
        g_probed = reinterpret_cast<Entity*>(1);
        ASSERT_TRUE(run(std::string(c.probe) + "(" + c.handle + ")")) << c.handle;
        EXPECT_EQ(g_probed, c.expected) << c.probe << "(" << c.handle << ")";
    }
    delete body;
}

TEST_F(ScriptFunctionsTest, aPoseForASetterIsMadeSafe)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A rotation of length 2 is divided down to length 1. Bad position parts turn to 0 one by one,
    // (5, nan, 6) giving (5, 0, 6), while a rotation with a nan is replaced as a whole. Squaring
    // 1e30 overflows a float, yet the result must still be 1/sqrt(2) = 0.707107 in both parts.
    const struct
    {
        TTransform given;
        TTransform expected;
    } cases[] = {
        {TTransform(TVec3(1, 2, 3), TQuat()), TTransform(TVec3(1, 2, 3), TQuat())},
        {TTransform(TVec3(), TQuat(0, 0, 0, 0)), TTransform()},
        {TTransform(TVec3(), TQuat(0, 2, 0, 0)), TTransform(TVec3(), TQuat(0, 1, 0, 0))},
        {TTransform(TVec3(nan, inf, -inf), TQuat(nan, 0, 0, 1)), TTransform()},
        {TTransform(TVec3(5, nan, 6), TQuat(1e30f, 1e30f, 0, 0)), TTransform(TVec3(5, 0, 6), TQuat(0.707107f, 0.707107f, 0, 0))},
    };
    // Comparing by show rounds to six digits, so the last bits of the normalised rotation do not
    // matter.
    for (const auto& c : cases)
        EXPECT_EQ(show(safePose(c.given)), show(c.expected)) << show(c.given);
}

TEST_F(ScriptFunctionsTest, everyFunctionTakesAnyArgumentsWithoutAnError)
{
    // Every registered function of the list, with argument lists of every kind and count, inside pcall:
    // none may raise a Lua error (or end the process). A body with a shape stands behind handles 1 and 2.
    Body* body = new Body(*g_game->scene());
    // The order of these two calls gives the body 1 and the shape 2, the handles used in the
    // argument lists.
    host.getHandle(body);
    host.getHandle(new Shape(body));
    TString names = "names = {";
    for (const char* name : gameFunctionNames)
        names += TString("'") + name + "',";
    ASSERT_TRUE(run((names + "}").c_str()));
    // The n of each list holds its true length, because # is unreliable with nils inside: {n = 0}
    // calls with nothing and {n = 1} with one nil. Names this host has no function for are
    // skipped, and Delete is passed over until the extra entry at the end, where {n = 1, 1}
    // removes the body and the later lists meet dead handles.
    ASSERT_TRUE(run(R"(
        local nan, inf = 0 / 0, 1 / 0
        local argumentLists = {
            {n = 0}, {n = 1}, {n = 1, 0}, {n = 1, -1}, {n = 1, 1}, {n = 1, 2}, {n = 1, 1e9}, {n = 1, nan},
            {n = 1, -inf}, {n = 1, "x"}, {n = 1, {}}, {n = 1, {1, 2, 3}}, {n = 1, print},
            {n = 2, {pos = {1, 2, 3}, rot = {0, 0, 0, 0}}, {nan, inf, -inf}},
            {n = 4, 1, "game.nothing", {pos = 1}, nan},
            {n = 10, 2, {}, "x", nan, nil, {pos = {}}, -1, 1e300, false, {1}},
            {n = 10, true, true, true, true, true, true, true, true, true, true},
        }
        failures = ""
        -- Delete goes last, so that the others meet the live body and shape behind handles 1 and 2.
        table.insert(names, "Delete")
        for k, name in ipairs(names) do
            local f = _G[name]
            if type(f) == "function" and (name ~= "Delete" or k == #names) then
                for _, list in ipairs(argumentLists) do
                    local ok, message = pcall(f, unpack(list, 1, list.n))
                    if not ok then failures = failures .. name .. ": " .. tostring(message) .. "\n" end
                end
            end
        end
    )"));
    EXPECT_EQ(std::string(host.lua.getGlobalString("failures").c_str()), "");
    // A script's own error is one printed line, and the host goes on.
    EXPECT_FALSE(run("local v = Vec(1, 2, 3) v = v.x.y"));
    // v.x is nil in a table of three numbers, so .y fails. This has to be checked before the next
    // eval, which overwrites printed.
    EXPECT_NE(printed.find("attempt to index"), std::string::npos) << printed;
    EXPECT_EQ(eval("VecAdd({1, 1, 1}, {1, 2, 3})"), show(TVec3(2, 3, 4)));
    // The sweep's last calls deleted the body with its shape.
    EXPECT_EQ(host.getEntity(1), nullptr);
    EXPECT_EQ(world.scene().entitiesOfType(EntityBody).count(), 0);
}
