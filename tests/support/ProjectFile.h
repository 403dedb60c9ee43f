// tests/support/ProjectFile.h
// Reads a file of the project's own tree (such as "shaders/unlit.glsl") for tests that compare with it
// or edit a copy of it.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

// The whole file at BROKVALE_SOURCE_DIR + "/" + relative; "" when it cannot be read.
inline std::string readProjectFile(const std::string& relative)
{
    std::ifstream stream(std::string(BROKVALE_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}
