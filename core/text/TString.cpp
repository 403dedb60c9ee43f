#include "core/text/TString.h"

#include "core/system/Assert.h"
#include "core/memory/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

bool equalNoCase(const char* a, const char* b, int count)
{
    for (int i = 0; i < count; i++) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool equalAt(const char* a, const char* b, int count, bool exactCase)
{
    return exactCase ? std::memcmp(a, b, count) == 0 : equalNoCase(a, b, count);
}

// First index >= start at which text (of textLength) occurs in string (of stringLength), or -1.
int findIn(const char* string, int stringLength, const char* text, int textLength, int start, bool exactCase)
{
    if (start > stringLength - textLength) {
        return -1;
    }
    if (exactCase) {
        const void* found = memmem(string + start, stringLength - start, text, textLength);
        return found ? static_cast<int>(static_cast<const char*>(found) - string) : -1;
    }
    for (int i = start; i <= stringLength - textLength; i++) {
        if (equalNoCase(string + i, text, textLength)) {
            return i;
        }
    }
    return -1;
}

// Room for the longest integer or pointer text, and for the longest float text fromFloat allows
// (sign, 39 digits of FLT_MAX, point, 15 decimals).
const int numberBufferSize = 64;

// 10^d for the decimals printFixed takes and for those of a plain decimal token of up to 15 digits: each
// is exact in a double.
const double powersOfTen[16] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// What "%.*f" prints for value, without printf, where that is exact: decimals up to 12 and a scaled value
// below 2^63. Returns the count written to text, or -1 when printf has to do it. A float carries 24
// significant bits and 10^d = 5^d * 2^d with 5^12 < 2^29, so value * 10^d is exact in a double; rounding
// it to an integer in the current rounding mode is then the rounding printf does (ties to even by default).
int printFixed(float value, int decimals, char* text)
{
    if (decimals > 12 || !std::isfinite(value))
        return -1;
    const double scaled = std::fabs(std::nearbyint(static_cast<double>(value) * powersOfTen[decimals]));
    if (!(scaled < 9.2e18))
        return -1;
    uint64_t n = static_cast<uint64_t>(scaled);
    // The digits backwards, at least one before the point.
    char digits[32];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count <= decimals)
        digits[count++] = '0';
    char* out = text;
    // printf keeps the sign of a negative value that rounds to zero, and of -0.
    if (std::signbit(value))
        *out++ = '-';
    for (int i = count - 1; i >= decimals; i--)
        *out++ = digits[i];
    if (decimals > 0) {
        *out++ = '.';
        for (int i = decimals - 1; i >= 0; i--)
            *out++ = digits[i];
    }
    return static_cast<int>(out - text);
}

} // namespace

TString::TString(char c) : mBytes{}
{
    mBytes[0] = c;
}

TString::TString(const char* text) : TString()
{
    if (text) {
        appendAt(0, text, static_cast<int>(std::strlen(text)));
    }
}

TString::TString(const char* data, int count) : TString()
{
    TASSERT(count >= 0);
    if (data) {
        appendAt(0, data, count);
    }
}

TString::TString(const TString& other)
{
    if (!other.isHeap()) {
        std::memcpy(mBytes, other.mBytes, sizeof mBytes);
        return;
    }
    std::memset(mBytes, 0, sizeof mBytes);
    appendAt(0, other.c_str(), other.length());
}

void TString::freeHeap()
{
    memFree(heapData());
}

TString& TString::operator=(const TString& other)
{
    // Short texts (names, most values) are copied whole: the inline form is the same 16 bytes in both.
    if (!isHeap() && !other.isHeap()) {
        std::memcpy(mBytes, other.mBytes, sizeof mBytes);
        return *this;
    }
    if (this != &other) {
        appendAt(0, other.c_str(), other.length());
    }
    return *this;
}

TString& TString::operator=(const char* text)
{
    if (!text) {
        text = "";
    }
    appendAt(0, text, static_cast<int>(std::strlen(text)));
    return *this;
}

void TString::assign(const TString& other)
{
    *this = other;
}

void TString::assign(const char* text)
{
    *this = text;
}

void TString::setHeap(char* data, int capacity)
{
    const int32_t capacity32 = capacity;
    std::memcpy(mBytes, &data, sizeof data);
    std::memcpy(mBytes + sizeof data, &capacity32, sizeof capacity32);
    mBytes[12] = mBytes[13] = mBytes[14] = 0;
    mBytes[15] = 1;
}

void TString::reserve(int count)
{
    TASSERT(count >= 0);
    const int oldCapacity = capacity();
    if (count < oldCapacity) {
        return;
    }
    const int newCapacity = 2 * count + 1;
    char* buffer = static_cast<char*>(memAllocInternal(newCapacity));
    if (isHeap()) {
        char* old = heapData();
        std::memcpy(buffer, old, oldCapacity);
        memFree(old);
    } else {
        std::memcpy(buffer, mBytes, std::strlen(mBytes) + 1);
    }
    setHeap(buffer, newCapacity);
}

void TString::appendAt(int oldLength, const char* text, int count)
{
    const int total = oldLength + count;
    if (total < capacity()) {
        char* characters = data();
        std::memmove(characters + oldLength, text, count);
        characters[total] = 0;
        return;
    }
    // The old buffer is freed only after the copy: text may point into it (s += s).
    const int newCapacity = 2 * total + 1;
    char* buffer = static_cast<char*>(memAllocInternal(newCapacity));
    std::memcpy(buffer, c_str(), oldLength);
    std::memcpy(buffer + oldLength, text, count);
    buffer[total] = 0;
    if (isHeap()) {
        memFree(heapData());
    }
    setHeap(buffer, newCapacity);
}

TString TString::concat(const char* a, int aLength, const char* b, int bLength)
{
    TString result;
    result.reserve(aLength + bLength);
    char* characters = result.data();
    std::memcpy(characters, a, aLength);
    std::memcpy(characters + aLength, b, bLength);
    characters[aLength + bLength] = 0;
    return result;
}

TString TString::operator+(const TString& other) const
{
    return concat(c_str(), length(), other.c_str(), other.length());
}

TString TString::operator+(const char* text) const
{
    TASSERT(text);
    return concat(c_str(), length(), text, static_cast<int>(std::strlen(text)));
}

TString TString::operator+(char c) const
{
    return concat(c_str(), length(), &c, 1);
}

TString TString::operator+(int value) const
{
    char text[numberBufferSize];
    const int count = std::snprintf(text, sizeof text, "%i", value);
    return concat(c_str(), length(), text, count);
}

TString TString::operator+(long value) const
{
    return *this + static_cast<long long>(value);
}

TString TString::operator+(long long value) const
{
    char text[numberBufferSize];
    const int count = std::snprintf(text, sizeof text, "%lld", value);
    return concat(c_str(), length(), text, count);
}

TString TString::operator+(unsigned long value) const
{
    // The same signed text as the 64-bit form.
    return *this + static_cast<long long>(value);
}

TString TString::operator+(float value) const
{
    const TString text = fromFloat(value, 5);
    return concat(c_str(), length(), text.c_str(), text.length());
}

TString TString::operator+(void* pointer) const
{
    char text[numberBufferSize];
    const int count = std::snprintf(text, sizeof text, "%p", pointer);
    return concat(c_str(), length(), text, count);
}

TString TString::operator+(bool value) const
{
    return *this + (value ? "true" : "false");
}

TString& TString::operator+=(const TString& other)
{
    appendAt(length(), other.c_str(), other.length());
    return *this;
}

TString& TString::operator+=(const char* text)
{
    TASSERT(text);
    const int oldLength = length();
    const int room = capacity() - 1;
    char* characters = data();
    const uintptr_t address = reinterpret_cast<uintptr_t>(text);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(characters);
    if (address >= begin && address <= begin + room) {
        // Text inside this string: copying would overwrite its terminator before reading it.
        appendAt(oldLength, text, static_cast<int>(std::strlen(text)));
        return *this;
    }
    // Pieces are short: copying while looking for their end passes over them once.
    int end = oldLength;
    while (end < room && *text) {
        characters[end++] = *text++;
    }
    characters[end] = 0;
    if (*text) {
        appendAt(end, text, static_cast<int>(std::strlen(text)));
    }
    return *this;
}

TString& TString::operator+=(char c)
{
    appendAt(length(), &c, 1);
    return *this;
}

TString& TString::operator+=(int value)
{
    char text[numberBufferSize];
    const int count = std::snprintf(text, sizeof text, "%i", value);
    appendAt(length(), text, count);
    return *this;
}

TString& TString::operator+=(long value)
{
    return *this += static_cast<long long>(value);
}

TString& TString::operator+=(long long value)
{
    char text[numberBufferSize];
    const int count = std::snprintf(text, sizeof text, "%lld", value);
    appendAt(length(), text, count);
    return *this;
}

TString& TString::operator+=(float value)
{
    return *this += fromFloat(value, 5);
}

TString& TString::operator+=(void* pointer)
{
    char text[numberBufferSize];
    const int count = std::snprintf(text, sizeof text, "%p", pointer);
    appendAt(length(), text, count);
    return *this;
}

TString operator+(const char* text, const TString& string)
{
    TString result(text);
    result += string;
    return result;
}

bool TString::operator==(const char* text) const
{
    TASSERT(text);
    return std::strcmp(c_str(), text) == 0;
}

bool TString::operator==(const TString& other) const
{
    return std::strcmp(c_str(), other.c_str()) == 0;
}

int TString::compare(const TString& other, bool exactCase) const
{
    return compare(other.c_str(), exactCase);
}

int TString::compare(const char* other, bool exactCase) const
{
    TASSERT(other);
    const char* a = c_str();
    if (exactCase) {
        // Keys are short: a byte loop ends sooner than the library's vector compare gets going.
        while (*a && *a == *other) {
            a++;
            other++;
        }
        const unsigned char x = static_cast<unsigned char>(*a);
        const unsigned char y = static_cast<unsigned char>(*other);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    while (*a && *other && upperAscii(*a) == upperAscii(*other)) {
        a++;
        other++;
    }
    return static_cast<signed char>(upperAscii(*a)) - static_cast<signed char>(upperAscii(*other));
}

int TString::find(const TString& text, int start, bool exactCase) const
{
    return find(text.c_str(), start, exactCase);
}

int TString::find(const char* text, int start, bool exactCase) const
{
    TASSERT(text);
    const int stringLength = length();
    TASSERT(start >= 0 && start <= stringLength);
    return findIn(c_str(), stringLength, text, static_cast<int>(std::strlen(text)), start, exactCase);
}

int TString::findLast(const TString& text, bool exactCase) const
{
    return findLast(text.c_str(), exactCase);
}

int TString::findLast(const char* text, bool exactCase) const
{
    TASSERT(text);
    const char* string = c_str();
    const int textLength = static_cast<int>(std::strlen(text));
    for (int i = length() - textLength; i >= 0; i--) {
        if (equalAt(string + i, text, textLength, exactCase)) {
            return i;
        }
    }
    return -1;
}

bool TString::contains(const TString& text, bool exactCase) const
{
    return find(text.c_str(), 0, exactCase) != -1;
}

bool TString::contains(const char* text, bool exactCase) const
{
    return find(text, 0, exactCase) != -1;
}

bool TString::startsWith(const TString& text, bool exactCase) const
{
    return startsWith(text.c_str(), exactCase);
}

bool TString::startsWith(const char* text, bool exactCase) const
{
    TASSERT(text);
    const int textLength = static_cast<int>(std::strlen(text));
    return textLength <= length() && equalAt(c_str(), text, textLength, exactCase);
}

bool TString::endsWith(const TString& text, bool exactCase) const
{
    return endsWith(text.c_str(), exactCase);
}

bool TString::endsWith(const char* text, bool exactCase) const
{
    TASSERT(text);
    const int stringLength = length();
    const int textLength = static_cast<int>(std::strlen(text));
    return textLength <= stringLength && equalAt(c_str() + stringLength - textLength, text, textLength, exactCase);
}

bool TString::matchesWildcard(const TString& pattern, bool exactCase) const
{
    const TString stringCopy = exactCase ? *this : toLower();
    const TString patternCopy = exactCase ? pattern : pattern.toLower();
    const char* s = stringCopy.c_str();
    const char* p = patternCopy.c_str();
    // A star matches any run of characters. When the text after the last star fails, that star takes
    // one more character and the match resumes, so "*.png" matches "a.png.png". Every pass advances s
    // or p, or moves the resume point of the last star one character on: at most (|s| + 1) * |p| passes.
    const char* afterStar = nullptr;
    const char* resumeAt = nullptr;
    while (*s) {
        if (*p == '*') {
            afterStar = ++p;
            resumeAt = s;
        } else if (*p && *p == *s) {
            ++p;
            ++s;
        } else if (afterStar) {
            p = afterStar;
            s = ++resumeAt;
        } else {
            return false;
        }
    }
    while (*p == '*') {
        ++p;
    }
    return *p == 0;
}

uint64_t TString::hash() const
{
    // Eight characters a step: h * 65599^8 + c0 * 65599^7 + ... + c6 * 65599 + c7 is the same value modulo
    // 2^64 as eight single steps, and of its multiplications only h's waits for the step before. A step of
    // four and single characters finish the text.
    const uint64_t p1 = 65599;
    const uint64_t p2 = p1 * p1;
    const uint64_t p3 = p2 * p1;
    const uint64_t p4 = p3 * p1;
    const uint64_t p5 = p4 * p1;
    const uint64_t p6 = p5 * p1;
    const uint64_t p7 = p6 * p1;
    const uint64_t p8 = p7 * p1;
    auto value = [](char c) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c))); };
    const char* c = c_str();
    uint64_t h = 0;
    while (c[0] && c[1] && c[2] && c[3] && c[4] && c[5] && c[6] && c[7]) {
        const uint64_t first = value(c[0]) * p7 + value(c[1]) * p6 + value(c[2]) * p5 + value(c[3]) * p4;
        const uint64_t second = value(c[4]) * p3 + value(c[5]) * p2 + value(c[6]) * p1 + value(c[7]);
        h = h * p8 + (first + second);
        c += 8;
    }
    if (c[0] && c[1] && c[2] && c[3]) {
        h = h * p4 + value(c[0]) * p3 + value(c[1]) * p2 + value(c[2]) * p1 + value(c[3]);
        c += 4;
    }
    for (; *c; c++) {
        h = h * p1 + value(*c);
    }
    return h;
}

TString TString::substr(int start, int end) const
{
    TASSERT(start >= 0 && start <= end && end <= length());
    return TString(c_str() + start, end - start);
}

TString TString::substr(int start) const
{
    TASSERT(start >= 0 && start <= length());
    return TString(c_str() + start);
}

TString TString::beforeFirst(const char* text) const
{
    const int index = find(text, 0, true);
    return index < 0 ? TString() : substr(0, index);
}

TString TString::afterLast(const char* separator) const
{
    const int index = findLast(separator, true);
    return index < 0 ? TString() : substr(index + static_cast<int>(std::strlen(separator)));
}

TString TString::token(int index) const
{
    const char* s = c_str();
    int i = 0;
    while (s[i] && isBlank(s[i])) {
        i++;
    }
    for (int current = 0; s[i]; current++) {
        const int begin = i;
        while (s[i] && !isBlank(s[i])) {
            i++;
        }
        if (current == index) {
            return TString(s + begin, i - begin);
        }
        while (s[i] && isBlank(s[i])) {
            i++;
        }
    }
    return TString();
}

bool TString::nextToken(int& position, TString& out) const
{
    // No length(): it measures the text, which would make a pass over every token quadratic.
    const char* s = c_str();
    int i = position < 0 ? 0 : position;
    while (s[i] && isBlank(s[i])) {
        i++;
    }
    const int begin = i;
    while (s[i] && !isBlank(s[i])) {
        i++;
    }
    position = i;
    if (i == begin) {
        return false;
    }
    out = TString(s + begin, i - begin);
    return true;
}

int TString::tokenCount() const
{
    int count = 0;
    bool inToken = false;
    for (const char* c = c_str(); *c; c++) {
        const bool blank = isBlank(*c);
        if (!blank && !inToken) {
            count++;
        }
        inToken = !blank;
    }
    return count;
}

TString TString::replace(const char* what, const char* with, bool exactCase) const
{
    TASSERT(what && with);
    const int whatLength = static_cast<int>(std::strlen(what));
    // An empty what would be found at the same place forever.
    if (whatLength == 0) {
        return *this;
    }
    const int withLength = static_cast<int>(std::strlen(with));
    const char* string = c_str();
    const int stringLength = length();
    TString result;
    int resultLength = 0;
    int position = 0;
    int found;
    while ((found = findIn(string, stringLength, what, whatLength, position, exactCase)) >= 0) {
        result.appendAt(resultLength, string + position, found - position);
        resultLength += found - position;
        result.appendAt(resultLength, with, withLength);
        resultLength += withLength;
        position = found + whatLength;
    }
    result.appendAt(resultLength, string + position, stringLength - position);
    return result;
}

void TString::trim()
{
    char* characters = data();
    const int stringLength = static_cast<int>(std::strlen(characters));
    int first = 0;
    while (first < stringLength && isBlank(characters[first])) {
        first++;
    }
    if (first == stringLength) {
        characters[0] = 0;
        return;
    }
    int last = stringLength - 1;
    while (isBlank(characters[last])) {
        last--;
    }
    const int count = last - first + 1;
    std::memmove(characters, characters + first, count);
    characters[count] = 0;
}

TString TString::toLower() const
{
    TString result(*this);
    for (char* c = result.data(); *c; c++) {
        *c = lowerAscii(*c);
    }
    return result;
}

TString TString::toUpper() const
{
    TString result(*this);
    for (char* c = result.data(); *c; c++) {
        *c = upperAscii(*c);
    }
    return result;
}

int TString::toInt() const
{
    return std::atoi(c_str());
}

int64_t TString::toInt64() const
{
    // Ids are read this way for every node of a level: a sign and up to 18 digits followed by no digit
    // cannot overflow and read as strtoll reads them. Anything else goes to the library.
    const char* s = c_str();
    const char* digits = *s == '-' || *s == '+' ? s + 1 : s;
    int64_t value = 0;
    int count = 0;
    while (count < 18 && digits[count] >= '0' && digits[count] <= '9') {
        value = value * 10 + (digits[count] - '0');
        count++;
    }
    if (count == 0 || (digits[count] >= '0' && digits[count] <= '9')) {
        return std::strtoll(s, nullptr, 10);
    }
    return *s == '-' ? -value : value;
}

float TString::toFloat() const
{
    const char* s = c_str();
    const char* stop = nullptr;
    double plain = 0.0;
    if (readPlainDecimal(s, stop, plain) && !*stop) {
        return static_cast<float>(plain);
    }
    return static_cast<float>(std::atof(s));
}

bool TString::readPlainDecimal(const char* s, const char*& stop, double& out)
{
    // The digits make an exact integer and the divisor an exact power of ten, so the one rounding of the
    // division gives the nearest double, as std::atof does.
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') {
        s++;
    }
    long long digits = 0;
    int digitCount = 0;
    int decimals = 0;
    bool point = false;
    for (;; s++) {
        const unsigned digit = static_cast<unsigned char>(*s) - unsigned('0');
        if (digit <= 9) {
            if (++digitCount > 15) {
                break;
            }
            digits = digits * 10 + digit;
            decimals += point;
        } else if (*s == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    stop = s;
    if (digitCount == 0 || digitCount > 15) {
        return false;
    }
    const double value = double(digits) / powersOfTen[decimals];
    out = negative ? -value : value;
    return true;
}

int TString::readFloats(const char* text, float* out, int count)
{
    const char* s = text;
    int found = 0;
    while (found < count) {
        while (*s && isBlank(*s)) {
            s++;
        }
        if (!*s) {
            break;
        }
        const char* begin = s;
        // Poses and colours are written as plain decimals: most tokens of a level are read in this one
        // pass. Any other token is read whole by the library below.
        double plain = 0.0;
        if (readPlainDecimal(begin, s, plain) && (!*s || isBlank(*s))) {
            out[found] = float(plain);
            found++;
            continue;
        }
        while (*s && !isBlank(*s)) {
            s++;
        }
        const int length = int(s - begin);
        char token[64];
        if (length < int(sizeof token)) {
            // A copy that ends where the token ends, as token(i) would give it.
            std::memcpy(token, begin, size_t(length));
            token[length] = 0;
            out[found] = float(std::atof(token));
        } else {
            out[found] = TString(begin, length).toFloat();
        }
        found++;
    }
    for (int k = found; k < count; k++) {
        out[k] = 0.0f;
    }
    return found;
}

bool TString::isInteger() const
{
    const char* c = c_str();
    if (*c == '-') {
        c++;
    }
    if (!*c) {
        return false;
    }
    for (; *c; c++) {
        if (*c < '0' || *c > '9') {
            return false;
        }
    }
    return true;
}

TString TString::fromFloat(float value, int decimals)
{
    TASSERT(decimals >= 0 && decimals <= 15);
    char text[numberBufferSize];
    // Levels write thousands of numbers: printf only for what the exact path does not take.
    int count = printFixed(value, decimals, text);
    if (count < 0) {
        count = std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
    }
    if (count >= numberBufferSize) {
        count = numberBufferSize - 1;
    }
    // Only zeros after a point are cut: "100" printed without decimals must stay 100.
    if (std::memchr(text, '.', count)) {
        while (count > 1 && text[count - 1] == '0' && text[count - 2] != '.') {
            count--;
        }
    }
    return TString(text, count);
}

TString TString::fromSeconds(double seconds, Rounding rounding)
{
    // Within what the text can show, and far past any frame or run; NaN reads as 0.
    const double bounded = seconds > 0.0 ? std::min(seconds, 1.0e9) * 100.0 : 0.0;
    const long long hundredths = (long long)(rounding == Rounding::Up     ? std::ceil(bounded)
                                             : rounding == Rounding::Down ? std::floor(bounded)
                                                                          : std::round(bounded));
    const long long cents = hundredths % 100;
    TString text = TString() + hundredths / 100 + (cents < 10 ? ".0" : ".") + cents;
    // "1.10" reads "1.1", as the game's other figures do.
    if (cents % 10 == 0)
        text = TString(text.c_str(), text.length() - 1);
    return text;
}

TString TString::fromMegabytes(int64_t bytes, Rounding rounding)
{
    if (rounding == Rounding::Nearest || bytes < 0)
        return fromFloat(float(double(bytes) / double(int64_t(1) << 20)), 1) + " MB";
    // In whole tenths, so that no float narrowing moves the figure back across the bound.
    const int64_t unit = int64_t(1) << 20;
    const int64_t part = (bytes & (unit - 1)) * 10;
    const int64_t tenths = (bytes >> 20) * 10 + (rounding == Rounding::Up ? (part + unit - 1) >> 20 : part >> 20);
    return TString() + static_cast<long long>(tenths / 10) + "." + static_cast<long long>(tenths % 10) + " MB";
}
