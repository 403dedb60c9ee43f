/*
 * Prints through a fixed "%s" format, so percent signs in a message stay literal.
 */
#include "core/system/Print.h"

#include "core/text/TString.h"

#include <cstdio>

void printText(const TString& text)
{
    std::printf("%s", text.c_str());
}
