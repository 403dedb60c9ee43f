// core/files/FileReplace.h
// Replacing a file whole: the new contents go to path + ".tmp", reach the disk, and only then are renamed
// over the old file, so a crash, a power loss or a full disk never leaves a half-written file behind.
// Used by every saver of settings, levels and prefabs.
// Threads: any thread, one writer per path.
#pragma once
#include "core/text/TString.h"

#include <functional>

class TOutputStream;

// Writes path + ".tmp" through write, stores it on the disk and renames it over path, then syncs the
// folder. beforeRename, when given, runs once the temporary file is complete and may refuse the rename.
// False, with path untouched and the temporary file removed, when the file cannot be opened, write or
// beforeRename returns false, or the bytes cannot be stored or renamed.
bool writeFileReplacing(const TString& path, const std::function<bool(TOutputStream&)>& write,
                        const std::function<bool()>& beforeRename = {});
