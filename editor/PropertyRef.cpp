#include "editor/PropertyRef.h"

#include "editor/PropertySet.h"

#include <cmath>

namespace {

float number(const TString& text, int index)
{
    return text.token(index).toFloat();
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

} // namespace

TString PropertyRef::text() const
{
    return set->get(name);
}

TVec2 PropertyRef::toVec2() const
{
    const TString t = text();
    return TVec2(number(t, 0), number(t, 1));
}

TVec3 PropertyRef::toVec3() const
{
    const TString t = text();
    return TVec3(number(t, 0), number(t, 1), number(t, 2));
}

TVec4 PropertyRef::toVec4() const
{
    const TString t = text();
    return TVec4(number(t, 0), number(t, 1), number(t, 2), number(t, 3));
}

TColor PropertyRef::toColor() const
{
    const TString t = text();
    const float alpha = t.tokenCount() >= 4 ? number(t, 3) : 1.0f;
    return TColor(number(t, 0), number(t, 1), number(t, 2), alpha);
}

TQuat PropertyRef::toQuat() const
{
    const TString t = text();
    const float toRadians = 1.0f / 180.0f;
    const TVec3 radians(number(t, 0) * 3.1415927f * toRadians, number(t, 1) * 3.1415927f * toRadians,
                        number(t, 2) * 3.1415927f * toRadians);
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
