/*
 * Supplies empty bodies, so calls to the hooks link.
 */
#include "platform/Hooks.h"

void hookInit()
{
}

void hookInput(Input&)
{
}

void hookFrameEnd()
{
}

void hookShutdown()
{
}

bool hookListFiles(const TString&, TString&, const TString&)
{
    return false;
}
