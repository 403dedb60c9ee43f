/*
 * Formats a planar vector and draws random ones.
 */
#include "core/math/TVec2.h"

#include "core/math/Random.h"
#include "core/text/TString.h"

TString TVec2::toString() const
{
    return TString("(") + TString::fromFloat(x, 5) + ", " + TString::fromFloat(y, 5) + ")";
}

void randomDirection2D(TVec2& out, float length)
{
    const float x = randomFloat(-1.0f, 1.0f);
    const float y = randomFloat(-1.0f, 1.0f);
    // The small term keeps a draw of (0, 0) from dividing by zero; the result is then (0, 0).
    const float k = length / std::sqrt(x * x + y * y + 1.1920929e-7f);
    out = TVec2(x * k, y * k);
}
