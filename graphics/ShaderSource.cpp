/*
 * Finds GLSL sources and delivers them either as text or into a TShader. Both readers branch on
 * the place findShaderSource reports. It reads no file itself, so an OnDisk result carries no
 * bytes and the file is opened afterwards, while a BuiltIn result points straight into the
 * embedded table.
 */
#include "graphics/ShaderSource.h"

#include "core/files/FileSystem.h"
#include "core/streams/TFileInputStream.h"
#include "core/streams/TMemoryStream.h"
#include "core/system/Print.h"
#include "graphics/TShader.h"

// The built-in table the build generates from shaders/*.glsl (graphics/CMakeLists.txt).
#include <BuiltinShaders.h>

#include <cstring>

ShaderSourceFile findShaderSource(const TString& path)
{
    ShaderSourceFile file;
    if (fileExists(path)) {
        file.place = ShaderSourcePlace::OnDisk;
        return file;
    }
    for (int i = 0; i < INCBIN_COUNT; i++) {
        if (std::strcmp(INCBIN_PATH[i], path.c_str()) == 0) {
            file.place = ShaderSourcePlace::BuiltIn;
            // All built-in files lie in one block, so an offset and a size pick one out.
            file.bytes = INCBIN_CONTENT + INCBIN_OFFSET[i];
            file.size = int(INCBIN_SIZE[i]);
            return file;
        }
    }
    return file;
}

bool readShaderSource(const TString& path, TString& text)
{
    text = "";
    const ShaderSourceFile file = findShaderSource(path);
    if (file.place == ShaderSourcePlace::BuiltIn) {
        text = TString(reinterpret_cast<const char*>(file.bytes), file.size);
        return true;
    }
    if (file.place == ShaderSourcePlace::Missing) {
        printText("Cannot load shader " + path + ": neither on disk nor built in\n");
        return false;
    }
    TFileInputStream in(path.c_str());
    const int32_t size = in.size();
    TMemoryStream bytes;
    // The order matters: a negative size must be refused before the cast makes it a huge unsigned
    // number, and the buffer must have its size before the read fills it.
    if (!in.isOpen() || size < 0 || !bytes.resize(uint64_t(size)) || !in.read(bytes.data(), uint64_t(size))) {
        printText("Cannot load shader " + path + ": the file cannot be read\n");
        return false;
    }
    text = TString(reinterpret_cast<const char*>(bytes.data()), size);
    return true;
}

bool loadShaderSource(const TString& levelId, TShader& shader, const TString& name, const TString& includes,
                      const TString& defines)
{
    (void)levelId;
    shader.release();
    bool result = true;
    const int includeCount = includes.tokenCount();
    for (int i = 0; i < includeCount; i++) {
        // With includes "common.glsl raytracing.glsl" the passes look up "shaders/common.glsl",
        // then "shaders/raytracing.glsl".
        const TString path = "shaders/" + includes.token(i);
        const ShaderSourceFile file = findShaderSource(path);
        if (file.place == ShaderSourcePlace::OnDisk) {
            // A failure is remembered in result and the loop goes on, so later includes are still
            // added.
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
    // The load stands before "&& result" so that it runs even after an include failed; the answer
    // is false all the same.
    if (file.place == ShaderSourcePlace::OnDisk)
        return shader.loadFile(path, defines) && result;
    if (file.place == ShaderSourcePlace::Missing)
        return false;
    TMemoryStream stream;
    stream.write(file.bytes, uint64_t(file.size));
    return shader.loadFromStream(path, stream, file.size, defines) && result;
}
