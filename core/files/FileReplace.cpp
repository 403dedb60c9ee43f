#include "core/files/FileReplace.h"

#include "core/files/FileSystem.h"
#include "core/streams/TFileOutputStream.h"

bool writeFileReplacing(const TString& path, const std::function<bool(TOutputStream&)>& write,
                        const std::function<bool()>& beforeRename)
{
    if (path.length() == 0)
        return false;
    const TString temporary = path + ".tmp";
    TFileOutputStream file;
    if (!file.open(temporary.c_str(), false))
        return false;
    // The bytes reach the disk before the rename: else a power loss soon after could leave the new name
    // on an empty file. A full disk often shows only when the file closes, so close has the last word.
    const bool stored = write(file) && file.sync();
    const bool written = file.close() && stored;
    if (!written || (beforeRename && !beforeRename()) || !moveFile(temporary, path)) {
        deletePath(temporary, false);
        return false;
    }
    // The rename itself lives in the folder. The new file is complete either way, so a folder that cannot
    // be synced (some file systems refuse) does not fail the save.
    syncDirectory(pathDirectory(path));
    return true;
}
