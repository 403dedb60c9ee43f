/*
 * Matches a Lua pattern by recursive backtracking while counting the work. matchAt clears the
 * captures and starts match, which walks the pattern in place and recurses, directly or through
 * the greedy, lazy and capture methods, where a choice may have to be undone. Each of those calls
 * match for the whole rest of the pattern, so the end offset comes back through the entire chain.
 * A result of -1 means no match or an error, and mError tells which: the backtracking loops test
 * it so that an error ends the search instead of starting the next alternative.
 */
#include "lua/TLuaPattern.h"

#include <cctype>
#include <cstring>

namespace {

// A pattern is read up to its first zero byte, as Lua 5.1 reads it.
size_t textLength(const char* text, size_t size)
{
    const void* zero = std::memchr(text, 0, size);
    return zero ? size_t(static_cast<const char*>(zero) - text) : size;
}

// %x for a class letter x; any other character after '%' stands for itself.
bool matchesClass(int c, char letter)
{
    bool result;
    switch (std::tolower((unsigned char)letter)) {
    case 'a': result = std::isalpha(c); break;
    case 'c': result = std::iscntrl(c); break;
    case 'd': result = std::isdigit(c); break;
    case 'l': result = std::islower(c); break;
    case 'p': result = std::ispunct(c); break;
    case 's': result = std::isspace(c); break;
    case 'u': result = std::isupper(c); break;
    case 'w': result = std::isalnum(c); break;
    case 'x': result = std::isxdigit(c); break;
    case 'z': result = c == 0; break;
    default: return (unsigned char)letter == c;
    }
    // An upper-case letter is the complement: %D flips isdigit, so '7' fails and 'x' passes. The
    // default case returns before this, or an escaped literal such as %Q would be flipped too.
    return std::isupper((unsigned char)letter) ? !result : result;
}

// The end of the item at i for depth: i + 1 for one character, past the class or the set otherwise; size
// when it runs off the end.
size_t skipItem(const char* pattern, size_t size, size_t i)
{
    if (pattern[i] == '%')
        return i + 2 < size ? i + 2 : size;
    if (pattern[i] != '[')
        return i + 1;
    i++;
    if (i < size && pattern[i] == '^')
        i++;
    // The first character of a set belongs to it even when it is a ']'.
    do {
        if (i >= size)
            return size;
        if (pattern[i++] == '%')
            i++;
    } while (i < size && pattern[i] != ']');
    return i + 1 < size ? i + 1 : size;
}

} // namespace

const char* TLuaPattern::message(Error error)
{
    switch (error) {
    case Error::none: return "";
    case Error::endsWithPercent: return "malformed pattern (ends with '%')";
    case Error::missingBracket: return "malformed pattern (missing ']')";
    case Error::missingFrontierSet: return "missing '[' after '%f' in pattern";
    case Error::unbalanced: return "unbalanced pattern";
    case Error::invalidCaptureIndex: return "invalid capture index";
    case Error::invalidPatternCapture: return "invalid pattern capture";
    case Error::unfinishedCapture: return "unfinished capture";
    case Error::tooManyCaptures: return "too many captures";
    case Error::tooComplex: return "pattern too complex";
    case Error::stepBudget: return "pattern too complex (matching exceeded its step budget)";
    }
    return "";
}

TLuaPattern::TLuaPattern(const char* subject, size_t subjectSize, const char* pattern, size_t patternSize,
                         int64_t stepBudget)
    : mSubject(subject)
    , mSubjectSize(subjectSize)
    , mPattern(pattern)
    , mPatternSize(textLength(pattern, patternSize))
    , mStepBudget(stepBudget)
{
}

// Only measures; malformed patterns are reported by the matcher when it reaches the fault.
// "(a+)%1" gives 3: one each for '(', "a+" and ')'. The back reference adds none because match
// handles it in place.
int TLuaPattern::depth(const char* pattern, size_t patternSize)
{
    const size_t size = textLength(pattern, patternSize);
    int levels = 0;
    size_t i = 0;
    while (i < size) {
        const char c = pattern[i];
        if (c == '(' || c == ')') {
            levels++;
            i++;
            continue;
        }
        if (c == '%' && i + 1 < size) {
            const char next = pattern[i + 1];
            if (next == 'b') { // a balanced pair: no quantifier follows
                i += 4;
                continue;
            }
            if (next == 'f') { // a frontier and its set
                i += 2;
                if (i < size)
                    i = skipItem(pattern, size, i);
                continue;
            }
            if (next >= '0' && next <= '9') { // a back reference
                i += 2;
                continue;
            }
        }
        i = skipItem(pattern, size, i);
        if (i < size && (pattern[i] == '?' || pattern[i] == '*' || pattern[i] == '+' || pattern[i] == '-')) {
            levels++;
            i++;
        }
    }
    return levels;
}

bool TLuaPattern::hasSpecials() const
{
    for (size_t i = 0; i < mPatternSize; i++) {
        // strchr would also find its own terminating zero, but mPatternSize stops before the
        // pattern's first zero byte. A lone ')' or ']' is not listed, so find takes it as plain
        // text.
        if (std::strchr("^$*+?.([%-", mPattern[i]))
            return true;
    }
    return false;
}

bool TLuaPattern::anchored() const
{
    return patternAt(0) == '^';
}

ptrdiff_t TLuaPattern::fail(Error error)
{
    if (mError == Error::none)
        mError = error;
    return -1;
}

bool TLuaPattern::step()
{
    // Once an error is set each further step refuses, so another matchAt on this object gives -1
    // at once.
    if (mError != Error::none)
        return false;
    if (++mSteps <= mStepBudget)
        return true;
    fail(Error::stepBudget);
    return false;
}

size_t TLuaPattern::itemEnd(size_t p)
{
    const char c = patternAt(p++);
    if (c == '%') {
        if (patternAt(p) == '\0') {
            fail(Error::endsWithPercent);
            return 0;
        }
        return p + 1;
    }
    if (c != '[')
        return p;
    if (patternAt(p) == '^')
        p++;
    // The first character of a set is taken before ']' is looked for, so "[]]" holds a ']'.
    do {
        if (patternAt(p) == '\0') {
            fail(Error::missingBracket);
            return 0;
        }
        // An escape takes the next character with it, so "[%]]" holds a ']' and ends at the second
        // one.
        if (patternAt(p++) == '%' && patternAt(p) != '\0')
            p++;
    } while (patternAt(p) != ']');
    return p + 1;
}

bool TLuaPattern::matchesSet(int c, size_t open, size_t close) const
{
    bool inside = true;
    size_t p = open + 1;
    if (patternAt(p) == '^') {
        inside = false;
        p++;
    }
    for (; p < close; p++) {
        const unsigned char here = (unsigned char)patternAt(p);
        // Tested before ranges, so a class cannot start one: "[%a-z]" holds the letters, '-' and
        // 'z'.
        if (here == '%') {
            p++;
            if (matchesClass(c, patternAt(p)))
                return inside;
        } else if (patternAt(p + 1) == '-' && p + 2 < close) {
            // In "[a-c]" the three characters are one range, which 'b' passes. In "[a-]" p + 2 is
            // the closing bracket, so this branch is not taken and the '-' stands for itself.
            const unsigned char last = (unsigned char)patternAt(p + 2);
            p += 2;
            if (here <= c && c <= last)
                return inside;
        } else if (here == c) {
            return inside;
        }
    }
    return !inside;
}

bool TLuaPattern::matchesItem(int c, size_t p, size_t end) const
{
    switch (patternAt(p)) {
    case '.': return true;
    case '%': return matchesClass(c, patternAt(p + 1));
    case '[': return matchesSet(c, p, end - 1);
    default: return (unsigned char)patternAt(p) == c;
    }
}

ptrdiff_t TLuaPattern::matchAt(size_t start, size_t patternStart)
{
    mCaptureCount = 0;
    return match(start, patternStart);
}

// Matches the pattern from p against the subject from s. A single item without a quantifier, a balance, a
// frontier and a back reference move on in place; everything that may have to be undone recurses.
ptrdiff_t TLuaPattern::match(size_t s, size_t p)
{
    while (true) {
        if (!step())
            return -1;
        const char c = patternAt(p);
        if (c == '\0')
            return ptrdiff_t(s);
        if (c == '(') {
            if (patternAt(p + 1) == ')')
                return openCapture(s, p + 2, positionCapture);
            return openCapture(s, p + 1, unfinishedCapture);
        }
        if (c == ')')
            return closeCapture(s, p + 1);
        // An end anchor only as the pattern's last character; elsewhere '$' falls through and
        // matches itself.
        if (c == '$' && patternAt(p + 1) == '\0')
            return s == mSubjectSize ? ptrdiff_t(s) : -1;
        if (c == '%') {
            const char next = patternAt(p + 1);
            if (next == 'b') {
                const ptrdiff_t end = matchBalance(s, p + 2);
                if (end < 0)
                    return -1;
                s = size_t(end);
                p += 4;
                continue;
            }
            if (next == 'f') {
                p += 2;
                if (patternAt(p) != '[')
                    return fail(Error::missingFrontierSet);
                const size_t end = itemEnd(p);
                if (end == 0)
                    return -1;
                // The subject counts as having a zero byte on either side: on "cat", "%f[%a]"
                // matches at 0 (zero is no letter, 'c' is) and "%f[%z]" at 3.
                const int previous = s == 0 ? 0 : subjectAt(s - 1);
                if (matchesSet(previous, p, end - 1) || !matchesSet(subjectAt(s), p, end - 1))
                    return -1;
                p = end;
                continue;
            }
            if (next >= '0' && next <= '9') {
                const ptrdiff_t end = matchBackReference(s, next);
                if (end < 0)
                    return -1;
                s = size_t(end);
                p += 2;
                continue;
            }
        }
        const size_t end = itemEnd(p);
        if (end == 0)
            return -1;
        // At the subject's end no item matches, but the quantifier still decides: '?', '*' and '-'
        // can do without one.
        const bool matched = s < mSubjectSize && matchesItem(subjectAt(s), p, end);
        switch (patternAt(end)) {
        case '?': {
            if (matched) {
                // Tries with the item first, then without it. "a?ab" on "ab" takes the 'a', fails
                // on 'b' against the second 'a', then starts again at 0 without the item and ends
                // at 2.
                const ptrdiff_t result = match(s + 1, end + 1);
                if (result >= 0 || mError != Error::none)
                    return result;
            }
            p = end + 1;
            continue;
        }
        case '*': return matchGreedy(s, p, end);
        // The first repeat is already tested above; matchGreedy counts only the further ones.
        case '+': return matched ? matchGreedy(s + 1, p, end) : -1;
        case '-': return matchLazy(s, p, end);
        default:
            if (!matched)
                return -1;
            s++;
            p = end;
            continue;
        }
    }
}

// As many repeats of the item at p as match, then fewer one by one until the rest matches.
ptrdiff_t TLuaPattern::matchGreedy(size_t s, size_t p, size_t end)
{
    // "a*ab" on "aaab" counts 3, where the rest fails at 'b'; with 2 the rest matches and the end
    // is 4.
    size_t count = 0;
    while (s + count < mSubjectSize && matchesItem(subjectAt(s + count), p, end)) {
        // This loop tests characters without going through match, so it must count its own steps.
        if (!step())
            return -1;
        count++;
    }
    while (true) {
        const ptrdiff_t result = match(s + count, end + 1);
        if (result >= 0 || mError != Error::none)
            return result;
        if (count == 0)
            return -1;
        count--;
    }
}

// The rest of the pattern after no repeat of the item at p, then after one more repeat at a time.
ptrdiff_t TLuaPattern::matchLazy(size_t s, size_t p, size_t end)
{
    while (true) {
        const ptrdiff_t result = match(s, end + 1);
        if (result >= 0 || mError != Error::none)
            return result;
        if (s >= mSubjectSize || !matchesItem(subjectAt(s), p, end))
            return -1;
        s++;
    }
}

ptrdiff_t TLuaPattern::openCapture(size_t s, size_t p, ptrdiff_t kind)
{
    if (mCaptureCount >= maxCaptures)
        return fail(Error::tooManyCaptures);
    mCaptures[mCaptureCount].start = s;
    // The kind is a mark in place of a length: unfinishedCapture stays until closeCapture stores
    // the real length, while positionCapture is final.
    mCaptures[mCaptureCount].length = kind;
    mCaptureCount++;
    const ptrdiff_t result = match(s, p);
    // Undone on failure, so that the next alternative finds the captures as they were.
    if (result < 0)
        mCaptureCount--;
    return result;
}

// Closes the innermost capture still open.
ptrdiff_t TLuaPattern::closeCapture(size_t s, size_t p)
{
    // Captures are numbered by their '(', so the search runs backwards: in "((a)b)" the first ')'
    // closes index 1 and the second, finding that one closed, index 0.
    int open = mCaptureCount - 1;
    while (open >= 0 && mCaptures[open].length != unfinishedCapture)
        open--;
    if (open < 0)
        return fail(Error::invalidPatternCapture);
    mCaptures[open].length = ptrdiff_t(s - mCaptures[open].start);
    const ptrdiff_t result = match(s, p);
    // Open again, so that a different repeat count before the ')' can close it elsewhere.
    if (result < 0)
        mCaptures[open].length = unfinishedCapture;
    return result;
}

// %bxy at s: an x, then text up to the y that balances it.
ptrdiff_t TLuaPattern::matchBalance(size_t s, size_t p)
{
    const char open = patternAt(p);
    const char close = patternAt(p + 1);
    if (open == '\0' || close == '\0')
        return fail(Error::unbalanced);
    if (subjectAt(s) != (unsigned char)open || s >= mSubjectSize)
        return -1;
    int level = 1;
    while (++s < mSubjectSize) {
        if (!step())
            return -1;
        const char c = mSubject[s];
        // The closing character is tested first, so with equal delimiters, as in "%b''", the next
        // quote ends the text instead of nesting.
        if (c == close) {
            if (--level == 0)
                return ptrdiff_t(s + 1);
        } else if (c == open) {
            level++;
        }
    }
    return -1;
}

// %1 to %9: the same text as that capture again. A position capture never matches, as in Lua 5.1.
ptrdiff_t TLuaPattern::matchBackReference(size_t s, char digit)
{
    const int index = digit - '1';
    if (index < 0 || index >= mCaptureCount || mCaptures[index].length == unfinishedCapture)
        return fail(Error::invalidCaptureIndex);
    const Capture& earlier = mCaptures[index];
    // The sign is tested before the cast, as -2 would become a huge size_t. The subtraction relies
    // on s being within the subject, which holds when matchAt's start is.
    if (earlier.length < 0 || mSubjectSize - s < size_t(earlier.length))
        return -1;
    // Comparing 5 bytes costs 6 steps, these 5 and the one step() adds, charged before memcmp does
    // the work.
    mSteps += earlier.length;
    if (!step())
        return -1;
    if (std::memcmp(mSubject + earlier.start, mSubject + s, size_t(earlier.length)) != 0)
        return -1;
    return ptrdiff_t(s + size_t(earlier.length));
}

bool TLuaPattern::capture(int index, size_t start, size_t end, Capture& out)
{
    if (index >= mCaptureCount) {
        if (index != 0) {
            fail(Error::invalidCaptureIndex);
            return false;
        }
        out.start = start;
        out.length = ptrdiff_t(end - start);
        return true;
    }
    // match does not look for open captures at the pattern's end: "(a" matches "a", and the error
    // appears only when the capture is read.
    if (mCaptures[index].length == unfinishedCapture) {
        fail(Error::unfinishedCapture);
        return false;
    }
    out = mCaptures[index];
    return true;
}

int TLuaPattern::valueCount(bool wholeMatch) const
{
    // Groups as (mCaptureCount == 0 && wholeMatch) ? 1 : mCaptureCount, so without captures a
    // false wholeMatch gives 0.
    return mCaptureCount == 0 && wholeMatch ? 1 : mCaptureCount;
}
