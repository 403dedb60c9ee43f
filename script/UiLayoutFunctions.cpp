// The Ui functions of the draw state, the layout, input and the display modes.
#include "script/UiFunctions.h"

#include "core/math/TQuat.h"
#include "core/math/TVec3.h"
#include "game/Camera.h"
#include "game/Game.h"
#include "graphics/TRenderContext.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "lua/TLuaState.h"
#include "platform/Device.h"
#include "platform/InputKeys.h"
#include "script/Hud.h"
#include "script/ScriptFunctions.h"
#include "script/UiArguments.h"

namespace {

// The copy pushed here is also the reference uiGetRelativePos measures from.
void uiPush(void* owner, TLuaArgs&, TLuaResult&)
{
    hudOf(owner).pushState();
}

void uiPop(void* owner, TLuaArgs&, TLuaResult&)
{
    hudOf(owner).popState();
}

void uiWidth(void* owner, TLuaArgs&, TLuaResult& result)
{
    result.pushInt(hudOf(owner).state.width);
}

void uiHeight(void* owner, TLuaArgs&, TLuaResult& result)
{
    result.pushInt(hudOf(owner).state.height);
}

// Integer division drops the half unit: a width of 1921 gives 960.
void uiCenter(void* owner, TLuaArgs&, TLuaResult& result)
{
    result.pushInt(hudOf(owner).state.width / 2);
}

void uiMiddle(void* owner, TLuaArgs&, TLuaResult& result)
{
    result.pushInt(hudOf(owner).state.height / 2);
}

// The filter is multiplied in when the colour is set, so state.color already holds the filtered
// value: white under a filter of 0.5 is stored as 0.5.
void uiColor(void* owner, TLuaArgs& args, TLuaResult&)
{
    UiDrawState& state = hudOf(owner).state;
    state.color = multiply(colorArgument(args, 0), state.colorFilter);
}

// Filters accumulate: 0.5 twice leaves 0.25. The stored colours already carry the earlier filters,
// so they take just the new one; multiplying them by the whole colorFilter would count the old
// part twice. A filter of 0 cannot be undone by another filter, but uiPop brings the old one back.
void uiColorFilter(void* owner, TLuaArgs& args, TLuaResult&)
{
    UiDrawState& state = hudOf(owner).state;
    const TColor filter = colorArgument(args, 0);
    state.colorFilter = multiply(state.colorFilter, filter);
    state.color = multiply(state.color, filter);
    state.outlineColor = multiply(state.outlineColor, filter);
    state.shadowColor = multiply(state.shadowColor, filter);
}

void uiTranslate(void* owner, TLuaArgs& args, TLuaResult&)
{
    UiDrawState& state = hudOf(owner).state;
    state.transform = Hud::translated(state.transform, args.getNumber(0), args.getNumber(1));
}

// The rotation is the right-hand factor, so it acts in the current units and turns around the
// cursor, not around the Hud's origin. The result is written over the left operand.
void uiRotate(void* owner, TLuaArgs& args, TLuaResult&)
{
    UiDrawState& state = hudOf(owner).state;
    // y grows downwards, so a positive angle turns clockwise on screen.
    TMat4 rotation;
    mat4SetRotation(rotation, quatAxisAngle(TVec3(0.0f, 0.0f, 1.0f), -args.getNumber(0)));
    state.transform.multiply(state.transform, rotation);
}

// One argument scales both axes alike, since y defaults to x. With no argument x reads as 0, which
// leaves a transform without an inverse; uiWorldToPixel and uiGetRelativePos handle that case.
void uiScale(void* owner, TLuaArgs& args, TLuaResult&)
{
    UiDrawState& state = hudOf(owner).state;
    const float x = args.getNumber(0);
    TMat4 scale;
    scale.m[0] = x;
    scale.m[5] = optionalNumber(args, 1, x);
    state.transform.multiply(state.transform, scale);
}

// Places a w by h box at the cursor according to the alignment and makes its corner the new
// origin. The stored size is truncated to whole units, while the clip below uses the exact
// numbers. Without the clip argument the previous clip stays in force.
void uiWindow(void* owner, TLuaArgs& args, TLuaResult&)
{
    Hud& hud = hudOf(owner);
    UiDrawState& state = hud.state;
    const float w = args.getNumber(0);
    const float h = args.getNumber(1);
    state.transform = hud.getAlignedTransform(TVec2(0.0f, 0.0f), TVec2(w, h));
    state.width = Hud::truncate(w);
    state.height = Hud::truncate(h);
    if (!args.getBool(2))
        return;
    TMat4 pixels;
    // Chains window units to Hud units to target pixels. The corner (0, 0) lands on the
    // translation, p[12] and p[13], and (w, h) needs the full product. Two corners describe the
    // box exactly as long as the transform holds no rotation.
    hud.viewProjection.view.multiply(pixels, state.transform);
    const float* p = pixels.m;
    float x0 = p[12];
    float y0 = p[13];
    float x1 = p[0] * w + p[4] * h + p[12];
    float y1 = p[1] * w + p[5] * h + p[13];
    // A flipped window (negative size or scale) clips to nothing rather than handing the GL a negative
    // rectangle, which it refuses, keeping the old clip.
    if (x1 < x0)
        x1 = x0;
    if (y1 < y0)
        y1 = y0;
    // Pixel y runs down from the top here, but the scissor counts from the bottom, so the two
    // edges swap as they are flipped. At a height of 1080, y0 = 100 and y1 = 300 become bottom 780
    // and top 980.
    const float fullHeight = float(hud.height);
    state.clip[0] = x0;
    state.clip[1] = fullHeight - y1;
    state.clip[2] = x1;
    state.clip[3] = fullHeight - y0;
    // Comes after all four edges are stored, because it takes no arguments and has just the Hud's
    // state to work from.
    hud.applyClip();
}

// Splits the surplus evenly on one axis, width first. A 2560 by 1080 window gives 320, 0, 2240,
// 1080; a 1920 by 1200 one gives 0, 60, 1920, 1140. A smaller window still gets the full 1920 by
// 1080 from its origin.
void uiSafeMargins(void* owner, TLuaArgs&, TLuaResult& result)
{
    const UiDrawState& state = hudOf(owner).state;
    int x0 = 0;
    int y0 = 0;
    if (state.width > 1920)
        x0 = (state.width - 1920) / 2;
    else if (state.height > 1080)
        y0 = (state.height - 1080) / 2;
    result.pushInt(x0);
    result.pushInt(y0);
    result.pushInt(x0 + 1920);
    result.pushInt(y0 + 1080);
}

// Looks for words inside the text, so "top left" sets 1 and 1 in either word order. An axis the
// text does not name goes back to 0 rather than keeping its value.
void uiAlign(void* owner, TLuaArgs& args, TLuaResult&)
{
    UiDrawState& state = hudOf(owner).state;
    const TString text = args.getString(0).toLower();
    state.alignH = text.contains("center", true) ? 2 : text.contains("left", true) ? 1 : text.contains("right", true) ? 3 : 0;
    state.alignV = text.contains("middle", true) ? 2 : text.contains("top", true) ? 1 : text.contains("bottom", true) ? 3 : 0;
}

// Forgets the widget hovered so far, so one drawn before the region does not keep the hover, and
// lifts the block an earlier uiModalEnd may have left.
void uiModalBegin(void* owner, TLuaArgs&, TLuaResult&)
{
    Hud& hud = hudOf(owner);
    hud.hoverId = "";
    hud.inputBlocked = false;
    hud.modalSeen = true;
}

// Blocks whatever follows, even without a uiModalBegin before it. The flag sits on the Hud, not in
// the draw state, so it is not part of what uiPush saves.
void uiModalEnd(void* owner, TLuaArgs&, TLuaResult&)
{
    hudOf(owner).inputBlocked = true;
}

// The switch is part of the draw state, so a change made between uiPush and uiPop ends with the
// pop.
void uiEnableInput(void* owner, TLuaArgs&, TLuaResult&)
{
    hudOf(owner).state.inputEnabled = true;
}

void uiDisableInput(void* owner, TLuaArgs&, TLuaResult&)
{
    hudOf(owner).state.inputEnabled = false;
}

// Answers whether or not input is live, unlike the wheel, button and key functions.
void uiGetMousePos(void* owner, TLuaArgs&, TLuaResult& result)
{
    Hud& hud = hudOf(owner);
    const TVec2 mouse = hud.mapMouse(hud.state.transform);
    result.pushNumber(mouse.x);
    result.pushNumber(mouse.y);
}

void uiGetMouseWheel(void* owner, TLuaArgs&, TLuaResult& result)
{
    Hud& hud = hudOf(owner);
    result.pushInt(hud.isInputLive() ? hud.input.getMouseWheel() : 0);
}

// Tests in the box's own units, placed by the same alignment as uiWindow, so scale and rotation
// are accounted for. The edges count as inside, and a negative size never matches. Input being off
// does not change the answer.
void uiIsMouseInRect(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Hud& hud = hudOf(owner);
    const float w = args.getNumber(0);
    const float h = args.getNumber(1);
    const TVec2 mouse = hud.mapMouse(hud.getAlignedTransform(TVec2(0.0f, 0.0f), TVec2(w, h)));
    result.pushBool(mouse.x >= 0.0f && mouse.x <= w && mouse.y >= 0.0f && mouse.y <= h);
}

// This and the next two report false while input is not live, so a script may see a press without
// its release if input goes off in between.
void uiIsMouseDown(void* owner, TLuaArgs&, TLuaResult& result)
{
    Hud& hud = hudOf(owner);
    result.pushBool(hud.isInputLive() && hud.input.isMouseDown(1));
}

void uiIsMousePressed(void* owner, TLuaArgs&, TLuaResult& result)
{
    Hud& hud = hudOf(owner);
    result.pushBool(hud.isInputLive() && hud.input.isMousePressed(1));
}

void uiIsMouseReleased(void* owner, TLuaArgs&, TLuaResult& result)
{
    Hud& hud = hudOf(owner);
    result.pushBool(hud.isInputLive() && hud.input.isMouseReleased(1));
}

// The key codes of the names UiIsKeyPressed knows, lower case: "esc", "any", "space", and the function keys
// "f1" to "f12", which the in-game interface binds (respawn, quick save and quick load). 0 for any other name.
int keyOfName(const TString& name)
{
    if (name == "esc")
        return KeyCode::Escape;
    if (name == "any")
        return KeyCode::Any;
    if (name == "space")
        return ' ';
    // Relies on the codes from F1 to F12 being consecutive: "f5" matches at F1 + 4. "f13" matches
    // nothing and falls through to 0.
    for (int key = KeyCode::F1; key <= KeyCode::F12; key++) {
        if (name == TString("f") + (key - KeyCode::F1 + 1))
            return key;
    }
    return 0;
}

// The name is lowered first, so "ESC" works too. An unknown name gives key 0, which is stopped
// before the input is asked.
void uiIsKeyPressed(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Hud& hud = hudOf(owner);
    const int key = keyOfName(args.getString(0).toLower());
    result.pushBool(key != 0 && hud.isInputLive() && hud.input.isKeyPressed(key));
}

// Returns x and y in the current window's units, followed by the depth. Without a game it still
// pushes three numbers, so a script can use the results without checking for nil.
void uiWorldToPixel(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Hud& hud = hudOf(owner);
    float point[3];
    args.getVector(0, point, 3);
    const TVec3 p(point[0], point[1], point[2]);
    if (!g_game) {
        result.pushNumber(0.0f);
        result.pushNumber(0.0f);
        result.pushNumber(0.0f);
        return;
    }
    // Where the player sees the point: its pixel in the rendered frame, moved as the barrel pass moves it.
    TVec2 projected;
    g_game->worldView().projectToPixels(projected, p, g_game->width(), g_game->height());
    TVec2 pixel;
    g_game->mapScreenThroughBarrel(pixel, projected);
    TVec2 units;
    g_game->uiView().unprojectPoint2D(units, pixel, hud.width, hud.height);
    // The point is now in the Hud's units; the inverse brings it into those of the current window.
    // If the transform has no inverse, a default matrix takes its place.
    TMat4 inverse = hud.state.transform;
    if (!inverse.invert())
        inverse = TMat4();
    const float* m = inverse.m;
    result.pushNumber(m[0] * units.x + m[4] * units.y + m[12]);
    result.pushNumber(m[1] * units.x + m[5] * units.y + m[13]);
    // Depth along the view axis, not straight-line distance. With an unrotated camera at the
    // origin, a point at z = -5 gives 5 and one at z = 5 gives -5, so a negative value means
    // behind the camera. It stays 0 without a camera.
    float distance = 0.0f;
    if (g_game->camera()) {
        const TTransform& pose = g_game->camera()->pose;
        TVec3 back;
        pose.rotation.rotate(back, TVec3(0.0f, 0.0f, 1.0f));
        distance = dot(back, pose.position - p);
    }
    result.pushNumber(distance);
}

// With nothing saved it returns no values at all, not zeros.
void uiGetRelativePos(void* owner, TLuaArgs&, TLuaResult& result)
{
    Hud& hud = hudOf(owner);
    if (hud.stackDepth <= 0)
        return;
    TMat4 inverse = hud.stack[hud.stackDepth - 1].transform;
    // A saved transform that cannot be inverted (a zero scale) has no answer but the origin.
    if (!inverse.invert()) {
        result.pushNumber(0.0f);
        result.pushNumber(0.0f);
        return;
    }
    // The last column of the current transform is the cursor in Hud units; the inverse restates it
    // in the saved state's units. A saved origin of (100, 50) and a cursor at (120, 60) give (20,
    // 10), or (10, 5) if the saved state was scaled by 2.
    const float* t = hud.state.transform.m;
    const float* n = inverse.m;
    result.pushNumber(n[0] * t[12] + n[4] * t[13] + n[8] * t[14] + n[12] * t[15]);
    result.pushNumber(n[1] * t[12] + n[5] * t[13] + n[9] * t[14] + n[13] * t[15]);
}

// Null when there is no game, so callers check it before use.
Device* deviceOfGame()
{
    return g_game ? g_game->device() : nullptr;
}

// Only modes 0 to 2 reach the device; others count 0 resolutions.
void getDisplayResolutionCount(void*, TLuaArgs& args, TLuaResult& result)
{
    const int mode = args.getInt(0);
    Device* device = deviceOfGame();
    result.pushInt(device && mode >= 0 && mode <= 2 ? device->getResolutionCount(mode) : 0);
}

// An index out of range is clamped to the nearest entry: with 5 resolutions, 9 becomes 4 and -1
// becomes 0. The clamp needs count > 0, or it could yield -1. With no device, a bad mode or an
// empty list, both results are 0.
void getDisplayResolution(void*, TLuaArgs& args, TLuaResult& result)
{
    const int mode = args.getInt(0);
    int index = args.getInt(1);
    int w = 0;
    int h = 0;
    Device* device = deviceOfGame();
    const int count = device && mode >= 0 && mode <= 2 ? device->getResolutionCount(mode) : 0;
    if (count > 0) {
        index = index < 0 ? 0 : index >= count ? count - 1 : index;
        device->getResolution(mode, index, &w, &h);
    }
    result.pushInt(w);
    result.pushInt(h);
}

// Both functions below read this one table, so a new row reaches the virtual machine and the help
// together. Scripts call the functions by the names given here.
const ScriptFunction uiLayoutFunctions[] = {
    {"UiPush", uiPush, "UiPush(): saves the draw state (transform, colour, font, alignment, window)."},
    {"UiPop", uiPop, "UiPop(): restores the last saved draw state."},
    {"UiWidth", uiWidth, "UiWidth(): the width of the current window."},
    {"UiHeight", uiHeight, "UiHeight(): the height of the current window."},
    {"UiCenter", uiCenter, "UiCenter(): half the window's width."},
    {"UiMiddle", uiMiddle, "UiMiddle(): half the window's height."},
    {"UiColor", uiColor, "UiColor(r, g, b, a): the colour of what is drawn next."},
    {"UiColorFilter", uiColorFilter, "UiColorFilter(r, g, b, a): multiplies every colour drawn next."},
    {"UiTranslate", uiTranslate, "UiTranslate(x, y): moves the cursor."},
    {"UiRotate", uiRotate, "UiRotate(degrees): turns what is drawn next."},
    {"UiScale", uiScale, "UiScale(x, y): scales what is drawn next."},
    {"UiWindow", uiWindow,
     "UiWindow(w, h, clip): a window of that size at the cursor, clipping what is drawn when clip is true."},
    {"UiSafeMargins", uiSafeMargins,
     "UiSafeMargins(): the 1920 x 1080 area that is always on screen: x0, y0, x1, y1."},
    {"UiAlign", uiAlign,
     "UiAlign(text): where the cursor sits on what is drawn (\"left\", \"center\", \"right\", \"top\", \"middle\", \"bottom\")."},
    {"UiModalBegin", uiModalBegin, "UiModalBegin(): only what is drawn until UiModalEnd takes input."},
    {"UiModalEnd", uiModalEnd, "UiModalEnd(): ends the modal region."},
    {"UiEnableInput", uiEnableInput, "UiEnableInput(): the widgets drawn next take input."},
    {"UiDisableInput", uiDisableInput, "UiDisableInput(): the widgets drawn next ignore input."},
    {"UiGetMousePos", uiGetMousePos, "UiGetMousePos(): the mouse position relative to the cursor."},
    {"UiGetMouseWheel", uiGetMouseWheel, "UiGetMouseWheel(): the wheel's movement this frame."},
    {"UiIsMouseInRect", uiIsMouseInRect, "UiIsMouseInRect(w, h): whether the mouse lies in the box at the cursor."},
    {"UiIsMouseDown", uiIsMouseDown, "UiIsMouseDown(): whether the left button is held."},
    {"UiIsMousePressed", uiIsMousePressed, "UiIsMousePressed(): whether the left button went down this frame."},
    {"UiIsMouseReleased", uiIsMouseReleased, "UiIsMouseReleased(): whether the left button went up this frame."},
    {"UiIsKeyPressed", uiIsKeyPressed,
     "UiIsKeyPressed(name): whether the named key went down this frame (\"esc\", \"space\", \"f1\" to "
     "\"f12\", or \"any\" key)."},
    {"UiWorldToPixel", uiWorldToPixel,
     "UiWorldToPixel(point): where a world point is on screen: x, y and its distance."},
    {"UiGetRelativePos", uiGetRelativePos,
     "UiGetRelativePos(): the cursor's position relative to the last saved draw state."},
    {"GetDisplayResolutionCount", getDisplayResolutionCount,
     "GetDisplayResolutionCount(mode): how many resolutions the display mode offers."},
    {"GetDisplayResolution", getDisplayResolution,
     "GetDisplayResolution(mode, index): the width and height of one of them."},
};

} // namespace

void registerUiLayoutFunctions(TLuaState& lua)
{
    for (const ScriptFunction& function : uiLayoutFunctions)
        lua.registerFunction(function.name, function.callback);
}

void addUiLayoutFunctions(ScriptFunctionSet& set)
{
    set.add(uiLayoutFunctions);
}
