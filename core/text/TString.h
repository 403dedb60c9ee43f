// core/text/TString.h
// The text type of the whole system: paths, keys, names, tags, script source and messages. A 16-byte
// value: up to 15 characters live inside the object, longer texts in a heap buffer of its own that is
// never shared. Characters are bytes (UTF-8 passes through); case folding touches ASCII letters only.
// Every search and comparison takes a case flag: true means exact case.
// Cost: no length is stored, so every operation that needs it measures it. Texts of up to 15
// characters never allocate; growth to 2n + 1 bytes keeps repeated appends amortised.
// Threads: none; a string is used by one thread at a time or only read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

class TString
{
public:
    // Every byte starts at zero (one store), so copying the inline form never reads unset bytes.
    TString() : mBytes{} {}
    // A one-character string; the zero character gives the empty string.
    explicit TString(char c);
    // A copy of a zero-terminated text; null gives the empty string.
    TString(const char* text);
    // A copy of the first count bytes of data (which need not be terminated); null gives the empty string.
    TString(const char* data, int count);
    TString(const TString& other);
    // Takes other's characters (its heap buffer, if it has one); other is left empty.
    TString(TString&& other) noexcept
    {
        std::memcpy(mBytes, other.mBytes, sizeof mBytes);
        std::memset(other.mBytes, 0, sizeof other.mBytes);
    }
    // Inline, as the moves and capacity() are: most texts are short and live inside, and tens of
    // thousands of them are made and dropped per level read and written.
    ~TString()
    {
        if (isHeap())
            freeHeap();
    }

    // Replace the content (null assigns the empty string). A heap string keeps its buffer.
    TString& operator=(const TString& other);
    // Frees this string's buffer and takes other's characters; other is left empty.
    TString& operator=(TString&& other) noexcept
    {
        if (this != &other) {
            if (isHeap())
                freeHeap();
            std::memcpy(mBytes, other.mBytes, sizeof mBytes);
            std::memset(other.mBytes, 0, sizeof other.mBytes);
        }
        return *this;
    }
    TString& operator=(const char* text);
    void assign(const TString& other);
    void assign(const char* text);

    // The characters, always zero-terminated.
    const char* c_str() const { return isHeap() ? heapData() : mBytes; }
    int length() const { return measure(c_str()); }
    // Room in bytes, the terminator included: 16 while inline.
    int capacity() const
    {
        if (!isHeap())
            return sizeof mBytes;
        int32_t capacity;
        std::memcpy(&capacity, mBytes + sizeof(char*), sizeof capacity);
        return capacity;
    }
    // Makes room for count characters and a terminator: nothing when count < capacity, otherwise a
    // buffer of 2 * count + 1 bytes. The string never shrinks and never returns to the inline form.
    void reserve(int count);

    // Concatenation. Numbers become text as "%i" (int), "%lld" (the 64-bit and size types), "%p" (pointers),
    // fromFloat(value, 5) (float) and "true" / "false" (bool). The text operand must not be null.
    TString operator+(const TString& other) const;
    TString operator+(const char* text) const;
    TString operator+(char c) const;
    TString operator+(int value) const;
    TString operator+(long value) const;
    TString operator+(long long value) const;
    TString operator+(unsigned long value) const;
    TString operator+(float value) const;
    TString operator+(void* pointer) const;
    TString operator+(bool value) const;

    TString& operator+=(const TString& other);
    TString& operator+=(const char* text);
    TString& operator+=(char c);
    TString& operator+=(int value);
    TString& operator+=(long value);
    TString& operator+=(long long value);
    TString& operator+=(float value);
    TString& operator+=(void* pointer);

    // Exact byte-for-byte equality; the text must not be null.
    bool operator==(const char* text) const;
    bool operator==(const TString& other) const;
    // Exact case: -1, 0 or 1 by unsigned bytes (a proper prefix is smaller). Without case: the difference
    // of the first differing characters, upper-cased and taken as signed bytes ("ab" vs "abc" is -67).
    int compare(const TString& other, bool exactCase) const;
    int compare(const char* other, bool exactCase) const;

    // Searches: start lies within 0..length; the empty text is found at start. -1 when not found.
    int find(const TString& text, int start, bool exactCase) const;
    int find(const char* text, int start, bool exactCase) const;
    int findLast(const TString& text, bool exactCase) const;
    int findLast(const char* text, bool exactCase) const;
    bool contains(const TString& text, bool exactCase) const;
    bool contains(const char* text, bool exactCase) const;
    bool startsWith(const TString& text, bool exactCase) const;
    bool startsWith(const char* text, bool exactCase) const;
    bool endsWith(const TString& text, bool exactCase) const;
    bool endsWith(const char* text, bool exactCase) const;
    // "*" stands for any run of characters, none included; every other character matches itself:
    // "*.txt" matches "a.txt" and "a.txt.txt".
    bool matchesWildcard(const TString& pattern, bool exactCase) const;
    // h = h * 65599 + c over the characters taken as signed bytes, modulo 2^64: the key hash of maps.
    uint64_t hash() const;

    // The characters from start up to but not including end (an end index, not a length).
    TString substr(int start, int end) const;
    TString substr(int start) const;
    // The characters before the first exact occurrence of text; empty when it does not occur.
    TString beforeFirst(const char* text) const;
    // The characters after the last occurrence of separator; empty when it does not occur.
    TString afterLast(const char* separator) const;
    // Tokens are maximal runs of non-blanks (blanks: space, tab, CR, LF). Empty past the last token.
    TString token(int index) const;
    int tokenCount() const;
    // For reading every token in one pass: the token at or after position (0, or where the previous call
    // left it), which moves just past it. False, with position at the end, when only blanks are left.
    bool nextToken(int& position, TString& out) const;
    // A copy with every occurrence of what replaced by with, left to right, without overlap.
    // An empty what gives an unchanged copy.
    TString replace(const char* what, const char* with, bool exactCase) const;
    // Removes leading and trailing blanks in place.
    void trim();
    TString toLower() const;
    TString toUpper() const;
    // Read as atoi / atoll / atof read them: leading white space, a sign, digits; 0 when there are none.
    int toInt() const;
    int64_t toInt64() const;
    float toFloat() const;
    // True for a non-empty run of digits 0-9 after an optional leading "-".
    bool isInteger() const;

    // Number reading in place, for texts read by the thousand (level poses, colours, outlines).
    // Reads the plain decimal at s (an optional sign, then digits with at most one point, no exponent) and
    // sets stop where the reading stopped: at the first character not of that form, or at a sixteenth
    // digit. With 1 to 15 digits out is the double std::atof gives for the text up to stop, and the result
    // true; false, with out untouched, otherwise. The caller checks that stop ends its token.
    static bool readPlainDecimal(const char* s, const char*& stop, double& out);
    // The first count tokens of the zero-terminated text in one pass, each read as toFloat reads it,
    // 0 past the last token; returns how many tokens there were (at most count).
    static int readFloats(const char* text, float* out, int count);

    // The value printed with decimals digits after the point (0..15), trailing zeros cut down to one
    // digit after the point: fromFloat(2, 5) is "2.0", fromFloat(0.125f, 5) is "0.125".
    static TString fromFloat(float value, int decimals);
    // A size in bytes as megabytes (of 2^20 bytes) with one decimal and the unit, for messages: 1.5 MiB
    // is "1.5 MB". A line that says a size passed a bound rounds the size Up and the bound Down, so that
    // what it says stays true: a byte past 512 MB is "512.1 MB", more than "512.0 MB", where the nearest
    // tenth would print both as 512.0.
    enum class Rounding
    {
        Nearest,
        Up,
        Down
    };
    static TString fromMegabytes(int64_t bytes, Rounding rounding = Rounding::Nearest);
    // A time in seconds to the hundredth, a trailing zero cut down to one digit after the point, for
    // messages: 1.5 s is "1.5", 0.25 s "0.25", 5 s "5.0". Rounded as fromMegabytes rounds: 1.001 s past a
    // bound of 1 s reads "1.01", never "1.0".
    static TString fromSeconds(double seconds, Rounding rounding = Rounding::Nearest);

private:
    // Byte 15 is the heap flag. Heap form: char* data at byte 0, int32 capacity at byte 8.
    bool isHeap() const { return mBytes[15] != 0; }
    char* heapData() const
    {
        char* data;
        std::memcpy(&data, mBytes, sizeof data);
        return data;
    }
    char* data() { return isHeap() ? heapData() : mBytes; }
    // Appends measure the text they have just written. Byte loads take their data straight from those
    // recent stores, where the library's wide loads would wait for them to reach the cache; past the
    // first 64 bytes the wide loads win.
    static int measure(const char* text)
    {
        for (int n = 0; n < 64; n++) {
            if (!text[n]) {
                return n;
            }
        }
        return 64 + static_cast<int>(std::strlen(text + 64));
    }
    void setHeap(char* data, int capacity);
    // Gives the heap buffer back; the bytes are left as they are.
    void freeHeap();
    // Appends count bytes to a string whose length is known; text may point into this string.
    void appendAt(int oldLength, const char* text, int count);
    static TString concat(const char* a, int aLength, const char* b, int bLength);

    alignas(8) char mBytes[16];
};

static_assert(sizeof(TString) == 16, "TString is a 16-byte value");

// The text followed by the string; a null text counts as empty.
TString operator+(const char* text, const TString& string);
