#include "editor/LevelFile.h"

#include "core/files/FileSystem.h"
#include "core/streams/TFileOutputStream.h"

TString levelIdOfPath(const TString& path)
{
    return path.replace("data/level/", "", true).replace(".xml", "", true);
}

bool writeFileReplacing(const TString& path, const std::function<bool(TOutputStream&)>& write)
{
    if (path.length() == 0)
        return false;
    const TString temporary = path + ".tmp";
    TFileOutputStream file;
    if (!file.open(temporary.c_str(), false))
        return false;
    const bool written = write(file) && file.sync();
    const bool closed = file.close();
    if (!written || !closed || !moveFile(temporary, path)) {
        deletePath(temporary, false);
        return false;
    }
    // A folder that cannot be synced (some file systems refuse) does not fail the save.
    syncDirectory(pathDirectory(path));
    return true;
}
