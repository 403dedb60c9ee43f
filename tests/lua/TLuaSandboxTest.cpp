/*
 * Checks that unpack and the string functions report their limits as Lua errors and leave the
 * machine usable. Cases are rows of a script and the text its error must contain. expectCases
 * passes them in order to errorOf, which runs the script with its output captured and returns the
 * last error. The rows of a table share one TLuaState, so whatever a failed script leaves behind
 * meets the next one.
 */
#include "lua/TLuaSandbox.h"

#include "lua/ScriptExpression.h"
#include "lua/TLuaState.h"
#include "support/CapturedOutput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs code that must fail and returns the error it gave, "" when it ran.
std::string errorOf(TLuaState& lua, const std::string& code)
{
    bool ran = true;
    printedBy([&] { ran = lua.runString(code.c_str()); });
    return ran ? "" : lua.getLastError().c_str();
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct ScriptCase
{
    const char* name;
    const char* code;
    const char* errorPart; // "" when the code must run
};

} // namespace

// Runs each case on one machine: its error contains errorPart, or there is none when errorPart is empty;
// either way the machine still runs code afterwards.
template <size_t N>
void expectCases(const ScriptCase (&cases)[N])
{
    TLuaState lua;
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = errorOf(lua, c.code);
        // An empty part would be found in any text, so a row that must run compares the whole
        // error instead.
        if (*c.errorPart)
            EXPECT_TRUE(contains(error, c.errorPart)) << error;
        else
            EXPECT_EQ(error, "");
        EXPECT_TRUE(scriptTrue(lua, "1 + 1 == 2"));
    }
}

// The count is last - first + 1: -1 to 2 gives 4 values, 5 to 1 gives none, and 0 to 2^31 - 1
// gives 2^31, one more than an int holds. The refused ranges use an empty table, so the count
// decides, not the contents.
const ScriptCase unpackCases[] = {
    {"a whole list", "local a, b, c = unpack({1, 2, 3}) assert(a == 1 and c == 3)", ""},
    {"a range with holes and negative indices", "assert(select('#', unpack({1, 2, 3}, -1, 2)) == 4)", ""},
    {"fractions truncate", "local a, b = unpack({1, 2, 3}, 2.7, 3.9) assert(a == 2 and b == 3)", ""},
    {"an empty range", "assert(select('#', unpack({1}, 5, 1)) == 0)", ""},
    {"an index past int", "local t = {[2^40] = 'far'} assert(unpack(t, 2^40, 2^40) == 'far')", ""},
    {"the largest range given", "assert(select('#', unpack({}, 1, 7000)) == 7000)", ""},
    {"a count that overflows int", "unpack({}, 0, 2^31 - 1)", "too many results to unpack"},
    {"the whole int range", "unpack({}, -2^31, 2^31 - 1)", "too many results to unpack"},
    {"infinite bounds", "unpack({}, -math.huge, math.huge)", "too many results to unpack"},
    {"one past the limit", "unpack({}, 1, 8001)", "too many results to unpack"},
    {"not a table", "unpack(5)", "table expected"},
};

TEST(TLuaSandbox, unpackChecksItsCount)
{
    expectCases(unpackCases);
}

// 200 'a?' items must pass and 201 'x*' must fail. The row of sets, escapes and balances repeats
// four items 300 times, 1200 in all, and still runs. In the plain find the pattern is ordinary
// text, found at 2 because one 'a' precedes it.
const ScriptCase patternCases[] = {
    {"the crash: 200,000 optional items", "string.find(string.rep('a', 2e5), string.rep('a?', 2e5))",
        "pattern too complex"},
    {"match", "('x'):match(string.rep('x*', 201))", "pattern too complex"},
    {"gmatch", "for w in ('x'):gmatch(string.rep('(x)', 101)) do end", "pattern too complex"},
    {"gsub", "string.gsub('x', string.rep('x-', 300), '')", "pattern too complex"},
    {"at the limit", "assert(string.find(string.rep('a', 300), string.rep('a?', 200)) == 1)", ""},
    {"sets, escapes and balances do not count",
        "local p = string.rep('[a-z%-]%%%b()%f[%w]', 300) assert(('a%(x)b'):find(p) == nil)", ""},
    {"a plain find", "assert(string.find('a' .. string.rep('a?', 300), string.rep('a?', 300), 1, true) == 2)", ""},
    {"common patterns", "assert(('  trim me  '):gsub('^%s*(.-)%s*$', '%1') == 'trim me')"
        " assert(('k=v'):match('(%w+)=(%w+)') == 'k') assert(select(2, ('a,b,c'):gsub(',', ';')) == 2)", ""},
    {"errors of the functions themselves", "string.find('a', '%')", "malformed pattern"},
    {"a wrong argument names the function and the line", "string.find(nil, 'a')", ":1: bad argument #1 to 'find'"},
    {"a wrong replacement", "string.gsub('a', 'a', true)", ":1: bad argument #3 to 'gsub'"},
    {"rep of an empty string returns at once", "assert(string.rep('', 2^31 - 1) == '')", ""},
    {"rep past the memory budget", "string.rep('ab', 2^40)", "not enough memory"},
    {"rep as a method", "assert(('ab'):rep(3) == 'ababab' and ('x'):rep(0) == '' and ('x'):rep(-2) == '')", ""},
};

TEST(TLuaSandbox, patternFunctionsBoundTheMatcher)
{
    expectCases(patternCases);
}
