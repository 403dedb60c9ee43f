// The build's generator of the game's skies: make_skies FOLDER
// Writes the sky cube maps of tools/SkyGenerator.h below FOLDER (the data folder). Exits non-zero when a
// file cannot be written, which stops the build.
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "tools/SkyGenerator.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        printText("Usage: make_skies FOLDER\n");
        return 2;
    }
    return writeSkies(argv[1]) ? 0 : 1;
}
