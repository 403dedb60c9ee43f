// Shader sources by name: the file on disk first, else the copy the build embedded from shaders/.
#include "graphics/ShaderSource.h"

#include "graphics/TShader.h"
#include "support/CapturedOutput.h"
#include "support/GlTest.h"
#include "support/ProjectFile.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Copying the names into std::string lets a test compare the whole list with one EXPECT_EQ, which
// prints both lists when they differ.
std::vector<std::string> sourceNames(const TShader& shader)
{
    std::vector<std::string> out;
    for (const TString& name : shader.getSourceNames())
        out.emplace_back(name.c_str());
    return out;
}

// The test that compiles programs uses this fixture; the plain TEST cases only look up and read
// source text.
class GlShaderSource : public GlTest
{
};

} // namespace

TEST(ShaderSource, findsDiskFilesBeforeBuiltInCopiesByExactPath)
{
    // The new folder is empty, so a relative path finds nothing on disk and the lookup has to fall
    // back to the built-in copy. The folder is declared first because locals are destroyed in
    // reverse order: it must outlive the object that works inside it.
    TempFolder folder;
    ScopedWorkingDirectory inside(folder.path());

    ShaderSourceFile file = findShaderSource("shaders/lines.glsl");
    ASSERT_EQ(file.place, ShaderSourcePlace::BuiltIn);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.bytes), size_t(file.size)),
              readProjectFile("shaders/lines.glsl"));
    // A different case, a name without its folder and an unknown name all miss, so a caller has to
    // give the path exactly as it is stored.
    EXPECT_EQ(findShaderSource("shaders/LINES.glsl").place, ShaderSourcePlace::Missing);
    EXPECT_EQ(findShaderSource("lines.glsl").place, ShaderSourcePlace::Missing);
    EXPECT_EQ(findShaderSource("shaders/none.glsl").place, ShaderSourcePlace::Missing);

    // The same path gave BuiltIn a moment ago. OnDisk now shows that the disk is looked at again
    // on each lookup, so an edited file takes over while the program runs.
    folder.writeFile("shaders/lines.glsl", "// edited\n");
    EXPECT_EQ(findShaderSource("shaders/lines.glsl").place, ShaderSourcePlace::OnDisk);
}

// The table the build made from the project's shaders folder holds every file byte for byte.
TEST(ShaderSource, builtInTableHoldsEveryProjectShader)
{
    TempFolder folder;
    ScopedWorkingDirectory inside(folder.path());
    // Counted because a loop over an empty folder would otherwise pass without checking anything.
    int files = 0;
    // The project folder is named through BROKVALE_SOURCE_DIR, as the working directory is now the
    // temporary folder. A shader added there but not embedded fails below.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(BROKVALE_SOURCE_DIR) / "shaders")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".glsl")
            continue;
        const std::string path = "shaders/" + entry.path().filename().string();
        SCOPED_TRACE(path);
        const ShaderSourceFile file = findShaderSource(path.c_str());
        ASSERT_EQ(file.place, ShaderSourcePlace::BuiltIn);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.bytes), size_t(file.size)), readProjectFile(path));
        files++;
    }
    // The built-in programs of TShader and the text renderer are among them.
    EXPECT_GE(files, 4);
}

TEST(ShaderSource, readsTheTextOrSaysWhyNot)
{
    TempFolder folder;
    ScopedWorkingDirectory inside(folder.path());
    TString text;
    ASSERT_TRUE(readShaderSource("shaders/unlit.glsl", text));
    EXPECT_EQ(std::string(text.c_str()), readProjectFile("shaders/unlit.glsl"));

    folder.writeFile("shaders/unlit.glsl", "// edited\n");
    // The string still holds the long built-in text, so an exact match with the short file shows
    // that a read replaces the text and does not append to it.
    ASSERT_TRUE(readShaderSource("shaders/unlit.glsl", text));
    EXPECT_STREQ(text.c_str(), "// edited\n");

    // Starts as true so that the false below can only come from the call. The text likewise still
    // holds the edited file, which shows that a failed read empties it.
    bool read = true;
    const std::string printed = printedBy([&] { read = readShaderSource("shaders/none.glsl", text); });
    EXPECT_FALSE(read);
    EXPECT_STREQ(text.c_str(), "");
    EXPECT_EQ(printed, "Cannot load shader shaders/none.glsl: neither on disk nor built in\n");
}

// Includes first, in order, then the main file; each from disk when there, else built in; the same
// defines for all; a missing include fails the load while the rest still compiles.
TEST_F(GlShaderSource, loadsIncludesThenTheMainFileFromEitherPlace)
{
    TempFolder folder;
    ScopedWorkingDirectory inside(folder.path());
    folder.writeFile("shaders/extra.glsl", "// extra\n");
    // A program that needs nothing from common.glsl.
    folder.writeFile("shaders/plain.glsl", readProjectFile("shaders/unlit.glsl"));

    struct Case
    {
        const char* name;
        // Named without "shaders/", which the load puts in front, as the expected sources show;
        // the includes are given the same way, separated by spaces.
        const char* main;
        const char* includes;
        // Kept apart from compiled because a missing include makes the load return false and still
        // leaves a program.
        bool loads;
        bool compiled;
        std::vector<std::string> sources; // after "<generated>"
    };
    // Only extra.glsl and plain.glsl are on disk here, so common.glsl and lines.glsl come from the
    // built-in table. Plain.glsl differs from plain.glsl in case alone and counts as missing where
    // file names are case-sensitive.
    const Case cases[] = {
        {"built-in include, disk include, disk main", "plain.glsl", "common.glsl extra.glsl", true, true,
         {"shaders/common.glsl(A=1)", "shaders/extra.glsl(A=1)", "shaders/plain.glsl(A=1)"}},
        {"built-in include and main", "lines.glsl", "common.glsl", true, true,
         {"shaders/common.glsl(A=1)", "shaders/lines.glsl(A=1)"}},
        {"a missing include", "plain.glsl", "gone.glsl extra.glsl", false, true,
         {"shaders/extra.glsl(A=1)", "shaders/plain.glsl(A=1)"}},
        {"a missing main file", "Plain.glsl", "extra.glsl", false, false, {"shaders/extra.glsl(A=1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TShader shader;
        EXPECT_EQ(loadShaderSource("abc", shader, c.main, c.includes, "A=1"), c.loads);
        EXPECT_EQ(shader.getProgram() != 0, c.compiled);
        std::vector<std::string> names = sourceNames(shader);
        // The table lists files only, so a leading entry for generated text is dropped before the
        // comparison.
        if (!names.empty() && names.front() == "<generated>")
            names.erase(names.begin());
        EXPECT_EQ(names, c.sources);
    }

    // A compile failure is the answer.
    folder.writeFile("shaders/plain.glsl", "#ifdef VERTEX\nvoid main() { nonsense }\n#endif\n");
    TShader failing;
    bool loaded = true;
    // The returned text is ignored: the capture only keeps the compile error out of the test's
    // output.
    printedBy([&] { loaded = loadShaderSource("abc", failing, "plain.glsl", "", ""); });
    EXPECT_FALSE(loaded);
    EXPECT_EQ(failing.getProgram(), 0u);
}
