// The build's generator of the first level's voxel models: make_level_models FOLDER [TOOL_FOLDER]
// Writes every model of tools/LevelModels.h as FOLDER/<name>.vox, and the player's tool models as
// TOOL_FOLDER/<name>.vox when it is given. Exits non-zero when a file cannot be written, which stops the
// build.
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "tools/LevelModels.h"

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        printText("Usage: make_level_models FOLDER [TOOL_FOLDER]\n");
        return 2;
    }
    if (!writeLevelModels(argv[1]))
        return 1;
    return argc == 3 && !writeToolModels(argv[2]) ? 1 : 0;
}
