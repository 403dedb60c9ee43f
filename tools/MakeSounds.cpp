// The build's generator of the game's sounds: make_sounds FOLDER
// Writes every sound of tools/SoundGenerator.h below FOLDER (the data folder's "snd"). Exits non-zero
// when a file cannot be written, which stops the build.
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "tools/SoundGenerator.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        printText("Usage: make_sounds FOLDER\n");
        return 2;
    }
    return writeGameSounds(argv[1]) ? 0 : 1;
}
