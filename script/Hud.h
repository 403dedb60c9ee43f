// script/Hud.h
// A scripted 2D interface: a ScriptCore whose script draws. The Game's in-game interface is one; drawing
// and the Ui functions come with the scripting subsystem.
#pragma once
#include "core/text/TString.h"
#include "script/ScriptCore.h"

class TFrameBuffer;
class TRenderContext;
struct TViewProjection;

class Hud : public ScriptCore
{
public:
    Hud() = default;
    // The calls the Game makes; drawing comes with the scripting subsystem.
    Hud(TRenderContext* context, int width, int height, const TViewProjection& view)
    {
        (void)context, (void)width, (void)height, (void)view;
    }
    void draw(TFrameBuffer& target) { (void)target; }
    void stopLoops() {}

    // The id of the interface item the user holds pressed; empty when none is.
    TString pressedItemId;
};
