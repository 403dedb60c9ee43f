// Every file a level names or holds is opened by the one bounded reader, whoever reads it and on whatever
// thread: a level naming one file of each kind a level can name is played as a player and an author play
// it (started as the menu starts it, its script and screens run, its paths recorded and read back, a quick
// save and a quick load, a mission's scene file, the editor opening it), and every file opened for
// reading below the game's folder and the user folder was opened inside the reader. The net is known to
// see: a raw open of a level's file by each road the C library offers is caught as outside the reader.
#include "game/FileOpenWatch.h"
#include "game/HeadlessGame.h"

#include "core/files/DataPath.h"
#include "core/files/LevelFile.h"
#include "support/VoxFiles.h"
#include "tools/SkyGenerator.h"
#include "tools/VorbisEncoder.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// The first four bytes of the file behind descriptor (closed after), or "" when it is not open.
std::string headOf(int descriptor)
{
    if (descriptor < 0)
        return "";
    char head[4] = {};
    const ssize_t got = read(descriptor, head, sizeof(head));
    close(descriptor);
    return std::string(head, got > 0 ? size_t(got) : 0);
}

std::string headOf(FILE* file)
{
    if (!file)
        return "";
    char head[4] = {};
    const size_t got = std::fread(head, 1, sizeof(head), file);
    std::fclose(file);
    return std::string(head, got);
}

struct RawOpen
{
    const char* how;
    std::function<std::string(const char* path)> head;  // opens path, reads its first bytes, closes it
    bool triesMissing = true;  // a missing file is tried too (a failed freopen would leave its stream)
};

// The raw roads to a file: the C library's openers called from the program, and the shared libraries'
// (libstdc++'s file streams, SDL's RWops, Lua's loader, zlib) that call them from inside.
const RawOpen rawOpens[] = {
    {"open", [](const char* path) { return headOf(::open(path, O_RDONLY)); }},
    {"open for reading and writing", [](const char* path) { return headOf(::open(path, O_RDWR)); }},
    {"open64", [](const char* path) { return headOf(::open64(path, O_RDONLY)); }},
    {"openat", [](const char* path) { return headOf(::openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC)); }},
    {"openat64", [](const char* path) { return headOf(::openat64(AT_FDCWD, path, O_RDONLY)); }},
    {"fopen", [](const char* path) { return headOf(std::fopen(path, "rb")); }},
    {"fopen64", [](const char* path) { return headOf(::fopen64(path, "r")); }},
    {"freopen",
     [](const char* path) { return headOf(std::freopen(path, "rb", std::fopen("/dev/null", "rb"))); }, false},
    {"syscall(SYS_open)", [](const char* path) { return headOf(int(syscall(SYS_open, path, O_RDONLY))); }},
    {"syscall(SYS_openat)",
     [](const char* path) { return headOf(int(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY))); }},
#ifdef SYS_openat2
    {"syscall(SYS_openat2)",
     [](const char* path) {
         const uint64_t how[3] = {O_RDONLY, 0, 0};
         const long descriptor = syscall(SYS_openat2, AT_FDCWD, path, how, sizeof(how));
         // A kernel before 5.6 has no openat2: the case then has nothing to catch.
         return descriptor < 0 && errno == ENOSYS ? std::string("<?xm") : headOf(int(descriptor));
     }},
#endif
    {"std::ifstream",
     [](const char* path) {
         char head[4] = {};
         std::ifstream in(path, std::ios::binary);
         in.read(head, sizeof(head));
         return std::string(head, size_t(in.gcount()));
     }},
    {"SDL_RWFromFile",
     [](const char* path) {
         SDL_RWops* in = SDL_RWFromFile(path, "rb");
         if (!in)
             return std::string();
         char head[4] = {};
         const size_t got = SDL_RWread(in, head, 1, sizeof(head));
         SDL_RWclose(in);
         return std::string(head, got);
     }},
    {"luaL_loadfile",
     [](const char* path) {
         // The file is no Lua: the loader's message quotes the first byte it read, which stands for the
         // bytes the other roads read.
         lua_State* lua = luaL_newstate();
         const bool read = luaL_loadfile(lua, path) == LUA_ERRSYNTAX &&
                           std::string(lua_tostring(lua, -1)).find("near '<'") != std::string::npos;
         lua_close(lua);
         return std::string(read ? "<?xm" : "");
     },
     false},
    {"gzopen",
     [](const char* path) {
         gzFile in = gzopen(path, "rb");
         if (!in)
             return std::string();
         char head[4] = {};
         const int got = gzread(in, head, sizeof(head));
         gzclose(in);
         return std::string(head, got > 0 ? size_t(got) : 0);
     }},
};

TEST(LevelFileReads, everyRawOpenOfALevelsFileIsSeenOutsideTheReaderAndTheReadersOwnInside)
{
    TempFolder folder;
    folder.writeFile("data/level/raw.xml", "<?xml version=\"1.0\"?><scene/>");
    const std::string path = folder / "data/level/raw.xml";
    for (const RawOpen& raw : rawOpens) {
        SCOPED_TRACE(raw.how);
        const FileOpenWatch watch({folder.path()});
        // The call passes through untouched: the file's own bytes, and a missing file's failure as the C
        // library gives it.
        EXPECT_EQ(raw.head(path.c_str()), "<?xm");
        if (raw.triesMissing) {
            errno = 0;
            EXPECT_EQ(raw.head((folder / "data/level/missing.xml").c_str()), "");
            EXPECT_EQ(errno, ENOENT);
        }
        const std::vector<WatchedOpen> opens = watch.opens();
#ifdef SYS_openat2
        if (std::string(raw.how) == "syscall(SYS_openat2)" && opens.empty())
            continue;
#endif
        ASSERT_EQ(opens.size(), 1u) << outsideReader(opens);
        EXPECT_EQ(opens[0].path, "data/level/raw.xml");
        EXPECT_FALSE(opens[0].throughReader) << opens[0].how;
        EXPECT_EQ(outsideReader(opens), "data/level/raw.xml by " + opens[0].how + "\n");
    }

    // The reader's own opens (a rewind of a plain file seeks), and nothing of what is written, of a folder,
    // or of a file outside the watched folder.
    const FileOpenWatch watch({folder.path()});
    LevelFile file;
    ASSERT_TRUE(file.open(LevelFileKind::LevelXml, TString(path.c_str())));
    char head[4];
    ASSERT_TRUE(file.read(head, sizeof(head)));
    ASSERT_TRUE(file.rewind());
    LevelFileBytes bytes;
    ASSERT_TRUE(readLevelFile(LevelFileKind::LevelXml, TString(path.c_str()), bytes));
    std::ofstream(folder / "data/level/written.xml") << "<scene/>";
    headOf(::open((folder / "data/level").c_str(), O_RDONLY | O_DIRECTORY));
    headOf(std::fopen((std::string(BROKVALE_SOURCE_DIR) + "/tests/data/rgb8.png").c_str(), "rb"));
    const std::vector<WatchedOpen> opens = watch.opens();
    ASSERT_EQ(opens.size(), 2u);
    for (const WatchedOpen& open : opens) {
        EXPECT_EQ(open.path, "data/level/raw.xml");
        EXPECT_TRUE(open.throughReader) << open.how;
    }
}

// The levels of the test: one file of each kind a level names headless, each below the game's data folder
// (the fonts and images an interface draws with are read only by a game that draws: GlLevelImages).
class EveryKindOfLevelFile : public HeadlessGame
{
protected:
    EveryKindOfLevelFile()
    {
        EXPECT_TRUE(writeSkies(TString((folder / "data").c_str())));
        const std::string silence = encodeOggVorbis(std::vector<float>(8000, 0.0f), 1, 8000, 0.0f, 1);
        folder.writeFile("data/level/every/s.ogg", silence);
        folder.writeFile("data/level/every/m.ogg", silence);
        folder.writeFile("data/templates.xml", R"(<templates><template name="t"><properties a="1"/></template></templates>)");
        for (const char* level : {"every", "edit"})
            folder.writeFile("data/level/" + std::string(level) + "/prefab.xml",
                             R"(<prefab><group><location tags="inside"/></group></prefab>)");
        const VoxWriter::Bytes model = voxPlacedManyTimes(2, 2, 2, 1);
        folder.writeFile("data/level/every/model.vox", std::string(model.begin(), model.end()));
        folder.writeFile("data/voxscript/shape.lua", "LoadImage('image.png')\nfunction init() Vox(0, 0, 0) Box(0, 0, 0, 2, 2, 2) end\n");
        std::filesystem::copy_file(std::string(BROKVALE_SOURCE_DIR) + "/tests/data/rgb8.png",
                                   folder / "data/voxscript/image.png");
        folder.writeFile("data/ui/panel/screen.lua", "function draw() end\n");
        folder.writeFile("data/ui/custom.lua", "function draw() end\n");
        // The script records a path and reads it back, and plays its sound and music.
        folder.writeFile("data/script/every.lua",
                         "ticks = 0\n"
                         "function init() LoadSound('LEVEL/s.ogg') PlayMusic('LEVEL/m.ogg') end\n"
                         "function tick()\n"
                         "  ticks = ticks + 1\n"
                         "  if ticks == 1 then Command('game.path.record') end\n"
                         "  if ticks == 5 then Command('game.path.stop') Command('game.path.save', 'walk') end\n"
                         "  if ticks == 6 then Command('game.path.load', 'walk') end\n"
                         "end\n");
        folder.writeFile("data/level/every.xml",
                         "<scene version=\"3\" shadowVolume=\"20 10 20\"><environment skybox=\"cloudy.dds\"/>"
                         "<body><voxbox size=\"20 2 20\"/></body>"
                         "<instance file=\"LEVEL/prefab.xml\"/>"
                         "<body pos=\"0 4 0\"><vox file=\"LEVEL/model.vox\"/></body>"
                         "<body pos=\"4 4 0\"><voxscript file=\"shape.lua\"/></body>"
                         "<screen resolution=\"64 64\" script=\"ui/panel/screen.lua\"/>"
                         "<script file=\"every.lua\"/></scene>");
        // A level that starts the mission "m" of the level above, whose scene file the test gives it.
        folder.writeFile("data/script/mission.lua", "function init() Command('game.startmission', 'm', 'every.xml') end\n");
        folder.writeFile("data/level/start.xml", "<scene version=\"3\"><script file=\"mission.lua\"/></scene>");
        // A level whose script starts an interface of its own.
        folder.writeFile("data/script/ui.lua", "function tick() Command('game.startui', 'ui/custom.lua') end\n");
        folder.writeFile("data/level/ui.xml", "<scene version=\"3\"><script file=\"ui.lua\"/></scene>");
        // The level the editor opens: one without voxels, whose previews the headless game could not upload.
        folder.writeFile("data/level/edit.xml",
                         "<scene version=\"3\"><instance file=\"LEVEL/prefab.xml\"/><script file=\"every.lua\"/></scene>");
    }
    // Runs part of the play while a watch of the game's folder and the user's home notes what is opened.
    template <class Part>
    void watched(Part part)
    {
        const FileOpenWatch watch({folder.path(), home.path()});
        part();
        const std::vector<WatchedOpen> opens = watch.opens();
        seen.insert(seen.end(), opens.begin(), opens.end());
        EXPECT_EQ(watch.dropped(), 0);
    }
    // The paths noted, one a line, with the reader's marked.
    std::string listed() const
    {
        std::string lines;
        for (const WatchedOpen& open : seen)
            lines += open.path + (open.throughReader ? " (reader)\n" : " by " + open.how + "\n");
        return lines;
    }

    std::vector<WatchedOpen> seen;
};

TEST_F(EveryKindOfLevelFile, playedSavedLoadedAndEditedEveryFileIsOpenedInsideTheReader)
{
    watched([&] {
        play("data/level/every.xml", 20);
        ASSERT_EQ(game().state(), GameState::Play);
        ASSERT_EQ(game().levelId(), TString("every"));
        ASSERT_TRUE(quickSavedAndLoaded());
        for (int i = 0; i < 10; i++)
            frame();
    });
    // The quick save becomes the scene file of the level's mission "m".
    const std::string quickSave = userPath(TString("every"), TString("quicksave.bin")).c_str();
    std::filesystem::create_directories(folder / "data/bin");
    std::filesystem::copy_file(quickSave, folder / "data/bin/m.bin");
    watched([&] {
        play("data/level/ui.xml", 1);
        for (int i = 0; i < 60 && game().state() != GameState::CustomUi; i++)
            frame();
        EXPECT_EQ(game().state(), GameState::CustomUi);
        // The quick save is no mission's scene file: read whole, then refused.
        play("data/level/start.xml", 10);
        // The editor opens a level from the debug overlay.
        chooseInOverlay("data/level/edit.xml", "Edit");
        for (int i = 0; i < 30; i++)
            frame();
        EXPECT_EQ(game().state(), GameState::Edit);
    });

    EXPECT_EQ(outsideReader(seen), "") << listed();
    // The files of every kind were read, each through the reader: those of the game's folder, and the quick
    // save and the recorded path in the user's.
    const std::string user = userPath(TString("every"), TString("")).c_str();
    ASSERT_EQ(user.compare(0, home.path().size() + 1, home.path() + "/"), 0) << user;
    const std::string below = user.substr(home.path().size() + 1);
    for (const std::string& path :
         {std::string("data/level/every.xml"), std::string("data/templates.xml"), std::string("data/level/every/prefab.xml"),
          std::string("data/script/every.lua"), std::string("data/voxscript/shape.lua"), std::string("data/voxscript/image.png"),
          std::string("data/ui/panel/screen.lua"), std::string("data/ui/custom.lua"), std::string("data/level/every/model.vox"),
          std::string("data/env/cloudy.dds"), std::string("data/level/every/s.ogg"), std::string("data/level/every/m.ogg"),
          std::string("data/bin/m.bin"), std::string("data/level/edit.xml"),
          std::string("data/level/edit/prefab.xml"), below + "quicksave.bin", below + "path-walk.pth"})
        EXPECT_TRUE(readThroughReader(seen, path)) << path << "\n" << listed();
}

} // namespace
