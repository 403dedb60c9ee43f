// The generator of the level authors' reference: make_level_docs TEMPLATE OUTPUT
// Writes docs/levels.md from its template and the code's schemas and function tables (tools/LevelDocs.h).
// The build's "level_docs" target runs it; the tools tests check that the committed file is current.
#include "core/system/Print.h"
#include "tools/LevelDocs.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        printText("Usage: make_level_docs TEMPLATE OUTPUT\n");
        return 2;
    }
    return writeLevelDocs(argv[1], argv[2]) ? 0 : 1;
}
