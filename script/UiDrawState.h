// script/UiDrawState.h
// The draw state of a scripted interface (Hud): colours, text style, the current window with its size,
// clip and transform, alignment, the look of buttons and whether widgets hear input. The Ui script
// functions set it; UiPush saves it on the Hud's stack and UiPop brings it back; every tick resets it.
// Threads: main thread.
#pragma once
#include "core/math/TColor.h"
#include "core/math/TMat4.h"
#include "core/text/TString.h"

class TFont;

struct UiDrawState
{
    TColor colorFilter = TColor(1.0f, 1.0f, 1.0f, 1.0f);  // multiplies colours set afterwards
    float wordWrap = 0.0f;                                 // text wrap width in units; 0 no wrapping
    TFont* font = nullptr;                                 // from the Hud's font cache
    TColor outlineColor = TColor(0.0f, 0.0f, 0.0f, 0.0f);
    float outlineWidth = 0.1f;
    TColor shadowColor = TColor(0.0f, 0.0f, 0.0f, 0.0f);
    float shadowDistance = 1.0f;
    float shadowBlur = 0.5f;
    int width = 0;                                         // of the current window, in its units
    int height = 0;
    float clip[4] = {0.0f, 0.0f, 0.0f, 0.0f};              // scissor (left, bottom, right, top) in target pixels; all 0: none
    TMat4 transform;                                       // the current window's units to the Hud's units
    TColor color = TColor(1.0f, 1.0f, 1.0f, 1.0f);
    int alignH = 0;                                        // 0 none, 1 left, 2 center, 3 right
    int alignV = 0;                                        // 0 none, 1 top, 2 middle, 3 bottom
    TString buttonImage;                                   // nine-slice box behind buttons; empty: none
    float buttonBorderWidth = 0.0f;
    float buttonBorderHeight = 0.0f;
    TColor buttonImageColor = TColor(1.0f, 1.0f, 1.0f, 1.0f);  // set with the image; a reset keeps it
    TColor hoverColor = TColor(1.2f, 1.2f, 1.2f, 1.0f);
    TColor pressColor = TColor(0.5f, 0.5f, 0.5f, 1.0f);
    float pressOffsetX = 2.0f;
    float pressOffsetY = 2.0f;
    bool inputEnabled = true;

    bool hasClip() const { return clip[0] != 0.0f || clip[1] != 0.0f || clip[2] != 0.0f || clip[3] != 0.0f; }
};
