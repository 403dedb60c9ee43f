/*
 * Compares the sandbox's Lua pattern matching with a plain Lua machine and checks that costly
 * patterns end with an error. expectSameAsLua joins the shared helpers, a test's Lua code and a
 * final return into one program, runs it on both machines and compares the text line by line; the
 * Lua function check adds those lines. The budget tests run scripts in the sandbox alone, look for
 * parts of error messages, and then ask the same machine another question to see that it still
 * works. The last test calls the matcher directly, without a machine.
 */
#include "lua/TLuaPattern.h"

#include "lua/ScriptExpression.h"
#include "lua/TLuaState.h"
#include "support/CapturedOutput.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Lua code shared by both machines: show turns results (or pcall's error) into text, collect runs an
// iterator to its end, check runs one call protected and keeps a line with its label and what it gave.
const char* const helpers = R"(
    function show(...)
        local out = {}
        for i = 1, select('#', ...) do
            local v = select(i, ...)
            out[#out + 1] = type(v) .. ':' .. tostring(v)
        end
        return table.concat(out, ',')
    end
    function collect(iterator)
        local out = {}
        for i = 1, 100 do
            local r = show(iterator())
            if r == '' then break end
            out[#out + 1] = r
        end
        return table.concat(out, ';')
    end
    lines = {}
    function check(label, f, ...)
        lines[#lines + 1] = label .. ' => ' .. show(pcall(f, ...))
    end
)";

// Runs code on L (a plain machine with Lua's own libraries) and returns the text it returns.
std::string runReference(lua_State* L, const std::string& code)
{
    // If loading fails the call is skipped; either failure leaves its message on top of the stack.
    // One result is requested, so a program that returns nothing yields nil and the replacement
    // text below.
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        return std::string("failed: ") + lua_tostring(L, -1);
    size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    // The copy, made with its length so that zero bytes survive, comes before the stack is
    // cleared: Lua may free the string once nothing refers to it.
    std::string result = text ? std::string(text, size) : "(not a string)";
    lua_settop(L, 0);
    return result;
}

std::string runSandboxed(TLuaState& lua, const std::string& code)
{
    lua_State* L = lua.context->L;
    bool ran = false;
    // What the run prints is captured and dropped, so expected errors do not fill the test log;
    // the error itself is read with getLastError.
    printedBy([&] { ran = lua.runString(code.c_str()); });
    if (!ran)
        return std::string("failed: ") + lua.getLastError().c_str();
    size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    std::string result = text ? std::string(text, size) : "(not a string)";
    lua_settop(L, 0);
    return result;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs the same code in the sandbox and in a machine with Lua 5.1's own string library, and expects the
// same lines from both.
void expectSameAsLua(const std::string& code)
{
    lua_State* reference = luaL_newstate();
    luaL_openlibs(reference);
    TLuaState lua;
    // A whole table of comparisons runs in one call, for seconds under the sanitizers: what is compared is
    // the results, not the time.
    lua.timeBudget = 600.0f;
    // The doubled backslash leaves \n for Lua to decode, so the joined lines come back as one
    // string with real line breaks.
    const std::string program = std::string(helpers) + code + "\nreturn table.concat(lines, '\\n')";
    const std::vector<std::string> expected = splitLines(runReference(reference, program));
    const std::vector<std::string> ours = splitLines(runSandboxed(lua, program));
    lua_close(reference);
    ASSERT_GT(expected.size(), 0u);
    // When the sandbox fails as a whole, its text is a single failed line, so the counts differ
    // and the message shows that line.
    ASSERT_EQ(ours.size(), expected.size()) << (ours.empty() ? "" : ours[0]);
    // The comparison stops after 20 differing lines, as one wrong matching rule can change a great
    // many of them.
    int differences = 0;
    for (size_t i = 0; i < expected.size() && differences < 20; i++) {
        EXPECT_EQ(ours[i], expected[i]);
        differences += ours[i] != expected[i];
    }
}

} // namespace

// Every pattern against every subject through every function and replacement kind.
TEST(TLuaPattern, sameResultsAsLua)
{
    // Nineteen subjects meet every pattern in twelve checks each. The raw string hands escapes
    // such as \0 to Lua as text, so the C string passed to the loader holds no zero byte. Broken
    // patterns belong here too: pcall turns their errors into lines, and the wording has to agree.
    // The last two patterns stand on either side of Lua's limit of 32 captures: 33 fail, 32 are
    // allowed. A false from the replacement table keeps the matched text.
    expectSameAsLua(R"(
        local subjects = {'', 'a', 'aaa', 'ab', 'hello world', '  trim me  ', 'key = value; k2=v2',
            '(foo(bar))baz(', 'THE (quick) fox', 'a.b-c+d*e?f', 'x^y$z', '\0a\0b\0', 'aXbXXc', '123abc456',
            '[brackets]', '%percent%', 'abcabc', '\200\255\233t\1\127', 'abab abba'}
        local patterns = {'', 'a', 'a*', 'a+', 'a-', 'a?', '.', '.-', '.*', '^a', 'a$', '^$', '^', '$', '$$',
            'x^y', '%$', '^^', '%a+', '%A+', '%d+', '%D', '%l+', '%u+', '%p', '%s*', '%S+', '%w+', '%W', '%x+',
            '%c', '%z', '%Z+', '[abc]', '[^abc]+', '[a-c]+', '[%a_]+', '[]]', '[^]]+', '[a-]', '[-a]', '[%]]',
            '[%-x]', '[a-%%]', '[%w%s]+', '[%z]', '[\0]', '[\200-\255]+', '(a)', '(a*)', '()', '()a()', '(a)(b)',
            '((a)(b))', '(.)%1', '(a*)%1', '()%1', '(.)(.)%2%1', '%b()', '%b((', '%bab', '%bxy', '%f[%w]%w+',
            '%f[%W]', '%f[%z]', '%f[^%z]', '%f[a]', '%f[%a]%a', '(%w+)%s*=%s*(%w+)', '^%s*(.-)%s*$', 'a.-b',
            '(h)(e)(l)(l)(o)', 'a\0b', '%g', '%.', '%%', 'a-b', '.?', '[^%s]', '(x*)-', '(a?)+', '(()a)',
            'b*$', '^(a)', '(a)$', '^()', '%1', '%0', '(%1)', '(a%1)', '(', 'a)', ')', '(()', '[', '[a', '[^',
            '[%', '[a-', '%', 'a%', '%b', '%ba', '%f', '%fa', '%f[a', ('()'):rep(33), ('(a?)'):rep(32)}
        for _, s in ipairs(subjects) do
            for _, p in ipairs(patterns) do
                local l = string.format('%q %q', s, p)
                check('find ' .. l, string.find, s, p)
                check('find 3 ' .. l, string.find, s, p, 3)
                check('find -2 ' .. l, string.find, s, p, -2)
                check('match ' .. l, string.match, s, p)
                check('match 2 ' .. l, string.match, s, p, 2)
                check('gmatch ' .. l, function() return collect(string.gmatch(s, p)) end)
                check('gsub ' .. l, string.gsub, s, p, '<%0>')
                check('gsub %1 ' .. l, string.gsub, s, p, '[%1%%]')
                check('gsub %2 ' .. l, string.gsub, s, p, '%2')
                check('gsub function ' .. l, string.gsub, s, p, function(...) return show(...) end)
                check('gsub table ' .. l, string.gsub, s, p, {a = 'A', ab = false, [1] = 'one', [2] = 2})
                check('gsub 2 ' .. l, string.gsub, s, p, '-', 2)
            end
        end
    )");
}

// The arguments around the pattern: init, plain, the replacement kinds and the count of gsub, gmatch's
// literal '^', numbers for strings and the wrong arguments.
TEST(TLuaPattern, sameArgumentHandlingAsLua)
{
    // The subject has 17 characters, so the inits 17, 18 and 19 are the last character, the place
    // just after it and one beyond that. 2^31 and -2^31 probe conversions at the edge of a 32-bit
    // int, and 2.7, -2.5 and '3' probe fractions and numeric strings. The Lua code quotes with '
    // throughout: a closing parenthesis followed by a double quote would end the raw string.
    expectSameAsLua(R"(
        local s = 'one two three two'
        for _, init in ipairs({-100, -4, -1, 0, 1, 2, 5, 17, 18, 19, 100, 2.7, -2.5, '3', 2^31, -2^31}) do
            check('find init ' .. init, string.find, s, 'two', init)
            check('find pattern init ' .. init, string.find, s, '(t)(%a+)', init)
            check('find plain init ' .. init, string.find, s, 'two', init, true)
            check('find empty init ' .. init, string.find, s, '', init)
            check('match init ' .. init, string.match, s, '%a+', init)
            check('match anchored init ' .. init, string.match, s, '^%a+', init)
        end
        check('plain with specials', string.find, 'a.b(c[d%', '(c[d%', 1, true)
        check('plain flag false', string.find, 'a.b', '.', 1, false)
        check('plain flag nil', string.find, 'a.b', '.', 1, nil)
        check('plain zero byte', string.find, 'a\0b.c', '\0b.', 1, true)
        check('no specials, zero byte', string.find, 'a\0b.c', 'b\0.c')
        check('no specials, longer than the subject', string.find, 'ab', 'abc')
        for _, n in ipairs({-1, 0, 1, 2, 2.9, 100, '1'}) do
            check('gsub count ' .. n, string.gsub, 'a a a', 'a', 'b', n)
            check('gsub count anchored ' .. n, string.gsub, 'aaa', '^a', 'b', n)
        end
        check('replacement ends with %', string.gsub, 'abc', 'b', '%')
        check('replacement %x', string.gsub, 'abc', 'b', '%x%')
        check('replacement number', string.gsub, 'abc', 'b', 5.5)
        check('replacement position capture', string.gsub, 'abc', '()b', '%1')
        check('replacement unfinished', string.gsub, 'abc', '(b', '%1')
        check('function gives number', string.gsub, 'abc', '%w', function(c) return 7 end)
        check('function gives table', string.gsub, 'abc', '%w', function(c) return {} end)
        check('function gives nothing', string.gsub, 'abc', '%w', function(c) end)
        check('function with position captures', string.gsub, 'abc', '()(%w)()', function(...) return show(...) end)
        check('table with position key', string.gsub, 'abc', '()b', {[2] = 'two'})
        check('table gives true', string.gsub, 'abc', 'b', {b = true})
        check('unfinished whole-capture key', string.gsub, 'abc', '(b', {})
        check('gmatch caret is literal', function() return collect(string.gmatch('^a^a', '^a')) end)
        check('gmatch empty matches', function() return collect(string.gmatch('abc', 'x*')) end)
        check('gmatch position captures', function() return collect(string.gmatch('a b', '()%a()')) end)
        check('gfind', function() return collect(string.gfind('a b', '%a')) end)
        check('method call', function() return ('k=v'):match('(%w+)=(%w+)') end)
        check('number subject and pattern', string.find, 12345, 34)
        check('number subject gsub', string.gsub, 12345, '%d', {['3'] = 'x'})
        check('number gmatch', function() return collect(string.gmatch(1234, 2)) end)
        check('no subject', string.find, nil, 'a')
        check('no pattern', string.match, 'a')
        check('bad init', string.find, 'a', 'a', 'x')
        check('bad gsub count', string.gsub, 'a', 'a', 'b', 'x')
        check('no replacement', string.gsub, 'a', 'a')
        check('boolean replacement', string.gsub, 'a', 'a', true)
        check('table gmatch pattern', string.gmatch, 'a', {})
        check('error in replacement function', string.gsub, 'a', 'a', function() error('mine') end)
    )");
}

// code runs as a whole script, and errorPart is searched for anywhere in the resulting text, so
// the position Lua puts before a message does not matter.
struct BudgetCase
{
    const char* name;
    const char* code;
    const char* errorPart; // "" when the code must run
};

// The costs come from searches that fail. With a million letters and no b, '.-b' tries each start
// and walks to the end: about 1e6 * 1e6 / 2 = 5e11 steps. The first case has about 2^30 ways to
// choose which optional letters match. The plain search and the large ordinary job show the other
// side: long but linear work has to finish, such as 2 letters times 1e5 repeats giving 2e5
// replacements.
const BudgetCase budgetCases[] = {
    {"exponential backtracking",
        "string.find(string.rep('a', 30), string.rep('a?', 30) .. string.rep('a', 30))", "pattern too complex"},
    {"a quadratic search", "(('a'):rep(1e6)):find('.-b')", "pattern too complex"},
    {"quadratic through match", "(('a'):rep(1e6)):match('a*b')", "pattern too complex"},
    {"quadratic through gsub", "(('a'):rep(1e6)):gsub('.-b', '')", "pattern too complex"},
    {"quadratic through gmatch", "for w in (('a'):rep(1e6)):gmatch('.-b') do end", "pattern too complex"},
    {"balances from every start", "(('('):rep(1e6)):find('%b()')", "pattern too complex"},
    {"long back references", "(('a'):rep(1e5)):find('(a*)%1b')", "pattern too complex"},
    {"the error can be caught", "assert(not pcall(string.find, ('a'):rep(1e6), '.-b'))", ""},
    {"plain search is linear", "assert(not (('a'):rep(1e6)):find(('a'):rep(5e5) .. 'b', 1, true))", ""},
    {"a large ordinary job", "assert(select(2, (('a b '):rep(1e5)):gsub('%a', '%0%0')) == 2e5)", ""},
    {"deep patterns are refused first", "('x'):match(string.rep('x*', 201))", "pattern too complex"},
    {"gfind is bounded too", "for w in string.gfind(('a'):rep(1e6), '.-b') do end", "pattern too complex"},
};

// The hostile patterns end with an error in time, and the machine goes on.
TEST(TLuaPattern, stepBudgetEndsBacktracking)
{
    TLuaState lua;
    // The step budget is under test, not the clock, which a slow build on a busy machine could reach first.
    lua.timeBudget = 600.0f;
    for (const BudgetCase& c : budgetCases) {
        SCOPED_TRACE(c.name);
        const std::string result = runSandboxed(lua, c.code);
        if (*c.errorPart)
            EXPECT_NE(result.find(c.errorPart), std::string::npos) << result;
        else
            EXPECT_EQ(result.find("failed"), std::string::npos) << result;
        EXPECT_TRUE(scriptTrue(lua, "('a b'):match('%a$') == 'b'"));
    }
}

// The budget is the state's setting, and what the calls spend counts against the run's instructions, so
// a loop of calls that each stay under the budget still ends.
TEST(TLuaPattern, stepsCountAgainstTheRun)
{
    TLuaState lua;
    lua.patternStepBudget = 1000;
    // With 100 letters, '.-b' walks 100 + 99 + ... + 1 = 5050 characters before giving up: above a
    // budget of 1000 and well below 100000, where the search ends normally with nil.
    EXPECT_NE(runSandboxed(lua, "return (('a'):rep(100)):find('.-b')").find("pattern too complex"), std::string::npos);
    lua.patternStepBudget = 100000;
    EXPECT_TRUE(scriptTrue(lua, "(('a'):rep(100)):find('.-b') == nil"));

    lua.patternStepBudget = TLuaState::defaultPatternStepBudget;
    lua.instructionBudget = 20000000;
    lua.timeBudget = 600.0f;
    // One find on 2000 letters walks about 2000 * 2000 / 2 = 2 million characters, which the
    // default budget of a call allows. If such steps were not charged to the run, 20 million
    // instructions would allow millions of finds, and the clock would run out long before the
    // instruction budget.
    const std::string result = runSandboxed(lua, "local s = ('a'):rep(2000) for i = 1, 1e9 do s:find('.-b') end");
    EXPECT_NE(result.find("script exceeded its instruction budget"), std::string::npos) << result;
    EXPECT_TRUE(scriptTrue(lua, "1 + 1 == 2"));
}

// The matcher on its own, for the parts the host does not reach through Lua.
TEST(TLuaPattern, matcherStopsAtItsBudget)
{
    const std::string subject(40, 'a');
    // The ? belongs to the last of the first 20 letters, so the pattern can use up 40 or 39
    // letters and then needs a b that the subject lacks. Trying both ways takes more than the 50
    // steps allowed.
    const std::string pattern = std::string(20, 'a') + "?" + std::string(20, 'a') + "b";
    TLuaPattern tight(subject.data(), subject.size(), pattern.data(), pattern.size(), 50);
    // The -1 does not say why there is no match; error() names the spent budget.
    EXPECT_EQ(tight.matchAt(0, 0), -1);
    EXPECT_EQ(tight.error(), TLuaPattern::Error::stepBudget);
    EXPECT_LE(tight.steps(), 51);

    TLuaPattern roomy(subject.data(), subject.size(), "(a+)()", 6, 1000);
    EXPECT_EQ(roomy.matchAt(3, 0), 40);
    TLuaPattern::Capture position;
    // Capture indices start at 0 here, so 1 is the (). It has a marker in place of a length, and
    // its start is the offset where it stands, also counted from 0.
    ASSERT_TRUE(roomy.capture(1, 3, 40, position));
    EXPECT_EQ(position.length, TLuaPattern::positionCapture);
    EXPECT_EQ(position.start, 40u);
    // 22 is the length of the whole pattern. The depth of 5 is lower than its number of items, so
    // not every item adds to it.
    EXPECT_EQ(TLuaPattern::depth("(a*)[b-]+%b()%f[x]%1c?", 22), 5);
}
