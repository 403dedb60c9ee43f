/*
 * Decides by text alone, without touching the disk, whether a name from outside may become a file
 * path. The strict test refuses even one ".." step and serves asset names and stored data paths.
 * The looser one for includes counts depth, so ".." may cancel an earlier step. The checked forms
 * wrap the strict test and turn a refusal into a printed line and an empty result.
 */
#include "core/files/AssetName.h"

#include "core/files/DataPath.h"
#include "core/system/Print.h"

#include <cstring>

bool isSafeAssetName(const char* bytes, int length)
{
    // Also keeps bytes[0] below from being read when there are no bytes.
    if (length <= 0)
        return true;
    // A NUL would end the path early in a C call, so the name opened would differ from the name
    // checked.
    if (std::memchr(bytes, '\0', size_t(length)) || std::memchr(bytes, '\\', size_t(length)))
        return false;
    if (bytes[0] == '/')
        return false;
    // "c:x" is relative to the current folder of drive c on some systems, "c:/x" absolute.
    const bool letter = (bytes[0] >= 'a' && bytes[0] <= 'z') || (bytes[0] >= 'A' && bytes[0] <= 'Z');
    if (length >= 2 && letter && bytes[1] == ':')
        return false;
    int start = 0;
    // i runs up to length itself so that the last step is tested too: in "a/.." the step from 2 to
    // 4 is refused, while "a/..b" has a step of three bytes and passes.
    for (int i = 0; i <= length; i++) {
        if (i < length && bytes[i] != '/')
            continue;
        if (i - start == 2 && bytes[start] == '.' && bytes[start + 1] == '.')
            return false;
        start = i + 1;
    }
    return true;
}

bool isSafeAssetName(const TString& name)
{
    return isSafeAssetName(name.c_str(), name.length());
}

TString checkedAssetName(const TString& name, const char* context)
{
    if (isSafeAssetName(name))
        return name;
    printText(TString("Refused unsafe file name in ") + context + ": " + name + "\n");
    return TString();
}

bool isSafeDataPath(const TString& path)
{
    if (path.length() == 0)
        return true;
    const TString prefix = dataFolder() + "/";
    // The prefix includes the slash, so "database/x" fails; "data//x" fails as well, since the
    // rest starts with a slash.
    return path.startsWith(prefix, true) && isSafeAssetName(path.substr(prefix.length()));
}

bool isInsideDataFolder(const TString& path)
{
    const TString prefix = dataFolder() + "/";
    if (!path.startsWith(prefix, true))
        return false;
    const char* bytes = path.c_str() + prefix.length();
    const int length = path.length() - prefix.length();
    if (std::memchr(bytes, '\\', size_t(length)) || (length > 0 && bytes[0] == '/'))
        return false;
    if (length >= 2 && bytes[1] == ':')
        return false;
    // Depth below "data": every named step goes down one, every ".." up one, "." and empty steps none.
    int depth = 0;
    int start = 0;
    for (int i = 0; i <= length; i++) {
        if (i < length && bytes[i] != '/')
            continue;
        const int size = i - start;
        if (size == 2 && bytes[start] == '.' && bytes[start + 1] == '.')
            depth--;
        else if (size > 0 && !(size == 1 && bytes[start] == '.'))
            depth++;
        // Tested after each step, not at the end: "../data/x" would finish at depth 1 but has
        // already left the folder at -1.
        if (depth < 0)
            return false;
        start = i + 1;
    }
    return true;
}

TString checkedDataPath(const TString& path, const char* context)
{
    if (isSafeDataPath(path))
        return path;
    printText(TString("Refused unsafe file name in ") + context + ": " + path + "\n");
    return TString();
}
