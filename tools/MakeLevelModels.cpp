// The build's generator of the first level's voxel models: make_level_models FOLDER
// Writes every model of tools/LevelModels.h as FOLDER/<name>.vox. Exits non-zero when a file cannot be
// written, which stops the build.
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "tools/LevelModels.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        printText("Usage: make_level_models FOLDER\n");
        return 2;
    }
    return writeLevelModels(argv[1]) ? 0 : 1;
}
