/*
 * Resolves a shader path to a disk file or, failing that, to an entry of the embedded table, whose
 * parallel arrays share one index.
 */
#include "core/ShaderSource.h"

#include <cstddef>
#include <cstring>

// The built-in table, defined by the source the build generates from shaders/*.glsl (core_shaders).
extern int INCBIN_COUNT;
extern const char* INCBIN_PATH[];
extern size_t INCBIN_OFFSET[];
extern size_t INCBIN_SIZE[];
extern unsigned char INCBIN_CONTENT[];

ShaderSourceFile findShaderSource(const TString& path)
{
    ShaderSourceFile file;
    // Only the place is set here; the caller reads the file itself.
    if (fileExists(path)) {
        file.place = ShaderSourcePlace::OnDisk;
        return file;
    }
    for (int i = 0; i < INCBIN_COUNT; i++) {
        if (std::strcmp(INCBIN_PATH[i], path.c_str()) == 0) {
            file.place = ShaderSourcePlace::BuiltIn;
            // Points into the shared content block; nothing is copied.
            file.bytes = INCBIN_CONTENT + INCBIN_OFFSET[i];
            file.size = int(INCBIN_SIZE[i]);
            return file;
        }
    }
    return file;
}
