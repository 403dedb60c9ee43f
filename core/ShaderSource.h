// core/ShaderSource.h
// GLSL sources by name. A program's sources are "shaders/" + name under the working folder (not inside
// "data"); the build also embeds every shaders/*.glsl of the project (core/EmbeddedFiles.h), so that the
// renderer works without that folder. A file present on disk always wins over the built-in copy, so a
// shader can be edited and reloaded without rebuilding.
// Threads: findShaderSource from any thread; loadShaderSource on the thread of the shader's GL context.
#pragma once
#include "core/files/FileSystem.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"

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

// Releases shader, then feeds it each blank-separated name of includes and finally name, each from disk
// or else from the built-in table, with the same defines, and compiles. Names carry their extension
// ("bloom.glsl"; includes such as "common.glsl raytracing.glsl"). An include found in neither place makes
// the answer false while the rest still loads; a main file found in neither place answers false at once.
// Shader is TShader (graphics/TShader.h); this is a template so that core needs no GL. levelId is not used.
template <class Shader>
bool loadShaderSource(const TString& levelId, Shader& shader, const TString& name, const TString& includes,
                      const TString& defines)
{
    (void)levelId;
    shader.release();
    bool result = true;
    const int includeCount = includes.tokenCount();
    for (int i = 0; i < includeCount; i++) {
        const TString path = "shaders/" + includes.token(i);
        const ShaderSourceFile file = findShaderSource(path);
        if (file.place == ShaderSourcePlace::OnDisk) {
            result &= shader.addSourceFile(path, defines);
        } else if (file.place == ShaderSourcePlace::BuiltIn) {
            TMemoryStream stream;
            stream.write(file.bytes, uint64_t(file.size));
            shader.addSourceFromStream(path, stream, file.size, defines);
        } else {
            result = false;
        }
    }
    const TString path = "shaders/" + name;
    const ShaderSourceFile file = findShaderSource(path);
    if (file.place == ShaderSourcePlace::OnDisk)
        return shader.loadFile(path, defines) && result;
    if (file.place == ShaderSourcePlace::Missing)
        return false;
    TMemoryStream stream;
    stream.write(file.bytes, uint64_t(file.size));
    return shader.loadFromStream(path, stream, file.size, defines) && result;
}
