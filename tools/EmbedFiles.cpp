// The build's generator of the built-in file table: embed_files HEADER SOURCE FILE...
// Writes SOURCE (and HEADER when it is missing) from the files, whose paths are stored as given, so it runs
// in the folder the paths are relative to. Exits non-zero when a file cannot be read or an output written,
// which stops the build.
#include "tools/EmbeddedFiles.h"
#include "core/system/Print.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        printText("Usage: embed_files HEADER SOURCE FILE...\n");
        return 2;
    }
    TArray<TString> files;
    for (int i = 3; i < argc; i++)
        files.append(TString(argv[i]));
    return writeEmbeddedFileHeader(argv[1], argv[2], files, false) ? 0 : 1;
}
