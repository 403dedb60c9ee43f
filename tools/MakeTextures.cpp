// The build's generator of the renderer's textures: make_textures FOLDER
// Writes every texture of tools/TextureGenerator.h below FOLDER (the data folder's "gfx"). Exits non-zero
// when a file cannot be written, which stops the build.
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "tools/TextureGenerator.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        printText("Usage: make_textures FOLDER\n");
        return 2;
    }
    return writeRendererTextures(argv[1]) ? 0 : 1;
}
