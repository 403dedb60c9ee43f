// graphics/ShaderSource.h
// GLSL sources by name. A program's sources are "shaders/" + name under the working folder (not inside
// "data"); the build also embeds every shaders/*.glsl of the project (the table tools/EmbedFiles.cpp
// writes), so that the renderer works without that folder. A file present on disk always wins over the
// built-in copy, so a shader can be edited and reloaded without rebuilding. The built-in programs of
// TShader (unlit, lit, post) and of the text renderer read their texts the same way.
// Threads: findShaderSource and readShaderSource from any thread; loadShaderSource on the thread of the
// shader's GL context.
#pragma once
#include "core/text/TString.h"

class TShader;

enum class ShaderSourcePlace
{
    Missing,
    OnDisk,
    BuiltIn,
};

struct ShaderSourceFile
{
    ShaderSourcePlace place = ShaderSourcePlace::Missing;
    // The built-in copy (BuiltIn only): size bytes, not zero-terminated, alive for the whole process.
    const unsigned char* bytes = nullptr;
    int size = 0;
};

// Where path ("shaders/" + name) is found: a file on disk, else the built-in copy whose path equals it
// exactly (same letter case), else nowhere.
ShaderSourceFile findShaderSource(const TString& path);

// The text of path from disk or else from the built-in table. False, with a line naming the path and
// the reason, when it is in neither place or the file on disk cannot be read; text is then empty.
bool readShaderSource(const TString& path, TString& text);

// Releases shader, then feeds it each blank-separated name of includes and finally name, each from disk
// or else from the built-in table, with the same defines, and compiles. Names carry their extension
// ("bloom.glsl"; includes such as "common.glsl raytracing.glsl"). An include found in neither place makes
// the answer false while the rest still loads; a main file found in neither place answers false at once.
// levelId is not used.
bool loadShaderSource(const TString& levelId, TShader& shader, const TString& name, const TString& includes,
                      const TString& defines);
