// Shader programs: source assembly without GL, and compiling, linking, drawing and reloading on Mesa.
#include "graphics/TShader.h"

#include "graphics/ShaderSource.h"
#include "core/math/TColor.h"
#include "core/math/TMat3.h"
#include "core/math/TMat4.h"
#include "core/streams/TMemoryStream.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"
#include "support/CapturedOutput.h"
#include "support/GlTest.h"
#include "support/PinGlDriver.h"
#include "support/ProjectFile.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Sorted, because GL promises no order for the attributes and uniforms it lists. Expected lists in
// the tests therefore have to be written in alphabetical order.
std::vector<std::string> names(const TArray<TShaderLocation, 8>& locations)
{
    std::vector<std::string> out;
    for (const TShaderLocation& location : locations)
        out.emplace_back(location.name.c_str());
    std::sort(out.begin(), out.end());
    return out;
}

// Keeps the shader's own order, unlike names(): the tests check the order in which sources were
// added, and a source's number in its "#line" follows from that order.
std::vector<std::string> sourceNames(const TShader& shader)
{
    std::vector<std::string> out;
    for (const TString& name : shader.getSourceNames())
        out.emplace_back(name.c_str());
    return out;
}

// Fixture for the tests that compile and draw. They judge a program by its reported inputs, by GL
// state, or by the one pixel that drawFullScreen returns.
class GlShader : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        pinGlDriver();
    }

    // Draws two triangles over the whole window with the program, positions from (-1, -1) to (1, 1) in
    // aPosition (a vec2 attribute takes the first two of the three floats) and normals (0, 0, 1) in
    // aNormal when the program has them, and reads the centre pixel.
    GlPixel drawFullScreen(TShader& shader)
    {
        // The triangles are (-1,-1), (1,-1), (1,1) and (-1,-1), (1,1), (-1,1). They fill the
        // window only if the vertex stage leaves positions unchanged, so callers set any matrix
        // the program has to the identity first.
        const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0};
        const float normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
        GLuint vertexArray = 0;
        GLuint buffers[2] = {};
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenBuffers(2, buffers);
        const int position = shader.getAttributeLocation("aPosition");
        // A location of -1 means the linked program has no such attribute. Cast to GLuint it would
        // become a huge index that GL rejects, so the buffer is left unfilled and unused.
        if (position != -1) {
            glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
            glBufferData(GL_ARRAY_BUFFER, sizeof positions, positions, GL_STATIC_DRAW);
            glEnableVertexAttribArray(GLuint(position));
            // Stride 0 means tightly packed, here three floats per vertex, and the null pointer is
            // offset 0 in the buffer bound just above. The buffer must be bound before this call,
            // because the call records it for the attribute.
            glVertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        }
        const int normal = shader.getAttributeLocation("aNormal");
        if (normal != -1) {
            glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
            glBufferData(GL_ARRAY_BUFFER, sizeof normals, normals, GL_STATIC_DRAW);
            glEnableVertexAttribArray(GLuint(normal));
            glVertexAttribPointer(GLuint(normal), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        }
        const int width = window().getWidth();
        const int height = window().getHeight();
        glViewport(0, 0, width, height);
        // Cleared to transparent black, so a program that draws nothing gives (0, 0, 0, 0).
        // builtInProgramsDrawWhatTheirFileOnDiskSays relies on that to tell an empty draw from a
        // real one.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // Uniform values belong to the program and attribute set-up to the vertex array, so
        // callers can set uniforms before this function and have them still hold here.
        shader.bind();
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glFinish();
        const GlPixel centre = readPixel(width / 2, height / 2);
        glBindVertexArray(0);
        glDeleteBuffers(2, buffers);
        glDeleteVertexArrays(1, &vertexArray);
        return centre;
    }
};

// A small program with both sections.
const char colourText[] = R"(uniform vec4 uTint;
#ifdef VERTEX
attribute vec2 aPosition;
void main()
{
    gl_Position = vec4(aPosition, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
void main()
{
    gl_FragColor = uTint;
}
#endif
)";

} // namespace

// Each NAME=value word rewrites the value in the first "#define NAME" line that ends in a line
// break; it never adds a line. Words apply in turn: with "A=1 A=2" the line goes from 0 to 1 and
// then to 2. Everything after the name is replaced, so a tab or trailing blank there disappears.
TEST(TShaderSource, definesRewriteExistingLinesOfTheWholeName)
{
    struct Case { const char* name; const char* text; const char* defines; const char* result; };
    const Case cases[] = {
        {"built-in style, trailing blank", "#define TEXTURE 0 \n#define VCOLOR 0 \n", "TEXTURE=1 VCOLOR=1 ",
         "#define TEXTURE 1\n#define VCOLOR 1\n"},
        {"a shorter name does not match a longer one", "#define TEXTURE 0\n", "TEX=1", "#define TEXTURE 0\n"},
        {"the whole name found after a longer one", "#define TEXTURE_SIZE 4\n#define TEXTURE 0\n", "TEXTURE=1",
         "#define TEXTURE_SIZE 4\n#define TEXTURE 1\n"},
        {"no such line", "#define A 0\n", "B=1", "#define A 0\n"},
        {"a word without =", "#define A 0\n", "A", "#define A 0\n"},
        {"no line end after it", "#define A 0", "A=1", "#define A 0"},
        {"only the first line", "#define A 0\n#define A 2\n", "A=1", "#define A 1\n#define A 2\n"},
        {"a line without value", "#define A\n", "A=1", "#define A 1\n"},
        {"a tab after the name", "#define A\t0\n", "A=1", "#define A 1\n"},
        {"later words win", "#define A 0\n", "A=1 A=2", "#define A 2\n"},
        {"an empty value", "#define A 0\nx\n", "A=", "#define A \nx\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TShader shader;
        shader.addSource("s.glsl", c.text, c.defines);
        // These texts have neither stage sections nor stage keywords, so both stages must come out
        // the same. No program is built, which is why the test needs no GL context.
        EXPECT_STREQ(shader.getVertexText().c_str(), (std::string("#line 1 22221\n") + c.result).c_str());
        EXPECT_STREQ(shader.getFragmentText().c_str(), (std::string("#line 1 22221\n") + c.result).c_str());
    }
}

TEST(TShaderSource, eachStageGetsItsSectionAndKeywordsWithNumberedSources)
{
    TShader shader;
    shader.addSource("common.glsl", "float f;\nvarying vec2 v;\n", "");
    shader.addSource("main.glsl",
                     "varying vec2 v;\n#ifdef VERTEX\nattribute vec2 a;\n#endif\n#ifdef FRAGMENT\ngl_FragColor = x;\n#endif\n",
                     "X=1 ");
    // The vertex stage turns "varying" into "out" and "attribute" into "in", and its section test
    // becomes "#if 1" while the other becomes "#if 0". The inactive section stays in the text,
    // which keeps the line numbers right.
    EXPECT_STREQ(shader.getVertexText().c_str(),
                 "#line 1 22221\nfloat f;\nout vec2 v;\n"
                 "#line 1 22222\nout vec2 v;\n#if 1\nin vec2 a;\n#endif\n#if 0\ngl_FragColor = x;\n#endif\n");
    // Here "varying" becomes "in" and gl_FragColor becomes glFragColor, the output that stageText
    // declares. "attribute" stays as written, which does no harm inside a section switched off by
    // "#if 0".
    EXPECT_STREQ(shader.getFragmentText().c_str(),
                 "#line 1 22221\nfloat f;\nin vec2 v;\n"
                 "#line 1 22222\nin vec2 v;\n#if 0\nattribute vec2 a;\n#endif\n#if 1\nglFragColor = x;\n#endif\n");
    // The defines are appended to the name exactly as given, trailing blank included, even though
    // X matches no line of this source.
    EXPECT_EQ(sourceNames(shader), (std::vector<std::string>{"common.glsl", "main.glsl(X=1 )"}));

    // Release empties the texts; the names stay for the numbering of the next build.
    shader.release();
    EXPECT_STREQ(shader.getVertexText().c_str(), "");
    EXPECT_STREQ(shader.getFragmentText().c_str(), "");
    EXPECT_EQ(shader.getSourceNames().count(), 2);
    TMemoryStream stream;
    // The length counts the 8 characters without the terminator, so the text read back ends at the
    // semicolon. Two names survived the release, hence number 22223 for this third source.
    stream.write("float g;", 8);
    shader.addSourceFromStream("more.glsl", stream, 8, "");
    EXPECT_STREQ(shader.getVertexText().c_str(), "#line 1 22223\nfloat g;");
}

// "#extension" is allowed only before the first declaration, and the includes come before a main file's
// own extension lines: the stage text puts them right behind "#version", each leaving an empty line.
TEST(TShaderSource, extensionLinesGoRightBehindTheVersion)
{
    TShader shader;
    shader.addSource("common.glsl", "float f;\n", "");
    shader.addSource("main.glsl", "#if 1\n  #extension GL_A : enable\n#endif\nfloat g;\n#extension GL_B : require\n", "");
    EXPECT_STREQ(TShader::stageText(shader.getVertexText(), false).c_str(),
                 "#version 330\n#extension GL_A : enable\n#extension GL_B : require\n"
                 "#line 1 22221\nfloat f;\n#line 1 22222\n#if 1\n\n#endif\nfloat g;\n\n");
    // The second argument selects the fragment stage, which also gets the output declaration. That
    // has to follow the extension lines, since it is itself a declaration and they must come
    // before any.
    EXPECT_STREQ(TShader::stageText(shader.getFragmentText(), true).c_str(),
                 "#version 330\n#extension GL_A : enable\n#extension GL_B : require\n"
                 "layout(location=0) out vec4 glFragColor;\n"
                 "#line 1 22221\nfloat f;\n#line 1 22222\n#if 1\n\n#endif\nfloat g;\n\n");
    // Without extension lines only the prefix is added.
    EXPECT_STREQ(TShader::stageText("float h;", false).c_str(), "#version 330\nfloat h;");
}

TEST_F(GlShader, builtInProgramsHaveTheirInputs)
{
    using Names = std::vector<std::string>;
    struct Case
    {
        const char* name;
        void (*load)(TShader&);
        Names attributes, uniforms;
    };
    // For loadUnlit the arguments are the dimension, then texture, vertex colour and uniform
    // colour; the last three of loadLit are vertex colour, uniform colour and lighting per vertex.
    // The post body uses both uTexture and uPixelSize because a linker may drop a uniform that has
    // no effect, and then it would not be listed.
    const Case cases[] = {
        {"unlit 2D", [](TShader& s) { s.loadUnlit(2, false, false, false); }, {"aPosition"}, {"uMvpMatrix"}},
        {"unlit 2D textured", [](TShader& s) { s.loadUnlit(2, true, false, false); }, {"aPosition", "aTexCoord"},
         {"uMvpMatrix", "uTexture"}},
        {"unlit 3D, vertex and uniform colour", [](TShader& s) { s.loadUnlit(3, false, true, true); },
         {"aColor", "aPosition"}, {"uColor", "uMvpMatrix"}},
        {"lit", [](TShader& s) { s.loadLit(false, false, false, false); }, {"aNormal", "aPosition"},
         {"uLightDir", "uModelMatrix", "uMvpMatrix"}},
        {"lit per vertex, coloured", [](TShader& s) { s.loadLit(false, true, true, true); },
         {"aColor", "aNormal", "aPosition"}, {"uColor", "uLightDir", "uModelMatrix", "uMvpMatrix"}},
        {"post", [](TShader& s) { s.loadPost("gl_FragColor = texture(uTexture, vTexCoord + uPixelSize);"); },
         {"aPosition", "aTexCoord"}, {"uPixelSize", "uTexture"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TShader shader;
        c.load(shader);
        ASSERT_NE(shader.getProgram(), 0u);
        EXPECT_EQ(names(shader.getAttributes()), c.attributes);
        EXPECT_EQ(names(shader.getUniforms()), c.uniforms);
        // The stored location must agree with a lookup by name. This holds for the post program
        // too, where both are -1 because it has no uMvpMatrix.
        EXPECT_EQ(shader.getStandardLocations().uMvpMatrix, shader.getUniformLocation("uMvpMatrix"));
        // None of these programs has a uVpMatrix, so its stored location must be -1, the value
        // that makes a setter do nothing, and not 0, which could be a real location.
        EXPECT_EQ(shader.getStandardLocations().uVpMatrix, -1);
    }
}

TEST_F(GlShader, builtInProgramsDrawTheirColours)
{
    TShader unlit;
    unlit.loadUnlit(3, false, false, true);
    ASSERT_NE(unlit.getProgram(), 0u);
    unlit.setUniformMat4(unlit.getStandardLocations().uMvpMatrix, TMat4());
    // Channels are read back as bytes: 0.2 * 255 = 51, 0.6 * 255 = 153 and 1.0 * 255 = 255. The
    // tolerance of 1 leaves room for the driver's rounding.
    unlit.setUniformColor(unlit.getUniformLocation("uColor"), TColor(0.2f, 0.6f, 1.0f, 1.0f));
    const GlPixel flat = drawFullScreen(unlit);
    EXPECT_NEAR(flat.r, 51, 1);
    EXPECT_NEAR(flat.g, 153, 1);
    EXPECT_NEAR(flat.b, 255, 1);

    // Light across the surface: half the colour; head on: the highlight saturates it.
    for (bool perVertex : {false, true}) {
        SCOPED_TRACE(perVertex ? "per vertex" : "per fragment");
        TShader lit;
        lit.loadLit(false, false, true, perVertex);
        ASSERT_NE(lit.getProgram(), 0u);
        lit.setUniformMat4(lit.getStandardLocations().uMvpMatrix, TMat4());
        lit.setUniformMat4(lit.getStandardLocations().uModelMatrix, TMat4());
        lit.setUniformColor(lit.getUniformLocation("uColor"), TColor(0.8f, 0.4f, 0.2f, 1.0f));
        // This direction is at right angles to the normal (0, 0, 1), so only the base light of one
        // half remains: 0.8 * 0.5 * 255 = 102, 0.4 gives 51 and 0.2 gives 25.5.
        lit.setUniformVec3(lit.getUniformLocation("uLightDir"), TVec3(1, 0, 0));
        const GlPixel across = drawFullScreen(lit);
        EXPECT_NEAR(across.r, 102, 1);
        EXPECT_NEAR(across.g, 51, 1);
        EXPECT_NEAR(across.b, 26, 1);
        // The direction runs from the light towards the surface, so head on is the opposite of the
        // normal. Blue is the telling channel: its colour is just 0.2, so it reaches 255 through
        // the added highlight.
        lit.setUniformVec3(lit.getUniformLocation("uLightDir"), TVec3(0, 0, -1));
        const GlPixel headOn = drawFullScreen(lit);
        EXPECT_EQ(headOn.r, 255);
        EXPECT_EQ(headOn.b, 255);
    }
}

// The built-in programs read shaders/<name>.glsl from the working folder when it is there: an edited copy
// of the project's file changes what they draw.
TEST_F(GlShader, builtInProgramsDrawWhatTheirFileOnDiskSays)
{
    struct Case
    {
        const char* name;
        const char* file;
        const char* from; // the edit: this text of the project's file...
        const char* to;   // ...becomes this
        void (*load)(TShader&);
    };
    // Each "from" text has to match the project's file character for character. The post edit
    // writes magenta and returns at the top of main, so that the green body handed to loadPost
    // cannot overwrite it.
    const Case cases[] = {
        {"unlit", "unlit.glsl", "gl_FragColor = color;", "gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0);",
         [](TShader& s) { s.loadUnlit(3, false, false, false); }},
        {"lit", "lit.glsl", "return vec4(color.rgb * light + vec3(specular), color.a);",
         "return vec4(1.0, 0.0, 1.0, 1.0);", [](TShader& s) { s.loadLit(false, false, false, false); }},
        {"post", "fullscreen.glsl", "#ifdef FRAGMENT\nvoid main()\n{\n",
         "#ifdef FRAGMENT\nvoid main()\n{\n    gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0);\n    return;\n",
         [](TShader& s) { s.loadPost("gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);"); }},
    };
    const GlPixel magenta{255, 0, 255, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // The folder starts empty, so the first draw uses the built-in text. Declared after the
        // folder, this object is destroyed before it, and the working folder is left while the
        // temporary one still exists.
        ScopedWorkingDirectory inside(folder.path());
        // A new shader is loaded on each call, so the second call sees the file written in
        // between. Uniforms that a program lacks, such as uModelMatrix in the unlit one, have
        // location -1 and are skipped by the setters.
        const auto draw = [&] {
            TShader shader;
            c.load(shader);
            EXPECT_NE(shader.getProgram(), 0u);
            shader.setUniformMat4(shader.getStandardLocations().uMvpMatrix, TMat4());
            shader.setUniformMat4(shader.getStandardLocations().uModelMatrix, TMat4());
            shader.setUniformVec3(shader.getUniformLocation("uLightDir"), TVec3(0, 0, -1));
            return drawFullScreen(shader);
        };
        const GlPixel builtIn = draw();
        // Without this check a built-in program that already drew magenta would make the
        // comparison after the edit pass for nothing.
        EXPECT_NE(builtIn, magenta);
        EXPECT_NE(builtIn, (GlPixel{0, 0, 0, 0})) << "the built-in program drew nothing";

        std::string text = readProjectFile(std::string("shaders/") + c.file);
        const size_t at = text.find(c.from);
        // Stops the test here, because replace() with npos as its position would throw
        // std::out_of_range.
        ASSERT_NE(at, std::string::npos) << "the project's " << c.file << " changed: update the edit";
        text.replace(at, std::string(c.from).size(), c.to);
        folder.writeFile(std::string("shaders/") + c.file, text);
        EXPECT_EQ(draw(), magenta);
    }
}

// A display change makes a new GL context, which starts with no program current and may hand a new
// program the name an old one had: binding it must still make it current.
TEST_F(GlShader, aNewContextForgetsTheCurrentProgram)
{
    unsigned int oldName = 0;
    {
        // Bound and then destroyed inside this block, while its own context still exists. If
        // bind() went by a remembered name alone, this name would be the one to mislead it after
        // the context change.
        TShader old;
        old.loadUnlit(2, false, false, false);
        old.bind();
        oldName = old.getProgram();
    }
    ASSERT_TRUE(window().create(1, 0, "Brokvale", nullptr));
    // The fixture pinned the driver for the context made in its set-up; this is a new context, so
    // the call is repeated before anything compiles.
    pinGlDriver();
    TShader shader;
    shader.loadUnlit(2, false, false, false);
    ASSERT_EQ(shader.getProgram(), oldName) << "this driver did not reuse the name, so the test shows nothing";
    shader.bind();
    GLint current = 0;
    // Asks GL itself, since the shader's own idea of what is current is the thing under test. A
    // skipped bind would leave 0 here, the state of a new context.
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), shader.getProgram());
}

TEST_F(GlShader, compileErrorsNameTheSourceAndItsLine)
{
    // Syntax errors: Mesa reports the source number of "#line" with those, while its later checks
    // (an undeclared name, say) report source 0 whatever "#line" says.
    struct Case { const char* name; const char* text; const char* heading; const char* place; };
    const Case cases[] = {
        {"vertex", "#ifdef VERTEX\nvoid main()\n{\n    gl_Position = vec4(0.0) +;\n}\n#endif\n",
         "Failed to compile vertex shader: second.glsl(A=1)\n", "second.glsl(A=1):4("},
        {"fragment", "#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n#ifdef FRAGMENT\n"
                     "void main()\n{\n    gl_FragColor = vec4(1.0) * * 2.0;\n}\n#endif\n",
         "Failed to compile fragment shader second.glsl(A=1)\n", "second.glsl(A=1):7("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TShader shader;
        // A source in front gives the faulty one number 22222, so the message must pick the right
        // name from the list and not simply the first.
        shader.addSource("first.glsl", "float first;\n", "");
        testing::internal::CaptureStdout();
        const bool loaded = shader.loadFromText("second.glsl", c.text, "A=1");
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(loaded);
        // rfind with position 0 can match only at the start, so a result of 0 means the output
        // begins with the heading.
        EXPECT_EQ(printed.rfind(c.heading, 0), 0u) << printed;
        // Mesa writes "source:line(column)", lines counted from the source's own start.
        EXPECT_NE(printed.find(c.place), std::string::npos) << printed;
        // The source number must have been replaced by the name throughout the output, not just in
        // the first message.
        EXPECT_EQ(printed.find("22222"), std::string::npos) << printed;
        // A failed compile leaves neither a program nor shader objects behind, including the stage
        // that compiled before the other failed.
        EXPECT_EQ(shader.getProgram(), 0u);
        EXPECT_EQ(shader.getVertexShader(), 0u);
        EXPECT_EQ(shader.getFragmentShader(), 0u);
    }
}

TEST_F(GlShader, aLinkFailureIsReportedAndNoProgramKept)
{
    // Both stages compile, but the fragment stage has no main function.
    const char text[] = "#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n"
                        "#ifdef FRAGMENT\nvec4 colour() { return vec4(1.0); }\n#endif\n";
    TShader shader;
    testing::internal::CaptureStdout();
    const bool loaded = shader.loadFromText("nomain.glsl", text, "");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(printed.rfind("Failed to link shader program nomain.glsl\n", 0), 0u) << printed;
    EXPECT_EQ(shader.getProgram(), 0u);
    EXPECT_EQ(shader.getVertexShader(), 0u);
    EXPECT_EQ(shader.getFragmentShader(), 0u);
    EXPECT_TRUE(shader.getUniforms().empty());
    // Binding a shader without a program makes program 0 current. The variable starts at -1, so
    // the 0 has to come from GL.
    shader.bind();
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
}

TEST_F(GlShader, uniformsAreFoundByNameAndSetOnTheirProgram)
{
    // The fragment adds up all three elements, which keeps the linker from shortening the array to
    // the part in use.
    const char text[] = R"(uniform vec4 uColors[3];
uniform float uScale;
#ifdef VERTEX
attribute vec2 aPosition;
void main() { gl_Position = vec4(aPosition * uScale, 0.0, 1.0); }
#endif
#ifdef FRAGMENT
void main() { gl_FragColor = uColors[0] + uColors[1] + uColors[2]; }
#endif
)";
    TShader shader;
    ASSERT_TRUE(shader.loadFromText("arrays.glsl", text, ""));
    // GL lists an array uniform under the name "uColors[0]", but here it is found by its bare name
    // only, and the match is case-sensitive.
    const int colours = shader.getUniformLocation("uColors");
    ASSERT_NE(colours, -1);
    EXPECT_EQ(shader.getUniformLocation("uColors[0]"), -1);
    EXPECT_EQ(shader.getUniformLocation("ucolors"), -1);
    EXPECT_NE(shader.getAttributeLocation("aPosition"), -1);
    EXPECT_EQ(shader.getAttributeLocation("aNormal"), -1);

    // Single values bind the program first; location -1 does nothing at all.
    TShader::unbind();
    shader.setUniformFloat(-1, 5.0f);
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    shader.setUniformFloat(shader.getUniformLocation("uScale"), 0.5f);
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), shader.getProgram());
    float scale = 0;
    glGetUniformfv(shader.getProgram(), shader.getUniformLocation("uScale"), &scale);
    EXPECT_EQ(scale, 0.5f);

    const TVec4 values[3] = {{0.1f, 0, 0, 0}, {0, 0.2f, 0, 0}, {0, 0, 0.3f, 1}};
    shader.setUniformVec4Array(colours, values, 3);
    float third[4] = {};
    // Reads the third element at the location two past the first, which counts on the driver
    // numbering array elements in sequence. Finding 0.3 there shows that the upload went beyond
    // the first element.
    glGetUniformfv(shader.getProgram(), colours + 2, third);
    EXPECT_EQ(third[2], 0.3f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Each setter by name, drawn: the fragment shows what reached the uniform. Another program is current
// when the value is set, so the setter has to make its own program current; a name the program does not
// have sets nothing and leaves no GL error.
TEST_F(GlShader, settersByNameReachTheDrawnPixel)
{
    // The arguments are row, then column, so these three values form the first column. Multiplying
    // by (1, 0, 0) picks out that column: (0.25, 0.5, 0.75).
    TMat3 columns3;
    columns3(0, 0) = 0.25f;
    columns3(1, 0) = 0.5f;
    columns3(2, 0) = 0.75f;  // a transposed upload would show (0.25, 0, 0)
    TMat4 columns4;
    columns4(0, 0) = 0.75f;
    columns4(1, 0) = 0.5f;
    columns4(2, 0) = 0.25f;
    // The drawn sum is (0.5 + 0.25, 0.25 + 0.0, 0.0 + 0.5) = (0.75, 0.25, 0.5), so losing either
    // element changes the pixel.
    const TVec4 vectors[2] = {{0.5f, 0.25f, 0.0f, 1.0f}, {0.25f, 0.0f, 0.5f, 0.0f}};
    // The fragment reads the second matrix, so an upload of just the first would leave zeros there
    // and draw black.
    const TMat4 matrices[2] = {TMat4(), columns4};
    struct Case
    {
        const char* name;
        const char* declaration;
        const char* colour;  // the fragment's colour from uValue
        // A std::function and not a plain function pointer, because the matrix and array cases
        // capture local values.
        std::function<void(TShader&)> set;
        float r, g, b;
    };
    // The vec4 and colour cases multiply by the fourth component so that it shows in the pixel
    // too: (0.5, 1.0, 0.25) * 0.5 = (0.25, 0.5, 0.125). The unknown name expects black because GL
    // sets uniforms to 0 at link time.
    const Case cases[] = {
        {"float", "uniform float uValue;", "vec4(uValue, 0.0, 0.0, 1.0)",
         [](TShader& s) { s.setUniformFloat("uValue", 0.5f); }, 0.5f, 0.0f, 0.0f},
        {"int", "uniform int uValue;", "vec4(float(uValue) / 4.0, 0.0, 0.0, 1.0)",
         [](TShader& s) { s.setUniformInt("uValue", 3); }, 0.75f, 0.0f, 0.0f},
        {"uint", "uniform uint uValue;", "vec4(0.0, float(uValue) / 4.0, 0.0, 1.0)",
         [](TShader& s) { s.setUniformUint("uValue", 1u); }, 0.0f, 0.25f, 0.0f},
        {"vec2", "uniform vec2 uValue;", "vec4(uValue, 0.0, 1.0)",
         [](TShader& s) { s.setUniformVec2("uValue", TVec2(0.25f, 0.75f)); }, 0.25f, 0.75f, 0.0f},
        {"vec3", "uniform vec3 uValue;", "vec4(uValue, 1.0)",
         [](TShader& s) { s.setUniformVec3("uValue", TVec3(0.75f, 0.5f, 0.25f)); }, 0.75f, 0.5f, 0.25f},
        {"vec4", "uniform vec4 uValue;", "vec4(uValue.xyz, 1.0) * uValue.w",
         [](TShader& s) { s.setUniformVec4("uValue", TVec4(0.5f, 1.0f, 0.25f, 0.5f)); }, 0.25f, 0.5f, 0.125f},
        {"colour", "uniform vec4 uValue;", "vec4(uValue.rgb, 1.0) * uValue.a",
         [](TShader& s) { s.setUniformColor("uValue", TColor(1.0f, 0.5f, 0.0f, 0.5f)); }, 0.5f, 0.25f, 0.0f},
        {"mat3", "uniform mat3 uValue;", "vec4(uValue * vec3(1.0, 0.0, 0.0), 1.0)",
         [&](TShader& s) { s.setUniformMat3("uValue", columns3); }, 0.25f, 0.5f, 0.75f},
        {"mat4", "uniform mat4 uValue;", "vec4((uValue * vec4(1.0, 0.0, 0.0, 0.0)).xyz, 1.0)",
         [&](TShader& s) { s.setUniformMat4("uValue", columns4); }, 0.75f, 0.5f, 0.25f},
        {"vec4 array", "uniform vec4 uValue[2];", "vec4(uValue[0].xyz + uValue[1].xyz, 1.0)",
         [&](TShader& s) { s.setUniformVec4Array("uValue", vectors, 2); }, 0.75f, 0.25f, 0.5f},
        {"mat4 array", "uniform mat4 uValue[2];", "vec4((uValue[1] * vec4(1.0, 0.0, 0.0, 0.0)).xyz, 1.0)",
         [&](TShader& s) { s.setUniformMat4Array("uValue", matrices, 2); }, 0.75f, 0.5f, 0.25f},
        {"unknown name", "uniform vec3 uValue;", "vec4(uValue, 1.0)",
         [&](TShader& s) {
             s.setUniformVec3("uMissing", TVec3(1.0f, 1.0f, 1.0f));
             s.setUniformVec4Array("uMissing", vectors, 2);
         },
         0.0f, 0.0f, 0.0f},
    };
    TShader other;
    other.loadUnlit(2, false, false, false);
    ASSERT_NE(other.getProgram(), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string(c.declaration) +
                                 "\n#ifdef VERTEX\nattribute vec2 aPosition;\n"
                                 "void main() { gl_Position = vec4(aPosition, 0.0, 1.0); }\n#endif\n"
                                 "#ifdef FRAGMENT\nvoid main() { gl_FragColor = " +
                                 c.colour + "; }\n#endif\n";
        TShader shader;
        ASSERT_TRUE(shader.loadFromText("setter.glsl", text.c_str(), ""));
        other.bind();
        c.set(shader);
        // Checked before drawing, so that an error can be put down to the setter and not to the
        // draw calls.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const GlPixel pixel = drawFullScreen(shader);
        // A value such as 0.25 * 255 = 63.75 is no whole byte, hence the tolerance of 1.
        EXPECT_NEAR(pixel.r, c.r * 255.0f, 1.0f);
        EXPECT_NEAR(pixel.g, c.g * 255.0f, 1.0f);
        EXPECT_NEAR(pixel.b, c.b * 255.0f, 1.0f);
    }
}

TEST_F(GlShader, aFragmentStageWithItsOwnOutputGetsNoGeneratedOne)
{
    // This text declares its own output at location 0, where a generated glFragColor would collide
    // with it.
    const char own[] = "#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n"
                       "#ifdef FRAGMENT\nlayout(location=0) out vec4 outColor;\nvoid main() { outColor = vec4(1.0); }\n#endif\n";
    TShader shader;
    ASSERT_TRUE(shader.loadFromText("own.glsl", own, ""));
    // After a load the stored text is the complete one given to the compiler, starting with
    // "#version". Before a load, as in the TShaderSource tests, it starts at the first "#line".
    EXPECT_EQ(std::string(shader.getFragmentText().c_str()).rfind("#version 330\n#line 1 22221\n", 0), 0u);
    TShader plain;
    ASSERT_TRUE(plain.loadFromText("plain.glsl", colourText, ""));
    EXPECT_EQ(std::string(plain.getFragmentText().c_str())
                  .rfind("#version 330\nlayout(location=0) out vec4 glFragColor;\n#line 1 22221\n", 0),
              0u);
    // The vertex stage gets no output line even when the fragment stage of the same source does.
    EXPECT_EQ(std::string(plain.getVertexText().c_str()).rfind("#version 330\n#line 1 22221\n", 0), 0u);
}

TEST_F(GlShader, loadingAgainAfterReleaseCompilesOnlyTheNewTexts)
{
    TShader shader;
    ASSERT_TRUE(shader.loadFromText("first.glsl", colourText, ""));
    shader.release();
    EXPECT_EQ(shader.getProgram(), 0u);
    // Had the first text survived the release, each stage would hold two main functions and this
    // load would fail.
    const char other[] = "uniform vec4 uOther;\n#ifdef VERTEX\nvoid main() { gl_Position = uOther; }\n#endif\n"
                         "#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n";
    ASSERT_TRUE(shader.loadFromText("second.glsl", other, ""));
    EXPECT_EQ(names(shader.getUniforms()), std::vector<std::string>{"uOther"});
    // Names outlive a release, so first.glsl is still listed although its text is gone, and the
    // newest source comes last.
    EXPECT_EQ(sourceNames(shader), (std::vector<std::string>{"<generated>", "<generated>", "first.glsl", "second.glsl"}));
}

TEST_F(GlShader, filesReloadWhenTheyChange)
{
    TempFolder folder;
    folder.writeFile("common.glsl", "uniform vec4 uTint;\n");
    folder.writeFile("main.glsl", "#ifdef VERTEX\nvoid main() { gl_Position = uTint; }\n#endif\n"
                                  "#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n");
    // Written an hour ago: a file written just now can carry a later second than the coarse wall clock
    // still reads, which would make the fresh load count as out of date.
    const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(folder / "common.glsl", anHourAgo);
    std::filesystem::last_write_time(folder / "main.glsl", anHourAgo);
    TShader shader;
    // Files are added in the order they are to be compiled: common.glsl declares uTint, which
    // main.glsl uses. loadFile then adds the main file and builds the program.
    EXPECT_TRUE(shader.addSourceFile((folder / "common.glsl").c_str(), "A=1"));
    // A missing file is reported by the return value alone; it does not spoil the sources already
    // added, as the load below still succeeds.
    EXPECT_FALSE(shader.addSourceFile((folder / "gone.glsl").c_str(), ""));
    ASSERT_TRUE(shader.loadFile((folder / "main.glsl").c_str(), "B=2"));
    EXPECT_FALSE(shader.isOutOfDate());

    folder.writeFile("common.glsl", "uniform vec4 uTint;\nuniform vec4 uExtra;\n");
    folder.writeFile("main.glsl", "#ifdef VERTEX\nvoid main() { gl_Position = uTint + uExtra; }\n#endif\n"
                                  "#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n");
    // An hour ahead is later than the load time at any clock resolution, so the change is noticed
    // without the test having to wait.
    std::filesystem::last_write_time(folder / "common.glsl",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_TRUE(shader.isOutOfDate());
    // A static call that is given no shader, so it has to find the changed ones by itself and
    // build them again from their files.
    TShader::reloadChanged();
    ASSERT_NE(shader.getProgram(), 0u);
    // uExtra is declared in one file and used in the other, so both must have been read again for
    // it to appear.
    EXPECT_EQ(names(shader.getUniforms()), (std::vector<std::string>{"uExtra", "uTint"}));
    // From here on this variable hides the function names(), so calls to the function have to come
    // before it.
    const std::vector<std::string> names = sourceNames(shader);
    // The rebuilt sources come last, in their first order and with the defines they were first
    // given.
    EXPECT_EQ(names.back(), folder / "main.glsl(B=2)");
    EXPECT_EQ(names[names.size() - 2], folder / "common.glsl(A=1)");

    TShader missing;
    // Starts as true, so the false checked below must come from the load itself.
    bool loaded = true;
    const std::string printed = printedBy([&] { loaded = missing.loadFile((folder / "none.glsl").c_str(), ""); });
    EXPECT_FALSE(loaded);
    EXPECT_EQ(printed, "Cannot find shader file " + (folder / "none.glsl") + "\n");
}

TEST_F(GlShader, loadsBuiltInSourcesUnlessAFileOnDiskReplacesThem)
{
    TempFolder folder;
    ScopedWorkingDirectory inside(folder.path());
    TShader shader;
    // The working folder is empty, so both the main source and the include must come from the
    // built-in texts.
    ASSERT_TRUE(loadShaderSource("abc", shader, "lines.glsl", "common.glsl", ""));
    EXPECT_EQ(names(shader.getAttributes()), (std::vector<std::string>{"aColor", "aPosition"}));
    EXPECT_EQ(names(shader.getUniforms()), (std::vector<std::string>{"uDepth", "uFar", "uMvpMatrix", "uPixelSize"}));

    // A file under shaders/ in the working folder takes the place of the built-in source of the
    // same name.
    folder.writeFile("shaders/lines.glsl", colourText);
    // Loads into the same shader without a release by the caller. The uniform list must then hold
    // uTint alone, with nothing left from the earlier program.
    ASSERT_TRUE(loadShaderSource("abc", shader, "lines.glsl", "common.glsl", ""));
    EXPECT_EQ(names(shader.getUniforms()), std::vector<std::string>{"uTint"});
    shader.setUniformVec4(shader.getUniformLocation("uTint"), TVec4{0.0f, 1.0f, 0.0f, 1.0f});
    const GlPixel green = drawFullScreen(shader);
    EXPECT_EQ(green.g, 255);
    EXPECT_EQ(green.r, 0);

    // A missing include fails the load, though the main file still compiles (common.glsl is not needed
    // by the file on disk); a missing main file leaves no program.
    EXPECT_FALSE(loadShaderSource("abc", shader, "lines.glsl", "missing.glsl", ""));
    // A false result therefore does not mean that there is no program: callers have to look at
    // both.
    EXPECT_NE(shader.getProgram(), 0u);
    EXPECT_FALSE(loadShaderSource("abc", shader, "missing.glsl", "", ""));
    EXPECT_EQ(shader.getProgram(), 0u);
}
