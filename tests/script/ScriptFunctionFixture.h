// tests/script/ScriptFunctionFixture.h
// A script host with the game's functions registered, in a TestGame, and the means to run a Lua
// expression and read its results as text: numbers by "%.6g", booleans, strings as they are, tables as
// "{1,2,3}" with the fields "pos" and "rot" after the elements. The same text is made from C++ values
// (show), so a case compares a script call with the C++ call it wraps.
#pragma once
#include "core/math/TTransform.h"
#include "script/ScriptCore.h"
#include "support/CapturedOutput.h"
#include "game/TestGame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace scriptfunctions {

inline const char* showSource = R"(
local function showValue(v)
    if type(v) == "number" then return string.format("%.6g", v) end
    if type(v) == "table" then
        local parts = {}
        for i = 1, #v do parts[#parts + 1] = showValue(v[i]) end
        for _, key in ipairs({"pos", "rot"}) do
            if v[key] ~= nil then parts[#parts + 1] = key .. "=" .. showValue(v[key]) end
        end
        return "{" .. table.concat(parts, ",") .. "}"
    end
    return tostring(v)
end
function show(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = showValue((select(i, ...))) end
    return table.concat(parts, "; ")
end
)";

inline std::string show(float v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", double(v));
    return text;
}
inline std::string show(bool v) { return v ? "true" : "false"; }
inline std::string show(int v) { return std::to_string(v); }
inline std::string show(const char* v) { return v; }
inline std::string show(const TVec3& v) { return "{" + show(v.x) + "," + show(v.y) + "," + show(v.z) + "}"; }
inline std::string show(const TQuat& q)
{
    return "{" + show(q.x) + "," + show(q.y) + "," + show(q.z) + "," + show(q.w) + "}";
}
inline std::string show(const TTransform& t)
{
    return "{pos=" + show(t.position) + ",rot=" + show(t.rotation) + "}";
}

} // namespace scriptfunctions

class ScriptFunctionFixture : public testing::Test
{
protected:
    ScriptFunctionFixture()
    {
        host.registerApi();
        host.lua.runString(scriptfunctions::showSource);
    }

    // The results of a Lua expression list as text ("error: ..." when it fails); what the call printed
    // goes to printed.
    std::string eval(const std::string& expressions)
    {
        bool ok = false;
        printed = printedBy([&] { ok = host.lua.runString("shown = show(" + TString(expressions.c_str()) + ")"); });
        if (!ok)
            return "error: " + std::string(host.lua.getLastError().c_str());
        return host.lua.getGlobalString("shown").c_str();
    }
    // Runs statements; false (with the error in the host) when they fail.
    bool run(const std::string& code)
    {
        bool ok = false;
        printed = printedBy([&] { ok = host.lua.runString(code.c_str()); });
        return ok;
    }

    TestGame world;
    ScriptCore host;
    std::string printed;
};
