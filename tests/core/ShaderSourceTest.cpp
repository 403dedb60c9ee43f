/*
 * Checks where shader sources are found and in what order they reach a shader. Each test moves
 * into an empty temporary folder, so that a path under shaders/ resolves to a built-in copy until
 * the test writes a file there. RecordingShader takes the place of a real shader and keeps the
 * calls that loadShaderSource makes; the tests compare that list, and for built-in text also the
 * bytes, with the files of the source tree.
 */
#include "core/ShaderSource.h"

#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads in binary mode so that the comparison with built-in copies is byte for byte. A file that
// cannot be opened gives an empty string rather than an error.
std::string projectFile(const std::string& relative)
{
    std::ifstream stream(std::string(BROKVALE_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Records what loadShaderSource asks of a shader, in order, with the text each source would get.
struct RecordingShader
{
    void release() { calls.push_back("release"); }
    bool addSourceFile(const TString& path, const TString& defines)
    {
        // The defines come last in the entry, so an empty defines string leaves a trailing space,
        // which the expected lists repeat.
        calls.push_back(std::string("file ") + path.c_str() + " " + defines.c_str());
        return true;
    }
    void addSourceFromStream(const TString& name, TInputStream& in, int size, const TString& defines)
    {
        calls.push_back(std::string("built-in ") + name.c_str() + " " + defines.c_str());
        texts.push_back(readAll(in, size));
    }
    bool loadFile(const TString& path, const TString& defines)
    {
        calls.push_back(std::string("load file ") + path.c_str() + " " + defines.c_str());
        return loadResult;
    }
    bool loadFromStream(const TString& name, TInputStream& in, int size, const TString& defines)
    {
        calls.push_back(std::string("load built-in ") + name.c_str() + " " + defines.c_str());
        texts.push_back(readAll(in, size));
        return loadResult;
    }
    // A stream holding fewer bytes than announced gives a marker text, so a wrong size shows up as
    // a failed comparison.
    static std::string readAll(TInputStream& in, int size)
    {
        std::string text(size_t(size), '\0');
        if (!in.read(text.data(), uint64_t(size)))
            return "<short>";
        return text;
    }

    std::vector<std::string> calls;
    // Only sources handed over as streams add an entry here, so its indices do not match those of
    // calls.
    std::vector<std::string> texts;
    // The answer of both load functions; setting it to false plays a failed compile.
    bool loadResult = true;
};

} // namespace

TEST(ShaderSource, findsDiskFilesBeforeBuiltInCopiesByExactPath)
{
    TempFolder folder;
    ScopedWorkingDirectory inside(folder.path());

    ShaderSourceFile file = findShaderSource("shaders/lines.glsl");
    ASSERT_EQ(file.place, ShaderSourcePlace::BuiltIn);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.bytes), size_t(file.size)),
              projectFile("shaders/lines.glsl"));
    // The built-in lookup heeds letter case and needs the folder in the path; neither near miss
    // may fall back to the existing copy.
    EXPECT_EQ(findShaderSource("shaders/LINES.glsl").place, ShaderSourcePlace::Missing);
    EXPECT_EQ(findShaderSource("lines.glsl").place, ShaderSourcePlace::Missing);
    EXPECT_EQ(findShaderSource("shaders/none.glsl").place, ShaderSourcePlace::Missing);

    // The same path was answered as built-in a moment ago, so the result must follow the disk and
    // not an earlier lookup.
    folder.writeFile("shaders/lines.glsl", "// edited\n");
    EXPECT_EQ(findShaderSource("shaders/lines.glsl").place, ShaderSourcePlace::OnDisk);
}

TEST(ShaderSource, loadsIncludesThenTheMainFileFromEitherPlace)
{
    TempFolder folder;
    ScopedWorkingDirectory inside(folder.path());
    folder.writeFile("shaders/extra.glsl", "// extra\n");

    RecordingShader shader;
    // Include names are separated by spaces, each name gets the shaders/ prefix, and the defines
    // go unchanged to includes and main file alike. The place is chosen per file: extra.glsl comes
    // from disk between two built-in ones.
    EXPECT_TRUE(loadShaderSource("abc", shader, "lines.glsl", "common.glsl extra.glsl", "A=1 "));
    const std::vector<std::string> calls = {"release", "built-in shaders/common.glsl A=1 ",
                                            "file shaders/extra.glsl A=1 ", "load built-in shaders/lines.glsl A=1 "};
    EXPECT_EQ(shader.calls, calls);
    ASSERT_EQ(shader.texts.size(), 2u);
    EXPECT_EQ(shader.texts[0], projectFile("shaders/common.glsl"));
    EXPECT_EQ(shader.texts[1], projectFile("shaders/lines.glsl"));

    // The main file on disk wins, and a failed compile is the answer.
    folder.writeFile("shaders/lines.glsl", "// edited\n");
    RecordingShader failing;
    failing.loadResult = false;
    EXPECT_FALSE(loadShaderSource("abc", failing, "lines.glsl", "", ""));
    EXPECT_EQ(failing.calls, (std::vector<std::string>{"release", "load file shaders/lines.glsl "}));
}

TEST(ShaderSource, aMissingIncludeFailsButTheMainFileStillLoads)
{
    TempFolder folder;
    ScopedWorkingDirectory inside(folder.path());
    RecordingShader shader;
    // The missing name stands first, which shows that the includes after it and the main file are
    // still handed over. The shader's own load succeeds, so the false can only come from the
    // missing include.
    EXPECT_FALSE(loadShaderSource("", shader, "lines.glsl", "gone.glsl common.glsl", ""));
    const std::vector<std::string> calls = {"release", "built-in shaders/common.glsl ",
                                            "load built-in shaders/lines.glsl "};
    EXPECT_EQ(shader.calls, calls);
}

TEST(ShaderSource, aMissingMainFileFailsAfterTheIncludes)
{
    TempFolder folder;
    ScopedWorkingDirectory inside(folder.path());
    RecordingShader shader;
    // The capital L misses the built-in copy. The include has been added by then, but no load call
    // follows, although the shader would have answered true.
    EXPECT_FALSE(loadShaderSource("", shader, "Lines.glsl", "common.glsl", ""));
    EXPECT_EQ(shader.calls, (std::vector<std::string>{"release", "built-in shaders/common.glsl "}));
}
