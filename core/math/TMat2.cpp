/*
 * Multiplies, inverts and prints 2×2 matrices, with both arithmetic methods reading their inputs
 * before they overwrite anything.
 */
#include "core/math/TMat2.h"

#include "core/text/TString.h"

TString TMat2::toString() const
{
    return TString("{") + TString::fromFloat(m[0], 5) + ", " + TString::fromFloat(m[1], 5) + " -- " +
           TString::fromFloat(m[2], 5) + ", " + TString::fromFloat(m[3], 5) + "}";
}

void TMat2::multiply(TMat2& out, const TMat2& rhs) const
{
    // Held in locals until all four are known, because out may be this matrix or rhs.
    const float r0 = m[0] * rhs.m[0] + m[2] * rhs.m[1];
    const float r1 = m[1] * rhs.m[0] + m[3] * rhs.m[1];
    const float r2 = m[0] * rhs.m[2] + m[2] * rhs.m[3];
    const float r3 = m[1] * rhs.m[2] + m[3] * rhs.m[3];
    out.m[0] = r0;
    out.m[1] = r1;
    out.m[2] = r2;
    out.m[3] = r3;
}

bool TMat2::invert()
{
    const float determinant = m[0] * m[3] - m[1] * m[2];
    if (determinant == 0.0f)
        return false;
    const float k = 1.0f / determinant;
    const float a = m[0], b = m[1], c = m[2], d = m[3];
    m[0] = d * k;
    // The diagonal swaps and the other two change sign: {2, 0 -- 0, 4} has determinant 8 and
    // becomes {0.5, 0 -- 0, 0.25}.
    m[1] = -b * k;
    m[2] = -c * k;
    m[3] = a * k;
    return true;
}
