/*
 * Formats a four-component vector as text in parentheses, with commas between the components.
 */
#include "core/math/TVec4.h"

#include "core/text/TString.h"

TString TVec4::toString() const
{
    return TString("(") + TString::fromFloat(x, 5) + ", " + TString::fromFloat(y, 5) + ", " + TString::fromFloat(z, 5) +
           ", " + TString::fromFloat(w, 5) + ")";
}
