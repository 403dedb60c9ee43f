// script/Hud.h
// A scripted 2D interface: a ScriptCore whose script draws. The Game's in-game interface is one; drawing
// and the Ui functions come with the scripting subsystem.
#pragma once
#include "core/text/TString.h"
#include "script/ScriptCore.h"

class Hud : public ScriptCore
{
public:
    // The id of the interface item the user holds pressed; empty when none is.
    TString pressedItemId;
};
