/*
 * Runs a Lua script that draws a 2D interface, and keeps the draw state, mouse state and text
 * settings its functions work with. Loading scans each source for fonts and sounds, then runs the
 * script's init. Each tick stores the input and resets the state and its stack; draw does not
 * reset them, so it starts from what the tick left and must follow it. During draw the script sets
 * the hovered id, which is turned into the active id afterwards. Without a render context the text
 * renderer stays null and the scissor is left alone.
 */
#include "script/Hud.h"

#include "core/files/AssetName.h"
#include "core/files/FileSystem.h"
#include "core/files/LevelFile.h"
#include "core/system/Print.h"
#include "game/Game.h"
#include "graphics/ShaderSource.h"
#include "graphics/TRenderContext.h"
#include "graphics/TTextRenderer.h"
#include "script/UiFunctions.h"

namespace {

// state.transform × translation (x, y, 0): the translation acts on the box before the transform.
void translateRight(TMat4& m, float x, float y)
{
    // Columns 0 and 1 hold the transformed x and y axes, so the shift is scaled and rotated with
    // the matrix: under a scale of 2, x = 10 moves the origin by 20.
    for (int row = 0; row < 4; row++)
        m.m[12 + row] += m.m[row] * x + m.m[4 + row] * y;
}

// The shift that brings the low edge (1), the middle (2) or the high edge (3) of a box to the
// origin; for a box from 0 to 100 these are 0, -50 and -100. Other values leave the box where it
// is.
float alignOffset(int alignment, float low, float high)
{
    switch (alignment) {
    case 1:
        return -low;
    case 2:
        return -(low + high) * 0.5f;
    case 3:
        return -high;
    default:
        return 0.0f;
    }
}

// The text between the first opening (such as "UiFont(") and the first ")" after it; false without both.
bool callArguments(const TString& line, const char* opening, TString& out)
{
    const int start = line.find(opening, 0, true);
    if (start < 0)
        return false;
    const int open = start + TString(opening).length();
    const int close = line.find(")", open, true);
    if (close < 0)
        return false;
    out = line.substr(open, close);
    return true;
}

} // namespace

// Rounds toward zero, so 3.9 gives 3 and -3.9 gives -3. Values out of range saturate at two
// thousand million of their sign, and NaN, which fails every comparison, gives 0.
int Hud::truncate(float value)
{
    // Script numbers may be anything; a cast of a value outside int is undefined.
    if (!(value > -2.0e9f && value < 2.0e9f))
        return value > 0.0f ? 2000000000 : (value < 0.0f ? -2000000000 : 0);
    return int(value);
}

Hud::Hud(TRenderContext* context, int targetWidth, int targetHeight, const TViewProjection& projection)
    : renderContext(context), viewProjection(projection), width(targetWidth), height(targetHeight)
{
    quadMesh.format.add("aPosition", TVertexType::Float, 2);
    quadMesh.format.add("aTexCoord", TVertexType::Float, 2);
    quadMesh.vertices.init(quadMesh.format, 64);
    quadMesh.indices.init(64, 0x7fffffff);
    if (renderContext) {
        textRenderer = new TTextRenderer;
        textRenderer->drawImmediately = false;
        textRenderer->vertexColor = TColor(1.0f, 1.0f, 1.0f, 1.0f);
        textRenderer->context = renderContext;
        flatShader.loadUnlit(2, false, false, true);
        texturedShader.loadUnlit(2, true, false, true);
        loadShaderSource("", blurVerticalShader, "hudblur.glsl", "", "VERTICAL=1");
        loadShaderSource("", blurHorizontalShader, "hudblur.glsl", "", "VERTICAL=0");
    }
    // Comes last because it needs the projection and the target size, and sets the scale of the
    // text renderer made above.
    resetDrawState();
}

Hud::~Hud()
{
    clearCaches();
    delete textRenderer;
}

void Hud::registerApi()
{
    ScriptCore::registerApi();
    registerUiFunctions(lua);
}

bool Hud::load(const TString& scriptPath)
{
    // Cleared before the load so that each newly loaded script can report its stack misuse once.
    mStackReported = false;
    // Each file's fonts and sounds are loaded as it is read (sourceRead).
    if (!ScriptCore::load(scriptPath))
        return false;
    init();
    return true;
}

void Hud::unload()
{
    ScriptCore::unload();
    stackDepth = 0;
    clearCaches();
    resetDrawState();
}

void Hud::tick(float dt, const Input& frameInput)
{
    input = frameInput;
    // Drops pushes that the last draw left without a pop, so they cannot pile up from frame to
    // frame.
    stackDepth = 0;
    resetDrawState();
    ScriptCore::tick(dt, frameInput);
}

void Hud::draw(TFrameBuffer* drawTarget)
{
    if (!loaded)
        return;
    target = drawTarget;
    time = tickTime;
    timeStep = g_game ? g_game->frameTime() : 0.0f;
    // A modal region keeps input from the rest until a draw passes without one.
    if (!modalSeen)
        inputBlocked = false;
    modalSeen = false;
    hoverId = "";
    idCounter = 0;
    blursThisDraw = 0;
    if (renderContext)
        renderContext->disableScissor();
    // Looked up at every frame: a script may define or replace its "draw" at any time, in "init" too.
    // A level's interface draws nothing in a frame whose budget its level has spent.
    const TLuaState::FrameRuns frameRuns(lua, levelAccount);
    if (!frameRuns.skipped() && lua.hasFunction("draw"))
        lua.callNumber("draw", timeStep);
    // In a skipped frame no widget has run and this is empty, so no press can start; a release
    // still ends the active one.
    lastHoverId = hoverId;
    // The release first: a release and a new press in one frame end the old press and start the next. A
    // press released within the frame was a whole click, which the widget under it answered in the draw.
    if (activeId.length() > 0 && input.isMouseReleased(1))
        activeId = "";
    // The button must still be down: a press released within the same frame never becomes active
    // and is recognised by isFrameClick instead.
    if (lastHoverId.length() > 0 && input.isMousePressed(1) && input.isMouseDown(1)) {
        activeId = lastHoverId;
        pressPosition = input.getMousePos();
    }
    if (renderContext)
        renderContext->disableScissor();
}

void Hud::resetDrawState()
{
    // The button image colour is the one setting that outlives the reset.
    const TColor buttonImageColor = state.buttonImageColor;
    state = UiDrawState();
    state.buttonImageColor = buttonImageColor;
    TVec2 topLeft, bottomRight;
    // The interface's size is the distance between the target's two opposite corners in the
    // projection's own units, which need not be pixels, cut to whole numbers.
    viewProjection.unprojectPoint2D(topLeft, TVec2(0.0f, 0.0f), width, height);
    viewProjection.unprojectPoint2D(bottomRight, TVec2(float(width), float(height)), width, height);
    state.width = truncate(bottomRight.x - topLeft.x);
    state.height = truncate(bottomRight.y - topLeft.y);
    if (textRenderer)
        textRenderer->scale = 1.0f;
}

void Hud::pushState()
{
    // An ignored push leaves the depth as it was, so the pop written to match it restores an
    // earlier state.
    if (stackDepth >= stackSize) {
        reportStackMisuse("UiPush: the draw state stack holds 32 states; the push is ignored\n");
        return;
    }
    stack[stackDepth] = state;
    stackDepth++;
}

void Hud::popState()
{
    if (stackDepth <= 0) {
        reportStackMisuse("UiPop: no draw state was pushed; the pop is ignored\n");
        return;
    }
    stackDepth--;
    state = stack[stackDepth];
    // The scissor lives in the render context, not in the copied state, so without this the inner
    // clip would stay in force after the pop.
    applyClip();
}

void Hud::applyClip()
{
    if (!renderContext)
        return;
    if (!state.hasClip()) {
        renderContext->disableScissor();
        return;
    }
    renderContext->setScissor(truncate(state.clip[0]), truncate(state.clip[1]), truncate(state.clip[2]),
                              truncate(state.clip[3]));
}

void Hud::reportStackMisuse(const char* line)
{
    // Once per load: a script that does it does it every frame.
    if (mStackReported)
        return;
    mStackReported = true;
    printText(TString(line));
}

// The box is in the units of the state's transform. With a centred box from 0 to 100 and a scale
// of 2, the shift is -50 in the box's units and -100 after the transform.
TMat4 Hud::getAlignedTransform(const TVec2& boxMin, const TVec2& boxMax) const
{
    TMat4 m = state.transform;
    translateRight(m, alignOffset(state.alignH, boxMin.x, boxMax.x), 0.0f);
    translateRight(m, 0.0f, alignOffset(state.alignV, boxMin.y, boxMax.y));
    return m;
}

TMat4 Hud::translated(const TMat4& model, float x, float y)
{
    TMat4 m = model;
    translateRight(m, x, y);
    return m;
}

void Hud::drawScreenCursor(const TTexture& cursor, const TMat4& model)
{
    // The quad is as large as the texture, so one unit of the model's space is one texel.
    drawQuad(TVec2(0.0f, 0.0f), TVec2(float(cursor.getWidth()), float(cursor.getHeight())), TVec2(0.0f, 0.0f),
             TVec2(1.0f, 1.0f));
    drawQuadMesh(texturedShader, &cursor, TColor(1.0f, 1.0f, 1.0f, 1.0f), model);
}

// Appending the model to the view makes the unprojection undo both, which gives the mouse in the
// model's own coordinates. If the model only translates by (100, 50), a mouse at (130, 70) in the
// view's space comes out as (30, 20).
TVec2 Hud::mapMouse(const TMat4& model) const
{
    TViewProjection mapping = viewProjection;
    viewProjection.view.multiply(mapping.view, model);
    TVec2 out;
    mapping.unprojectPoint2D(out, input.getMousePos(), width, height);
    return out;
}

void Hud::sourceRead(const char* text, int size)
{
    preloadResources(text, size);
}

void Hud::preloadResources(const TString& file)
{
    LevelFileBytes source;
    if (!readScriptFile(file, source))
        return;
    preloadResources(reinterpret_cast<const char*>(source.data()), int(source.size()));
}

// A plain text scan by line, not a parse: it takes the first call of each kind on a line, even in
// a comment, and a call split over several lines is missed. Paths built from variables fail the
// quote test and are not preloaded.
void Hud::preloadResources(const char* text, int size)
{
    TString line;
    // The extra turn at i == size ends the last line when the text has no final newline;
    // text[size] is never read.
    for (int i = 0; i <= size; i++) {
        if (i < size && text[i] != '\n') {
            if (text[i] != '\r')
                line += text[i];
            continue;
        }
        TString arguments;
        if (callArguments(line, "UiFont(", arguments) && arguments.contains("\"", true) &&
            arguments.contains(",", true)) {
            // UiFont("bold.ttf", 24) becomes the words bold.ttf and 24. A path with a space would
            // break into two words and fail the tests below.
            const TString words = arguments.replace("\"", "", true).replace(",", " ", true);
            const TString fontPath = words.token(0);
            const int fontSize = words.token(1).toInt();
            if (fontPath.endsWith(".ttf", true) && fontSize > 0)
                getFont(fontPath, fontSize);
        }
        if (callArguments(line, "UiSound(", arguments)) {
            // Only the path matters here, so further arguments after the first comma are cut off.
            const int comma = arguments.find(",", 0, true);
            if (comma >= 0)
                arguments = arguments.substr(0, comma);
            if (arguments.contains("\"", true)) {
                const TString soundPath = arguments.replace("\"", "", true).token(0);
                if (soundPath.length() > 0 && soundPath.endsWith(".ogg", true))
                    getSound(soundPath);
            }
        }
        line = "";
    }
}

// A press and release within one frame that leaves the button up. The last test excludes a release
// followed by a new press, where the button ends down.
bool Hud::isFrameClick() const
{
    return input.isMousePressed(1) && input.isMouseReleased(1) && !input.isMouseDown(1);
}

// The first flag belongs to the draw state and so follows push and pop; the second holds for the
// whole interface while a modal region is shown.
bool Hud::isInputLive() const
{
    return state.inputEnabled && !inputBlocked;
}

// The renderer keeps its own copy of the style, and popState does not refresh it, so this must run
// after the state changes and before text is measured or drawn.
void Hud::applyTextStyle()
{
    if (!textRenderer)
        return;
    textRenderer->wrapWidth = state.wordWrap;
    textRenderer->font = state.font;
    textRenderer->outlineColor = state.outlineColor;
    textRenderer->outlineWidth = state.outlineWidth;
    textRenderer->shadowColor = state.shadowColor;
    textRenderer->shadowOffset = state.shadowDistance;
    textRenderer->shadowSoftness = state.shadowBlur;
    textRenderer->color = state.color;
}
