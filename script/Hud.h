// script/Hud.h
// A scripted 2D interface: a ScriptCore whose script's "draw" runs every frame and draws at once through
// the Ui functions (script/UiFunctions.h) with the Hud's draw state, answering input questions from the
// Hud's copy of the input. The game owns the splash, menu, about, loading, custom and in-game ones; an
// in-world screen owns one that draws into its own frame buffer and plays its sounds where it stands.
// Per frame the owner calls tick (input copy, empty state stack, reset state, "tick"), update ("update")
// and draw ("draw"). Widgets have no retained objects: a widget's id is its label followed by the number
// of widgets drawn before it in the frame, so ids stay stable while a script draws the same widgets.
// A Hud made without a render context (headless tools and tests) keeps every bookkeeping rule and draws
// nothing. Scripts and the files they name are outside data: names resolve inside the data folder only,
// missing files stand in as empty fonts, checkerboard images and silent sounds, and script errors are
// printed lines.
// Threads: main thread, with the GL context current when there is a render context.
#pragma once
#include "core/containers/THashMap.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/math/TViewProjection.h"
#include "core/text/TString.h"
#include "gameplay/ScreenScript.h"
#include "graphics/TFrameBuffer.h"
#include "graphics/TMesh.h"
#include "graphics/TShader.h"
#include "platform/Input.h"
#include "script/ScriptCore.h"
#include "script/UiDrawState.h"

class LevelAccount;
struct LevelSoundLoad;
struct TImageLoad;
class TImageLoader;
class TAudioBuffer;
class TAudioLoop;
class TFont;
class TRenderContext;
class TTextRenderer;
class TTexture;

class Hud : public ScriptCore, public ScreenScript
{
public:
    static constexpr int stackSize = 32;
    // Font sizes above this are refused (the font stays cached without glyphs): a glyph's distance field
    // grows with the square of the size, and no screen needs letters taller than this.
    static constexpr int maxFontSize = 512;
    // UiBlur's strength in texels a pass; the shader's loop is bounded by the same number.
    static constexpr float maxBlurTexels = 64.0f;
    // Each blur is two passes over the whole target: more in one draw are ignored, with one printed line
    // per load.
    static constexpr int maxBlursPerDraw = 4;
    static constexpr int blurPasses = 2;
    // Bounds of the font and image caches, by count and by bytes (a font's file, glyph bitmaps and atlas;
    // an image's pixels). Past them a new path gets a stand-in (a font without glyphs, the checkerboard),
    // not cached, with one printed line per load.
    static constexpr int maxCachedFonts = 32;
    static constexpr int64_t fontCacheBudget = int64_t(128) << 20;
    static constexpr int maxCachedImages = 256;
    static constexpr int64_t imageCacheBudget = int64_t(128) << 20;
    // The sound and the loop caches hold at most this many each; past it a new path plays nothing.
    static constexpr int maxCachedSounds = 256;
    // What one character of a text held in the text renderer's buffers costs: a glyph's quad of four
    // vertices of 20 bytes and six 4-byte indices.
    static constexpr int64_t textBytesPerChar = 4 * 20 + 6 * 4;

    // The programs are compiled and the text renderer made only with a context. width and height are the
    // target's size in pixels; viewProjection maps the Hud's units to it (the game's interface one maps
    // 1920 x 1080 units onto the window).
    explicit Hud(TRenderContext* context = nullptr, int width = 0, int height = 0,
                 const TViewProjection& viewProjection = TViewProjection());
    ~Hud() override;

    // ScriptCore's functions, then the Ui functions.
    void registerApi() override;
    // ScriptCore::load, then the fonts and sounds that the main file and its includes name literally,
    // then "init". False, leaving the Hud empty (its draw does nothing), when the script does not load.
    bool load(const TString& scriptPath) override;
    // ScriptCore::unload, then every cache emptied.
    void unload() override;
    // Loads the fonts and sounds the file's text names (preloadResources).
    void sourceRead(const char* text, int size) override;
    // Copies input, empties the state stack, resets the draw state, then ScriptCore::tick.
    void tick(float dt, const Input& frameInput) override;
    // One interface frame into target (already bound by the owner, with its view-projection set): the
    // modal rule, the script's "draw"(frame time), then the hover and press bookkeeping. Nothing while
    // no script is loaded.
    void draw(TFrameBuffer* drawTarget);

    // Every field of the draw state to its reset value; the size is the target's in the Hud's units.
    void resetDrawState();
    // UiPush and UiPop: a push at a full stack and a pop at an empty one are ignored with a printed line.
    // A pop brings back the saved state's scissor.
    void pushState();
    void popState();
    // Sets the render context's scissor to state.clip, or switches it off when the clip is all zeros.
    void applyClip();
    // state.transform with the box moved by the current alignment (left/top put boxMin at the cursor,
    // right/bottom boxMax, center/middle the box's middle).
    TMat4 getAlignedTransform(const TVec2& boxMin, const TVec2& boxMax) const;
    // The mouse in the space that model maps to the Hud's units.
    TVec2 mapMouse(const TMat4& model) const;
    // model × translation (x, y, 0).
    static TMat4 translated(const TMat4& model, float x, float y);
    // A script number as a whole number toward zero; NaN is 0 and the infinities the largest values.
    static int truncate(float value);
    // Loads the fonts and sounds that a script file names with literal arguments, the first of each kind
    // a line. The file is read as a script is (a regular file below the data folder, through the bounded
    // reader of a level's files, charged to the level's account while it is read); a file that cannot be
    // read preloads nothing, with a printed line. load needs no call: it scans each file's text as it
    // reads it (sourceRead), with the text form below.
    void preloadResources(const TString& file);
    // The same scan of a script's text, already read.
    void preloadResources(const char* text, int size);
    // state.inputEnabled and no modal region blocks.
    bool isInputLive() const;
    // The left button went down and up again within this frame and is up at its end: at a low frame rate
    // or with a quick finger, a whole click. A widget under the mouse takes it as pressed and released.
    bool isFrameClick() const;
    // The draw state's text style into the text renderer.
    void applyTextStyle();

    // The caches, keyed by the path as the script wrote it with its separators and "." and ".." steps
    // folded (foldPath; fonts by that path and size), so that one file is one entry however it is spelled;
    // each entry, a failed load included, stays until unload. Fonts load without a context, but their
    // atlas needs one.
    TFont* getFont(const TString& fontPath, int size);
    // A missing or broken image is a 128 x 128 checkerboard. The file is judged from its first bytes
    // (TImageLoad::judge, bounded by the renderer's texture size); one refused by a bound, and one of a
    // level's interface whose header's pixels and texture the level's account refuses (with the account's
    // line), get the checkerboard stand-in until unload, and what the Hud holds already stays. A level
    // interface's image decodes on the game's image loader: null (nothing drawn) until the decode is done,
    // then uploaded by the first call after. The game's own interfaces load theirs in place. Null too
    // without a context.
    TTexture* getImage(const TString& imagePath);
    // Null for a sound that does not load, without a sound manager and past maxCachedSounds.
    TAudioBuffer* getSound(const TString& soundPath);
    // Null only without a sound manager and past maxCachedSounds; a loop that does not load stays silent.
    TAudioLoop* getLoop(const TString& loopPath);
    // A level's interface (one its script started, an in-world screen: levelAccount is set) loads its
    // sounds, loops, images and texts charged to the level's account, refused past its cap; its sounds and
    // loops decode on the sound manager's loading pool and its images on the game's image loader: getSound
    // and getImage give null and a loop stays silent until the decode is done. The game's own interfaces load theirs whole, uncharged.
    bool chargesLevel() const { return levelAccount != nullptr; }
    // Deletes the images, releases the sounds, deletes the loops, then the fonts; what was charged to the
    // level's account is given back while it is the level it was charged to.
    void clearCaches();
    // A level interface's text renderer is about to hold chars characters: the account is charged up to
    // the largest text the Hud has drawn (the buffers keep their size). False, with the account's line,
    // when that does not fit: the text is not drawn. True for the game's own interfaces.
    bool chargeTextChars(int64_t chars);
    // Fades every cached loop toward this frame's requests; the game calls it for in-world screens.
    void updateLoops();
    // The volume factor of an in-world Hud's sounds at distance from the listener: 1 within 2 units,
    // 0 from falloff on, linear between.
    float distanceFactor(float distance) const;

    // Fill quadMesh with one quad, or with a nine-slice box of an image of imageWidth x imageHeight, and
    // upload it when there is a context. The caller draws it.
    void drawQuad(const TVec2& p0, const TVec2& p1, const TVec2& uv0, const TVec2& uv1);
    void drawImageBox(const TVec2& p0, const TVec2& p1, const TVec2& border, int imageWidth, int imageHeight);
    // The two-pass blur of what target holds, amount x 32 texels each way, clamped to 0..maxBlurTexels
    // (NaN as 0). Nothing without a context or a target with a colour texture. A level's blur is charged
    // to the frame's draw budget (DrawKind::Effects) first and left out when the budget refuses it.
    void blur(float amount);
    // What a blur of texels (clamped as blur clamps them) costs on a target of targetWidth x targetHeight:
    // each pass reads its samples and writes one pixel for every pixel of the target.
    static int64_t blurPixels(int targetWidth, int targetHeight, float texels);
    // A draw of a level's interface covering the box [boxMin, boxMax] that model places, charged to the
    // frame's draw budget by the pixels of its target it covers: false once the frame's interface draws are
    // spent (the draw is left out). Always true for the game's own interfaces, which are never cut. A draw
    // of several passes over the box (a text's shadow and outline) is charged each pass.
    bool mayDraw(const TVec2& boxMin, const TVec2& boxMax, const TMat4& model, int passes = 1);
    // The passes a text drawn now takes with the draw state's style: its shadow, its outline, the text.
    int textPasses() const;
    // Draws quadMesh with program (flatShader or texturedShader), the texture (may be null for the flat
    // one), the uniform colour and the model matrix, alpha-blended without depth; nothing when mayDraw
    // refuses the box drawQuad or drawImageBox filled it with.
    void drawQuadMesh(TShader& program, const TTexture* texture, const TColor& color, const TMat4& model);

    TRenderContext* renderContext = nullptr;
    TTextRenderer* textRenderer = nullptr;   // owned; null without a context
    Input input;                             // this frame's copy
    TShader flatShader;                      // 2D, uniform colour
    TShader texturedShader;                  // 2D, texture times uniform colour
    TShader blurVerticalShader;              // "hudblur.glsl" with VERTICAL=1
    TShader blurHorizontalShader;            // and VERTICAL=0
    TMesh quadMesh;                          // aPosition and aTexCoord, 2 floats each
    TString lastHoverId;                     // the widget under the mouse at the end of the last draw
    TString activeId;                        // the widget pressed and not yet released
    TString hoverId;                         // collected during the current draw
    TVec2 pressPosition;                     // the mouse (target pixels) when activeId was set
    UiDrawState state;
    UiDrawState stack[stackSize];
    int stackDepth = 0;
    bool inputBlocked = false;               // a modal region refuses input to the widgets outside it
    bool modalSeen = false;                  // a modal region began in the current draw
    int idCounter = 0;                       // widgets drawn so far in this draw
    THashMap<TString, TFont*> fonts;
    THashMap<TString, TTexture*> images;
    THashMap<TString, TAudioBuffer*> sounds;
    THashMap<TString, TAudioLoop*> loops;
    TViewProjection viewProjection;
    int width = 0;                           // the target's size in pixels
    int height = 0;
    bool inWorld = false;                    // set by an in-world screen
    TVec3 worldPosition;                     // where an in-world Hud's sounds play
    float falloff = 1000.0f;                 // in-world sounds are silent from this distance on
    TFrameBuffer* target = nullptr;          // of the current draw
    TFrameBuffer blurBuffer;                 // made by the first blur
    int blursThisDraw = 0;
    int64_t fontBytes = 0;                   // held by the font cache
    int64_t imageBytes = 0;                  // held by the image cache

    // The camera reads whether the player holds an interface item pressed under the older name.
    TString& pressedItemId = activeId;

    // An in-world screen's script (ScreenScript): load, tick, update, draw and the loops as above, the
    // cursor as a textured quad, and the fields above.
    bool loadScreenScript(const TString& scriptPath) override { return load(scriptPath); }
    void tickScreenScript(float dt, const Input& frameInput) override { tick(dt, frameInput); }
    void updateScreenScript(float dt) override { update(dt); }
    void drawScreenScript(TFrameBuffer& drawTarget) override { draw(&drawTarget); }
    void drawScreenCursor(const TTexture& cursor, const TMat4& model) override;
    void updateScreenLoops() override { updateLoops(); }
    void setInWorld(bool screenInWorld) override { inWorld = screenInWorld; }
    void setSoundFalloff(float distance) override { falloff = distance; }
    void setWorldPosition(const TVec3& position) override { worldPosition = position; }
    void setMayWriteOptions(bool mayWrite) override { mayWriteOptions = mayWrite; }
    void setLevelAccount(LevelAccount* account) override { levelAccount = account; }

private:
    // bytes of a level interface's sound or loop were charged to the level: noted to give back.
    void noteLevelSound(int64_t bytes);
    // Prints the line the first time a script misuses the state stack after its load.
    void reportStackMisuse(const char* line);

    bool mStackReported = false;
    // The stand-ins past the cache bounds, made on first need and deleted with the caches.
    TFont* mSpareFont = nullptr;
    TTexture* mSpareImage = nullptr;
    TTexture* spareImage();
    bool mCacheLimitReported = false;
    bool mBlurLimitReported = false;
    bool mSoundLimitReported = false;
    // The bytes this Hud charged to the level's account, under the level serial they were charged in.
    struct LevelCharges
    {
        int64_t serial = -1;
        int64_t sounds = 0; // sounds and loops
        int64_t images = 0;
        int64_t texts = 0;  // the largest text drawn, in its buffers' bytes
        int64_t files = 0;  // the fonts kept: their files' bytes and atlases
    };
    LevelCharges mLevelCharges;
    // Forgets the charges of an earlier level (given back with it) before a charge under account's level.
    void beginLevelCharge(const LevelAccount& account);
    // The level's sounds whose decode had not ended at the last look; their cache entry is null till then.
    THashMap<TString, LevelSoundLoad*> mSoundLoads;
    // The level's images still decoding; their cache entry is a texture without a GL name till then.
    THashMap<TString, TImageLoad*> mImageLoads;
    TImageLoader* mImageLoader = nullptr;  // the game's, on which they decode; it outlives the Hud
    // Prints line once per load.
    void reportLimit(bool& reported, const TString& line);
    // The box of what drawQuad or drawImageBox last put into quadMesh, which drawQuadMesh charges.
    TVec2 mQuadMin, mQuadMax;
    TMesh mFullScreenQuad;                   // the blur's passes; made by the first blur
};
