// The images and texts a downloaded level's scripts make the game hold, counted in its one account: each
// case is a level file and its script (and the interface it starts by "game.startui"), loaded by the game
// and stepped frame by frame on Mesa, with PNG files the test writes.
#include "core/data/LevelAccount.h"
#include "core/streams/TMemoryStream.h"
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Scene.h"
#include "graphics/TJpegWriter.h"
#include "graphics/TPngWriter.h"
#include "graphics/TRenderContext.h"
#include "graphics/TTexture.h"
#include "platform/Input.h"
#include "render/Renderer.h"
#include "script/Hud.h"
#include "script/Script.h"

#include "game/FileOpenWatch.h"
#include "game/TestGame.h"
#include "support/CapturedOutput.h"
#include "support/FontFiles.h"
#include "support/GameTestAccess.h"
#include "support/GlTest.h"
#include "support/ProcessReads.h"
#include "support/SceneTestAccess.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Held = LevelAccount::Held;

// What a sprite of 1024 x 1024 holds on the account: its decoded pixels and its texture with every
// mipmap (4 × (1024² + 512² + ... + 1)).
constexpr int64_t spriteBytes = int64_t(1024) * 1024 * 4 + 5592404;
// And a sprite of 64 x 32, an interface image of 64 x 32 (no mipmaps), the 128 x 128 RGB checkerboard.
constexpr int64_t smallSpriteBytes = 64 * 32 * 4 + 10924;
constexpr int64_t smallImageBytes = 64 * 32 * 4 * 2;
constexpr int64_t standInBytes = 128 * 128 * 3 + 65535;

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
    void writePng(const std::string& name, int width, int height, uint32_t color = 0xC8C8C8C8)
    {
        std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
        for (size_t i = 0; i < rgba.size(); i++)
            rgba[i] = uint8_t(color >> (24 - 8 * (i % 4)));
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
        // The decodes init asked for print their lines on the workers: waited for within the capture.
        printed += printedBy([&] {
            world->game.loadLevel();
            world->game.imageLoader().waitFor(600.0f);
        });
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
                // Time enough between two frames for the decodes asked for so far.
                world->game.imageLoader().waitFor(600.0f);
                world->game.levelAccount().beginFrame();  // as each drawn frame of the game does
                world->game.imageLoader().beginFrame();
                world->renderer.drawBudget.beginInterfaces(320 * 180);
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
    std::string dataFile(const std::string& name) { return readTestFile(folder.path() + "/data/" + name); }
    int maxTextureSize() { return context->getFeatures().maxTextureSize; }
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
    double ticks = 0.0;         // the script's global "ticks" after the two frames, when above 0
};

const ImageCase imageCases[] = {
    {"one sprite however its path is spelled",
     "function init()\n"
     "  a = LoadSprite('img/small.png') b = LoadSprite('./img/small.png')\n"
     "  c = LoadSprite('././img/../img//small.png')\n"
     "end\n"
     "function tick() DrawSprite(c, Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1) end\n",
     nullptr, nullptr, smallSpriteBytes, 0, 1, 1},
    {"a sprite wider than the renderer's textures, refused from its header",
     "function init() a = LoadSprite('img/wide.png') end\n"
     "function tick() DrawSprite(a, Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1) end\n",
     nullptr, "does not fit a texture (at most ", 0, 0, 1, 0},
    {"a missing sprite is the checkerboard, charged",
     "function init() a = LoadSprite('img/none.png') end\n"
     "function tick() DrawSprite(a, Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1) end\n",
     nullptr, "no such file", standInBytes, 0, 1, 1},
    {"a sprite cut short before its image data is the checkerboard",
     "function init() a = LoadSprite('img/cut-head.png') end\n"
     "function tick() DrawSprite(a, Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1) end\n",
     nullptr, "img/cut-head.png: the file ends before its image data", standInBytes, 0, 1, 1},
    {"a sprite cut short in its image data is the checkerboard once its decode fails, charged as judged",
     "function init() a = LoadSprite('img/cut-data.png') end\n"
     "function tick() DrawSprite(a, Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1) end\n",
     nullptr, "the image data ends early", int64_t(256) * 256 * 4 + 349524, 0, 1, 1},
    {"a sprite whose chunks before the image data pass the bound is refused",
     "function init() a = LoadSprite('img/long-head.png') end\n"
     "function tick() DrawSprite(a, Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1) end\n",
     nullptr, "img/long-head.png: its chunks before the image data pass 256 KB", 0, 0, 1, 0},
    // Found by fuzz_PngReader: sides of 2,113,929,344 x 1,610,612,738 at 16 bits, whose products passed
    // 64 bits while the header chunk was judged.
    {"a sprite whose header states sides near 2^31 is refused by its next chunk's length",
     "function init() a = LoadSprite('img/huge-sides.png') end\n"
     "function tick() DrawSprite(a, Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1) end\n",
     nullptr, "img/huge-sides.png: its chunks before the image data pass 256 KB", 0, 0, 1, 0},
    {"a JPEG sprite whose segments before the image data pass the bound is refused",
     "function init() a = LoadSprite('img/long-head.jpg') end\n"
     "function tick() DrawSprite(a, Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1) end\n",
     nullptr, "img/long-head.jpg: its segments before the image data pass 256 KB", 0, 0, 1, 0},
    {"a JPEG sprite decodes and draws",
     "function init() a = LoadSprite('img/small.jpg') end\n"
     "function tick() DrawSprite(a, Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1) end\n",
     nullptr, nullptr, 64 * 32 * 3 + 8193, 0, 1, 1},
    {"one sprite of 16 x 16 whose file goes on for 800 MB past its end, refused by its length unread",
     "function init() a = LoadSprite('img/long-tail.png') end\n"
     "function tick() ticks = (ticks or 0) + 1 DrawSprite(a, Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1) end\n",
     nullptr, "img/long-tail.png: the file holds 80", 0, 0, 1, 0, 2.0},
    {"110 distinct sprites of 1024 x 1024 in one tick: the account's share decodes off the frame, the rest "
     "refused with one line",
     "function tick()\n"
     "  ticks = (ticks or 0) + 1\n"
     "  if ticks == 1 then h = {} for i = 1, 110 do h[i] = LoadSprite('img/m' .. i .. '.png') end end\n"
     "  DrawSprite(h[1], Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1)\n"
     "end\n",
     nullptr, "LoadSprite refused: level images holds", (LevelAccount::maxHeldBytes / spriteBytes) * spriteBytes, 0,
     int(LevelAccount::maxHeldBytes / spriteBytes), 1, 2.0},
    {"interface images: one entry for the spellings, the wide one a stand-in",
     "function init() Command('game.startui', 'ui/custom.lua') end\n",
     "function draw()\n"
     "  w1 = UiImage('img/small.png') w2 = UiImage('./img/../img/small.png')\n"
     "  w3 = UiImage('img/wide.png')\n"
     "end\n",
     "does not fit a texture (at most ", smallImageBytes, 0, 0, 0},
    // 2^20 characters, ten times the text limit: the interface's main chunk runs on the level's frame
    // budget, which a build with the sanitizers spends making a text of 2^24.
    {"a text of 2^20 characters asking for a limit of 1e9 is held to the text limit",
     "function init() Command('game.startui', 'ui/custom.lua') end\n",
     "s = string.rep('ab', 2 ^ 19)\n"
     "function draw() draws = (draws or 0) + 1 UiFont('fonts/DejaVuSans.ttf', 12) UiText(s, false, 1e9) end\n",
     nullptr, 0, 100000 * Hud::textBytesPerChar, 0, 0},
};

// A PNG's bytes with a chunk of type and size bytes put in after its header chunk (the checksum is left
// zero: the judgement refuses it before reading so far).
std::string withChunkAfterHeader(const std::string& png, const char* type, size_t size)
{
    std::string chunk = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
    chunk += type;
    chunk += std::string(size + 4, 'x');
    return png.substr(0, 33) + chunk + png.substr(33);
}

TEST_F(GlLevelImages, whatTheLevelsScriptsHoldIsChargedOnceAndGivenBack)
{
    writePng("img/small.png", 64, 32);
    writePng("img/wide.png", maxTextureSize() + 1, 1);
    const std::string small = dataFile("img/small.png");
    folder.writeFile("data/img/cut-head.png", small.substr(0, 40));
    // Noise does not compress: the cut falls inside the image data.
    {
        std::vector<uint8_t> noise(256 * 256 * 4);
        for (size_t i = 0; i < noise.size(); i++)
            noise[i] = uint8_t((i * 2654435761u) >> 13);
        TMemoryStream png;
        TPngWriter writer;
        ASSERT_TRUE(TPngWriter::create(writer, png, 256, 256, true));
        ASSERT_TRUE(writer.write(noise.data(), false));
        const std::string bytes(reinterpret_cast<const char*>(png.data()), size_t(png.size()));
        folder.writeFile("data/img/cut-data.png", bytes.substr(0, bytes.size() / 2));
    }
    folder.writeFile("data/img/long-head.png", withChunkAfterHeader(small, "tEXt", 300 << 10));
    {
        static const uint8_t hugeSides[] = {
            0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
            0x52, 0x7e, 0x00, 0x00, 0x80, 0x60, 0x00, 0x00, 0x02, 0x10, 0x04, 0x44, 0xbc, 0x6f, 0x94,
            0x40, 0x89, 0x21, 0x45, 0x01, 0x00, 0x00, 0x40, 0x00, 0x4e, 0x42, 0x60, 0x82};
        folder.writeFile("data/img/huge-sides.png", std::string(reinterpret_cast<const char*>(hugeSides),
                                                                sizeof(hugeSides)));
    }
    {
        const std::vector<uint8_t> rgb(64 * 32 * 3, 90);
        TMemoryStream jpeg;
        TJpegWriter writer;
        ASSERT_TRUE(TJpegWriter::create(writer, jpeg, 64, 32, 90));
        ASSERT_TRUE(writer.write(rgb.data(), false));
        const std::string bytes(reinterpret_cast<const char*>(jpeg.data()), size_t(jpeg.size()));
        folder.writeFile("data/img/small.jpg", bytes);
        // Five application segments of the largest length after the start marker.
        std::string segments;
        for (int i = 0; i < 5; i++)
            segments += std::string("\xFF\xEF\xFF\xFF") + std::string(0xFFFF - 2, 'x');
        folder.writeFile("data/img/long-head.jpg", bytes.substr(0, 2) + segments + bytes.substr(2));
    }
    // Sparse: the length is all the judgement looks at.
    writePng("img/long-tail.png", 16, 16);
    std::filesystem::resize_file(folder.path() + "/data/img/long-tail.png", (uint64_t(800) << 20) + 300);
    writePng("img/m1.png", 1024, 1024);
    const std::string many = dataFile("img/m1.png");
    for (int n = 2; n <= 110; n++)
        folder.writeFile("data/img/m" + std::to_string(n) + ".png", many);
    for (const ImageCase& c : imageCases) {
        SCOPED_TRACE(c.name);
        printed.clear();
        if (c.interface)
            folder.writeFile("data/ui/custom.lua", c.interface);
        load(c.script);
        frames(2);
        if (c.line) {
            const size_t line = printed.find(c.line);
            EXPECT_NE(line, std::string::npos) << printed;
            EXPECT_EQ(printed.find(c.line, line + 1), std::string::npos) << printed;
        }
        if (!c.line || !std::strstr(c.line, "refused: level")) {
            EXPECT_EQ(printed.find("refused: level"), std::string::npos) << printed;
        }
        EXPECT_EQ(account().heldBytes(Held::Images), c.images);
        EXPECT_EQ(account().heldBytes(Held::Texts), c.texts);
        EXPECT_EQ(cachedTextures(), c.textures);
        EXPECT_EQ(spritesDrawn, c.spritesDrawn);
        // Every image of the level decoded on the loading workers, none on the main thread.
        EXPECT_EQ(world->game.imageLoader().decodedHere(), 0);
        if (c.ticks > 0.0) {
            EXPECT_EQ(global("ticks"), c.ticks);
        }
        if (c.interface) {
            // The frames keep coming: the interface drew each one.
            EXPECT_EQ(world->game.state(), GameState::CustomUi);
            EXPECT_EQ(customHud->lua.getGlobalNumber("draws"), c.texts > 0 ? 2.0 : 0.0) << printed;
            EXPECT_EQ(customHud->images.count(), c.images > 0 ? 2 : 0);
            // The interface's end gives its bytes back: the level's own files stay.
            world->game.switchState(GameState::Menu);
            EXPECT_EQ(account().heldBytes(), account().heldBytes(Held::Files));
        } else if (global("b") > 0.0) {
            EXPECT_EQ(global("a"), global("b"));
            EXPECT_EQ(global("b"), global("c"));
        }
    }
}


// A level's script asks for a PNG and a JPEG sprite and its interface for an image and a WAV sound, each
// padded to 1.9 GB (sparse: they cost no disk): each is refused from its size with one line, a few
// megabytes read, nothing held, and the level and its interface go on.
TEST_F(GlLevelImages, spritesAndAnInterfacesImageAndSoundPaddedTo1900MbAreRefusedFromTheirSize)
{
    const uint64_t padded = uint64_t(1900) << 20;
    const std::pair<const char*, const char*> files[] = {
        {"img/big.png", "\x89PNG\r\n\x1a\n"}, {"img/big.jpg", "\xff\xd8"}, {"img/wide.png", "\x89PNG\r\n\x1a\n"},
        {"snd/big.wav", "RIFF"}};
    for (const auto& [name, head] : files) {
        folder.writeFile(std::string("data/") + name, head);
        std::filesystem::resize_file(folder.path() + "/data/" + name, padded);
    }
    folder.writeFile("data/ui/custom.lua",
                     "draws = 0\n"
                     "function draw() UiImage('img/wide.png') UiSound('snd/big.wav') draws = draws + 1 end\n");
    const uint64_t before = bytesReadByProcess();
    load("function init()\n"
         "  a = LoadSprite('img/big.png') b = LoadSprite('img/big.jpg')\n"
         "  Command('game.startui', 'ui/custom.lua')\n"
         "end\n"
         "function tick() DrawSprite(a, Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1) end\n");
    frames(2);
    EXPECT_LT(bytesReadByProcess() - before, uint64_t(8) << 20);
    for (const char* line :
         {"Error: Refused data/img/big.png: the file holds 1900.0 MB, more than an image may (128.0 MB)\n",
          "Error: Refused data/img/big.jpg: the file holds 1900.0 MB, more than an image may (128.0 MB)\n",
          "Error: Refused data/img/wide.png: the file holds 1900.0 MB, more than an image may (128.0 MB)\n",
          "Error: Refused data/snd/big.wav: the file holds 1900.0 MB, more than a sound may (32.0 MB)\n"}) {
        const size_t at = printed.find(line);
        EXPECT_NE(at, std::string::npos) << printed;
        EXPECT_EQ(printed.find(line, at + 1), std::string::npos) << printed;
    }
    // Nothing else is said of them.
    EXPECT_EQ(printed.find("Cannot load texture"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Couldn't find"), std::string::npos) << printed;
    EXPECT_EQ(account().heldBytes(Held::Images), 0);
    EXPECT_EQ(account().heldBytes(Held::Sounds), 0);
    EXPECT_EQ(spritesDrawn, 0);
    ASSERT_EQ(world->game.state(), GameState::CustomUi);
    EXPECT_EQ(customHud->lua.getGlobalNumber("draws"), 2.0);
}

// The images a level's script and its interface draw and the font its interface writes with are opened
// inside the bounded reader, on the loading workers as on the main thread (tests/game/FileOpenWatch.h).
TEST_F(GlLevelImages, spritesInterfaceImagesAndFontsAreOpenedInsideTheReader)
{
    writePng("img/small.png", 64, 32);
    writePng("img/ui.png", 32, 32);
    folder.writeFile("data/ui/custom.lua",
                     "function draw() UiImage('img/ui.png') UiFont('fonts/DejaVuSans.ttf', 12) UiText('a') end\n");
    const FileOpenWatch watch({folder.path()});
    load("function init() a = LoadSprite('img/small.png') Command('game.startui', 'ui/custom.lua') end\n"
         "function tick() DrawSprite(a, Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1) end\n");
    frames(3);
    ASSERT_EQ(world->game.state(), GameState::CustomUi);
    const std::vector<WatchedOpen> opens = watch.opens();
    EXPECT_EQ(outsideReader(opens), "");
    for (const char* path : {"data/level/images.xml", "data/script/images.lua", "data/img/small.png", "data/ui/custom.lua",
                             "data/img/ui.png", "data/fonts/DejaVuSans.ttf"})
        EXPECT_TRUE(readThroughReader(opens, path)) << path;
}

// A level's full-screen interface picture of 1920 x 1080 and a sprite of 3000 x 3000: nothing is drawn
// while they decode, and once decoded they are drawn, their pixels those of the files. The sprite's 36 MB
// and its mipmaps' 12 MB go up over three frames, 16 MB a frame, and it is drawn in the frame its last part
// went up, every level of it whole.
TEST_F(GlLevelImages, aFullScreenPictureAndALargeSpriteDrawOnceDecoded)
{
    constexpr int side = 3000;
    writePng("img/sprite.png", side, side, 0x2080C0FF);
    writePng("img/picture.png", 1920, 1080, 0x40A020FF);
    load("function init() s = LoadSprite('img/sprite.png') end\n"
         "function tick() DrawSprite(s, Transform(Vec(0, 1, 0)), 1, 1, 1, 1, 1, 1) end\n");
    int uploadFrames = 0;
    for (; uploadFrames < 10 && spritesDrawn == 0; uploadFrames++)
        frames(1);
    ASSERT_EQ(spritesDrawn, 1) << printed;
    EXPECT_EQ(uploadFrames, 3);
    TTexture* sprite = SceneTestAccess(world->scene()).textures.find("data/img/sprite.png")->value;
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getWidth(), side);
    EXPECT_TRUE(sprite->hasMipmaps());
    glBindTexture(GL_TEXTURE_2D, sprite->getName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Level 0's last texel, and every texel of the levels the main thread did not make.
    std::vector<uint8_t> texels(size_t(side) * side * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    const size_t last = texels.size() - 4;
    EXPECT_EQ((std::vector<int>{texels[last], texels[last + 1], texels[last + 2], texels[last + 3]}),
              (std::vector<int>{0x20, 0x80, 0xC0, 0xFF}));
    for (int level = 1, w = side / 2; w >= 1; level++, w /= 2) {
        SCOPED_TRACE(level);
        std::vector<uint8_t> mip(size_t(w) * w * 4);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, mip.data());
        size_t wrong = 0;
        for (size_t i = 0; i < mip.size(); i += 4)
            wrong += mip[i] != 0x20 || mip[i + 1] != 0x80 || mip[i + 2] != 0xC0 || mip[i + 3] != 0xFF;
        EXPECT_EQ(wrong, 0u);
        if (w == 1)
            break;
    }

    folder.writeFile("data/ui/custom.lua", "function draw() w, h = UiImage('img/picture.png') end\n");
    load("function init() Command('game.startui', 'ui/custom.lua') end\n");
    frames(1);
    EXPECT_EQ(customHud->lua.getGlobalNumber("w"), 0.0) << "nothing is drawn while it decodes";
    frames(1);
    EXPECT_EQ(customHud->lua.getGlobalNumber("w"), 1920.0) << printed;
    EXPECT_EQ(customHud->lua.getGlobalNumber("h"), 1080.0);
    context->setTarget(target);
    const GlPixel middle = readPixel(160, 90);
    EXPECT_EQ((std::vector<int>{middle.r, middle.g, middle.b}), (std::vector<int>{0x40, 0xA0, 0x20}));
    EXPECT_EQ(world->game.imageLoader().decodedHere(), 0);
}

// Sprites of 1024 x 1024 loaded one a tick until the account is full: the next is refused with the
// account's one line and not drawn, and the sprites held before stay held and drawn.
TEST_F(GlLevelImages, pastTheAccountASpriteIsRefusedAndWhatIsHeldStays)
{
    writePng("img/s1.png", 1024, 1024);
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
