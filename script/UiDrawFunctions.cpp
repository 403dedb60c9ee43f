// The Ui functions that draw: text, rectangles, images, nine-slice boxes, the blur, the widgets and the
// interface sounds. Each places its box with the Hud's aligned transform, so the current alignment
// decides which point of the box sits at the cursor.
#include "script/UiFunctions.h"

#include "audio/SoundManager.h"
#include "audio/TAudioLoop.h"
#include "audioengine/TAudioVoicePool.h"
#include "game/Game.h"
#include "gameplay/Player.h"
#include "graphics/TFont.h"
#include "graphics/TTextRenderer.h"
#include "graphics/TTexture.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "lua/TLuaState.h"
#include "script/Hud.h"
#include "script/ScriptFunctions.h"
#include "script/UiArguments.h"

#include <cmath>
#include <cstdint>

namespace {

// Text a button shows at most, in code points.
constexpr int ButtonTextLimit = 10000;
// UiText's default limit.
constexpr int TextLimit = 100000;
// The slider's knob is grabbed this far around its image.
constexpr float SliderMargin = 5.0f;
// Instructions charged to the script for each byte of text laid out (decoded, measured, placed as a
// glyph's quad): about the time of as many virtual-machine instructions, so that a loop of long texts ends
// by the instruction budget.
constexpr int64_t TextStepsPerByte = 24;

// Charges the running script for laying text out layouts times.
void chargeText(const TLuaArgs& args, const TString& text, int layouts)
{
    TLuaState::chargeSteps(args.L, int64_t(text.length()) * layouts * TextStepsPerByte);
}

// The text's first limit code points, what the text renderer draws of it: measuring and laying out look
// at nothing more, so that one call stays short however long a text a script hands over.
TString textUpTo(const TString& text, int limit)
{
    const char* bytes = text.c_str();
    const int length = text.length();
    int codePoints = 0;
    for (int i = 0; i < length; i++) {
        if ((uint8_t(bytes[i]) & 0xC0) != 0x80 && codePoints++ == limit)
            return TString(bytes, i);
    }
    return text;
}

// The text argument at index, cut to limit code points; its copy out of the script is charged.
TString textArgument(const TLuaArgs& args, int index, int limit)
{
    const TString text = args.getString(index);
    TLuaState::chargeBytes(args.L, text.length());
    return textUpTo(text, limit);
}

// The laid-out bounds of text with the text renderer's current settings; (0, 0) both for text without
// glyphs, where the layout leaves its empty bounds.
void measureText(TTextRenderer& renderer, const TString& text, TVec2& min, TVec2& max)
{
    renderer.measure(text.c_str(), min, max);
    if (min.x > max.x || min.y > max.y) {
        min = TVec2(0.0f, 0.0f);
        max = TVec2(0.0f, 0.0f);
    }
}

SoundManager* soundManagerOfGame()
{
    return g_game ? g_game->soundManager() : nullptr;
}

// The listener of an in-world Hud's sounds: the player.
float distanceToPlayer(const TVec3& position)
{
    if (!g_game || !g_game->player())
        return 0.0f;
    const TVec3 d = g_game->player()->pose.transform.position - position;
    return std::sqrt(dot(d, d));
}

void uiFont(void* owner, TLuaArgs& args, TLuaResult&)
{
    Hud& hud = hudOf(owner);
    hud.state.font = hud.getFont(args.getString(0), args.getInt(1));
}

void uiFontHeight(void* owner, TLuaArgs&, TLuaResult& result)
{
    const Hud& hud = hudOf(owner);
    result.pushInt(hud.state.font ? hud.state.font->getPixelSize() : 0);
}

void uiWordWrap(void* owner, TLuaArgs& args, TLuaResult&)
{
    hudOf(owner).state.wordWrap = args.getNumber(0);
}

void uiTextOutline(void* owner, TLuaArgs& args, TLuaResult&)
{
    UiDrawState& state = hudOf(owner).state;
    state.outlineColor = multiply(TColor(args.getNumber(0), args.getNumber(1), args.getNumber(2), args.getNumber(3)),
                                  state.colorFilter);
    state.outlineWidth = optionalNumber(args, 4, 0.1f);
}

void uiTextShadow(void* owner, TLuaArgs& args, TLuaResult&)
{
    UiDrawState& state = hudOf(owner).state;
    state.shadowColor = multiply(TColor(args.getNumber(0), args.getNumber(1), args.getNumber(2), args.getNumber(3)),
                                 state.colorFilter);
    state.shadowDistance = optionalNumber(args, 4, 1.0f);
    state.shadowBlur = optionalNumber(args, 5, 0.5f);
}

void uiGetTextSize(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Hud& hud = hudOf(owner);
    TVec2 min(0.0f, 0.0f), max(0.0f, 0.0f);
    if (hud.state.font && hud.textRenderer) {
        hud.applyTextStyle();
        const TString text = textArgument(args, 0, TextLimit);
        chargeText(args, text, 1);
        measureText(*hud.textRenderer, text, min, max);
    }
    result.pushNumber(max.x - min.x);
    result.pushNumber(max.y - min.y);
}

void uiText(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Hud& hud = hudOf(owner);
    if (!hud.state.font || !hud.textRenderer)
        return;
    TTextRenderer& renderer = *hud.textRenderer;
    hud.applyTextStyle();
    renderer.sharpness = 1.5f;
    // A script may lower the limit, never raise it: the text renderer's buffers hold what it lets through.
    const int asked = args.count > 2 ? args.getInt(2) : TextLimit;
    const int limit = asked < 0 ? 0 : asked < TextLimit ? asked : TextLimit;
    // Measured as a whole (up to the text limit), drawn up to the script's limit.
    const TString text = textArgument(args, 0, TextLimit);
    if (!hud.chargeTextChars(text.length() < limit ? text.length() : limit))
        return;
    // Measured, then laid out again as quads (and its lines counted when the cursor moves).
    chargeText(args, text, args.getBool(1) ? 3 : 2);
    renderer.clear();
    TVec2 min, max;
    measureText(renderer, text, min, max);
    const TMat4 model = hud.getAlignedTransform(min, max);
    if (hud.mayDraw(min, max, model, hud.textPasses())) {
        renderer.addText(text.c_str(), limit);
        renderer.draw(model);
    }
    result.pushNumber(max.x - min.x);
    result.pushNumber(max.y - min.y);
    if (args.getBool(1)) {
        const int lines = renderer.countLines(text.c_str());
        hud.state.transform =
            Hud::translated(hud.state.transform, 0.0f, float(lines * hud.state.font->getPixelSize()));
    }
}

void uiRect(void* owner, TLuaArgs& args, TLuaResult&)
{
    Hud& hud = hudOf(owner);
    const TVec2 size(float(Hud::truncate(args.getNumber(0))), float(Hud::truncate(args.getNumber(1))));
    hud.drawQuad(TVec2(0.0f, 0.0f), size, TVec2(0.0f, 0.0f), TVec2(1.0f, 1.0f));
    hud.drawQuadMesh(hud.flatShader, nullptr, hud.state.color, hud.getAlignedTransform(TVec2(0.0f, 0.0f), size));
}

void uiImage(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Hud& hud = hudOf(owner);
    const TTexture* image = hud.getImage(args.getString(0));
    const int w = image ? image->getWidth() : 0;
    const int h = image ? image->getHeight() : 0;
    if (image) {
        const TVec2 size = TVec2(float(w), float(h));
        hud.drawQuad(TVec2(0.0f, 0.0f), size, TVec2(0.0f, 0.0f), TVec2(1.0f, 1.0f));
        hud.drawQuadMesh(hud.texturedShader, image, hud.state.color, hud.getAlignedTransform(TVec2(0.0f, 0.0f), size));
    }
    result.pushInt(w);
    result.pushInt(h);
}

void uiGetImageSize(void* owner, TLuaArgs& args, TLuaResult& result)
{
    const TTexture* image = hudOf(owner).getImage(args.getString(0));
    result.pushInt(image ? image->getWidth() : 0);
    result.pushInt(image ? image->getHeight() : 0);
}

void uiImageBox(void* owner, TLuaArgs& args, TLuaResult&)
{
    Hud& hud = hudOf(owner);
    const TTexture* image = hud.getImage(args.getString(0));
    if (!image)
        return;
    const float w = float(Hud::truncate(args.getNumber(1)));
    const float h = float(Hud::truncate(args.getNumber(2)));
    const float bw = args.getNumber(3);
    const float bh = args.getNumber(4);
    TVec2 p0(0.0f, 0.0f), p1(w, h), border(bw, bh);
    // Two negative borders grow the box outwards, keeping its placement.
    if (bw < 0.0f && bh < 0.0f) {
        p0 = TVec2(bw, bh);
        p1 = TVec2(w - bw, h - bh);
        border = TVec2(-bw, -bh);
    }
    hud.drawImageBox(p0, p1, border, image->getWidth(), image->getHeight());
    hud.drawQuadMesh(hud.texturedShader, image, hud.state.color, hud.getAlignedTransform(TVec2(0.0f, 0.0f), TVec2(w, h)));
}

void uiBlur(void* owner, TLuaArgs& args, TLuaResult&)
{
    hudOf(owner).blur(args.getNumber(0));
}

void uiSound(void* owner, TLuaArgs& args, TLuaResult&)
{
    Hud& hud = hudOf(owner);
    SoundManager* sounds = soundManagerOfGame();
    TAudioBuffer* buffer = hud.getSound(args.getString(0));
    if (!buffer || !sounds)
        return;
    const float volume = optionalNumber(args, 1, 1.0f);
    if (hud.inWorld) {
        if (g_game->paused())
            return;
        const float factor = hud.distanceFactor(distanceToPlayer(hud.worldPosition));
        sounds->playScreenSound(buffer, 3.0f, hud.worldPosition, volume * factor);
        return;
    }
    // The menus sound while the game is paused.
    sounds->playUiSound(buffer, volume, optionalNumber(args, 2, 1.0f), optionalNumber(args, 3, 0.0f));
}

void uiSoundLoop(void* owner, TLuaArgs& args, TLuaResult&)
{
    Hud& hud = hudOf(owner);
    if (!g_game || g_game->paused())
        return;
    TAudioLoop* loop = hud.getLoop(args.getString(0));
    if (!loop)
        return;
    const float volume = optionalNumber(args, 1, 1.0f);
    if (hud.inWorld) {
        loop->play(hud.worldPosition, volume * hud.distanceFactor(distanceToPlayer(hud.worldPosition)), true);
        return;
    }
    const TVec3 listener = g_game->player() ? g_game->player()->pose.transform.position : TVec3();
    loop->play(listener, volume, true);
}

void uiMute(void*, TLuaArgs& args, TLuaResult&)
{
    SoundManager* sounds = soundManagerOfGame();
    if (!sounds)
        return;
    sounds->requestMute(args.getNumber(0), args.getBool(1));
}

void uiButtonImageBox(void* owner, TLuaArgs& args, TLuaResult&)
{
    UiDrawState& state = hudOf(owner).state;
    state.buttonImage = args.getString(0);
    state.buttonBorderWidth = args.getNumber(1);
    state.buttonBorderHeight = args.getNumber(2);
    state.buttonImageColor = TColor(1.0f, 1.0f, 1.0f, 1.0f);
    if (args.count >= 4)
        state.buttonImageColor = TColor(args.getNumber(3), args.getNumber(4), args.getNumber(5),
                                        args.count >= 7 ? args.getNumber(6) : 1.0f);
}

void uiButtonHoverColor(void* owner, TLuaArgs& args, TLuaResult&)
{
    hudOf(owner).state.hoverColor = colorArgument(args, 0);
}

void uiButtonPressColor(void* owner, TLuaArgs& args, TLuaResult&)
{
    hudOf(owner).state.pressColor = colorArgument(args, 0);
}

void uiButtonPressDist(void* owner, TLuaArgs& args, TLuaResult&)
{
    UiDrawState& state = hudOf(owner).state;
    state.pressOffsetX = args.getNumber(0);
    state.pressOffsetY = args.getNumber(1);
}

enum class ButtonKind
{
    Text,
    Image,
    Blank,
};

// The procedure every button shares: its content box grown by the borders (or set to the requested size
// while a button image is set), the hover with live input and edges excluded, the colour of its state,
// and a click when the press began on it and the release comes while the mouse is still over it.
void button(Hud& hud, TLuaArgs& args, TLuaResult& result, ButtonKind kind)
{
    UiDrawState& state = hud.state;
    const TString label = kind == ButtonKind::Blank ? TString() : args.getString(0);
    const int sizeArgument = kind == ButtonKind::Blank ? 0 : 1;
    const float requestedWidth = args.getNumber(sizeArgument);
    const float requestedHeight = args.getNumber(sizeArgument + 1);
    const TString id = label + hud.idCounter;

    TVec2 contentMin(0.0f, 0.0f), contentMax(0.0f, 0.0f);
    const TTexture* content = nullptr;
    if (kind == ButtonKind::Text) {
        if (!state.font || !hud.textRenderer) {
            result.pushBool(false);
            return;
        }
        // Only the font is set here: the measure uses the other settings the last text left behind.
        TTextRenderer& renderer = *hud.textRenderer;
        renderer.font = state.font;
        renderer.clear();
        const TString shown = textUpTo(label, ButtonTextLimit);
        chargeText(args, shown, 2);
        TVec2 min, max;
        measureText(renderer, shown, min, max);
        int ascent = 0, descent = 0;
        state.font->getVerticalMetrics(&ascent, &descent, nullptr);
        contentMin = TVec2(min.x, -float(ascent) * renderer.scale);
        contentMax = TVec2(max.x, -float(descent) * renderer.scale);
    } else if (kind == ButtonKind::Image) {
        content = hud.getImage(label);
        if (content)
            contentMax = TVec2(float(content->getWidth()), float(content->getHeight()));
    }

    const TVec2 border(state.buttonBorderWidth, state.buttonBorderHeight);
    TVec2 p0 = contentMin - border;
    TVec2 p1 = contentMax + border;
    const bool boxed = state.buttonImage.length() > 0;
    if (boxed && requestedWidth > 0.0f) {
        const float centre = (p0.x + p1.x) * 0.5f;
        p0.x = centre - requestedWidth * 0.5f;
        p1.x = centre + requestedWidth * 0.5f;
    }
    if (boxed && requestedHeight > 0.0f) {
        const float middle = (p0.y + p1.y) * 0.5f;
        p0.y = middle - requestedHeight * 0.5f;
        p1.y = middle + requestedHeight * 0.5f;
    }

    TMat4 model = hud.getAlignedTransform(p0, p1);
    const TVec2 mouse = hud.mapMouse(model);
    const bool hovered = hud.isInputLive() && p0.x < mouse.x && mouse.x < p1.x && p0.y < mouse.y && mouse.y < p1.y;
    if (hovered)
        hud.hoverId = id;

    TColor factor(1.0f, 1.0f, 1.0f, 1.0f);
    bool clicked = false;
    const bool pressedHere = hud.activeId == id || (hovered && hud.activeId.length() == 0 && hud.isFrameClick());
    if (pressedHere && hovered) {
        factor = state.pressColor;
        model = Hud::translated(model, state.pressOffsetX, state.pressOffsetY);
        clicked = hud.input.isMouseReleased(1);
    } else if (hud.activeId == id) {
        factor = state.hoverColor;
    } else if (hud.lastHoverId == id && hud.activeId.length() == 0) {
        factor = state.hoverColor;
    }

    if (boxed) {
        if (const TTexture* box = hud.getImage(state.buttonImage)) {
            hud.drawImageBox(p0, p1, border, box->getWidth(), box->getHeight());
            hud.drawQuadMesh(hud.texturedShader, box, multiply(multiply(factor, state.buttonImageColor), state.colorFilter),
                             model);
        }
    }
    const TColor contentColor = multiply(multiply(state.color, factor), state.colorFilter);
    if (kind == ButtonKind::Image && content) {
        hud.drawQuad(TVec2(0.0f, 0.0f), contentMax, TVec2(0.0f, 0.0f), TVec2(1.0f, 1.0f));
        hud.drawQuadMesh(hud.texturedShader, content, contentColor, model);
    } else if (kind == ButtonKind::Text &&
               hud.chargeTextChars(label.length() < ButtonTextLimit ? label.length() : ButtonTextLimit) &&
               hud.mayDraw(contentMin, contentMax, model, hud.textPasses())) {
        TTextRenderer& renderer = *hud.textRenderer;
        hud.applyTextStyle();
        const TColor previous = renderer.vertexColor;
        renderer.vertexColor = contentColor;
        renderer.clear();
        renderer.addText(label.c_str(), ButtonTextLimit);
        renderer.vertexColor = previous;
        renderer.draw(model);
    }
    result.pushBool(clicked);
    hud.idCounter++;
}

void uiTextButton(void* owner, TLuaArgs& args, TLuaResult& result)
{
    button(hudOf(owner), args, result, ButtonKind::Text);
}

void uiImageButton(void* owner, TLuaArgs& args, TLuaResult& result)
{
    button(hudOf(owner), args, result, ButtonKind::Image);
}

void uiBlankButton(void* owner, TLuaArgs& args, TLuaResult& result)
{
    button(hudOf(owner), args, result, ButtonKind::Blank);
}

// The slider moves along the window's x axis whatever its axis argument names.
void uiSlider(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Hud& hud = hudOf(owner);
    const TString imagePath = args.getString(0);
    const float x = args.getNumber(2);
    const float low = args.getNumber(3);
    const float high = args.getNumber(4);
    const TString id = imagePath + hud.idCounter;
    const TTexture* image = hud.getImage(imagePath);
    const float iw = image ? float(image->getWidth()) : 0.0f;
    const float ih = image ? float(image->getHeight()) : 0.0f;
    TColor color = hud.state.color;

    const TMat4 model = hud.getAlignedTransform(TVec2(0.0f, 0.0f), TVec2(iw, ih));
    const TVec2 mouse = hud.mapMouse(model);
    const bool hovered = hud.isInputLive() && x - SliderMargin < mouse.x && mouse.x < x + iw + SliderMargin &&
                         -SliderMargin < mouse.y && mouse.y < ih + SliderMargin;
    if (hovered)
        hud.hoverId = id;

    float value = x;
    bool released = false;
    if (hud.activeId == id || (hovered && hud.activeId.length() == 0 && hud.isFrameClick())) {
        released = hud.input.isMouseReleased(1);
        color.r *= 0.5f;
        color.g *= 0.5f;
        color.b *= 0.5f;
        // The knob's centre follows the mouse; written out so that a minimum above the maximum is no fault.
        value = mouse.x - iw * 0.5f;
        if (value < low)
            value = low;
        if (value > high)
            value = high;
    } else if (hud.lastHoverId == id && hud.activeId.length() == 0) {
        color.r *= 0.8f;
        color.g *= 0.8f;
        color.b *= 0.8f;
    }
    if (image) {
        hud.drawQuad(TVec2(x, 0.0f), TVec2(x + iw, ih), TVec2(0.0f, 0.0f), TVec2(1.0f, 1.0f));
        hud.drawQuadMesh(hud.texturedShader, image, color, model);
    }
    result.pushNumber(value);
    result.pushBool(released);
    hud.idCounter++;
}

const ScriptFunction uiDrawFunctions[] = {
    {"UiFont", uiFont, "UiFont(path, size): the font of the text drawn next."},
    {"UiFontHeight", uiFontHeight, "UiFontHeight(): the current font's height in pixels."},
    {"UiWordWrap", uiWordWrap, "UiWordWrap(width): wraps text drawn next at that width."},
    {"UiTextOutline", uiTextOutline, "UiTextOutline(r, g, b, a, thickness): outlines the text drawn next."},
    {"UiTextShadow", uiTextShadow, "UiTextShadow(r, g, b, a, distance, blur): shadows the text drawn next."},
    {"UiGetTextSize", uiGetTextSize, "UiGetTextSize(text): the width and height the text would take."},
    {"UiText", uiText,
     "UiText(text, move, maxChars): draws text; moves the cursor below it when move is true; returns its size."},
    {"UiRect", uiRect, "UiRect(w, h): a filled rectangle."},
    {"UiImage", uiImage, "UiImage(path): draws an image; returns its size."},
    {"UiGetImageSize", uiGetImageSize, "UiGetImageSize(path): an image's width and height."},
    {"UiImageBox", uiImageBox,
     "UiImageBox(path, w, h, borderW, borderH): an image stretched to a box with its borders kept (nine-slice)."},
    {"UiBlur", uiBlur, "UiBlur(amount): blurs what is behind the interface."},
    {"UiSound", uiSound, "UiSound(path, volume): plays an interface sound."},
    {"UiSoundLoop", uiSoundLoop, "UiSoundLoop(path, volume): keeps an interface loop playing this frame."},
    {"UiMute", uiMute,
     "UiMute(amount, music): turns the world's sound (and the music when music is true) down this frame."},
    {"UiButtonImageBox", uiButtonImageBox,
     "UiButtonImageBox(path, borderW, borderH, r, g, b, a): the nine-slice image behind buttons."},
    {"UiButtonHoverColor", uiButtonHoverColor,
     "UiButtonHoverColor(r, g, b, a): a button's colour under the mouse."},
    {"UiButtonPressColor", uiButtonPressColor, "UiButtonPressColor(r, g, b, a): a button's colour while pressed."},
    {"UiButtonPressDist", uiButtonPressDist, "UiButtonPressDist(x, y): how far a pressed button's content moves."},
    {"UiTextButton", uiTextButton, "UiTextButton(text, w, h): a button with text; true when clicked."},
    {"UiImageButton", uiImageButton, "UiImageButton(path, w, h): a button with an image; true when clicked."},
    {"UiBlankButton", uiBlankButton, "UiBlankButton(w, h): an empty button; true when clicked."},
    {"UiSlider", uiSlider,
     "UiSlider(path, axis, x, min, max): a knob image dragged sideways between min and max; returns its x and "
     "whether it was let go."},
};

} // namespace

void registerUiDrawFunctions(TLuaState& lua)
{
    for (const ScriptFunction& function : uiDrawFunctions)
        lua.registerFunction(function.name, function.callback);
}

void addUiDrawFunctions(ScriptFunctionSet& set)
{
    set.add(uiDrawFunctions);
}
