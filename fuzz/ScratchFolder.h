// fuzz/ScratchFolder.h
// A working folder of a fuzz target's own under /tmp, for code that reads and writes files by relative
// paths. It is the working folder only while an input runs, since libFuzzer reads its corpus and writes its
// artifacts by the paths it was given, relative to the folder it started in. It is removed when libFuzzer
// ends the process with exit; the paths live in plain arrays, which no destructor takes away before the
// exit handler runs.
#pragma once
#include "core/files/FileSystem.h"
#include "core/text/TString.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace scratchFolder {

inline char folderPath[64];
inline char startFolder[4096];

// Makes the folder "/tmp/brokvale-<name>-fuzz-XXXXXX" on the first call and enters it; true on that first
// call, so that the caller can lay out its files. Aborts when the folder cannot be made or entered.
inline bool enter(const char* name)
{
    static bool made = false;
    if (made) {
        if (chdir(folderPath) != 0)
            std::abort();
        return false;
    }
    std::snprintf(folderPath, sizeof(folderPath), "/tmp/brokvale-%s-fuzz-XXXXXX", name);
    if (!getcwd(startFolder, sizeof(startFolder)) || !mkdtemp(folderPath) || chdir(folderPath) != 0)
        std::abort();
    std::atexit([] { deletePath(TString(folderPath), true); });
    made = true;
    return true;
}

// Back to the folder the process started in.
inline void leave()
{
    if (chdir(startFolder) != 0)
        std::abort();
}

// Writes size bytes to path (relative to the scratch folder while inside it); false when that fails.
inline bool writeFile(const char* path, const void* bytes, size_t size)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(bytes, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace scratchFolder
