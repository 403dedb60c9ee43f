#include "editor/PropertyRef.h"

#include "editor/PropertySet.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A token of at most 15 digits with an optional sign and point and no exponent, read without the C
// library: the digits make an exact integer and the divisor an exact power of ten, so the one rounding
// of the division gives the nearest double, as std::atof does. False, with out untouched, for any other
// token, which the library reads.
bool readPlainDecimal(const char* begin, const char* end, double& out)
{
    static const double powersOfTen[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* s = begin;
    const bool negative = s < end && *s == '-';
    if (s < end && (*s == '-' || *s == '+'))
        s++;
    long long digits = 0;
    int digitCount = 0;
    int decimals = 0;
    bool point = false;
    for (; s < end; s++) {
        if (*s >= '0' && *s <= '9') {
            if (++digitCount > 15)
                return false;
            digits = digits * 10 + (*s - '0');
            if (point)
                decimals++;
        } else if (*s == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (digitCount == 0)
        return false;
    const double value = double(digits) / powersOfTen[decimals];
    out = negative ? -value : value;
    return true;
}

// The first n numbers of text in one pass, 0 past its last token; returns how many tokens were there.
// Each token reads as TString::toFloat reads it, from a copy that ends where the token ends.
int readNumbers(const char* text, float* out, int n)
{
    const char* s = text;
    int found = 0;
    while (found < n) {
        while (*s && isBlank(*s))
            s++;
        if (!*s)
            break;
        const char* begin = s;
        while (*s && !isBlank(*s))
            s++;
        const int length = int(s - begin);
        char token[64];
        double plain = 0.0;
        if (readPlainDecimal(begin, s, plain)) {
            // Poses and colours are written this way: most tokens of a level take this road.
            out[found] = float(plain);
        } else if (length < int(sizeof token)) {
            std::memcpy(token, begin, size_t(length));
            token[length] = 0;
            out[found] = float(std::atof(token));
        } else {
            out[found] = TString(begin, length).toFloat();
        }
        found++;
    }
    for (int k = found; k < n; k++)
        out[k] = 0.0f;
    return found;
}

TString vectorText(float x, float y, float z)
{
    return TString() + x + " " + y + " " + z;
}

// Radians to degrees rounded half up to tenths: 3.1830988 is 10 / pi.
float tenthsOfDegree(float radians)
{
    return std::floor(radians * 180.0f * 3.1830988f + 0.5f) * 0.1f;
}

// The property's value in place, without a copy: poses are read for every node of a level.
const char* valueText(const PropertySet* set, const char* name)
{
    const TString* value = set->resolved(name);
    return value ? value->c_str() : "";
}

} // namespace

TString PropertyRef::text() const
{
    return set->get(name);
}

TVec2 PropertyRef::toVec2() const
{
    float n[2];
    readNumbers(valueText(set, name), n, 2);
    return TVec2(n[0], n[1]);
}

TVec3 PropertyRef::toVec3() const
{
    float n[3];
    readNumbers(valueText(set, name), n, 3);
    return TVec3(n[0], n[1], n[2]);
}

TVec4 PropertyRef::toVec4() const
{
    float n[4];
    readNumbers(valueText(set, name), n, 4);
    return TVec4(n[0], n[1], n[2], n[3]);
}

TColor PropertyRef::toColor() const
{
    float n[4];
    const bool hasAlpha = readNumbers(valueText(set, name), n, 4) >= 4;
    return TColor(n[0], n[1], n[2], hasAlpha ? n[3] : 1.0f);
}

TQuat PropertyRef::toQuat() const
{
    float n[3];
    readNumbers(valueText(set, name), n, 3);
    const float toRadians = 1.0f / 180.0f;
    const TVec3 radians(n[0] * 3.1415927f * toRadians, n[1] * 3.1415927f * toRadians, n[2] * 3.1415927f * toRadians);
    TQuat q;
    quatFromEuler(q, radians);
    return q;
}

void PropertyRef::setVec3(const TVec3& v)
{
    set->set(name, vectorText(v.x, v.y, v.z));
}

void PropertyRef::setQuat(const TQuat& q)
{
    TVec3 radians;
    q.toEuler(radians);
    set->set(name, vectorText(tenthsOfDegree(radians.x), tenthsOfDegree(radians.y), tenthsOfDegree(radians.z)));
}
