#include "document/PropertyRef.h"

#include "document/PropertySet.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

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
    TString::readFloats(valueText(set, name), n, 2);
    return TVec2(n[0], n[1]);
}

TVec3 PropertyRef::toVec3() const
{
    float n[3];
    TString::readFloats(valueText(set, name), n, 3);
    return TVec3(n[0], n[1], n[2]);
}

TVec4 PropertyRef::toVec4() const
{
    float n[4];
    TString::readFloats(valueText(set, name), n, 4);
    return TVec4(n[0], n[1], n[2], n[3]);
}

TColor PropertyRef::toColor() const
{
    float n[4];
    const bool hasAlpha = TString::readFloats(valueText(set, name), n, 4) >= 4;
    return TColor(n[0], n[1], n[2], hasAlpha ? n[3] : 1.0f);
}

TQuat PropertyRef::toQuat() const
{
    float n[3];
    TString::readFloats(valueText(set, name), n, 3);
    // Most nodes of a level are not turned: angles of exactly +0 give the identity, as the sines and
    // cosines would, without them. A -0 is left to them, which keep its sign.
    const uint32_t zero = 0;
    if (std::memcmp(n, &zero, sizeof zero) == 0 && std::memcmp(n + 1, &zero, sizeof zero) == 0 &&
        std::memcmp(n + 2, &zero, sizeof zero) == 0)
        return TQuat();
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
