/*
 * Prints through a fixed "%s" format, so percent signs in the text stay literal.
 */
#include "core/Print.h"

#include "core/TString.h"

#include <cstdio>

void printText(const TString& text)
{
    std::printf("%s", text.c_str());
}
