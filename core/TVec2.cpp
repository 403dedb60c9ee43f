/*
 * Formats a 2D vector as "(x, y)" text.
 */
#include "core/TVec2.h"

#include "core/TString.h"

TString TVec2::toString() const
{
    return TString("(") + TString::fromFloat(x, 5) + ", " + TString::fromFloat(y, 5) + ")";
}
