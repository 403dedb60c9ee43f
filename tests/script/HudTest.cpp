// The scripted interface without a window: the draw-state reset and stack, widget ids with press and
// release, the modal rule, alignment, the Ui state and input functions, preloading, the quad and
// nine-slice geometry, the sound rules and the Command function. A Hud made without a render context
// keeps all of this bookkeeping and draws nothing.
#include "script/Hud.h"

#include "audio/TAudioLoop.h"
#include "audioengine/TAudioVoice.h"
#include "audioengine/TAudioVoicePool.h"
#include "audioengine/TWavWriter.h"
#include "core/files/FileSystem.h"
#include "core/files/LevelFile.h"
#include "core/math/TQuat.h"
#include "core/streams/TFileOutputStream.h"
#include "game/Camera.h"
#include "graphics/TFont.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "platform/Device.h"
#include "support/CapturedOutput.h"
#include "support/FontFiles.h"
#include "support/GameTestAccess.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"
#include "support/SoundManagerTestAccess.h"
#include "game/TestGame.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

namespace {

// Units are target pixels.
TViewProjection pixelView(int width, int height)
{
    // With this projection a script's coordinates and the mouse's pixel coordinates are the same
    // numbers, so the tests below can compare them directly.
    TViewProjection view;
    view.setPixelOrtho(width, height, 0.0f, 1.0f);
    return view;
}

// Compares channel by channel within the few units in the last place that EXPECT_FLOAT_EQ allows.
// The text in what tells apart the several colours one test checks.
void expectColor(const TColor& actual, const TColor& expected, const char* what)
{
    EXPECT_FLOAT_EQ(actual.r, expected.r) << what;
    EXPECT_FLOAT_EQ(actual.g, expected.g) << what;
    EXPECT_FLOAT_EQ(actual.b, expected.b) << what;
    EXPECT_FLOAT_EQ(actual.a, expected.a) << what;
}

// Fixture for a Hud with a null render context. Scripts run through load and frame() or directly
// through run(), and results come back as Lua globals or are read from the Hud's own fields. A
// test that calls hud.tick without draw sees the state before the script's draw function touches
// it.
class HudTest : public testing::Test
{
protected:
    // Writes data/ui/test.lua and loads it into the Hud.
    bool loadScript(const std::string& text)
    {
        // The file is written through the temporary folder but loaded by a relative path. The two
        // meet because inFolder has made that folder the working directory.
        folder.writeFile("data/ui/test.lua", text);
        return hud.load("data/ui/test.lua");
    }
    // One frame with what happened to input since the last one.
    void frame()
    {
        // The order matters: tick takes the input and resets the draw state, draw runs the script
        // on it, and beginFrame comes last so that a press is seen by one frame and not again by
        // the next.
        hud.tick(1.0f / 60.0f, input);
        hud.draw(nullptr);
        input.beginFrame();
    }
    // A failed ASSERT_TRUE leaves this helper but not the calling test, so the checks after a
    // failed run still execute and may report follow-up failures.
    void run(const char* code) { ASSERT_TRUE(hud.lua.runString(code)) << code; }
    float number(const char* name) { return hud.lua.getGlobalNumber(name); }
    bool flag(const char* name) { return hud.lua.getGlobalBool(name); }
    // A 1920 x 1080 game whose camera stands at the origin looking along -Z, 90 degrees wide.
    void lookFromTheOriginAlongMinusZ(Camera& camera)
    {
        // The identity rotation looks along -Z, which matches the identity view matrix set below.
        // The game is handed the address of the caller's camera, so that object has to stay alive
        // while scripts ask for world points.
        camera.pose = TTransform(TVec3(0.0f, 0.0f, 0.0f), TQuat());
        GameTestAccess inside = insideOf(world.game);
        inside.camera = &camera;
        inside.width = 1920;
        inside.height = 1080;
        mat4Perspective(inside.worldView.projection, 1920.0f / 1080.0f, 90.0f, 0.1f, 100.0f);
        inside.worldView.view = TMat4();
        // The interface's view has the same 1920 x 1080 size as the game, so world points land in
        // units equal to the frame's pixels.
        inside.uiView = pixelView(1920, 1080);
    }

    TempFolder folder;
    // Declared after folder, so it enters a folder that exists and leaves it again before the
    // folder is destroyed.
    ScopedWorkingDirectory inFolder{folder.path()};
    TestGame world;
    Input input;
    // Declared last and so destroyed first, while the game world, the input and the folder are
    // still there.
    Hud hud{nullptr, 1920, 1080, pixelView(1920, 1080)};
};

// The script changes the state in one frame and leaves two pushes open. The next tick must bring
// back the defaults, apart from the button image colour.
TEST_F(HudTest, everyTickResetsTheDrawStateButKeepsTheButtonImageColour)
{
    ASSERT_TRUE(loadScript(R"(
        function draw()
            UiColorFilter(0.5, 0.5, 0.5, 0.5)
            UiColor(0.2, 0.3, 0.4)
            UiWordWrap(100)
            UiTextOutline(1, 0, 0, 1, 0.3)
            UiTextShadow(0, 1, 0, 1, 3, 2)
            UiTranslate(5, 6)
            UiAlign("right bottom")
            UiButtonImageBox("b.png", 4, 5, 0.1, 0.2, 0.3, 0.4)
            UiButtonHoverColor(2, 2, 2)
            UiButtonPressColor(0, 0, 0)
            UiButtonPressDist(7, 8)
            UiDisableInput()
            UiWindow(100, 50)
            UiPush() UiPush()
        end)"));
    // Shows first that the changes took hold: without this the checks after the tick would also
    // pass on a Hud whose functions did nothing.
    frame();
    EXPECT_EQ(hud.state.width, 100);
    EXPECT_EQ(hud.stackDepth, 2);
    // Only a tick, no draw: a whole frame would run the script again and hide the reset values.
    hud.tick(0.0f, input);

    const UiDrawState& s = hud.state;
    // Pushes a script leaves open are dropped here. Otherwise two leaked per frame would fill the
    // 32 places of the stack after 16 frames.
    EXPECT_EQ(hud.stackDepth, 0);
    expectColor(s.colorFilter, TColor(1, 1, 1, 1), "colorFilter");
    EXPECT_EQ(s.wordWrap, 0.0f);
    EXPECT_EQ(s.font, nullptr);
    expectColor(s.outlineColor, TColor(0, 0, 0, 0), "outlineColor");
    EXPECT_FLOAT_EQ(s.outlineWidth, 0.1f);
    expectColor(s.shadowColor, TColor(0, 0, 0, 0), "shadowColor");
    EXPECT_EQ(s.shadowDistance, 1.0f);
    EXPECT_EQ(s.shadowBlur, 0.5f);
    EXPECT_EQ(s.width, 1920);
    EXPECT_EQ(s.height, 1080);
    EXPECT_FALSE(s.hasClip());
    // The translation by (5, 6) is gone: the transform is the identity again, element by element.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(s.transform.m[i], TMat4().m[i]) << i;
    expectColor(s.color, TColor(1, 1, 1, 1), "color");
    EXPECT_EQ(s.alignH, 0);
    EXPECT_EQ(s.alignV, 0);
    EXPECT_EQ(s.buttonImage.length(), 0);
    EXPECT_EQ(s.buttonBorderWidth, 0.0f);
    EXPECT_EQ(s.buttonBorderHeight, 0.0f);
    // UiButtonImageBox set the name, the borders and this colour together. The name and the
    // borders were reset above, while the colour 0.1, 0.2, 0.3, 0.4 carries over into the next
    // frame.
    expectColor(s.buttonImageColor, TColor(0.1f, 0.2f, 0.3f, 0.4f), "buttonImageColor survives");
    expectColor(s.hoverColor, TColor(1.2f, 1.2f, 1.2f, 1), "hoverColor");
    expectColor(s.pressColor, TColor(0.5f, 0.5f, 0.5f, 1), "pressColor");
    EXPECT_EQ(s.pressOffsetX, 2.0f);
    EXPECT_EQ(s.pressOffsetY, 2.0f);
    EXPECT_TRUE(s.inputEnabled);
}

// Covers a balanced push and pop, then 40 nested pushes and 40 pops on a stack that holds 32.
TEST_F(HudTest, popRestoresTheWholeStateAndTheStackIgnoresWhatDoesNotFit)
{
    ASSERT_TRUE(loadScript(R"(
        function draw()
            UiTranslate(3, 4)
            UiPush()
                UiColor(0, 1, 0)
                UiWindow(10, 20)
            UiPop()
            width = UiWidth()
            for i = 1, 40 do UiPush() UiTranslate(1, 0) end
            deepest = UiWidth()
            for i = 1, 40 do UiPop() end
            x = UiGetRelativePos()
        end)"));
    // The output is captured because the first push past the limit prints a line naming UiPush,
    // which is checked below.
    std::string printed = printedBy([&] { frame(); });
    // The window of 10 x 20 was opened after the push, so the pop also restores the window's
    // width.
    EXPECT_EQ(number("width"), 1920.0f);
    // The 8 pushes past 32 are ignored, and so are the 8 pops after the stack emptied: the last pop
    // brought back the state of the first push.
    EXPECT_EQ(number("deepest"), 1920.0f);
    EXPECT_EQ(hud.stackDepth, 0);
    // The first of the 40 pushes saved x = 3. The loop's translations move x on to 43, the 32
    // stored states hold 3 to 34, and popping them all ends at 3 again.
    EXPECT_FLOAT_EQ(hud.state.transform.m[12], 3.0f);
    EXPECT_NE(printed.find("UiPush"), std::string::npos) << printed;
    // Reported once per load, not every frame.
    printed = printedBy([&] { frame(); });
    EXPECT_EQ(printed, "");
    // Nothing pushed: no relative position.
    EXPECT_EQ(hud.lua.getGlobalString("x").length(), 0);
}

// The position is measured against the transform saved by the last push. Pushed at (100, 100) and
// moved on to (110, 120), the answer is (10, 20).
TEST_F(HudTest, relativePositionIsTheOriginInTheLastPushedWindow)
{
    ASSERT_TRUE(loadScript(R"(
        function draw()
            count = select('#', UiGetRelativePos())
            UiTranslate(100, 100)
            UiPush()
                UiTranslate(10, 20)
                x, y = UiGetRelativePos()
            UiPop()
            UiScale(0)
            UiPush()
                sx, sy = UiGetRelativePos()
            UiPop()
        end)"));
    frame();
    // select('#') counts the returned values, which tells no result apart from a returned nil or
    // zero.
    EXPECT_EQ(number("count"), 0.0f);
    EXPECT_FLOAT_EQ(number("x"), 10.0f);
    EXPECT_FLOAT_EQ(number("y"), 20.0f);
    // A saved transform that cannot be inverted answers the origin.
    EXPECT_EQ(number("sx"), 0.0f);
    EXPECT_EQ(number("sy"), 0.0f);
}

// An id is the label followed by a number counted per label. The count starts again with each
// frame, so the same button keeps its id as long as the script draws its buttons in the same
// order.
TEST_F(HudTest, buttonsTakeIdsByLabelAndOrderAndClickOnlyWhenReleasedOverThem)
{
    // Two image buttons labelled "OK" (the image is missing: no content) with borders 50 x 25, centred
    // at (100, 100) and (300, 100).
    ASSERT_TRUE(loadScript(R"(
        function draw()
            UiButtonImageBox("", 50, 25)
            UiPush() UiTranslate(100, 100) first = UiImageButton("OK") UiPop()
            UiPush() UiTranslate(300, 100) second = UiImageButton("OK") UiPop()
        end)"));
    input.onMouseMoveTo(100, 100);
    frame();
    EXPECT_STREQ(hud.lastHoverId.c_str(), "OK0");
    // The second button reaches 50 to each side of x = 300, so from 250 to 350. The 350 tried next
    // is exactly its right edge.
    input.onMouseMoveTo(300, 100);
    frame();
    EXPECT_STREQ(hud.lastHoverId.c_str(), "OK1");
    // Edges are outside.
    input.onMouseMoveTo(350, 100);
    frame();
    EXPECT_STREQ(hud.lastHoverId.c_str(), "");

    // One step is one frame: where the mouse is and what its button does before the frame runs.
    struct Step
    {
        int x;
        int y;
        int button; // 1 down, -1 up, 2 down and up within the frame, 0 none
    };
    const struct
    {
        const char* name;
        Step steps[4];
        // How many of the four steps are used. The unused ones are zero-initialised and would move
        // the mouse to (0, 0) if they were run.
        int count;
        bool clicked;
    } cases[] = {
        {"press and release on it", {{100, 100, 1}, {100, 100, -1}}, 2, true},
        {"released off it", {{100, 100, 1}, {500, 500, 0}, {500, 500, -1}}, 3, false},
        {"back on it before the release", {{100, 100, 1}, {500, 500, 0}, {100, 100, 0}, {100, 100, -1}}, 4, true},
        {"pressed elsewhere, released on it", {{500, 500, 1}, {100, 100, -1}}, 2, false},
        {"pressed and released on it within one frame", {{100, 100, 2}}, 1, true},
        {"moved onto it and clicked within one frame", {{500, 500, 0}, {100, 100, 2}}, 2, true},
        {"clicked beside it within one frame", {{500, 500, 2}}, 1, false},
    };
    // The cases share one Hud and one Input, so each must end with nothing held. The checks after
    // the inner loop make sure that no press leaks into the next case.
    for (const auto& c : cases) {
        bool clicked = false;
        for (int i = 0; i < c.count; i++) {
            const Step& step = c.steps[i];
            input.onMouseMoveTo(step.x, step.y);
            // The move comes before the press and the press before the release, so that button 2
            // gives a full click at the new position within a single frame.
            if (step.button > 0)
                input.onMouseDown(1);
            if (step.button < 0 || step.button == 2)
                input.onMouseUp(1);
            frame();
            // Looked at only for a plain press on the button. With press and release in one frame
            // the button has already been let go when the frame ends, so there is no held id to
            // see.
            if (i == 0 && c.clicked && step.button == 1) {
                EXPECT_STREQ(hud.activeId.c_str(), "OK0") << c.name;
            }
            // The script assigns first anew in each draw, so a click is lost from the global one
            // frame later and has to be gathered across the steps.
            clicked = clicked || flag("first");
            EXPECT_FALSE(flag("second")) << c.name;
        }
        EXPECT_EQ(clicked, c.clicked) << c.name;
        EXPECT_STREQ(hud.activeId.c_str(), "") << c.name;
        // The camera's name for it.
        EXPECT_STREQ(hud.pressedItemId.c_str(), "") << c.name;
    }
}

// The requested width of 300 counts when a button image is named. Without one, a button with no
// content is two borders of 10 wide, so x runs from 100 to 120.
TEST_F(HudTest, aRequestedButtonSizeAppliesWithAButtonImageAndHoverExcludesTheEdges)
{
    // Left and top aligned at (100, 100): the box runs from x 100 to 400 with the image, and is only the
    // borders' 20 wide without it. A size of powers of two keeps the mapping exact at the edges.
    hud.width = 1024;
    hud.height = 512;
    // Changed together with the width and height above, so that one unit stays one pixel at the
    // new size.
    hud.viewProjection = pixelView(1024, 512);
    ASSERT_TRUE(loadScript(R"(
        image = "box.png"
        function draw()
            UiTranslate(100, 100)
            UiAlign("left top")
            UiButtonImageBox(image, 10, 10)
            UiBlankButton(300, 50)
        end)"));
    // Left and right edges are tried with their inner neighbours: 100 and 400 miss while 101 and
    // 399 hit. No box.png is ever written to the folder, so it is the name being set, not a loaded
    // image, that makes the requested size apply.
    const struct
    {
        const char* image;
        int x;
        bool hovered;
    } cases[] = {
        {"box.png", 100, false}, {"box.png", 101, true}, {"box.png", 399, true}, {"box.png", 400, false},
        {"", 101, true}, {"", 119, true}, {"", 120, false}, {"", 200, false},
    };
    for (const auto& c : cases) {
        hud.lua.setGlobalString("image", c.image);
        input.onMouseMoveTo(c.x, 110);
        frame();
        // The blank button has an empty label, so its id is just the counter, "0".
        EXPECT_EQ(hud.lastHoverId == "0", c.hovered) << "'" << c.image << "' at " << c.x;
    }
}

// The track starts at x = 100, so the knob stands at 100 + value and a dragged value is the
// mouse's x minus 100, kept within 10 to 200.
TEST_F(HudTest, aDraggedSliderFollowsTheMouseWithinItsRangeAndReportsItsRelease)
{
    // The knob's image is missing without a window: a knob of no size at the value.
    ASSERT_TRUE(loadScript(R"(
        value = 50
        function draw()
            UiTranslate(100, 100)
            value, released = UiSlider("knob.png", "x", value, 10, 200)
        end)"));
    // The value 50 puts the knob at x = 150. The mouse at 152 still hovers it although the knob
    // has no size, so the slider can be grabbed a little beside its knob.
    input.onMouseMoveTo(152, 100);
    frame();
    EXPECT_STREQ(hud.lastHoverId.c_str(), "knob.png0");
    input.onMouseDown(1);
    frame();
    // The frame of the press leaves the value alone: it does not jump to the 52 under the mouse.
    // Dragging starts with the next frame.
    EXPECT_EQ(number("value"), 50.0f);
    input.onMouseMoveTo(130, 100);
    frame();
    EXPECT_EQ(number("value"), 30.0f);
    EXPECT_FALSE(flag("released"));
    // The mouse at 0 would mean -100, which is held at the lower limit of 10.
    input.onMouseMoveTo(0, 100);
    frame();
    EXPECT_EQ(number("value"), 10.0f);
    // The move and the release arrive in the same frame. The value still follows the mouse, 800
    // held at 200, and the release is reported along with it.
    input.onMouseMoveTo(900, 100);
    input.onMouseUp(1);
    frame();
    EXPECT_EQ(number("value"), 200.0f);
    EXPECT_TRUE(flag("released"));
    // One more frame without input: the value stays and released is true for a single frame only.
    frame();
    EXPECT_EQ(number("value"), 200.0f);
    EXPECT_FALSE(flag("released"));
    // A press and release on the knob within one frame moves it to the mouse and releases it.
    input.onMouseMoveTo(297, 100);
    // The value 200 left the knob at x = 300, so 297 is close enough to grab it. Unlike a press
    // alone, the click within one frame does move the value, to 297 - 100 = 197.
    input.onMouseDown(1);
    input.onMouseUp(1);
    frame();
    EXPECT_EQ(number("value"), 197.0f);
    EXPECT_TRUE(flag("released"));
    EXPECT_STREQ(hud.activeId.c_str(), "");
}

// Sounds of a flat interface go to the uiPool voices even while paused, and those of an in-world
// screen go to the screenPool voices only when the game runs. Loops need a running game in both
// cases.
TEST_F(HudTest, menuSoundsPlayWhilePausedAndLoopsNeverDo)
{
    {
        TFileOutputStream file;
        // No script has been written in this test yet, so data/ui does not exist. Writing an empty
        // file creates the folders before the stream opens the same path.
        folder.writeFile("data/ui/beep.wav", "");
        ASSERT_TRUE(file.open((folder / "data/ui/beep.wav").c_str(), false));
        TWavWriter wav(&file, 1, 44100, 16);
        // At 44100 samples a second these 4410 samples last a tenth of a second.
        int16_t pcm[4410];
        // A sawtooth that repeats every 100 samples, 441 times a second. Its values run from
        // -15000 to 99 * 300 - 15000 = 14700 and so fit 16 bits.
        for (int i = 0; i < 4410; i++)
            pcm[i] = int16_t((i % 100) * 300 - 15000);
        wav.write(pcm, int(sizeof(pcm)));
        ASSERT_TRUE(wav.finish());
        ASSERT_TRUE(file.close());
    }
    ASSERT_TRUE(loadScript(""));
    SoundManager& sounds = world.soundManager;
    // Counts the voices of a pool whose playing flag is set. A pool has a slot for each voice
    // whether or not it sounds, so the number of slots would tell nothing.
    auto playing = [](TAudioVoicePool* pool) {
        int count = 0;
        for (const auto& slot : pool->voices)
            count += slot.voice->playing.get() ? 1 : 0;
        return count;
    };
    world.game.setPaused(true);
    run("UiSound('beep.wav', 0.7) UiSoundLoop('beep.wav')");
    EXPECT_EQ(playing(insideOf(sounds).uiPool), 1);
    // While paused the loop is not even created, rather than created and silent.
    EXPECT_EQ(hud.loops.count(), 0);

    // An in-world screen is silent while paused; otherwise it plays on the screen voices.
    hud.inWorld = true;
    run("UiSound('beep.wav')");
    EXPECT_EQ(playing(insideOf(sounds).screenPool), 0);
    world.game.setPaused(false);
    run("UiSound('beep.wav')");
    EXPECT_EQ(playing(insideOf(sounds).screenPool), 1);
    // Still the one voice from the first call: the in-world sound did not also take a voice of the
    // flat interface.
    EXPECT_EQ(playing(insideOf(sounds).uiPool), 1);
    run("UiSoundLoop('beep.wav')");
    ASSERT_EQ(hud.loops.count(), 1);
    // Calling UiSoundLoop asks for the loop's volume by setting request. The near call has to
    // leave more than zero, or the silent case further down would prove nothing.
    EXPECT_GT(hud.loops.find("beep.wav")->value->request, 0.0f);
    // Beyond the falloff the screen's loop is asked for at no volume.
    hud.loops.find("beep.wav")->value->update();
    hud.falloff = 15.0f;
    // The screen is at least 20 units from the player whatever the other coordinates are. That is
    // past the falloff of 15, so the distance factor is 0.
    hud.worldPosition = TVec3(world.player.pose.transform.position.x + 20.0f, 0.0f, 0.0f);
    run("UiSoundLoop('beep.wav')");
    EXPECT_EQ(hud.loops.find("beep.wav")->value->request, 0.0f);
    // A missing sound plays nothing and is cached as such.
    run("UiSound('missing.ogg')");
    // The entry exists and holds a null sound. A later call finds the failure in the cache instead
    // of trying the file again, and code that reads this map has to expect null values.
    ASSERT_NE(hud.sounds.find("missing.ogg"), nullptr);
    EXPECT_EQ(hud.sounds.find("missing.ogg")->value, nullptr);
}

// The script asks for the mouse button before, inside and after a modal region, and the table
// gives the answers for four frames in a row.
TEST_F(HudTest, aModalRegionBlocksTheRestFromItsSecondFrameUntilAFrameAfterItEnds)
{
    ASSERT_TRUE(loadScript(R"(
        modal = true
        function draw()
            before = UiIsMouseDown()
            if modal then
                UiModalBegin()
                inside = UiIsMouseDown()
                UiModalEnd()
            end
            after = UiIsMouseDown()
        end)"));
    // Pressed once and never released: beginFrame forgets the press but the button stays held, so
    // a false answer below can only come from the modal rule.
    input.onMouseDown(1);
    // Frame 0: nothing knew of the region when before was asked, but after is already blocked.
    // Frame 1: before is blocked as well. Frame 2: the region is gone, yet the previous frame's
    // still blocks. Frame 3: all input is back.
    const struct
    {
        bool modal, before, inside, after;
    } frames[] = {
        {true, true, true, false},
        {true, false, true, false},
        {false, false, false, false},
        {false, true, false, true},
    };
    int n = 0;
    for (const auto& f : frames) {
        hud.lua.setGlobalBool("modal", f.modal);
        // The script does not assign inside in frames without the region, so without this reset
        // the true of frame 1 would still be there in frame 2.
        hud.lua.setGlobalBool("inside", false);
        frame();
        EXPECT_EQ(flag("before"), f.before) << "frame " << n;
        EXPECT_EQ(flag("inside"), f.inside) << "frame " << n;
        EXPECT_EQ(flag("after"), f.after) << "frame " << n;
        n++;
    }
}

// For a box of 100 x 50 at the cursor (10, 20), the centre gives 10 - 50 = -40 and 20 - 25 = -5,
// and the bottom right gives 10 - 100 = -90 and 20 - 50 = -30.
TEST_F(HudTest, alignmentPutsTheChosenPointOfTheBoxAtTheCursor)
{
    const struct
    {
        int h, v;
        float x, y;
    } cases[] = {
        {0, 0, 10, 20},    // top left at the cursor
        {1, 1, 10, 20},
        {2, 2, -40, -5},   // the centre
        {3, 3, -90, -30},  // bottom right
        {2, 0, -40, 20},
    };
    for (const auto& c : cases) {
        // The state is written directly, without a script, so nothing but the alignment codes and
        // the cursor enters the result.
        hud.state.transform = Hud::translated(TMat4(), 10.0f, 20.0f);
        hud.state.alignH = c.h;
        hud.state.alignV = c.v;
        const TMat4 m = hud.getAlignedTransform(TVec2(0.0f, 0.0f), TVec2(100.0f, 50.0f));
        // Elements 12 and 13 of the matrix hold its x and y translation.
        EXPECT_FLOAT_EQ(m.m[12], c.x) << c.h << " " << c.v;
        EXPECT_FLOAT_EQ(m.m[13], c.y) << c.h << " " << c.v;
    }
}

// Each case is a piece of Lua that sets state and returns up to four numbers, which are compared
// with the expected ones.
TEST_F(HudTest, stateFunctionsFollowTheirRules)
{
    ASSERT_TRUE(loadScript(""));
    // Filters multiply: 0.5 * 0.5 = 0.25. The centre of a 101 wide window is the whole number 50.
    // Safe margins centre a 1920 x 1080 area: (2560 - 1920) / 2 = 320 on the left, (1200 - 1080) /
    // 2 = 60 at the top. A second UiAlign replaces both directions, so 'left' also drops 'Middle',
    // and the words are found inside longer ones such as 'topleft'.
    const struct
    {
        const char* code;
        float expected[4];
        int count;
    } cases[] = {
        {"UiColorFilter(.5,.5,.5) UiColor(1,1,1) return UiGetColorForTest()", {0.5f, 0.5f, 0.5f, 1.0f}, 4},
        {"UiColor(1,1,1) UiColorFilter(.5,.5,.5) return UiGetColorForTest()", {0.5f, 0.5f, 0.5f, 1.0f}, 4},
        {"UiColorFilter(.5,1,1) UiColorFilter(.5,1,1) return UiGetFilterForTest()", {0.25f, 1.0f, 1.0f, 1.0f}, 4},
        {"UiWindow(101, 10) return UiCenter(), UiMiddle()", {50.0f, 5.0f}, 2},
        {"UiWindow(2560, 1080) return UiSafeMargins()", {320.0f, 0.0f, 2240.0f, 1080.0f}, 4},
        {"UiWindow(1920, 1200) return UiSafeMargins()", {0.0f, 60.0f, 1920.0f, 1140.0f}, 4},
        {"UiAlign('Center Middle') UiAlign('left') return UiGetAlignForTest()", {1.0f, 0.0f}, 2},
        {"UiAlign('topleft') return UiGetAlignForTest()", {1.0f, 1.0f}, 2},
        {"UiAlign('centered bottom') return UiGetAlignForTest()", {2.0f, 3.0f}, 2},
    };
    // Test-only readers of the state, registered on this Hud's machine.
    hud.lua.registerFunction("UiGetColorForTest", [](void* owner, TLuaArgs&, TLuaResult& result) {
        // The owner arrives as a void pointer and is first turned back into ScriptCore, then into
        // the derived Hud. Going straight from void to Hud would skip any adjustment between the
        // base's and the object's address.
        const TColor c = static_cast<Hud*>(static_cast<ScriptCore*>(owner))->state.color;
        // The order of the pushes is the order of the results in Lua: red, green, blue, alpha.
        result.pushNumber(c.r), result.pushNumber(c.g), result.pushNumber(c.b), result.pushNumber(c.a);
    });
    hud.lua.registerFunction("UiGetFilterForTest", [](void* owner, TLuaArgs&, TLuaResult& result) {
        const TColor c = static_cast<Hud*>(static_cast<ScriptCore*>(owner))->state.colorFilter;
        result.pushNumber(c.r), result.pushNumber(c.g), result.pushNumber(c.b), result.pushNumber(c.a);
    });
    hud.lua.registerFunction("UiGetAlignForTest", [](void* owner, TLuaArgs&, TLuaResult& result) {
        const UiDrawState& s = static_cast<Hud*>(static_cast<ScriptCore*>(owner))->state;
        result.pushInt(s.alignH), result.pushInt(s.alignV);
    });
    for (const auto& c : cases) {
        // Resets the draw state, so that no case sees the filter, window or alignment of the one
        // before.
        hud.tick(0.0f, input);
        // Wrapping the code in a function turns its return statement into an assignment to four
        // globals. Results the case does not return become nil, which is why only the first count
        // of them are compared.
        run((std::string("r1, r2, r3, r4 = (function() ") + c.code + " end)()").c_str());
        const char* names[4] = {"r1", "r2", "r3", "r4"};
        for (int i = 0; i < c.count; i++)
            EXPECT_FLOAT_EQ(number(names[i]), c.expected[i]) << c.code << " result " << i;
    }
}

TEST_F(HudTest, theMouseMapsThroughTheTransformAndRectanglesIncludeTheirEdges)
{
    // A size of powers of two keeps the mapping exact, so that the edges can be hit.
    hud.width = 1024;
    hud.height = 512;
    hud.viewProjection = pixelView(1024, 512);
    ASSERT_TRUE(loadScript(""));
    // One mouse position for all cases. A translation is subtracted, (300 - 100, 200 - 50) = (200,
    // 150), and a scale divides, 300 / 2 = 150.
    input.onMouseMoveTo(300, 200);
    const struct
    {
        const char* transform;
        float x, y;
    } cases[] = {
        {"", 300, 200},
        {"UiTranslate(100, 50)", 200, 150},
        {"UiScale(2)", 150, 100},
        {"UiScale(2, 1)", 150, 200},
        // y grows downwards: a quarter turn maps the screen's +x onto the window's -y.
        {"UiTranslate(100, 100) UiRotate(math.pi / 2)", -100, 200},
    };
    for (const auto& c : cases) {
        // Gives the Hud the mouse position and puts the transform back to the identity, since
        // run() alone would add each case's transform to the last one.
        hud.tick(0.0f, input);
        run((std::string(c.transform) + " mx, my = UiGetMousePos()").c_str());
        EXPECT_NEAR(number("mx"), c.x, 1e-3f) << c.transform;
        EXPECT_NEAR(number("my"), c.y, 1e-3f) << c.transform;
    }
    hud.tick(0.0f, input);
    // With the origin at (200, 100) the mouse is at (100, 100), exactly the corner of the first
    // rectangle, which counts as inside, unlike the edge of a button. Moved by 0.5 the mouse is at
    // 99.5, just past a width of 99.
    run("UiTranslate(200, 100) edge = UiIsMouseInRect(100, 100) inside = UiIsMouseInRect(101, 101) "
        "UiTranslate(0.5, 0) outside = UiIsMouseInRect(99, 100)");
    EXPECT_TRUE(flag("edge"));
    EXPECT_TRUE(flag("inside"));
    EXPECT_FALSE(flag("outside"));
}

// Live input means input not turned off by UiDisableInput. The script asks before and after that
// call within one run, so both halves see the same mouse and keys.
TEST_F(HudTest, inputFunctionsAnswerOnlyWithLiveInput)
{
    ASSERT_TRUE(loadScript(""));
    input.onMouseMoveTo(40, 30);
    input.onMouseDown(1);
    input.onKeyDown(KeyCode::Escape);
    // The function keys have consecutive codes, so F1 + 8 is F9.
    input.onKeyDown(KeyCode::F1 + 8);
    // No beginFrame follows, so the presses above are still new when the script asks for them.
    hud.tick(0.0f, input);
    run("down = UiIsMouseDown() pressed = UiIsMousePressed() esc = UiIsKeyPressed('ESC') any = UiIsKeyPressed('any') "
        "f9 = UiIsKeyPressed('F9') f5 = UiIsKeyPressed('f5') f13 = UiIsKeyPressed('f13') "
        "x = UiIsKeyPressed('x') UiDisableInput() blockedDown = UiIsMouseDown() blockedEsc = UiIsKeyPressed('esc') "
        "mx, my = UiGetMousePos()");
    EXPECT_TRUE(flag("down"));
    EXPECT_TRUE(flag("pressed"));
    EXPECT_TRUE(flag("esc"));
    EXPECT_TRUE(flag("any"));
    EXPECT_TRUE(flag("f9"));
    // A key that was not pressed and names such as 'f13' and 'x' answer false here, although 'any'
    // is true at the same moment.
    EXPECT_FALSE(flag("f5"));
    EXPECT_FALSE(flag("f13"));
    EXPECT_FALSE(flag("x"));
    EXPECT_FALSE(flag("blockedDown"));
    EXPECT_FALSE(flag("blockedEsc"));
    // The position is asked after UiDisableInput and is still given: disabling input blocks
    // buttons and keys, not where the mouse is.
    EXPECT_EQ(number("mx"), 40.0f);
    EXPECT_EQ(number("my"), 30.0f);
}

// A point straight ahead lands in the middle of the frame, (960, 540). The barrel leaves the
// middle where it is, so this test does not depend on that option.
TEST_F(HudTest, worldPointsMapIntoTheWindowWithTheirDistanceInFrontOfTheCamera)
{
    Camera camera;
    lookFromTheOriginAlongMinusZ(camera);
    ASSERT_TRUE(loadScript(""));
    run("ax, ay, ad = UiWorldToPixel({0, 0, -10}) bx, by, bd = UiWorldToPixel({0, 0, 10}) "
        "UiTranslate(100, 40) tx, ty = UiWorldToPixel({0, 0, -10})");
    EXPECT_NEAR(number("ax"), 960.0f, 0.01f);
    EXPECT_NEAR(number("ay"), 540.0f, 0.01f);
    EXPECT_FLOAT_EQ(number("ad"), 10.0f);
    // The distance is signed. A negative value is how a script learns that the point lies behind
    // the camera and should get no marker.
    EXPECT_FLOAT_EQ(number("bd"), -10.0f);
    // In the current window's units.
    EXPECT_NEAR(number("tx"), 860.0f, 0.01f);
    // The origin moved by (100, 40), so the same screen point reads 960 - 100 = 860 and 540 - 40 =
    // 500.
    EXPECT_NEAR(number("ty"), 500.0f, 0.01f);
}

// The marker lands where the player sees the point: the rendered frame's pixel moved by the barrel pass,
// which shows at pixel q the frame's point at radius r (0.9 + 0.05 r²) of q's radius r (x from -1 to 1,
// y scaled by the aspect); with the option off, the frame's pixel itself.
TEST_F(HudTest, worldPointsMapThroughTheBarrelTheFrameIsShownWith)
{
    Camera camera;
    lookFromTheOriginAlongMinusZ(camera);
    ASSERT_TRUE(loadScript(""));
    const float w = 1920.0f, h = 1080.0f, aspect = h / w;
    struct Case
    {
        int barrel;
        TVec3 point;
    };
    // Points to both sides of the centre and the centre itself, where the radius is 0 and nothing
    // moves. The first two are repeated with the option off and must then match the frame exactly.
    const Case cases[] = {
        {1, TVec3(4.0f, 2.0f, -10.0f)}, {1, TVec3(-9.0f, -4.0f, -10.0f)}, {1, TVec3(0.0f, 0.0f, -10.0f)},
        {0, TVec3(4.0f, 2.0f, -10.0f)}, {0, TVec3(-9.0f, -4.0f, -10.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "barrel " << c.barrel << " at " << c.point.toString().c_str());
        insideOf(world.game).options.barrel = c.barrel;
        const std::string call = "x, y = UiWorldToPixel({" + std::to_string(c.point.x) + ", " +
                                 std::to_string(c.point.y) + ", " + std::to_string(c.point.z) + "})";
        run(call.c_str());
        TVec2 frame;
        // The pixel of the rendered frame before any barrel, used as the reference.
        world.game.worldView().projectToPixels(frame, c.point, world.game.width(), world.game.height());
        // Turns the script's answer into the coordinates of the pass: -1 to 1 across, and down the
        // same scale shrunk by the aspect, so that r is a true distance on the screen.
        const float qx = 2.0f * number("x") / w - 1.0f, qy = (2.0f * number("y") / h - 1.0f) * aspect;
        const float r = std::sqrt(qx * qx + qy * qy);
        // At r = 1 the scale is 0.95, so a marker at the middle of the right edge shows the
        // frame's point at 0.95, which is pixel (0.95 + 1) / 2 * 1920 = 1872.
        const float scale = c.barrel == 0 ? 1.0f : 0.9f + 0.05f * r * r;
        // Applies the pass to the Hud's answer and expects the frame's pixel back. Checking in
        // this direction spares the test from inverting the cubic that the Hud has to solve.
        EXPECT_NEAR((qx * scale + 1.0f) * 0.5f * w, frame.x, 0.1f);
        EXPECT_NEAR((qy * scale / aspect + 1.0f) * 0.5f * h, frame.y, 0.1f);
    }
}

// A device with two sizes in mode 1 and empty lists for the other modes. It also checks its
// caller: a request outside the lists fails the test.
class ListedModes : public Device
{
public:
    int getResolutionCount(int mode) override { return mode == 1 ? 2 : 0; }
    void getResolution(int mode, int index, int* width, int* height) override
    {
        // On a wrong mode or index the assertion returns before the outputs are written, so the
        // Hud must limit what a script passes before it asks the device.
        ASSERT_EQ(mode, 1);
        ASSERT_TRUE(index == 0 || index == 1) << index;
        *width = index == 0 ? 800 : 1280;
        *height = index == 0 ? 600 : 720;
    }
};

// An index past the end gives the last size and a negative one the first. An empty list or an
// unknown mode gives zeros without asking the device for a size, since that request would fail the
// assertion in ListedModes.
TEST_F(HudTest, displayModesAreReadWithinTheirLists)
{
    ListedModes device;
    insideOf(world.game).device = &device;
    ASSERT_TRUE(loadScript(""));
    run("count = GetDisplayResolutionCount(1) w, h = GetDisplayResolution(1, 7) w0, h0 = GetDisplayResolution(1, -3) "
        "emptyW, emptyH = GetDisplayResolution(0, 0) badCount = GetDisplayResolutionCount(5) "
        "badW, badH = GetDisplayResolution(5, 0)");
    EXPECT_EQ(number("count"), 2.0f);
    EXPECT_EQ(number("w"), 1280.0f);
    EXPECT_EQ(number("h"), 720.0f);
    EXPECT_EQ(number("w0"), 800.0f);
    EXPECT_EQ(number("h0"), 600.0f);
    EXPECT_EQ(number("emptyW") + number("emptyH"), 0.0f);
    EXPECT_EQ(number("badCount"), 0.0f);
    EXPECT_EQ(number("badW") + number("badH"), 0.0f);
}

// The script's text is searched when it is loaded. No frame is drawn here, so a font in the cache
// can only come from that search.
TEST_F(HudTest, fontsAndSoundsNamedLiterallyArePreloadedTheFirstOfEachKindALine)
{
    const std::vector<uint8_t> font = readFontFile(shippedFontPath());
    folder.writeFile("data/fonts/f.ttf", std::string(font.begin(), font.end()));
    ASSERT_TRUE(loadScript("function draw()\r\n"
                           "    UiFont(\"fonts/f.ttf\", 24)\r\n"
                           "    local name = \"fonts/f.ttf\"\n"
                           "    UiFont(name, 32)\n"
                           "    UiFont(\"fonts/f.ttf\", 16) UiFont(\"fonts/f.ttf\", 20)\n"
                           "end\n"));
    // The cache key is the path with the size straight after it. This first call ends in a
    // carriage return and a newline, which must not disturb the search.
    EXPECT_NE(hud.fonts.find("fonts/f.ttf24"), nullptr);
    EXPECT_NE(hud.fonts.find("fonts/f.ttf16"), nullptr);
    // It is the second font call on its line, and the search takes the first of a kind per line.
    // Size 32 below is missing because its path is a variable. Both would be loaded when draw
    // first uses them.
    EXPECT_EQ(hud.fonts.find("fonts/f.ttf20"), nullptr);
    EXPECT_EQ(hud.fonts.find("fonts/f.ttf32"), nullptr);
    EXPECT_EQ(hud.fonts.count(), 2);
    EXPECT_EQ(hud.fonts.find("fonts/f.ttf24")->value->getPixelSize(), 24);
    hud.unload();
    EXPECT_EQ(hud.fonts.count(), 0);
}

// By file, as a host that has not loaded the script yet asks: the file is read as a script is, and one
// that is missing, outside the data folder or past a script's bound preloads nothing and says so.
TEST_F(HudTest, aScriptFileIsPreloadedByItsPath)
{
    const std::vector<uint8_t> font = readFontFile(shippedFontPath());
    folder.writeFile("data/fonts/f.ttf", std::string(font.begin(), font.end()));
    folder.writeFile("data/ui/menu.lua", "function draw()\n    UiFont(\"fonts/f.ttf\", 18)\nend\n");
    // The script is never loaded into the Hud: only its text is read, and success prints nothing.
    EXPECT_EQ(printedBy([&] { hud.preloadResources(TString("data/ui/menu.lua")); }), "");
    ASSERT_NE(hud.fonts.find("fonts/f.ttf18"), nullptr);
    EXPECT_EQ(hud.fonts.find("fonts/f.ttf18")->value->getPixelSize(), 18);
    EXPECT_EQ(hud.fonts.count(), 1);

    // This file and the next hold a font call that would be picked up if they were read, so the
    // count at the end proves that they were not.
    folder.writeFile("outside.lua", "UiFont(\"fonts/f.ttf\", 30)\n");
    folder.writeFile("data/ui/huge.lua", "UiFont(\"fonts/f.ttf\", 40)\n");
    // One byte more than a script may have. The message shows 4.1 MB against 4.0 because the size
    // is rounded up, so that it never reads as equal to the limit.
    std::filesystem::resize_file(folder / "data/ui/huge.lua", uint64_t(levelFileRule(LevelFileKind::Script).maxBytes) + 1);
    EXPECT_EQ(printedBy([&] { hud.preloadResources(TString("data/ui/none.lua")); }), "Script not found: data/ui/none.lua\n");
    EXPECT_EQ(printedBy([&] { hud.preloadResources(TString("outside.lua")); }), "Script not found: outside.lua\n");
    EXPECT_EQ(printedBy([&] { hud.preloadResources(TString("data/ui/huge.lua")); }),
              "Error: Refused data/ui/huge.lua: the file holds 4.1 MB, more than a script may (4.0 MB)\n");
    // Still the single font of size 18: neither 30 nor 40 was loaded.
    EXPECT_EQ(hud.fonts.count(), 1);
}

// A repeated request returns the same object, another size of the same file a different one.
TEST_F(HudTest, fontsAreCachedByPathAndSizeAndOutOfRangeSizesLoadNothing)
{
    const std::vector<uint8_t> font = readFontFile(shippedFontPath());
    folder.writeFile("data/fonts/f.ttf", std::string(font.begin(), font.end()));
    ASSERT_TRUE(loadScript(""));
    TFont* at16 = hud.getFont("fonts/f.ttf", 16);
    EXPECT_EQ(hud.getFont("fonts/f.ttf", 16), at16);
    EXPECT_NE(hud.getFont("fonts/f.ttf", 24), at16);
    // Zero, a negative size, the first size past the maximum and one far beyond it.
    for (int size : {0, -5, Hud::maxFontSize + 1, 100000}) {
        TFont* refused = nullptr;
        const std::string printed = printedBy([&] { refused = hud.getFont("fonts/f.ttf", size); });
        // A refused size yields a font object with pixel size 0 and not null, so drawing code can
        // use the result without a null check. It is cached too, so asking again returns the same
        // object.
        ASSERT_NE(refused, nullptr) << size;
        EXPECT_EQ(refused->getPixelSize(), 0) << size;
        EXPECT_NE(printed.find("Font size out of range"), std::string::npos) << printed;
        EXPECT_EQ(hud.getFont("fonts/f.ttf", size), refused) << "cached";
    }
    // Outside the data folder nothing is read.
    const std::string printed = printedBy([&] { hud.getFont("../../outside.ttf", 16); });
    EXPECT_NE(printed.find("Error opening font file"), std::string::npos) << printed;
}

// Ever new spellings of one file are one cache entry; ever new fonts stop at the cache's bound with one
// line, and what comes past it is a font without glyphs.
TEST_F(HudTest, fontsAreCachedByTheirFoldedPathAndTheCacheIsBounded)
{
    const std::vector<uint8_t> font = readFontFile(shippedFontPath());
    folder.writeFile("data/fonts/f.ttf", std::string(font.begin(), font.end()));
    ASSERT_TRUE(loadScript(R"(
        function spellings()
            for k = 0, 300 do UiFont("fonts/" .. string.rep("./", k) .. "f.ttf", 20) end
            UiFont("fonts//f.ttf", 20) UiFont("fonts\\f.ttf", 20) UiFont("other/../fonts/f.ttf", 20)
        end
        function sizes() for size = -1, -100, -1 do UiFont("fonts/f.ttf", size) end end)"));
    // 301 paths with a growing run of "./" and three other spellings all fold to fonts/f.ttf. With
    // the same size that is one entry, and the limit is never reached.
    std::string printed = printedBy([&] { run("spellings()"); });
    EXPECT_EQ(hud.fonts.count(), 1);
    EXPECT_EQ(printed, "");
    EXPECT_GT(hud.getFont("fonts/f.ttf", 20)->getPixelSize(), 0);

    // Sizes out of range are cached without loading anything: quick to fill the cache with.
    printed = printedBy([&] { run("sizes()"); });
    // One place is taken by size 20, so sizes -1 to -31 fill the cache to 32 and the other 69
    // requests are turned away.
    EXPECT_EQ(hud.fonts.count(), Hud::maxCachedFonts);
    const std::string limit = "The interface holds 32 fonts and 0 images already; not loaded: fonts/f.ttf\n";
    EXPECT_NE(printed.find(limit), std::string::npos) << printed;
    // The first and the last occurrence are the same, so the line was printed once for all of the
    // refused requests.
    EXPECT_EQ(printed.find("The interface holds"), printed.rfind("The interface holds"));
    EXPECT_LE(hud.fontBytes, Hud::fontCacheBudget);
    // A valid size that was not cached before gets a font without glyphs once the cache is full.
    // The line below shows that an entry made earlier still serves its real font.
    EXPECT_EQ(hud.getFont("fonts/f.ttf", 16)->getPixelSize(), 0);
    EXPECT_GT(hud.getFont("fonts/f.ttf", 20)->getPixelSize(), 0);

    // A ".." removes the folder before it, but one with nothing left to remove is kept: a/../../b
    // becomes ../b. Folding therefore never hides that a path leads outside its start.
    const struct
    {
        const char* path;
        const char* folded;
    } cases[] = {
        {"a/./b//c", "a/b/c"}, {"./a", "a"}, {"a/b/../c", "a/c"}, {"../a", "../a"},
        {"a/../../b", "../b"}, {"/x/./y/", "/x/y"}, {"a\\b", "a/b"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(foldPath(c.path).c_str(), c.folded) << c.path;
}

// Without a context the drawing calls still fill quadMesh, so the geometry can be read from there.
// Each call replaces what the last one left.
TEST_F(HudTest, quadAndNineSliceGeometry)
{
    // Reads the first four floats of vertex i: x, y, u and v. It steps by the mesh's own stride,
    // so further data in a vertex does not matter.
    auto vertex = [&](int i) {
        const float* v = reinterpret_cast<const float*>(hud.quadMesh.vertices.getData() + i * hud.quadMesh.vertices.getStride());
        return std::array<float, 4>{v[0], v[1], v[2], v[3]};
    };
    hud.drawQuad(TVec2(1, 2), TVec2(3, 4), TVec2(0.1f, 0.2f), TVec2(0.3f, 0.4f));
    ASSERT_EQ(hud.quadMesh.vertices.getCount(), 4);
    // The corners run top left, bottom left, bottom right, top right. The v values are swapped
    // against y: the top edge at y = 2 gets 0.4, the bottom edge 0.2, because images are stored
    // flipped.
    const std::array<float, 4> quad[4] = {{1, 2, 0.1f, 0.4f}, {1, 4, 0.1f, 0.2f}, {3, 4, 0.3f, 0.2f}, {3, 2, 0.3f, 0.4f}};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(vertex(i), quad[i]) << i;
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const uint32_t quadIndices[6] = {0, 1, 2, 2, 3, 0};
    ASSERT_EQ(hud.quadMesh.indices.getCount(), 6);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(hud.quadMesh.indices.getIndices()[i], quadIndices[i]);

    // Border 8 on a 64 x 64 image: the middle column samples 9/64 .. 55/64, the right one 56/64 .. 1.
    hud.drawImageBox(TVec2(0, 0), TVec2(100, 80), TVec2(8, 8), 64, 64);
    // Nine quads of four vertices and six indices. Neighbours share no vertices, since their
    // texture coordinates differ along the common edge.
    ASSERT_EQ(hud.quadMesh.vertices.getCount(), 36);
    ASSERT_EQ(hud.quadMesh.indices.getCount(), 54);
    // The quads lie row by row, three to a row, and quad k uses the vertices from 4 * k on.
    for (int k = 0; k < 9; k++) {
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(hud.quadMesh.indices.getIndices()[6 * k + i], 4 * k + quadIndices[i]) << k;
    }
    const int centre = 4 * 4;  // quad 4: middle row, middle column
    EXPECT_FLOAT_EQ(vertex(centre)[0], 8.0f);
    EXPECT_FLOAT_EQ(vertex(centre)[1], 8.0f);
    // Vertex + 2 is the opposite corner of a quad, here 100 - 8 = 92 across and 80 - 8 = 72 down.
    EXPECT_FLOAT_EQ(vertex(centre + 2)[0], 92.0f);
    EXPECT_FLOAT_EQ(vertex(centre + 2)[1], 72.0f);
    EXPECT_FLOAT_EQ(vertex(centre)[2], 9.0f / 64.0f);
    EXPECT_FLOAT_EQ(vertex(centre + 2)[2], 55.0f / 64.0f);
    // Its v runs from 1 - 9/64 at the top edge to 9/64 at the bottom.
    EXPECT_FLOAT_EQ(vertex(centre)[3], 1.0f - 9.0f / 64.0f);
    EXPECT_FLOAT_EQ(vertex(centre + 2)[3], 9.0f / 64.0f);
    // Quad 5 is the middle row's right column. It starts at texel 56 while the middle column stops
    // at 55, just as that one starts at 9 and not at 8.
    const int right = 4 * 5;
    EXPECT_FLOAT_EQ(vertex(right)[2], 56.0f / 64.0f);
    EXPECT_FLOAT_EQ(vertex(right + 2)[2], 1.0f);
    // The top left corner: u 0 .. 8/64, v 1 .. 1 - 8/64.
    EXPECT_FLOAT_EQ(vertex(0)[3], 1.0f);
    EXPECT_FLOAT_EQ(vertex(2)[3], 1.0f - 8.0f / 64.0f);

    // Narrower than two borders: the slices overlap, nothing is clamped.
    hud.drawImageBox(TVec2(0, 0), TVec2(10, 10), TVec2(8, 8), 64, 64);
    EXPECT_FLOAT_EQ(vertex(4)[0], 8.0f);   // the middle column starts at 8 ...
    EXPECT_FLOAT_EQ(vertex(4 + 2)[0], 2.0f);  // ... and ends at 2
}

// Full volume up to 2 units, silence from the falloff on, and a straight line between: at 8.5 with
// a falloff of 15 the factor is (15 - 8.5) / 13 = 0.5.
TEST_F(HudTest, inWorldSoundsFadeBetweenTwoUnitsAndTheFalloff)
{
    hud.falloff = 15.0f;
    const struct
    {
        float distance, factor;
    } cases[] = {{0.0f, 1.0f}, {2.0f, 1.0f}, {8.5f, 0.5f}, {15.0f, 0.0f}, {100.0f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(hud.distanceFactor(c.distance), c.factor) << c.distance;
    // With the falloff at 2 the fading range has no length, and a plain division by it would be by
    // zero. The result must still be a clean step from 1 to 0.
    hud.falloff = 2.0f;
    EXPECT_EQ(hud.distanceFactor(1.0f), 1.0f);
    EXPECT_EQ(hud.distanceFactor(3.0f), 0.0f);
}

// Without a second argument the general amount is raised, with true the music's. The 0.25 for the
// music leaves the 0.5 of the first call as it was.
TEST_F(HudTest, muteRaisesTheSoundManagersAmountsForTheFrame)
{
    ASSERT_TRUE(loadScript(""));
    SoundManager& sounds = world.soundManager;
    run("UiMute(0.5)");
    EXPECT_EQ(insideOf(sounds).muteAmount, 0.5f);
    EXPECT_EQ(insideOf(sounds).musicMuteAmount, 0.0f);
    run("UiMute(0.25, true)");
    EXPECT_EQ(insideOf(sounds).muteAmount, 0.5f);
    EXPECT_EQ(insideOf(sounds).musicMuteAmount, 0.25f);
    run("UiMute(0/0, true)");
    EXPECT_EQ(insideOf(sounds).muteAmount, 0.5f);
}

TEST_F(HudTest, aScriptThatNeverEndsItsDrawIsStoppedAndTheNextFrameRuns)
{
    // A small budget, so that the endless loop below is cut off quickly.
    hud.lua.instructionBudget = 1000000;
    ASSERT_TRUE(loadScript(R"(
        frames = 0
        function draw()
            frames = frames + 1
            if frames == 1 then while true do end end
        end)"));
    const std::string printed = printedBy([&] { frame(); });
    EXPECT_NE(printed.find("instruction budget"), std::string::npos) << printed;
    frame();
    // The count was raised before the loop began, so the stopped frame kept its change, and the
    // next draw started with a budget of its own.
    EXPECT_EQ(number("frames"), 2.0f);
}

// "draw" is looked up at every frame: one defined in "init", or replaced or removed later, is followed.
TEST_F(HudTest, drawIsLookedUpAtEveryFrame)
{
    // Loading runs init, which defines draw only then, so a lookup made before init would have
    // found nothing.
    ASSERT_TRUE(loadScript(R"(
        drawn = 0
        function init()
            function draw() drawn = drawn + 1 end
        end)"));
    frame();
    EXPECT_EQ(number("drawn"), 1.0f);
    run("function draw() drawn = drawn + 10 end");
    frame();
    // The replaced function adds 10 to the 1 of the first frame, with no reload in between.
    EXPECT_EQ(number("drawn"), 11.0f);
    run("draw = nil");
    // A script without a draw function is allowed: the frame passes without a message and the
    // count stays.
    EXPECT_EQ(printedBy([&] { frame(); }), "");
    EXPECT_EQ(number("drawn"), 11.0f);
}

TEST_F(HudTest, commandsSetTheGamesRequestsAndIgnoreOtherNames)
{
    ASSERT_TRUE(loadScript(""));
    Game& game = world.game;
    // The expected numbers are the values of GameState, with 0 for no request. Names are matched
    // with their case, so 'GAME.MENU' does nothing, and neither does a call without arguments.
    const struct
    {
        const char* code;
        int state;
    } states[] = {
        {"Command('game.menu')", 2},
        {"Command('game.exitlevel')", 2},
        {"Command('game.about')", 3},
        {"Command('game.startui', 'ui/custom.lua')", 4},
        {"Command('game.startlevel', 'first.xml')", 5},
        {"Command('game.startmission', 'm1', 'first.xml', 'a b')", 5},
        {"Command('game.quit')", 7},
        {"Command('GAME.MENU')", 0},
        {"Command('game.applygraphics')", 0},
        {"Command()", 0},
    };
    for (const auto& c : states) {
        // Cleared before each command, so that an ignored one shows as 0 and not as the request of
        // the case before.
        insideOf(game).requestedState = GameState::None;
        run(c.code);
        EXPECT_EQ(int(insideOf(game).requestedState), c.state) << c.code;
    }
    // The loop's later commands did not touch the script path. It is kept as given, while a
    // level's name gets data/level/ put in front.
    EXPECT_STREQ(insideOf(game).customUiScript.c_str(), "ui/custom.lua");
    EXPECT_STREQ(game.levelPath().c_str(), "data/level/first.xml");
    EXPECT_STREQ(game.missionId().c_str(), "m1");
    EXPECT_STREQ(game.missionLayers().c_str(), "a b");
    // Starting a plain level after a mission has to clear the mission's id and layers, or the
    // level would start with the old mission's settings.
    run("Command('game.startlevel', 'first.xml')");
    EXPECT_STREQ(game.missionId().c_str(), "");
    EXPECT_STREQ(game.missionLayers().c_str(), "");

    // Pausing takes effect at once. The other three only set flags on the game, which is why they
    // can all be given in one run without disturbing each other.
    run("Command('game.pause') Command('game.quicksave') Command('game.quickload') Command('game.restart')");
    EXPECT_TRUE(game.paused());
    EXPECT_TRUE(insideOf(game).quickSaveRequested);
    EXPECT_TRUE(insideOf(game).quickLoadRequested);
    EXPECT_TRUE(insideOf(game).restartLevelRequested);
    run("Command('game.unpause')");
    EXPECT_FALSE(game.paused());
    // Not a web address: refused, with a line, and nothing runs.
    const std::string printed = printedBy([&] { run("Command('game.openurl', '/bin/sh')"); });
    EXPECT_NE(printed.length(), 0u);
}

} // namespace

// An interface's sound is judged from its header like any sound read whole: a WAV whose format chunk
// claims 2 GB is refused with one line once its header was read, and the file is not read on to its end.
TEST_F(HudTest, aWavWhoseFormatChunkIsPastItsBoundIsRefusedFromItsHeader)
{
    // The length is passed because the text contains zero bytes, at which a plain C string would
    // end. The last four bytes are the chunk's size, lowest byte first: 0x7fffffff, the 2147483647
    // of the message.
    const std::string riff("RIFF\x24\0\0\0WAVEfmt \xff\xff\xff\x7f", 20);
    folder.writeFile("data/ui/big.wav", riff + std::string("\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 16));
    // Within the bound of sound files, so that its header is judged (one of 1.9 GB is refused by its size).
    std::filesystem::resize_file(folder / "data/ui/big.wav", uint64_t(24) << 20);
    ASSERT_TRUE(loadScript(""));
    // Two calls but one line: the failure of the first is kept in the cache, so the second does
    // not open the file again.
    const std::string printed = printedBy([&] { run("UiSound('big.wav') UiSound('big.wav')"); });
    EXPECT_EQ(printed,
              "Sound data/ui/big.wav was not loaded: its format chunk holds 2147483647 bytes, more than 65536\n");
    ASSERT_NE(hud.sounds.find("big.wav"), nullptr);
    EXPECT_EQ(hud.sounds.find("big.wav")->value, nullptr);
}
