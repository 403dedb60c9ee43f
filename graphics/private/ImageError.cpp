/*
 * Builds the whole line in one string and prints it with a single call, ending in a newline.
 */
#include "graphics/private/ImageError.h"

#include "core/system/Print.h"
#include "core/text/TString.h"

void printImageError(const char* kind, const TString* name, const char* reason)
{
    TString line(kind);
    line += " error";
    if (name != nullptr && name->length() > 0)
        line += " in " + *name;
    printText(line + ": " + reason + "\n");
}
