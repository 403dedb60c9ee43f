// The check that every file a level names is read through the one bounded reader (core/files/LevelFile.h):
// tools/file-reads.py lists every other way of opening a file in the game's sources, and every use of a
// helper it allows outside that helper's callers. The game's tree must give nothing, and a small tree of
// the same layout shows each way of opening a file it must see, and the look-alikes it must leave alone.
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>

namespace {

// Runs the check on root ("" for the game's tree): what it printed, and whether it passed.
std::pair<std::string, bool> runCheck(const std::string& root)
{
    std::string command = std::string("python3 ") + BROKVALE_SOURCE_DIR + "/tools/file-reads.py";
    if (!root.empty())
        command += " --root '" + root + "'";
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {"popen failed", false};
    std::string printed;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        printed.append(buffer, n);
    return {printed, pclose(pipe) == 0};
}

struct SourceCase
{
    const char* file;  // below the tree's root, in one of the game's folders
    const char* code;
    bool found;        // the check lists it (once)
};

// The helpers' own files, as the check's table names them: a stream class, the registry's load, a
// folder lookup that opens a file, and the allowed callers of each and of the shaders' reader.
const SourceCase helperFiles[] = {
    {"core/streams/TFileInputStream.h",
     "class TFileInputStream\n{\npublic:\n    explicit TFileInputStream(const char* path) { open(path); }\n"
     "    bool open(const char* path);\n};\n",
     false},
    {"core/streams/TFileInputStream.cpp",
     "#include \"core/streams/TFileInputStream.h\"\n"
     "bool TFileInputStream::open(const char* path) { mFile = std::fopen(path, \"rb\"); return mFile; }\n",
     false},
    {"core/data/Registry.h", "class Registry\n{\npublic:\n    bool load(const char* key, const char* path);\n};\n",
     false},
    {"core/data/Registry.cpp",
     "#include \"core/data/Registry.h\"\n#include \"core/streams/TFileInputStream.h\"\n"
     "bool Registry::load(const char* key, const char* path) { TFileInputStream file(path); return key; }\n",
     false},
    {"game/Game.cpp",
     "#include \"core/data/Registry.h\"\n"
     "Game::Game() : mRegistry{new Registry()} { mRegistry->load(\"options\", \"options.xml\"); }\n"
     "void Game::other() { mHud->load(\"ui/hud.lua\"); touched.load(); mPaths->load(scene, name); }\n",
     false},
    {"graphics/TShader.cpp",
     "bool TShader::loadBuiltIn(const TString& name, const TString& path)\n"
     "{\n    TString text;\n    return readShaderSource(path, text);\n}\n",
     false},
    {"core/system/OperatingSystem.cpp",
     "const char* xdgDocumentsFolder(const char* home) { FILE* f = std::fopen(home, \"rb\"); return home; }\n"
     "const char* getDocumentsFolder() { return xdgDocumentsFolder(\"/home\"); }\n",
     false},
};

const SourceCase cases[] = {
    // POSIX, whatever the first argument is and whether a class of the file has an open of its own.
    {"game/PosixOpen.cpp", "#include <fcntl.h>\nint readLevel(const char* path) { return open(path, O_RDONLY); }\n",
     true},
    {"game/OpenAt.cpp", "int readLevel(int folder, const char* name) { return openat(folder, name, 0); }\n", true},
    {"game/GlobalOpen.cpp",
     "class Reader\n{\npublic:\n    bool open(const char* path);\n    int fd = -1;\n};\n"
     "bool Reader::open(const char* path) { fd = ::open(path, 0); return fd >= 0; }\n",
     true},
    {"game/ReturnOpen.cpp", "int readLevel(const char* path) { return ::open(path, 0); }\n", true},
    {"game/SyscallOpen.cpp", "long readLevel(const char* path) { return syscall(SYS_openat, -100, path, 0); }\n",
     true},
    {"game/Creat.cpp", "int writeLevel(const char* path) { return creat(path, 0644); }\n", true},
    {"game/Fopen64.cpp", "void f(const char* p) { FILE* file = fopen64(p, \"rb\"); }\n", true},
    {"game/Mmap.cpp", "void* f(int fd, long size) { return mmap(nullptr, size, 1, 2, fd, 0); }\n", true},
    {"game/Popen.cpp", "void f() { auto* pipe = popen(\"cat level.xml\", \"r\"); }\n", true},
    {"game/Dlopen.cpp", "void* f(const char* p) { return dlopen(p, 1); }\n", true},
    // C++'s streams and buffers, with or without <fstream>.
    {"game/BasicIfstream.cpp", "#include <iosfwd>\nvoid f(const char* p) { std::basic_ifstream<char> in(p); }\n",
     true},
    {"game/Filebuf.cpp", "#include <iosfwd>\nvoid f(const char* p) { std::filebuf b; b.open(p, std::ios::in); }\n",
     true},
    {"game/Wifstream.cpp", "void f(const char* p) { std::wifstream in(p); }\n", true},
    // The libraries' own openers.
    {"game/Sdl.cpp", "void* f(const char* p) { return SDL_RWFromFile(p, \"rb\"); }\n", true},
    {"game/Gzip.cpp", "void* f(const char* p) { return gzopen(p, \"rb\"); }\n", true},
    {"game/Image.cpp", "void* f(const char* p, int* w) { return stbi_load(p, w, w, w, 4); }\n", true},
    {"game/LuaIo.cpp", "void f(lua_State* L) { luaL_openlibs(L); }\n", true},
    {"editor/Ini.cpp", "void f(ImGuiIO& io) { io.IniFilename = \"settings.ini\"; }\n", true},
    // An allowed file: an opener outside the helpers the table names for it, and a writer that reads.
    {"core/files/FileSystem.cpp",
     "bool syncDirectory(const char* p) { int f = open(p, O_RDONLY | O_DIRECTORY); return f >= 0; }\n"
     "int readAll(const char* p) { FILE* f = std::fopen(p, \"rb\"); return f != nullptr; }\n",
     true},
    {"core/streams/TFileOutputStream.cpp",
     "bool TFileOutputStream::open(const char* p, bool append) { mFile = std::fopen(p, append ? \"ab\" : "
     "\"r+b\"); return mFile; }\n",
     true},
    // The helpers' callers outside the places allowed: a class, a method reached through a variable, a
    // function.
    {"script/StreamFromScript.cpp",
     "#include \"core/streams/TFileInputStream.h\"\nvoid readFromScript(const char* p) { TFileInputStream in(p); }\n",
     true},
    {"script/RegistryFromScript.cpp",
     "#include \"core/data/Registry.h\"\n"
     "void loadFromScript(const char* p) { auto* r = g_game->registry(); r->load(\"level\", p); }\n",
     true},
    {"script/Documents.cpp", "const char* levelFolder(const char* l) { return xdgDocumentsFolder(l); }\n", true},
    // A helper's helper, and a method reached in a file that brings its class in by no include of the tree.
    {"script/ShaderFromScript.cpp", "bool f(const char* p) { TString text; return readShaderSource(p, text); }\n", true},
    {"script/RegistryUnincluded.cpp",
     "#include <core/data/Registry.h>\nvoid f(const char* p) { g_game->registry()->load(\"level\", p); }\n", true},
    // Look-alikes: members named open, a qualified call of another open, words in comments and strings,
    // an include alone, ImGui's settings file set to none.
    {"audioengine/Members.cpp",
     "#include <fstream>\n// fopen(\"x\", \"rb\") in a comment, and ::open(p) too\n"
     "template <class Decoder>\nbool Stream<Decoder>::open(const char* p) { return decoder.open(p) && "
     "file->open(p); }\n"
     "template <class Decoder>\nbool Stream<Decoder>::reopen() { const char* t = \"fopen(\\\"x\\\")\"; "
     "return open(t); }\n"
     "int call(lua_State* L) { return lua_cpcall(L, Sandbox::open, nullptr); }\n"
     "void ini(ImGuiIO& io) { io.IniFilename = nullptr; }\n"
     "long thread() { return syscall(SYS_gettid); }\n"
     "struct Base { bool open(Stream* s); };\nstruct Wav : Base { Wav(Stream* s) { open(s); } };\n",
     false},
};

} // namespace

// The game's own tree: every file a level names goes through the bounded reader.
TEST(FileReads, everyLevelFileGoesThroughTheBoundedReader)
{
    const auto [printed, passed] = runCheck("");
    EXPECT_TRUE(passed) << printed;
    EXPECT_EQ(printed, "");
}

// Each way of opening a file is listed once, under its file; the look-alikes and the allowed callers are not.
TEST(FileReads, seesEveryWayOfOpeningAFileAndTheHelpersCallers)
{
    TempFolder tree;
    for (const SourceCase& c : helperFiles)
        tree.writeFile(c.file, c.code);
    std::set<std::string> expected;
    for (const SourceCase& c : cases) {
        tree.writeFile(c.file, c.code);
        if (c.found)
            expected.insert(c.file);
    }
    const auto [printed, passed] = runCheck(tree.path());
    EXPECT_FALSE(passed);
    std::multiset<std::string> listed;
    size_t start = 0;
    while (start < printed.size()) {
        size_t end = printed.find('\n', start);
        end = end == std::string::npos ? printed.size() : end;
        const std::string line = printed.substr(start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && line.find(" file open(s) outside ") == std::string::npos)
            listed.insert(line.substr(0, colon));
        start = end + 1;
    }
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(listed.count(c.file), c.found ? 1u : 0u) << printed;
    }
    for (const SourceCase& c : helperFiles)
        EXPECT_EQ(listed.count(c.file), 0u) << c.file << "\n" << printed;
    EXPECT_EQ(listed.size(), expected.size()) << printed;
}
