// In-world screens: the bulged surface, the cursor under the player's mouse, focus, the scene-file
// payload with its script run again, and (under Xvfb) the script and the cursor drawn into the picture.
#include "../game/SmallLevel.h"
#include "../game/TestGame.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/GlTest.h"
#include "support/SceneTestAccess.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/streams/TFileOutputStream.h"
#include "core/streams/TMemoryStream.h"
#include "audio/TAudioLoop.h"
#include "game/Camera.h"
#include "game/DebugOverlay.h"
#include "gameplay/Screen.h"
#include "graphics/TPngWriter.h"
#include "graphics/TRenderContext.h"
#include "platform/Input.h"
#include "script/Hud.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Counts its callbacks and keeps what it saw of the mouse.
const char* const CountingScript = R"(
    inits = (inits or 0) + 1
    ticks = 0
    updates = 0
    presses = 0
    function tick()
        ticks = ticks + 1
        mouseX, mouseY = UiGetMousePos()
        if UiIsMousePressed() then presses = presses + 1 end
    end
    function update() updates = updates + 1 end
)";

class ScreenTest : public testing::Test
{
protected:
    ScreenTest() { folder.writeFile("data/ui/screen.lua", CountingScript); }

    Screen* makeScreen(bool interactive)
    {
        Screen* screen = new Screen(game.scene());
        screen->script = "data/ui/screen.lua";
        screen->resolution[0] = 64;
        screen->resolution[1] = 48;
        screen->size = TVec2(2.0f, 1.0f);
        screen->interactive = interactive;
        screen->init(game.scene());
        return screen;
    }
    // The world makes every screen's script as a Hud.
    static Hud& hudOf(Screen& screen) { return *static_cast<Hud*>(screen.hud); }
    float global(Screen& screen, const char* name) { return hudOf(screen).lua.getGlobalNumber(name); }

    // input becomes a new frame with the mouse moved by dx, dy, and button 1 pressed when asked.
    static Input& nextFrame(Input& input, int dx, int dy, bool press = false)
    {
        input.beginFrame();
        input.onMouseMoveBy(dx, dy);
        if (press)
            input.onMouseDown(1);
        return input;
    }

    TempFolder folder;
    ScopedWorkingDirectory inFolder{folder.path()};
    TestGame game;
};

TEST_F(ScreenTest, theSurfaceIsAGridBulgedAtItsCentre)
{
    for (float bulge : {0.0f, 0.3f}) {
        SCOPED_TRACE(bulge);
        Screen screen(game.scene());
        screen.size = TVec2(2.0f, 1.0f);
        screen.bulge = bulge;
        screen.buildMesh(game.scene());
        ASSERT_EQ(screen.mesh.vertices.getCount(), 512);
        ASSERT_EQ(screen.mesh.indices.getCount(), 2790);
        const TVertexBuffer& vertices = screen.mesh.vertices;
        auto vertex = [&](int r, int c) {
            const float* f = reinterpret_cast<const float*>(vertices.getData() + (r * 32 + c) * vertices.getStride());
            return std::vector<float>(f, f + 8);  // position, normal, texture coordinate
        };
        for (int corner : {0, 31, 15 * 32, 15 * 32 + 31}) {
            const std::vector<float> v = vertex(corner / 32, corner % 32);
            EXPECT_NEAR(std::fabs(v[0]), 1.0f, 1e-6f);
            EXPECT_NEAR(std::fabs(v[1]), 0.5f, 1e-6f);
            EXPECT_NEAR(v[2], 0.0f, 1e-6f) << "corners stay on the plane";
        }
        // The grid has no vertex at the exact centre: the middle rows and columns lie half a cell off.
        const std::vector<float> middle = vertex(7, 15);
        const float u = 15.0f / 31.0f, v = 7.0f / 15.0f;
        const float o2 = ((2 * u - 1) * (2 * u - 1) + (2 * v - 1) * (2 * v - 1)) * 0.5f;
        EXPECT_NEAR(middle[2], (1.0f - o2) * bulge, 1e-6f);
        EXPECT_NEAR(middle[6], u, 1e-6f);
        EXPECT_NEAR(middle[7], v, 1e-6f);
        if (bulge == 0.0f) {
            for (int i = 0; i < 512; i++) {
                const std::vector<float> f = vertex(i / 32, i % 32);
                EXPECT_NEAR(f[5], 1.0f, 1e-6f) << "a flat screen faces +Z";
            }
        } else {
            // A bulge tilts the border normals outward.
            EXPECT_LT(vertex(7, 0)[3], 0.0f);
            EXPECT_GT(vertex(7, 31)[3], 0.0f);
        }
        // The first cell: triangles k, k + 1, k + 33 and k + 33, k + 32, k.
        const uint32_t* indices = screen.mesh.indices.getIndices();
        const uint32_t first[] = {0, 1, 33, 33, 32, 0};
        EXPECT_EQ(std::memcmp(indices, first, sizeof(first)), 0);
    }
}

TEST_F(ScreenTest, theFocusedScreensCursorFollowsTheMouseInsideThePicture)
{
    Screen* screen = makeScreen(true);
    EXPECT_EQ(global(*screen, "inits"), 1.0f);
    EXPECT_EQ(screen->input.getMouseX(), 32) << "the cursor starts in the middle";
    EXPECT_EQ(screen->input.getMouseY(), 24);
    game.scene().useScreen(screen);
    struct Case
    {
        const char* name;
        int dx, dy;
        int x, y;  // afterwards
    };
    const Case cases[] = {
        {"a small move", 5, -4, 37, 20},
        {"far right and up: held at the border, inclusive", 100000, -100000, 64, 0},
        {"far left and down", -2147483647, 2147483647, 0, 48},
        {"back in", 10, -8, 10, 40},
    };
    Input input;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->tick(game.scene(), 0.016f, nextFrame(input, c.dx, c.dy));
        EXPECT_EQ(screen->input.getMouseX(), c.x);
        EXPECT_EQ(screen->input.getMouseY(), c.y);
        EXPECT_EQ(global(*screen, "mouseX"), float(c.x)) << "the script sees the cursor";
        EXPECT_EQ(global(*screen, "mouseY"), float(c.y));
    }

    // The player's button reaches the focused screen's script once.
    screen->tick(game.scene(), 0.016f, nextFrame(input, 0, 0, true));
    EXPECT_EQ(global(*screen, "presses"), 1.0f);

    // Out of focus: the cursor stays, the button stays held, but the press is not seen again.
    game.scene().useScreen(nullptr);
    screen->tick(game.scene(), 0.016f, nextFrame(input, 7, 7));
    screen->tick(game.scene(), 0.016f, nextFrame(input, 7, 7));
    EXPECT_EQ(screen->input.getMouseX(), 10);
    EXPECT_EQ(screen->input.getMouseY(), 40);
    EXPECT_TRUE(screen->input.isMouseDown(1));
    EXPECT_EQ(global(*screen, "presses"), 1.0f);
    EXPECT_EQ(global(*screen, "ticks"), 7.0f);
    delete screen;
}

// A screen's script comes with the level: like a level script it reads the options but cannot change them.
TEST_F(ScreenTest, aScreensScriptMayReadButNotChangeTheOptions)
{
    game.registry.setInt("options.gfx.quality", 2);
    folder.writeFile("data/ui/options.lua", R"(
        SetInt('options.gfx.quality', 0)
        q = GetInt('options.gfx.quality')
        function tick() ClearKey('options') SetInt('level.screen', 1) end
    )");
    Screen* screen = nullptr;
    const std::string printed = printedBy([&] {
        screen = new Screen(game.scene());
        screen->script = "data/ui/options.lua";
        screen->init(game.scene());
        Input input;
        screen->tick(game.scene(), 0.1f, input);
    });
    EXPECT_EQ(printed, "A level script may not change the options: options.gfx.quality\n");
    EXPECT_EQ(global(*screen, "q"), 2.0f);
    EXPECT_EQ(game.registry.getInt("options.gfx.quality"), 2);
    EXPECT_EQ(game.registry.getInt("level.screen"), 1);
    delete screen;
}

// A level or scene file may hold any number of screens of up to 4096 x 4096: past the scene's bounds a
// screen gets no picture, no script and no mesh, with one line, and the others keep theirs.
TEST_F(ScreenTest, theScreensOfASceneShareABoundedPictureMemory)
{
    struct Side { int32_t width, height, count; };
    const struct
    {
        const char* name;
        std::vector<Side> screens;  // made in this order
        std::vector<int> refused;   // indices of the screens left without a picture
        const char* message;
    } cases[] = {
        {"a busy level fits", {{640, 480, 40}, {1920, 1080, 8}}, {}, ""},
        {"five of the largest fill the bytes", {{4096, 4096, 6}}, {5}, "would take more than 256 MiB"},
        {"a small one still fits after a large one is refused", {{4096, 4096, 5}, {4096, 2048, 1}, {1024, 1024, 1}},
         {5}, "would take more than 256 MiB"},
        {"the count is bounded", {{1, 1, Screen::maxPicturedScreens + 2}},
         {Screen::maxPicturedScreens, Screen::maxPicturedScreens + 1}, "already has 256 screens with pictures"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Screen*> screens;
        const std::string printed = printedBy([&] {
            for (const Side& side : c.screens) {
                for (int i = 0; i < side.count; i++) {
                    Screen* screen = new Screen(game.scene());
                    screen->resolution[0] = side.width;
                    screen->resolution[1] = side.height;
                    screen->init(game.scene());
                    screens.push_back(screen);
                }
            }
        });
        int64_t bytes = 0;
        for (int i = 0; i < int(screens.size()); i++) {
            const bool refused = std::find(c.refused.begin(), c.refused.end(), i) != c.refused.end();
            EXPECT_EQ(screens[i]->hud == nullptr, refused) << i;
            EXPECT_EQ(screens[i]->mesh.indices.getCount() == 0, refused) << i;
            EXPECT_EQ(screens[i]->pictureBytes, refused ? 0 : int64_t(screens[i]->resolution[0]) * screens[i]->resolution[1] * 3);
            bytes += screens[i]->pictureBytes;
        }
        EXPECT_EQ(insideOf(game.scene()).picturedScreens, int32_t(screens.size() - c.refused.size()));
        EXPECT_EQ(insideOf(game.scene()).screenPictureBytes, bytes);
        EXPECT_LE(bytes, Screen::maxPictureBytes);
        // One line for each screen left dark.
        size_t lines = 0;
        for (size_t at = printed.find("gets no picture"); at != std::string::npos; at = printed.find("gets no picture", at + 1))
            lines++;
        EXPECT_EQ(lines, c.refused.size()) << printed;
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        // A dark screen is ticked, stepped and drawn as one without a script.
        Input input;
        for (Screen* screen : screens) {
            screen->tick(game.scene(), 0.1f, input);
            screen->update(0.1f);
            screen->draw(game.scene());
        }
        game.scene().clear();
        EXPECT_EQ(insideOf(game.scene()).picturedScreens, 0);
        EXPECT_EQ(insideOf(game.scene()).screenPictureBytes, 0);
    }
}

// A screen that leaves gives its room back; a screen initialised again counts once.
TEST_F(ScreenTest, aScreenThatLeavesMakesRoomForAnother)
{
    std::vector<Screen*> screens;
    printedBy([&] {
        for (int i = 0; i < 6; i++) {
            Screen* screen = new Screen(game.scene());
            screen->resolution[0] = screen->resolution[1] = Screen::maxResolution;
            screen->init(game.scene());
            screens.push_back(screen);
        }
    });
    ASSERT_FALSE(screens[5]->hud);
    screens[0]->init(game.scene());
    EXPECT_EQ(insideOf(game.scene()).picturedScreens, 5);
    delete screens[0];
    EXPECT_EQ(insideOf(game.scene()).picturedScreens, 4);
    screens[5]->init(game.scene());
    EXPECT_TRUE(screens[5]->hud);
    EXPECT_EQ(insideOf(game.scene()).picturedScreens, 5);
    EXPECT_EQ(insideOf(game.scene()).screenPictureBytes, 5 * screens[5]->pictureBytes);
}

TEST_F(ScreenTest, aScreenThatIsOffRunsNoScriptCallbacks)
{
    Screen* screen = makeScreen(false);
    Input input;
    screen->tick(game.scene(), 0.016f, input);
    screen->update(0.016f);
    EXPECT_EQ(global(*screen, "ticks"), 1.0f);
    EXPECT_EQ(global(*screen, "updates"), 1.0f);
    screen->enabled = false;
    screen->tick(game.scene(), 0.016f, input);
    screen->update(0.016f);
    screen->draw(game.scene());
    EXPECT_EQ(global(*screen, "ticks"), 1.0f);
    EXPECT_EQ(global(*screen, "updates"), 1.0f);
    // A screen that is not interactive never takes the player's input, focused or not.
    game.scene().useScreen(screen);
    screen->enabled = true;
    screen->tick(game.scene(), 0.016f, nextFrame(input, 5, 5));
    EXPECT_EQ(screen->input.getMouseX(), 0);
    delete screen;
}

TEST_F(ScreenTest, theGamesUpdateFadesTheScreensLoopsTowardTheirRequests)
{
    Screen* screen = makeScreen(false);
    TAudioLoop* loop = nullptr;
    printedBy([&] { loop = hudOf(*screen).getLoop("snd/hum.ogg"); });  // silent: no such file
    ASSERT_NE(loop, nullptr);
    loop->request = 0.5f;
    Input input;
    Camera camera;
    DebugOverlay overlay;
    GameTestAccess inside = insideOf(game.game);
    inside.input = &input;
    inside.camera = &camera;
    inside.debugOverlay = &overlay;
    game.game.update();
    EXPECT_EQ(loop->request, 0.0f) << "the request was taken and cleared";
    inside.camera = nullptr;
    inside.debugOverlay = nullptr;
    inside.input = nullptr;
    delete screen;
}

TEST_F(ScreenTest, thePayloadRestoresTheFieldsAndRunsTheScriptAgain)
{
    Screen* screen = makeScreen(true);
    screen->enabled = false;
    screen->bulge = 0.25f;
    screen->emissive = 3.0f;
    screen->fxRaster = 0.1f;
    screen->fxCa = 0.2f;
    screen->fxNoise = 0.3f;
    screen->fxGlitch = 0.4f;
    TMemoryStream stream;
    {
        BinaryWriter writer(&stream);
        screen->writeState(writer);
    }
    const std::vector<uint8_t> bytes(stream.data(), stream.data() + stream.size());
    const size_t n = std::strlen("data/ui/screen.lua");
    ASSERT_EQ(bytes.size(), 72u + n);
    int32_t width = 0;
    std::memcpy(&width, bytes.data() + 41, 4);
    EXPECT_EQ(width, 64);

    auto readInto = [&](Screen& into, const std::vector<uint8_t>& data) {
        TMemoryStream in;
        in.write(data.data(), data.size());
        BinaryReader reader(&in);
        into.readState(reader);
        // As the Scene's reader does once the fields are read.
        if (!reader.failed())
            into.init(game.scene());
        return !reader.failed();
    };
    Screen copy(game.scene());
    ASSERT_TRUE(readInto(copy, bytes));
    EXPECT_FALSE(copy.enabled);
    EXPECT_TRUE(copy.interactive);
    EXPECT_EQ(copy.resolution[0], 64);
    EXPECT_EQ(copy.resolution[1], 48);
    EXPECT_EQ(copy.bulge, 0.25f);
    EXPECT_EQ(copy.emissive, 3.0f);
    EXPECT_EQ(copy.fxGlitch, 0.4f);
    ASSERT_NE(copy.hud, nullptr);
    EXPECT_EQ(global(copy, "inits"), 1.0f) << "the script started again from its init";
    EXPECT_EQ(copy.mesh.vertices.getCount(), 512);
    EXPECT_EQ(copy.input.getMouseX(), 32);

    // A picture size no target can have fails the read.
    for (int32_t side : {0, -5, 1000000}) {
        SCOPED_TRACE(side);
        std::vector<uint8_t> bad = bytes;
        std::memcpy(bad.data() + 45, &side, 4);
        Screen refused(game.scene());
        EXPECT_FALSE(readInto(refused, bad));
        EXPECT_EQ(refused.hud, nullptr);
    }
    // Cut anywhere: refused, never read past the end (a cut script path is refused with a line too).
    printedBy([&] {
        for (size_t cut = 0; cut < bytes.size(); cut++) {
            Screen refused(game.scene());
            const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
            EXPECT_FALSE(readInto(refused, head)) << cut;
        }
    });
    // A script path that leaves the data folder is refused: the screen runs no script.
    std::vector<uint8_t> escaping(bytes.begin(), bytes.begin() + 49);
    const std::string outside = "../secret.lua";
    escaping.insert(escaping.end(), outside.begin(), outside.end() + 1);
    escaping.insert(escaping.end(), bytes.begin() + std::ptrdiff_t(49 + n + 1), bytes.end());
    Screen refusedScript(game.scene());
    std::string printed = printedBy([&] { EXPECT_TRUE(readInto(refusedScript, escaping)); });
    EXPECT_NE(printed.find("secret"), std::string::npos) << printed;
    EXPECT_EQ(refusedScript.script.length(), 0);
    EXPECT_FALSE(hudOf(refusedScript).loaded);
    delete screen;
}

// Screens of a level file stay where the level puts them: in a shape off its body, on a turned body, in
// a compound (whose merged grid moves its shape), and on their own; one in a shape moves with its body.
class ScreenLevel : public SmallLevel
{
protected:
    TVec3 screenPosition(const char* tag)
    {
        const Screen* screen = static_cast<const Screen*>(tagged(tag));
        EXPECT_NE(screen, nullptr) << tag;
        TTransform world;
        if (screen)
            screen->getWorldTransform(world);
        return world.position;
    }
};

TEST_F(ScreenLevel, screensStayWhereTheLevelPutsThemAndMoveWithTheirBody)
{
    const std::string screens = R"(
        <body pos="10 0 0" tags="b0"><voxbox pos="2 0 0" size="4 4 4">
          <screen pos="0.5 1 0" size="1 1" tags="s0"/></voxbox></body>
        <body pos="10 0 -5" rot="0 90 0" tags="b1"><voxbox pos="2 0 0" size="4 4 4">
          <screen pos="0.5 1 0" size="1 1" tags="s1"/></voxbox></body>
        <body pos="0 0 10" tags="b2"><compound pos="3 0 0"><voxbox size="4 4 4"/><voxbox pos="0.3 0 0" size="4 4 4"/>
          <screen pos="1 1 0" size="1 1" tags="s2"/></compound></body>
        <screen pos="3 1 0" size="1 1" tags="s3"/>)";
    folder.writeFile("data/script/move.lua", R"(
function init()
    for i = 0, 2 do
        SetBodyTransform(FindBody("b" .. i, true), Transform(Vec(i, 3, -i), QuatEuler(20, 45 * i, 30)))
    end
end
)");
    struct Case
    {
        const char* name;
        const char* screen;
        const char* body;  // the body it moves with; null: it keeps its world pose
        TVec3 world;       // where the level puts it
        TVec3 inBody;      // the same point in its body's frame
    };
    const Case cases[] = {
        {"in a shape off its body", "s0", "b0", TVec3(12.5f, 1, 0), TVec3(2.5f, 1, 0)},
        {"in a shape on a turned body", "s1", "b1", TVec3(10, 1, -7.5f), TVec3(2.5f, 1, 0)},
        {"in a compound", "s2", "b2", TVec3(4, 1, 10), TVec3(4, 1, 0)},
        {"on its own", "s3", nullptr, TVec3(3, 1, 0), TVec3()},
    };
    for (const bool moved : {false, true}) {
        ASSERT_TRUE(play(moved ? "moved" : "placed", screens + (moved ? "<script file=\"move.lua\"/>" : "")));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (moved ? ", moved" : ""));
            TVec3 expected = c.world;
            if (moved && c.body) {
                const Body* body = static_cast<Body*>(tagged(c.body));
                ASSERT_NE(body, nullptr);
                ASSERT_GT(body->transform.position.y, 2.9f);
                expected = transformPoint(body->transform, c.inBody);
            }
            const TVec3 position = screenPosition(c.screen);
            EXPECT_NEAR(length(position - expected), 0.0f, 1e-4f) << position.toString().c_str();
        }
    }
}

// A cut that empties the end of a bar trims its grid and moves its shape the other way: the screen on the
// bar, like the bar, stands still.
TEST_F(ScreenLevel, aScreenStaysPutWhenACutTrimsItsShape)
{
    folder.writeFile("data/script/cut.lua", R"(
function update()
    steps = (steps or 0) + 1
    if steps == 2 then Explosion(Vec(0, 0.1, -9.9), 0.5) end
end
)");
    ASSERT_TRUE(play("cut", R"(<body pos="0 0 -10"><voxbox size="30 2 2" material="wood" tags="bar">
        <screen pos="2.5 0.1 0.2" size="0.5 0.5" tags="s"/></voxbox></body><script file="cut.lua"/>)"));
    const Shape* bar = static_cast<const Shape*>(tagged("bar"));
    ASSERT_NE(bar, nullptr);
    const float barStart = bar->localTransform.position.x;
    EXPECT_NEAR(length(screenPosition("s") - TVec3(2.5f, 0.1f, -9.8f)), 0.0f, 1e-4f);
    for (int i = 0; i < 10; i++)
        world.scene().step(1.0f / 60.0f);
    ASSERT_GT(bar->localTransform.position.x, barStart + 0.05f) << "the cut trimmed the bar's grid";
    const TVec3 position = screenPosition("s");
    EXPECT_NEAR(length(position - TVec3(2.5f, 0.1f, -9.8f)), 0.0f, 1e-4f) << position.toString().c_str();
}

// ---- Drawn for real

class GlScreen : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        context = std::make_unique<TRenderContext>();
        insideOf(game.game).renderContext = context.get();
    }
    void TearDown() override
    {
        insideOf(game.game).renderContext = nullptr;
        GlTest::TearDown();
    }

    // A 4 x 4 cursor image of one opaque colour.
    void writeCursor(uint8_t r, uint8_t g, uint8_t b)
    {
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 16; i++)
            pixels.insert(pixels.end(), {r, g, b, 255});
        folder.makeFolder("data/gfx");
        TFileOutputStream file;
        ASSERT_TRUE(file.open((folder / "data/gfx/cursor.png").c_str(), false));
        TPngWriter png;
        ASSERT_TRUE(TPngWriter::create(png, file, 4, 4, true));
        ASSERT_TRUE(png.write(pixels.data(), false));
        ASSERT_TRUE(file.close());
    }

    TempFolder folder;
    ScopedWorkingDirectory inFolder{folder.path()};
    TestGame game;
    std::unique_ptr<TRenderContext> context;
};

TEST_F(GlScreen, theScriptAndTheCursorDrawIntoThePicture)
{
    folder.writeFile("data/ui/screen.lua", "function draw() UiTranslate(5, 6) UiColor(1, 0, 0) UiRect(20, 10) end");
    writeCursor(0, 255, 0);
    auto screen = std::make_unique<Screen>(game.scene());
    screen->script = "data/ui/screen.lua";
    screen->resolution[0] = 64;
    screen->resolution[1] = 48;
    screen->size = TVec2(1.0f, 0.75f);
    screen->interactive = true;
    screen->init(game.scene());
    ASSERT_TRUE(screen->target.isCreated());
    EXPECT_EQ(screen->target.getWidth(), 64);
    EXPECT_EQ(screen->mesh.indices.getUploadedCount(), 2790);
    ASSERT_EQ(screen->cursor.getWidth(), 4);

    screen->draw(game.scene());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, screen->target.getFramebuffer());
    // Pixels counted from the top left, as the script counts them.
    auto at = [&](int x, int y) { return readPixel(x, 48 - 1 - y); };
    const GlPixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, black{0, 0, 0, 255};
    EXPECT_EQ(at(5, 6), red);
    EXPECT_EQ(at(24, 15), red);
    EXPECT_EQ(at(25, 15), black);
    EXPECT_EQ(at(5, 5), black);
    EXPECT_EQ(at(50, 40), black) << "cleared to black";
    // The cursor's top-left corner sits at the cursor, the middle of the picture.
    EXPECT_EQ(at(32, 24), green);
    EXPECT_EQ(at(35, 27), green);
    EXPECT_EQ(at(36, 28), black);
    EXPECT_EQ(at(31, 23), black);

    // Switched off, the picture keeps what it showed.
    screen->enabled = false;
    folder.writeFile("data/ui/screen.lua", "");
    screen->draw(game.scene());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, screen->target.getFramebuffer());
    EXPECT_EQ(at(5, 6), red);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    screen.reset();
}

} // namespace
