/*
 * Prints one fixed warning line; the function itself counts nothing.
 */
#include "core/THashMap.h"

#include "core/Print.h"
#include "core/TString.h"

void printHashMapJumpWarning()
{
    printText("Warning: more than 100 jumps\n");
}
