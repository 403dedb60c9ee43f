// The images and texts a downloaded level's scripts make the game hold, counted in its one account: each
// case is a level file and its script (and the interface it starts by "game.startui"), loaded by the game
// and stepped frame by frame on Mesa, with PNG files the test writes.
#include "core/data/LevelAccount.h"
#include "core/streams/TMemoryStream.h"
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Scene.h"
#include "graphics/TPngWriter.h"
#include "graphics/TRenderContext.h"
#include "graphics/TTexture.h"
#include "platform/Input.h"
#include "render/Renderer.h"
#include "script/Hud.h"
#include "script/Script.h"

#include "game/TestGame.h"
#include "support/CapturedOutput.h"
#include "support/FontFiles.h"
#include "support/GameTestAccess.h"
#include "support/GlTest.h"
#include "support/SceneTestAccess.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Held = LevelAccount::Held;

// The decoded pixels of a sprite of the largest side.
constexpr int64_t spriteBytes = int64_t(TTexture::maxImageSide) * TTexture::maxImageSide * 4;

std::string readTestFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class GlLevelImages : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::vector<uint8_t> font = readFontFile(shippedFontPath());
        folder.writeFile("data/fonts/DejaVuSans.ttf", std::string(font.begin(), font.end()));
        context = std::make_unique<TRenderContext>();
        ASSERT_TRUE(target.create(TFrameBufferFormat::Rgba8, 320, 180, false, false));
        TViewProjection view;
        view.setPixelOrtho(320, 180, 0.0f, 1.0f);
        world = std::make_unique<TestGame>();
        customHud = std::make_unique<Hud>(context.get(), 320, 180, view);
        GameTestAccess inside = insideOf(world->game);
        inside.renderContext = context.get();
        inside.customHud = customHud.get();
        inside.threadPool = &pool;
        inside.editor = &editor;
    }
    void TearDown() override
    {
        // The textures and the interface go while the context is current.
        if (world) {
            customHud->unload();
            world->scene().clear();
            insideOf(world->game).customHud = nullptr;
            insideOf(world->game).renderContext = nullptr;
        }
        customHud.reset();
        world.reset();
        GlTest::TearDown();
    }

    // A PNG of one colour, width x height, at data/<name>.
    void writePng(const std::string& name, int width, int height)
    {
        const std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 200);
        TMemoryStream png;
        TPngWriter writer;
        ASSERT_TRUE(TPngWriter::create(writer, png, width, height, true));
        ASSERT_TRUE(writer.write(rgba.data(), false));
        folder.writeFile("data/" + name, std::string(reinterpret_cast<const char*>(png.data()), size_t(png.size())));
    }
    // Level "images" with a floor and the script, loaded as the game loads a level, played.
    void load(const std::string& script)
    {
        folder.writeFile("data/level/images.xml",
                         "<scene version=\"3\" shadowVolume=\"20 10 20\">"
                         "<body><voxbox pos=\"-5 0 -5\" size=\"100 10 100\" material=\"wood\"/></body>"
                         "<script file=\"images.lua\"/></scene>");
        folder.writeFile("data/script/images.lua", script);
        insideOf(world->game).levelPath = "data/level/images.xml";
        printed += printedBy([&] { world->game.loadLevel(); });
        ASSERT_EQ(world->scene().entitiesOfType(EntityScript).count(), 1);
        insideOf(world->game).state = GameState::Play;
    }
    // Frames of the level's scripts; then, once the level has asked for its interface, the interface
    // started as the game starts it and drawn each frame.
    void frames(int count)
    {
        Input input;
        printed += printedBy([&] {
            for (int i = 0; i < count; i++) {
                world->game.levelAccount().beginFrame();  // as each drawn frame of the game does
                world->scene().update(1.0f / 60.0f, input);
                world->scene().step(1.0f / 60.0f);
                if (insideOf(world->game).requestedState == GameState::CustomUi) {
                    insideOf(world->game).requestedState = GameState::None;
                    world->game.switchState(GameState::CustomUi);
                }
                if (world->game.state() == GameState::CustomUi) {
                    context->setTarget(target);
                    customHud->tick(1.0f / 60.0f, input);
                    customHud->draw(&target);
                }
                spritesDrawn = world->renderer.queuedSprites().count();
                world->renderer.clearSprites();
            }
        });
    }
    double global(const char* name) { return firstScript().core.lua.getGlobalNumber(name); }
    Script& firstScript() { return *static_cast<Script*>(world->scene().entitiesOfType(EntityScript)[0]); }
    int cachedTextures() { return SceneTestAccess(world->scene()).textures.count(); }
    const LevelAccount& account() { return world->game.levelAccount(); }

    TempFolder folder;
    ScopedWorkingDirectory cwd{folder.path()};
    TThreadPool pool{3};
    std::unique_ptr<TRenderContext> context;
    TFrameBuffer target;
    std::unique_ptr<TestGame> world;
    std::unique_ptr<Hud> customHud;
    TString levelId;
    Editor editor{levelId};
    std::string printed;
    int spritesDrawn = 0;  // in the last frame
};

struct ImageCase
{
    const char* name;
    const char* script;         // the level's script; "ui/custom.lua" is the interface it may start
    const char* interface;      // that interface's script, or null
    const char* line;           // printed once, or null for none
    int64_t images;             // bytes held in the account after two frames
    int64_t texts;
    int textures;               // entries of the scene's sprite textures
    int spritesDrawn;           // in the last frame
};

const ImageCase imageCases[] = {
    {"one sprite however its path is spelled",
     "function init()\n"
     "  a = LoadSprite('img/small.png') b = LoadSprite('./img/small.png')\n"
     "  c = LoadSprite('././img/../img//small.png')\n"
     "end\n"
     "function tick() DrawSprite(c, Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1) end\n",
     nullptr, nullptr, 64 * 32 * 4, 0, 1, 1},
    {"a sprite wider than the largest side, refused from its header",
     "function init() a = LoadSprite('img/wide.png') end\n"
     "function tick() DrawSprite(a, Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1) end\n",
     nullptr, "does not fit a texture (at most 1024 pixels a side)", 0, 0, 1, 0},
    {"a missing sprite is the checkerboard, charged",
     "function init() a = LoadSprite('img/none.png') end\n"
     "function tick() DrawSprite(a, Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1) end\n",
     nullptr, "no such file", 128 * 128 * 3, 0, 1, 1},
    {"interface images: one entry for the spellings, the wide one a stand-in",
     "function init() Command('game.startui', 'ui/custom.lua') end\n",
     "function draw()\n"
     "  w1 = UiImage('img/small.png') w2 = UiImage('./img/../img/small.png')\n"
     "  w3 = UiImage('img/wide.png')\n"
     "end\n",
     "does not fit a texture (at most 1024 pixels a side)", 64 * 32 * 4, 0, 0, 0},
    // 2^20 characters, ten times the text limit: the interface's main chunk runs on the level's frame
    // budget, which a build with the sanitizers spends making a text of 2^24.
    {"a text of 2^20 characters asking for a limit of 1e9 is held to the text limit",
     "function init() Command('game.startui', 'ui/custom.lua') end\n",
     "s = string.rep('ab', 2 ^ 19)\n"
     "function draw() draws = (draws or 0) + 1 UiFont('fonts/DejaVuSans.ttf', 12) UiText(s, false, 1e9) end\n",
     nullptr, 0, 100000 * Hud::textBytesPerChar, 0, 0},
};

TEST_F(GlLevelImages, whatTheLevelsScriptsHoldIsChargedOnceAndGivenBack)
{
    writePng("img/small.png", 64, 32);
    writePng("img/wide.png", TTexture::maxImageSide + 1, 1);
    for (const ImageCase& c : imageCases) {
        SCOPED_TRACE(c.name);
        printed.clear();
        if (c.interface)
            folder.writeFile("data/ui/custom.lua", c.interface);
        load(c.script);
        frames(2);
        if (c.line)
            EXPECT_NE(printed.find(c.line), std::string::npos) << printed;
        EXPECT_EQ(printed.find("refused: level"), std::string::npos) << printed;
        EXPECT_EQ(account().heldBytes(Held::Images), c.images);
        EXPECT_EQ(account().heldBytes(Held::Texts), c.texts);
        EXPECT_EQ(cachedTextures(), c.textures);
        EXPECT_EQ(spritesDrawn, c.spritesDrawn);
        if (c.interface) {
            // The frames keep coming: the interface drew each one.
            EXPECT_EQ(world->game.state(), GameState::CustomUi);
            EXPECT_EQ(customHud->lua.getGlobalNumber("draws"), c.texts > 0 ? 2.0 : 0.0);
            EXPECT_EQ(customHud->images.count(), c.images > 0 ? 2 : 0);
            // The interface's end gives its bytes back.
            world->game.switchState(GameState::Menu);
            EXPECT_EQ(account().heldBytes(), 0);
        } else if (global("b") > 0.0) {
            EXPECT_EQ(global("a"), global("b"));
            EXPECT_EQ(global("b"), global("c"));
        }
    }
}

// Sprites of 1024 x 1024 loaded one a tick until the account is full: the next is refused with the
// account's one line and not drawn, and the sprites held before stay held and drawn.
TEST_F(GlLevelImages, pastTheAccountASpriteIsRefusedAndWhatIsHeldStays)
{
    writePng("img/s1.png", TTexture::maxImageSide, TTexture::maxImageSide);
    const std::string png = readTestFile(folder.path() + "/data/img/s1.png");
    const int files = int(LevelAccount::maxHeldBytes / spriteBytes) + 4;
    for (int n = 2; n <= files; n++)
        folder.writeFile("data/img/s" + std::to_string(n) + ".png", png);
    load("n = 0 handles = {}\n"
         "function tick()\n"
         "  if n < " + std::to_string(files) + " then n = n + 1 handles[n] = LoadSprite('img/s' .. n .. '.png') end\n"
         "  DrawSprite(handles[1], Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1)\n"
         "  DrawSprite(handles[n], Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1)\n"
         "end\n");
    frames(files - 1);
    const int64_t held = account().heldBytes(Held::Images);
    frames(1);
    EXPECT_EQ(global("n"), double(files));
    const size_t line = printed.find("LoadSprite refused: level images holds");
    ASSERT_NE(line, std::string::npos) << printed;
    EXPECT_EQ(printed.find("LoadSprite refused", line + 1), std::string::npos);
    EXPECT_EQ(account().heldBytes(Held::Images), held);
    EXPECT_GT(held + spriteBytes, LevelAccount::maxHeldBytes);
    EXPECT_EQ(int64_t(cachedTextures()) * spriteBytes, held);
    EXPECT_EQ(spritesDrawn, 1);
}

} // namespace
