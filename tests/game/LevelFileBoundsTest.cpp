// Every kind of file a level names, padded to 1.9 GB (sparse: it costs no disk) and reached the way a level
// reaches it, is refused from its size before it is read: one line naming the file, its size and its kind's
// bound, a few megabytes read, and the level kept or refused as the rule for its kind says.
#include "SmallLevel.h"

#include "core/data/LevelAccount.h"
#include "document/EditorDocument.h"
#include "game/Scene.h"
#include "support/CapturedOutput.h"
#include "support/ProcessReads.h"
#include "support/VoxFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr uint64_t padded = uint64_t(1900) << 20;

struct PaddedCase
{
    const char* name;
    const char* scene;   // the level's content, which names the file
    const char* file;    // the file, below the test folder
    const char* head;    // its first bytes; the rest are zeros up to 1.9 GB
    const char* line;    // the one line expected
    bool levelLoads;     // else the running level stays
    int frames = 0;      // frames played after the load (music starts in the frame's sound update)
};

const PaddedCase paddedCases[] = {
    {"the level XML itself", R"(<location tags="case"/>)", "data/level/padded.xml",
     "<scene version=\"3\"><location tags=\"case\"/></scene>",
     "Error: Refused data/level/padded.xml: the file holds 1900.0 MB, more than a level XML may (32.0 MB)\n",
     false},
    {"a prefab", R"(<instance file="LEVEL/prefab.xml"/><location tags="case"/>)", "data/level/padded/prefab.xml",
     "<prefab><group/></prefab>",
     "Error: Refused data/level/padded/prefab.xml: the file holds 1900.0 MB, more than a prefab may (32.0 MB)\n",
     true},
    {"a second script of one line", R"(<script file="first.lua"/><script file="second.lua"/><location tags="case"/>)",
     "data/script/second.lua", "x = 1\n",
     "Error: Refused data/script/second.lua: the file holds 1900.0 MB, more than a script may (4.0 MB)\n", true},
    {"a voxel script", R"(<body><voxscript file="shape.lua"/></body><location tags="case"/>)",
     "data/voxscript/shape.lua", "Vox(0, 0, 0)\n",
     "Error: Refused data/voxscript/shape.lua: the file holds 1900.0 MB, more than a script may (4.0 MB)\n", true},
    {"a screen's script", R"(<screen resolution="64 64" script="ui/panel/screen.lua"/><location tags="case"/>)",
     "data/ui/panel/screen.lua", "function draw() end\n",
     "Error: Refused data/ui/panel/screen.lua: the file holds 1900.0 MB, more than a script may (4.0 MB)\n", true},
    {"a screen's UiFont", R"(<screen resolution="64 64" script="ui/font/screen.lua"/><location tags="case"/>)",
     "data/ui/font/big.ttf", "\1\0\0\0",
     "Error: Refused data/ui/font/big.ttf: the file holds 1900.0 MB, more than a font may (32.0 MB)\n", true},
    {"a .vox model", R"(<body><vox file="LEVEL/model.vox"/></body><location tags="case"/>)",
     "data/level/padded/model.vox", "VOX ",
     "Error: Refused data/level/padded/model.vox: the file holds 1900.0 MB, more than a .vox model may (256.0 MB)\n",
     true},
    {"a sky map", R"(<environment skybox="night.dds"/><location tags="case"/>)", "data/env/night.dds", "DDS ",
     "Error: Refused data/env/night.dds: the file holds 1900.0 MB, more than a sky map may (129.0 MB)\n", true},
    // Sounds and music as a level's scripts ask for them; each judged from its first bytes only once its
    // length is within the bound of its kind. (Sprites, interface images and WAV sounds, which only a game
    // that draws asks for, are in GlLevelImages.)
    {"an Ogg sound", R"(<script file="ogg.lua"/><location tags="case"/>)", "data/level/padded/big.ogg", "OggS",
     "Error: Refused data/level/padded/big.ogg: the file holds 1900.0 MB, more than a sound may (32.0 MB)\n", true},
    {"a music file", R"(<script file="music.lua"/><location tags="case"/>)", "data/level/padded/big-music.ogg",
     "OggS",
     "Error: Refused data/level/padded/big-music.ogg: the file holds 1900.0 MB, more than a music file may (256.0 MB)\n",
     true, 2},
};

class LevelFileBounds : public SmallLevel
{
protected:
    LevelFileBounds()
    {
        folder.writeFile("data/level/running.xml", R"(<scene version="3"><location tags="running"/></scene>)");
        folder.writeFile("data/script/first.lua", "ticks = 0\nfunction tick() ticks = ticks + 1 end\n");
        folder.writeFile("data/ui/font/screen.lua", "function draw() UiFont(\"big.ttf\", 20) end\n");
        folder.writeFile("data/script/ogg.lua", "function init() LoadSound('LEVEL/big.ogg') end\n");
        folder.writeFile("data/script/music.lua", "function init() PlayMusic('LEVEL/big-music.ogg') end\n");
    }
    // Plays running.xml, then asks for data/level/padded.xml as a level's "game.startlevel" does, then
    // plays frames (with their sound updates): the printed lines and what was read from files.
    void loadAfterRunning(const std::string& scene, std::string& lines, uint64_t& bytesRead, int frames = 0)
    {
        insideOf(world.game).levelPath = "data/level/running.xml";
        world.game.loadLevel();
        ASSERT_EQ(world.game.levelId(), TString("running"));
        if (!std::filesystem::exists(folder / "data/level/padded.xml") ||
            std::filesystem::file_size(folder / "data/level/padded.xml") != padded)
            folder.writeFile("data/level/padded.xml", "<scene version=\"3\">" + scene + "</scene>");
        insideOf(world.game).levelPath = "data/level/padded.xml";
        const uint64_t before = bytesReadByProcess();
        lines = printedBy([&] { world.game.loadLevel(); });
        printed.clear();
        steppedFrames(frames, true);
        lines += printed;
        bytesRead = bytesReadByProcess() - before;
    }
};

int occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

TEST_F(LevelFileBounds, everyKindOfFilePaddedTo1900MbIsRefusedFromItsSizeWithOneLine)
{
    for (const PaddedCase& c : paddedCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder / "data/level/padded.xml");
        folder.writeFile(c.file, c.head);
        std::filesystem::resize_file(folder / c.file, padded);
        std::string lines;
        uint64_t bytesRead = 0;
        loadAfterRunning(c.scene, lines, bytesRead, c.frames);
        EXPECT_EQ(occurrences(lines, c.line), 1) << lines;
        EXPECT_EQ(occurrences(lines, "1900.0 MB"), 1) << lines;
        // The level's own small files and the test's, never the padding.
        EXPECT_LT(bytesRead, uint64_t(8) << 20);
        EXPECT_LT(world.game.levelAccount().heldBytes(), int64_t(8) << 20);
        EXPECT_EQ(world.game.levelId(), TString(c.levelLoads ? "padded" : "running"));
        EXPECT_EQ(taggedCount(c.levelLoads ? "case" : "running"), 1);
        std::filesystem::remove(folder / c.file);
    }
}

TEST_F(LevelFileBounds, aVoxModelWhoseNodeChunkDeclares200MbIsRefusedBeforeTheChunkIsRead)
{
    uint64_t fileBytes = 0;
    folder.writeFile("data/level/padded/model.vox", voxWithLargeNodeChunk(200u << 20, fileBytes));
    std::filesystem::resize_file(folder / "data/level/padded/model.vox", fileBytes);
    std::string lines;
    uint64_t bytesRead = 0;
    loadAfterRunning(R"(<body><vox file="LEVEL/model.vox"/></body><location tags="case"/>)", lines, bytesRead);
    EXPECT_EQ(occurrences(lines, "Error: Refused data/level/padded/model.vox: its nTRN chunk holds 200.0 MB, more "
                                 "than such a chunk may (1.0 MB)\n"),
              1)
        << lines;
    EXPECT_LT(bytesRead, uint64_t(8) << 20);
    EXPECT_EQ(world.game.levelId(), TString("padded"));
    EXPECT_EQ(taggedCount("case"), 1);
}

// A level's scripts are charged to its account while their text is held: the first script still runs.
TEST_F(LevelFileBounds, aScriptBelowItsBoundLoadsAndRuns)
{
    std::string lines;
    uint64_t bytesRead = 0;
    loadAfterRunning(R"(<script file="first.lua"/><location tags="case"/>)", lines, bytesRead);
    ASSERT_EQ(world.game.levelId(), TString("padded"));
    steppedFrames(2);
    ASSERT_NE(firstScript(), nullptr);
    EXPECT_EQ(firstScript()->core.lua.getGlobalNumber("ticks"), 2.0f);
    // The text was given back once compiled: the level's document alone is held, at what it holds (its
    // nodes are made in blocks of 64 KiB).
    EXPECT_EQ(world.game.levelAccount().heldBytes(LevelAccount::Held::Files), world.game.editorDocument()->heldBytes);
    EXPECT_GE(world.game.editorDocument()->heldBytes, 64 * 1024);
}

// A 2 x 2 float sky of one colour: the smallest cube map a level can name.
std::string smallSky()
{
    std::string dds(148, '\0');
    const uint32_t header[][2] = {{0, 0x20534444}, {4, 124}, {12, 2}, {16, 2}, {28, 1}, {80, 4}, {84, 0x30315844}, {128, 2}};
    for (const auto& field : header)
        std::memcpy(&dds[field[0]], &field[1], 4);
    const float rgba[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    for (int texel = 0; texel < 6 * 4; texel++)
        dds.append(reinterpret_cast<const char*>(rgba), sizeof(rgba));
    return dds;
}

// What the game keeps of a level's XML, its templates, its prefabs (a copy in each instance) and its sky
// while the level runs is on the level's account, once however often the level is loaded again, and a
// level that holds none of them holds only its own document.
TEST_F(LevelFileBounds, theLevelsDocumentTemplatesPrefabsAndSkyAreHeldOnItsAccount)
{
    folder.writeFile("data/templates.xml", R"(<templates><template name="t"><properties a="1"/></template></templates>)");
    folder.writeFile("data/env/small.dds", smallSky());
    folder.writeFile("data/level/padded/prefab.xml", R"(<prefab><group><location tags="inside"/></group></prefab>)");
    const auto sizeOf = [&](const char* file) { return int64_t(std::filesystem::file_size(folder / file)); };
    const LevelAccount& account = world.game.levelAccount();
    std::string lines;
    uint64_t bytesRead = 0;
    loadAfterRunning(R"(<environment skybox="small.dds"/><instance file="LEVEL/prefab.xml"/>)"
                     R"(<instance file="LEVEL/prefab.xml"/><location tags="case"/>)",
                     lines, bytesRead);
    ASSERT_EQ(world.game.levelId(), TString("padded")) << lines;
    ASSERT_EQ(taggedCount("inside"), 2);
    const EditorDocument& document = *world.game.editorDocument();
    const int64_t held = document.heldBytes + sizeOf("data/env/small.dds");
    // The document's nodes (a block of 64 KiB) and its templates at their file's size.
    EXPECT_GE(document.heldBytes, 64 * 1024 + sizeOf("data/templates.xml"));
    EXPECT_EQ(account.heldBytes(LevelAccount::Held::Files), held);
    // The same level again (a restart): its files are charged once.
    world.game.loadLevel();
    EXPECT_EQ(account.heldBytes(LevelAccount::Held::Files), held);
    // The day sky is the game's own.
    ASSERT_TRUE(play("plain", R"(<location tags="plain"/>)"));
    EXPECT_EQ(account.heldBytes(LevelAccount::Held::Files), document.heldBytes);
}

} // namespace
