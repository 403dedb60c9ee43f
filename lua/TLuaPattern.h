// lua/TLuaPattern.h
// The pattern matcher behind string.find, match, gmatch and gsub, with Lua 5.1's pattern language and
// results: classes (%a %c %d %l %p %s %u %w %x %z and their complements), sets, '.', the quantifiers
// * + - ?, anchors, captures and position captures, back references %1-%9, %bxy and %f[set]. As in Lua 5.1
// the pattern ends at its first zero byte.
// Lua's own matcher backtracks without limit inside one C call, where the instruction budget cannot see
// it: "a?" repeated n times before n "a"s takes 2^n steps. This one counts its steps (every test of one
// character, every try of the rest of the pattern, every character a balance or back reference reads) and
// stops with Error::stepBudget once they pass its budget. The matcher recurses once per level that depth
// counts: a caller refuses a pattern deeper than maxDepth before matching.
// Cost: all the match attempts of one object together take at most stepBudget steps.
// Threads: an object is used by one thread; objects are independent.
#pragma once
#include <cstddef>
#include <cstdint>

class TLuaPattern
{
public:
    enum class Error
    {
        none,
        endsWithPercent,       // "malformed pattern (ends with '%')"
        missingBracket,        // "malformed pattern (missing ']')"
        missingFrontierSet,    // "missing '[' after '%f' in pattern"
        unbalanced,            // "unbalanced pattern": %b without its two characters
        invalidCaptureIndex,   // a back reference or a capture that does not exist
        invalidPatternCapture, // a ')' that closes nothing
        unfinishedCapture,     // a capture read while still open
        tooManyCaptures,       // more than maxCaptures open at once
        tooComplex,            // deeper than maxDepth
        stepBudget,            // more steps than the budget
    };
    // The message Lua 5.1 gives for error (ours for the two budgets).
    static const char* message(Error error);

    static constexpr int maxCaptures = 32; // Lua 5.1's own limit
    // Capture brackets plus quantified items a pattern may hold, each one level of recursion.
    static constexpr int maxDepth = 200;
    // Capture lengths that are not lengths.
    static constexpr ptrdiff_t unfinishedCapture = -1;
    static constexpr ptrdiff_t positionCapture = -2;

    struct Capture
    {
        size_t start = 0;
        ptrdiff_t length = unfinishedCapture; // or positionCapture
    };

    // The subject and the pattern must outlive the object; the pattern is read up to its first zero byte.
    // stepBudget is shared by every matchAt of the object (one call of a string function).
    TLuaPattern(const char* subject, size_t subjectSize, const char* pattern, size_t patternSize,
                int64_t stepBudget);

    // The levels of recursion the matcher may need for pattern: its capture brackets and quantified items.
    static int depth(const char* pattern, size_t patternSize);
    // True when the pattern holds a character with a meaning (find then searches for plain text otherwise).
    bool hasSpecials() const;
    // True when the pattern starts with '^'; patternStart() is then 1.
    bool anchored() const;

    // Matches the pattern from patternStart (past an anchor, where the caller treats it as one) at subject
    // offset start. The end of the match with captureCount and captures set, or -1 when it does not match
    // or when error() is set (the captures are then meaningless).
    ptrdiff_t matchAt(size_t start, size_t patternStart);

    // The value of capture index of a match from start to end, as Lua gives it: with no capture, index 0 is
    // the whole match. False with error() set for an index that does not exist or a capture left open.
    bool capture(int index, size_t start, size_t end, Capture& out);
    // Values a match gives: its captures, or the whole match when it has none and wholeMatch is true.
    int valueCount(bool wholeMatch) const;

    Error error() const { return mError; }
    int64_t steps() const { return mSteps; }

private:
    char patternAt(size_t p) const { return p < mPatternSize ? mPattern[p] : '\0'; }
    int subjectAt(size_t s) const { return s < mSubjectSize ? (unsigned char)mSubject[s] : 0; }
    // Sets error (the first one stays) and returns -1.
    ptrdiff_t fail(Error error);
    // Counts one step; false, with the error set, past the budget.
    bool step();
    // The end of the single-character item at p, or 0 with the error set when it is malformed.
    size_t itemEnd(size_t p);
    bool matchesItem(int c, size_t p, size_t end) const;
    bool matchesSet(int c, size_t open, size_t close) const;

    ptrdiff_t match(size_t s, size_t p);
    ptrdiff_t matchGreedy(size_t s, size_t p, size_t end);
    ptrdiff_t matchLazy(size_t s, size_t p, size_t end);
    ptrdiff_t openCapture(size_t s, size_t p, ptrdiff_t kind);
    ptrdiff_t closeCapture(size_t s, size_t p);
    ptrdiff_t matchBalance(size_t s, size_t p);
    ptrdiff_t matchBackReference(size_t s, char digit);

    const char* mSubject;
    size_t mSubjectSize;
    const char* mPattern;
    size_t mPatternSize;
    int64_t mStepBudget;
    int64_t mSteps = 0;
    Error mError = Error::none;
    int mCaptureCount = 0;
    Capture mCaptures[maxCaptures];
};
