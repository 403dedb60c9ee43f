/*
 * Prints one line when a lookup probes too far, at most once per lookup.
 */
#include "core/containers/THashMap.h"

#include "core/system/Print.h"
#include "core/text/TString.h"

void printHashMapJumpWarning()
{
    printText("Warning: more than 100 jumps\n");
}
