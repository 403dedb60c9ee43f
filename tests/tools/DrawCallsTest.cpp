#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// What tools/draw-calls.py prints for the tree at root (the source tree when empty), and its exit status.
std::string drawCalls(const std::string& root, int& status)
{
    const std::string command =
        std::string("python3 ") + BROKVALE_SOURCE_DIR + "/tools/draw-calls.py " + root + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return "";
    }
    std::string printed;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        printed.append(buffer, n);
    status = pclose(pipe);
    return printed;
}

} // namespace

// Every draw of the game's sources is charged to the drawing budget, draws what a charging function took,
// or is one of the game's own with its reason: none is found outside.
TEST(DrawCalls, everyDrawOfALevelsContentIsChargedToTheBudget)
{
    int status = 0;
    const std::string printed = drawCalls("", status);
    EXPECT_EQ(status, 0) << printed;
    EXPECT_EQ(printed, "");
}

// The check sees a draw that nothing charges, in either form, and one whose function names a charging
// function that charges another kind; a draw in a function that takes the budget passes.
TEST(DrawCalls, aDrawNothingChargesIsFound)
{
    TempFolder tree;
    tree.writeFile("render/Extra.cpp",
                   "void Renderer::drawMore()\n"
                   "{\n"
                   "    for (const Thing& thing : things)\n"
                   "        context->drawTriangles(thing.mesh, TMat4());\n"
                   "}\n"
                   "\n"
                   "void Renderer::drawRaw()\n"
                   "{\n"
                   "    glDrawArrays(GL_TRIANGLES, 0, count); // a comment: context->drawLines(mesh)\n"
                   "}\n"
                   "\n"
                   "void Renderer::drawCharged()\n"
                   "{\n"
                   "    if (drawBudget.take(DrawKind::Shapes, pixels))\n"
                   "        context->drawTriangles(mesh, TMat4());\n"
                   "}\n");
    tree.writeFile("render/RendererGBuffer.cpp",
                   "void Renderer::budgetShapes()\n"
                   "{\n"
                   "    drawBudget.take(DrawKind::Lights, 1);\n"
                   "}\n"
                   "\n"
                   "void Renderer::drawVoxels()\n"
                   "{\n"
                   "    glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);\n"
                   "}\n");
    int status = 0;
    const std::string printed = drawCalls(tree.path(), status);
    EXPECT_NE(status, 0) << printed;
    EXPECT_NE(printed.find("render/Extra.cpp:4:"), std::string::npos) << printed;
    EXPECT_NE(printed.find("render/Extra.cpp:9:"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("render/Extra.cpp:15:"), std::string::npos) << printed;
    EXPECT_NE(printed.find("render/RendererGBuffer.cpp:8:"), std::string::npos) << printed;
    EXPECT_NE(printed.find("3 draw(s) outside the drawing budget"), std::string::npos) << printed;
}
