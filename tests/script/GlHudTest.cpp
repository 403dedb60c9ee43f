// The scripted interface drawing for real into a frame buffer, read back: rectangles, clipping windows,
// text, images and image boxes, the blur, and the game's own interface scripts, with the menu's play
// button clicked through Input.
#include "script/Hud.h"

#include "core/streams/TFileOutputStream.h"
#include "graphics/TPngWriter.h"
#include "graphics/TRenderContext.h"
#include "graphics/TTextRenderer.h"
#include "support/CapturedOutput.h"
#include "support/FontFiles.h"
#include "support/GameTestAccess.h"
#include "support/GlTest.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"
#include "game/TestGame.h"

#include <memory>
#include <string>

namespace {

constexpr int Width = 320;
constexpr int Height = 180;

TViewProjection pixelView(int width, int height)
{
    TViewProjection view;
    view.setPixelOrtho(width, height, 0.0f, 1.0f);
    return view;
}

class GlHud : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::vector<uint8_t> font = readFontFile(shippedFontPath());
        folder.writeFile("data/fonts/DejaVuSans.ttf", std::string(font.begin(), font.end()));
        makeHud(Width, Height, pixelView(Width, Height));
    }

    void makeHud(int width, int height, const TViewProjection& view)
    {
        hud.reset();
        context = std::make_unique<TRenderContext>();
        target = std::make_unique<TFrameBuffer>();
        ASSERT_TRUE(target->create(TFrameBufferFormat::Rgba8, width, height, false, false));
        context->setTarget(*target);
        context->viewProjection = view;
        hud = std::make_unique<Hud>(context.get(), width, height, view);
        targetHeight = height;
    }

    bool loadScript(const std::string& text)
    {
        folder.writeFile("data/ui/test.lua", text);
        return hud->load("data/ui/test.lua");
    }

    // One frame on a target cleared to clearColor.
    void frame(const TColor& clearColor = TColor(0.0f, 0.0f, 0.0f, 1.0f))
    {
        context->setTarget(*target);
        context->disableScissor();
        context->clear(true, false, false, clearColor);
        hud->tick(1.0f / 60.0f, input);
        hud->draw(target.get());
        input.beginFrame();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target->getFramebuffer());
    }

    // The pixel at (x, y) counted from the top left, as the interface counts.
    GlPixel at(int x, int y) { return readPixel(x, targetHeight - 1 - y); }
    float number(const char* name) { return hud->lua.getGlobalNumber(name); }

    TempFolder folder;
    ScopedWorkingDirectory inFolder{folder.path()};
    TestGame world;
    Input input;
    std::unique_ptr<TRenderContext> context;
    std::unique_ptr<TFrameBuffer> target;
    std::unique_ptr<Hud> hud;
    int targetHeight = Height;
};

const GlPixel Black{0, 0, 0, 255};
const GlPixel Red{255, 0, 0, 255};
const GlPixel Green{0, 255, 0, 255};

TEST_F(GlHud, aRectangleFillsItsTruncatedSize)
{
    ASSERT_TRUE(loadScript("function draw() UiTranslate(20, 30) UiColor(1, 0, 0) UiRect(10.9, 5.5) end"));
    frame();
    int red = 0;
    for (int y = 25; y < 40; y++) {
        for (int x = 15; x < 35; x++) {
            const bool inside = x >= 20 && x < 30 && y >= 30 && y < 35;
            EXPECT_EQ(at(x, y), inside ? Red : Black) << x << ", " << y;
            red += at(x, y) == Red;
        }
    }
    EXPECT_EQ(red, 50);
}

TEST_F(GlHud, aClippingWindowReplacesTheOuterClipUntilItsPop)
{
    ASSERT_TRUE(loadScript(R"(
        function draw()
            UiTranslate(10, 10)
            UiWindow(100, 100, true)
            UiPush()
                UiTranslate(150, 0)
                UiWindow(50, 50, true)
                UiColor(1, 0, 0)
                UiRect(1000, 1000)
            UiPop()
            UiColor(0, 1, 0)
            UiTranslate(-10, -10)
            UiRect(1000, 1000)
        end)"));
    frame();
    EXPECT_EQ(at(5, 5), Black);      // outside both windows
    EXPECT_EQ(at(50, 50), Green);    // the outer window, clipped again after the pop
    EXPECT_EQ(at(109, 109), Green);
    EXPECT_EQ(at(111, 50), Black);
    EXPECT_EQ(at(165, 15), Red);     // the inner window lies outside the outer one: replaced, not intersected
    EXPECT_EQ(at(215, 15), Black);
    EXPECT_EQ(at(165, 65), Black);
}

TEST_F(GlHud, textIsMeasuredDrawnLimitedAndMovesTheCursorByItsLines)
{
    ASSERT_TRUE(loadScript(R"(
        function draw()
            UiFont("fonts/DejaVuSans.ttf", 24)
            UiPush()
                UiText("a\nb\nc", true)
                movedX, movedY = UiGetRelativePos()
            UiPop()
            UiPush()
                UiText("a\nb\nc")
                stayedX, stayedY = UiGetRelativePos()
            UiPop()
            UiTranslate(20, 100)
            sizeW, sizeH = UiGetTextSize("Hello world")
            w, h = UiText("Hello world", false, 5)
        end)"));
    frame();
    EXPECT_EQ(number("movedX"), 0.0f);
    EXPECT_EQ(number("movedY"), 72.0f);
    EXPECT_EQ(number("stayedY"), 0.0f);
    EXPECT_GT(number("w"), 0.0f);
    EXPECT_EQ(number("w"), number("sizeW"));
    EXPECT_EQ(number("h"), number("sizeH"));
    // Five glyphs of "Hello": four vertices each.
    EXPECT_EQ(hud->textRenderer->getMesh().vertices.getCount(), 20);
    // Drawn: some light pixels on the baseline's row band, none past the fifth letter.
    int lit = 0;
    int litPastFive = 0;
    const float fiveWide = number("w") * 0.45f;
    for (int y = 80; y < 105; y++) {
        for (int x = 20; x < 20 + int(number("w")); x++) {
            if (at(x, y).r > 128) {
                lit++;
                litPastFive += x > 20 + int(fiveWide) + 10;
            }
        }
    }
    EXPECT_GT(lit, 20);
    EXPECT_EQ(litPastFive, 0);
}

TEST_F(GlHud, withoutAFontTextDrawsNothingAndButtonsKeepTheirCount)
{
    ASSERT_TRUE(loadScript(R"(
        function draw()
            count = select('#', UiText("x"))
            clicked = UiTextButton("x")
            UiButtonImageBox("", 10, 10)
            UiBlankButton(0, 0)
        end)"));
    input.onMouseMoveTo(0, 0);
    frame();
    EXPECT_EQ(number("count"), 0.0f);
    EXPECT_FALSE(hud->lua.getGlobalBool("clicked"));
    // The blank button got the id of the first widget.
    EXPECT_STREQ(hud->lastHoverId.c_str(), "0");
}

TEST_F(GlHud, imagesLoadFlippedAndMissingOnesAreACheckerboard)
{
    // 2 x 2, top row red and green, bottom row blue and white.
    const uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    folder.writeFile("data/ui/test.lua", "");
    {
        TFileOutputStream file;
        ASSERT_TRUE(file.open((folder / "data/ui/quad.png").c_str(), false));
        TPngWriter png;
        ASSERT_TRUE(TPngWriter::create(png, file, 2, 2, true));
        ASSERT_TRUE(png.write(pixels, false));
        ASSERT_TRUE(file.close());
    }
    ASSERT_TRUE(loadScript(R"(
        function draw()
            qw, qh = UiGetImageSize("quad.png")
            mw, mh = UiGetImageSize("missing.png")
            UiPush() UiScale(20) UiImage("quad.png") UiPop()
            UiTranslate(100, 0)
            UiImage("missing.png")
        end)"));
    frame();
    EXPECT_EQ(number("qw"), 2.0f);
    EXPECT_EQ(number("qh"), 2.0f);
    EXPECT_EQ(number("mw"), 128.0f);
    EXPECT_EQ(number("mh"), 128.0f);
    EXPECT_GT(at(8, 8).r, 200);
    EXPECT_LT(at(8, 8).g, 60);
    EXPECT_GT(at(32, 8).g, 200);
    EXPECT_GT(at(8, 32).b, 200);
    EXPECT_LT(at(8, 32).r, 60);
    // The checkerboard's 16-pixel squares: black and white, alternating.
    const GlPixel first = at(108, 8);
    const GlPixel second = at(124, 8);
    EXPECT_NE(first.r, second.r);
    EXPECT_TRUE(first.r < 10 || first.r > 245) << first;
}

TEST_F(GlHud, anImageBoxWithTwoNegativeBordersGrowsOutwardsAroundTheSameBox)
{
    ASSERT_TRUE(loadScript(R"(
        function draw()
            UiPush() UiTranslate(100, 50) UiImageBox("missing.png", 40, 20, -8, -8) UiPop()
            UiPush() UiTranslate(100, 120) UiImageBox("missing.png", 40, 20, -8, 8) UiPop()
        end)"));
    const TColor blue(0.0f, 0.0f, 1.0f, 1.0f);
    frame(blue);
    auto covered = [&](int x, int y) { return at(x, y).b != 255 || at(x, y).r != 0; };
    EXPECT_FALSE(covered(91, 55));
    EXPECT_TRUE(covered(92, 55));
    EXPECT_TRUE(covered(147, 55));
    EXPECT_FALSE(covered(148, 55));
    EXPECT_FALSE(covered(110, 41));
    EXPECT_TRUE(covered(110, 42));
    EXPECT_TRUE(covered(110, 77));
    EXPECT_FALSE(covered(110, 78));
    // One border negative: the corners stay those of the 40 x 20 box, and its slices simply run outwards
    // by the negative border (left and right), while the rows stay inside.
    EXPECT_FALSE(covered(91, 125));
    EXPECT_TRUE(covered(92, 125));
    EXPECT_TRUE(covered(147, 125));
    EXPECT_FALSE(covered(148, 125));
    EXPECT_FALSE(covered(110, 119));
    EXPECT_TRUE(covered(110, 120));
    EXPECT_TRUE(covered(110, 139));
    EXPECT_FALSE(covered(110, 140));
}

TEST_F(GlHud, aPressedButtonsContentMovesByThePressOffset)
{
    ASSERT_TRUE(loadScript(R"(
        function draw()
            UiTranslate(100, 20)
            UiImageButton("missing.png")
        end)"));
    const TColor blue(0.0f, 0.0f, 1.0f, 1.0f);
    auto covered = [&](int x, int y) { return !(at(x, y) == (GlPixel{0, 0, 255, 255})); };
    input.onMouseMoveTo(150, 50);
    frame(blue);
    EXPECT_TRUE(covered(100, 20));
    EXPECT_FALSE(covered(99, 20));
    input.onMouseDown(1);
    frame(blue);
    // Held over it from the frame after the press: moved by (2, 2).
    frame(blue);
    EXPECT_FALSE(covered(100, 20));
    EXPECT_FALSE(covered(101, 21));
    EXPECT_TRUE(covered(102, 22));
    EXPECT_TRUE(covered(229, 149));
    EXPECT_FALSE(covered(230, 149));
}

TEST_F(GlHud, theBlurSoftensAnEdgeKeepsAFlatImageAndBoundsItsStrength)
{
    ASSERT_TRUE(loadScript(R"(
        amount = 0.25
        flat = false
        function draw()
            UiColor(1, 1, 1)
            if flat then UiRect(UiWidth(), UiHeight()) else UiRect(160, UiHeight()) end
            UiBlur(amount)
        end)"));
    frame();
    // A hard edge at x = 160 becomes a ramp that falls monotonically.
    int previous = 256;
    int between = 0;
    for (int x = 140; x < 180; x++) {
        const int value = at(x, 90).r;
        EXPECT_LE(value, previous) << x;
        previous = value;
        between += value > 10 && value < 245;
    }
    EXPECT_GE(between, 4);
    EXPECT_GT(at(100, 90).r, 250);
    EXPECT_LT(at(220, 90).r, 5);

    // A flat image stays flat for every amount; the huge one is clamped and still returns.
    hud->lua.setGlobalBool("flat", true);
    for (const char* amount : {"0", "2", "1e7", "-1", "0/0"}) {
        hud->lua.runString((std::string("amount = ") + amount).c_str());
        frame();
        EXPECT_EQ(at(160, 90), (GlPixel{255, 255, 255, 255})) << amount;
        EXPECT_EQ(at(2, 2), (GlPixel{255, 255, 255, 255})) << amount;
    }
}

TEST_F(GlHud, cachedImagesAreDeletedWithTheirGlTexturesOnUnload)
{
    ASSERT_TRUE(loadScript("function draw() UiImage('missing.png') end"));
    frame();
    ASSERT_EQ(hud->images.count(), 1);
    TTexture* image = hud->getImage("missing.png");
    const GLuint name = image->getName();
    EXPECT_TRUE(glIsTexture(name));
    EXPECT_EQ(hud->getImage("missing.png"), image);
    hud->unload();
    EXPECT_EQ(hud->images.count(), 0);
    EXPECT_FALSE(glIsTexture(name));
}

// A script asking for ever new images and blurs in every draw: the image cache stops at its bound with a
// checkerboard stand-in, one spelling of a file more is no entry more, and a draw runs at most
// maxBlursPerDraw blurs; each limit prints one line.
TEST_F(GlHud, theImageCacheAndTheBlursOfADrawAreBounded)
{
    // Loading hundreds of textures takes long on a slow build; the bounds are under test, not the clock.
    hud->lua.timeBudget = 600.0f;
    ASSERT_TRUE(loadScript(R"(
        frames = 0
        function draw()
            frames = frames + 1
            for i = 1, 60 do UiImage("img/" .. frames .. "_" .. i .. ".png") end
            for k = 0, 50 do UiImage("img/" .. string.rep("./", k) .. "same.png") end
            for i = 1, 50 do UiBlur(0.1) end
        end)"));
    const std::string printed = printedBy([&] {
        for (int i = 0; i < 6; i++) {
            frame();
            EXPECT_EQ(hud->blursThisDraw, Hud::maxBlursPerDraw);
        }
    });
    EXPECT_EQ(hud->images.count(), Hud::maxCachedImages);
    EXPECT_LE(hud->imageBytes, Hud::imageCacheBudget);
    EXPECT_NE(hud->images.find("img/same.png"), nullptr);
    auto times = [&](const std::string& line) {
        int found = 0;
        for (size_t at = printed.find(line); at != std::string::npos; at = printed.find(line, at + 1))
            found++;
        return found;
    };
    EXPECT_EQ(times("UiBlur: more than 4 blurs in a draw are ignored\n"), 1);
    EXPECT_EQ(times("The interface holds 0 fonts and 256 images already; not loaded: img/5_16.png\n"), 1);
    EXPECT_EQ(times("The interface holds"), 1);
    TTexture* standIn = hud->getImage("img/another.png");
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(standIn->getWidth(), 128);
    EXPECT_EQ(hud->images.find("img/another.png"), nullptr);
}

// The game's own interface scripts, from the source tree, on an interface of 1920 x 1080 units drawn
// into 480 x 270 pixels as the game draws them.
class GlInterfaceScripts : public GlHud
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        TViewProjection view = pixelView(480, 270);
        view.view.m[0] = 0.25f;
        view.view.m[5] = 0.25f;
        makeHud(480, 270, view);
    }
    ScopedWorkingDirectory inSource{BROKVALE_SOURCE_DIR};
};

TEST_F(GlInterfaceScripts, everyScriptLoadsAndDrawsWithoutAnError)
{
    for (const char* script : {"data/ui/splash.lua", "data/ui/menu.lua", "data/ui/about.lua", "data/ui/loading.lua",
                               "data/ui/hud.lua"}) {
        bool loaded = false;
        std::string printed = printedBy([&] { loaded = hud->load(script); });
        ASSERT_TRUE(loaded) << script << ": " << printed;
        input.onMouseMoveTo(240, 150);
        printed += printedBy([&] {
            for (int i = 0; i < 3; i++)
                frame();
        });
        EXPECT_EQ(printed, "") << script;
        // Something was drawn: the frame is not the clear colour everywhere.
        bool drawn = false;
        for (int y = 0; y < 270 && !drawn; y += 5)
            for (int x = 0; x < 480 && !drawn; x += 5)
                drawn = !(at(x, y) == Black);
        EXPECT_TRUE(drawn || std::string(script) == "data/ui/loading.lua") << script;
    }
}

TEST_F(GlInterfaceScripts, theMenusPlayButtonStartsTheFirstLevel)
{
    ASSERT_TRUE(hud->load("data/ui/menu.lua"));
    // The play button sits at (960, 600) units: (240, 150) pixels.
    input.onMouseMoveTo(240, 150);
    for (int i = 0; i < 30; i++)
        frame();
    EXPECT_EQ(int(insideOf(world.game).requestedState), 0);
    input.onMouseDown(1);
    frame();
    input.onMouseUp(1);
    frame();
    EXPECT_EQ(int(insideOf(world.game).requestedState), 5);
    EXPECT_STREQ(world.game.levelPath().c_str(), "data/level/first.xml");

    // Options, about and quit lie below it; the options page is the menu's own.
    const struct
    {
        int y;
        int state;
    } buttons[] = {{200, 3}, {225, 7}, {175, 0}};
    for (const auto& button : buttons) {
        insideOf(world.game).requestedState = GameState::None;
        input.onMouseMoveTo(240, button.y);
        frame();
        input.onMouseDown(1);
        frame();
        input.onMouseUp(1);
        frame();
        EXPECT_EQ(int(insideOf(world.game).requestedState), button.state) << button.y;
    }
    EXPECT_TRUE(hud->lua.getGlobalBool("optionsShown"));
}

TEST_F(GlInterfaceScripts, theInGamePauseMenuResumesAndLeavesForTheMenu)
{
    ASSERT_TRUE(hud->load("data/ui/hud.lua"));
    // The registry's reader, as the game's script interface will give it.
    ASSERT_TRUE(hud->lua.runString("function GetBool(key) return key == 'game.paused' end"));
    world.game.setPaused(true);
    // Resume at (960, 550) units, the main menu at (960, 850); each clicked in two frames, and with the press
    // and the release in one frame, as a quick click or a slow frame gives them.
    const struct
    {
        int y;
        bool oneFrame;
        bool paused;
        int state;
    } buttons[] = {{137, false, false, 0}, {212, false, false, 2}, {137, true, false, 0}, {212, true, false, 2}};
    for (const auto& button : buttons) {
        world.game.setPaused(true);
        insideOf(world.game).requestedState = GameState::None;
        input.onMouseMoveTo(240, button.y);
        frame();
        frame();
        input.onMouseDown(1);
        if (!button.oneFrame)
            frame();
        input.onMouseUp(1);
        frame();
        EXPECT_EQ(world.game.paused(), button.paused) << button.y << " " << button.oneFrame;
        EXPECT_EQ(int(insideOf(world.game).requestedState), button.state) << button.y << " " << button.oneFrame;
    }
}

} // namespace
