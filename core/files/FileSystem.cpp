/*
 * Wraps the POSIX file calls behind paths that may use either slash. Paths pass through
 * normalizePath before they reach a system call, so the rest of the code splits and joins on "/"
 * alone. Plain queries follow symbolic links, whereas deletion and the recursive search look at
 * the link itself, which keeps them from wandering out of the tree they were given. Failures come
 * back as false, 0 or an empty string, with nothing printed.
 */
#include "core/files/FileSystem.h"

#include "core/containers/TArray.h"
#include "core/memory/Memory.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder prefix entries are joined to: "dir/", or "/" for the root.
TString folderPrefix(const TString& normalized)
{
    // The root already ends in its slash; adding another would give "//name".
    if (normalized == "/")
        return normalized;
    return normalized + "/";
}

bool statPath(const TString& normalized, struct stat& status)
{
    // stat follows links, so a link whose target is gone counts as missing in the queries built on
    // this.
    return !normalized.c_str()[0] ? false : stat(normalized.c_str(), &status) == 0;
}

bool isRealDirectory(const TString& normalized)
{
    struct stat status;
    // lstat reports on the link itself, so a link to a folder gives false here although
    // isDirectory gives true.
    return lstat(normalized.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool endsWithSeparator(const TString& path)
{
    const int length = path.length();
    return length > 0 && (path.c_str()[length - 1] == '/' || path.c_str()[length - 1] == '\\');
}

} // namespace

bool fileExists(const TString& path)
{
    struct stat status;
    return statPath(normalizePath(path), status);
}

bool isFile(const TString& path)
{
    struct stat status;
    return statPath(normalizePath(path), status) && S_ISREG(status.st_mode);
}

bool isDirectory(const TString& path)
{
    struct stat status;
    return statPath(normalizePath(path), status) && S_ISDIR(status.st_mode);
}

bool createDirectories(const TString& path)
{
    const TString normalized = normalizePath(path);
    if (!normalized.c_str()[0])
        return false;
    // Missing parents are made first, from the top down: for "a/b/c" with only "a" present, "a/b"
    // is made and then "a/b/c".
    const TString parent = pathDirectory(normalized);
    if (parent.c_str()[0] && !fileExists(parent))
        createDirectories(parent);  // its result shows in the mkdir below
    // True only when this call made the last folder: mkdir fails on a path that already exists, so
    // callers that accept an existing folder test for it beforehand.
    return mkdir(normalized.c_str(), 0777) == 0;
}

bool file_system_detail::readDirectory(const TString& dir, bool includeDirectories,
                                       void (*append)(void* list, const char* name), void* list)
{
    const TString normalized = normalizePath(dir);
    if (!isDirectory(normalized))
        return false;
    DIR* folder = opendir(normalized.c_str());
    if (!folder)
        return false;
    const TString prefix = folderPrefix(normalized);
    while (const dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // isFile follows links, so a link to a regular file is listed; pipes, sockets and folders
        // are left out.
        if (!includeDirectories && !isFile(prefix + name))
            continue;
        // The name lies in storage that the next readdir or closedir may reuse, so append has to
        // copy it.
        append(list, name);
    }
    closedir(folder);
    return true;
}

void file_system_detail::sortNames(TString* names, int count)
{
    // readdir gives no fixed order. Comparing bytes makes the order independent of the locale,
    // with "B" before "a".
    std::sort(names, names + count,
              [](const TString& a, const TString& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
}

void findFiles(const TString& root, TArray<TString>& out, const char* pattern)
{
    findFilesRecursive(root, TString(), out, pattern);
}

// Adds to out without clearing it. subdir is the way down from root so far and is empty at the
// start; a folder that cannot be listed is skipped without notice.
void findFilesRecursive(const TString& root, const TString& subdir, TArray<TString>& out, const char* pattern)
{
    const bool atRoot = subdir.length() == 0;
    const TString dir = atRoot ? root : root + "/" + subdir;
    TArray<TString, 256> names;
    if (!listDirectory(dir, names, true))
        return;
    const TString patternText(pattern);
    for (const TString& name : names) {
        const TString relative = atRoot ? name : subdir + "/" + name;
        const TString full = normalizePath(root + "/" + relative);
        if (isDirectory(full)) {
            // A link to a folder is not followed: it may lead outside root or back up into a cycle.
            if (isRealDirectory(full))
                findFilesRecursive(root, relative, out, pattern);
        } else if (name.matchesWildcard(patternText, true)) {
            // The pattern sees the bare name, but the path relative to root is stored: with root
            // "data" and subdir "vox", "x.vox" is added as "vox/x.vox".
            out.append(relative);
        }
    }
}

bool deletePath(const TString& path, bool recursive)
{
    const TString normalized = normalizePath(path);
    struct stat status;
    if (!normalized.c_str()[0] || lstat(normalized.c_str(), &status) != 0)
        return false;
    if (S_ISDIR(status.st_mode)) {
        TArray<TString, 32> names;
        if (!listDirectory(normalized, names, true))
            return false;
        if (!recursive && names.count() > 0)
            return false;
        const TString prefix = folderPrefix(normalized);
        // The names were collected beforehand, so no folder is being read while its entries go.
        // The first failure stops the work, and entries already deleted stay deleted.
        for (const TString& name : names) {
            if (!deletePath(prefix + name, true))
                return false;
        }
        return rmdir(normalized.c_str()) == 0;
    }
    // A symbolic link lands here (lstat does not follow it), so only the link goes.
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return false;
    return unlink(normalized.c_str()) == 0;
}

bool moveFile(const TString& from, const TString& to)
{
    const TString source = normalizePath(from);
    const TString target = normalizePath(to);
    // rename replaces an existing target file in one step, which writeFileReplacing relies on. It
    // fails when the two paths are on different file systems.
    return source.c_str()[0] && target.c_str()[0] && rename(source.c_str(), target.c_str()) == 0;
}

bool syncDirectory(const TString& path)
{
    const TString normalized = normalizePath(path);
    // pathDirectory gives an empty string for a bare file name, which here means the working
    // folder.
    const int folder = open(normalized.length() > 0 ? normalized.c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool synced = fsync(folder) == 0;
    close(folder);
    return synced;
}

uint64_t fileModificationTime(const TString& path)
{
    struct stat status;
    if (!statPath(normalizePath(path), status))
        return 0;
    // Whole seconds only: two writes within the same second can give the same value.
    return uint64_t(status.st_mtime);
}

int fileSize(const TString& path)
{
    // From the folder's entry: a file is never opened to be measured (opening a named pipe would wait for
    // its writer, and every open of a level's file is the bounded reader's).
    const TString normalized = normalizePath(path);
    struct stat status;
    if (!statPath(normalized, status) || !S_ISREG(status.st_mode) || access(normalized.c_str(), R_OK) != 0)
        return 0;
    // 0 stands for an empty file as well as for one that is missing, unreadable or not regular; -1
    // means the size does not fit an int.
    return status.st_size <= INT_MAX ? int(status.st_size) : -1;
}

// Changes spelling only: "a\\b//c/" becomes "a/b/c", while "." and ".." steps stay, since removing
// them is the work of foldPath.
TString normalizePath(const TString& path)
{
    const char* text = path.c_str();
    const int length = path.length();
    // Paths of ordinary length are built on the stack.
    char local[512] = {};
    // 511 bytes still fit the local buffer and 512 go to the heap. The result never outgrows the
    // input, because the loop only copies or drops bytes.
    char* buffer = length < int(sizeof(local)) ? local : static_cast<char*>(memAlloc(uint64_t(length) + 1));
    if (!buffer)
        return TString();
    // A network path keeps its two leading backslashes; no later separator is a backslash.
    int count = 0;
    if (length >= 2 && text[0] == '\\' && text[1] == '\\') {
        buffer[count++] = '\\';
        buffer[count++] = '\\';
    }
    for (int i = count; i < length; i++) {
        const char c = text[i] == '\\' ? '/' : text[i];
        if (c == '/' && count > 0 && buffer[count - 1] == '/')
            continue;
        buffer[count++] = c;
    }
    // A lone "/" keeps its slash, as it names the root.
    if (count > 1 && buffer[count - 1] == '/')
        count--;
    const TString result(buffer, count);
    if (buffer != local)
        memFree(buffer);
    return result;
}

TString foldPath(const TString& path)
{
    TArray<TString> steps;
    const TString normalized = normalizePath(path);
    const char* text = normalized.c_str();
    const bool absolute = text[0] == '/';
    for (int start = absolute ? 1 : 0; text[start] != 0;) {
        int end = start;
        while (text[end] != 0 && text[end] != '/')
            end++;
        const TString step(text + start, end - start);
        if (step == "..") {
            // A ".." cancels the named step before it; with none left to cancel it is kept, so
            // "a/../../b" folds to "../b". This is done on the text alone, so where a step is a
            // symbolic link the result may name another place.
            if (steps.count() > 0 && !(steps[steps.count() - 1] == ".."))
                steps.removeAt(steps.count() - 1, true);
            else
                steps.append(step);
        } else if (!(step == ".") && step.length() > 0) {
            steps.append(step);
        }
        start = text[end] == '/' ? end + 1 : end;
    }
    TString folded = absolute ? TString("/") : TString();
    for (int i = 0; i < steps.count(); i++)
        folded = i == 0 ? folded + steps[i] : folded + "/" + steps[i];
    return folded;
}

TString pathDirectory(const TString& path)
{
    const TString normalized = normalizePath(path);
    // The original path is asked, because normalizing drops the final slash: "a/b/" gives "a/b",
    // whereas "a/b" gives "a".
    if (endsWithSeparator(path))
        return normalized;
    const int slash = normalized.findLast("/", true);
    if (slash < 0)
        return TString();
    if (slash == 0)
        return TString("/");
    return normalized.substr(0, slash);
}

TString pathFileName(const TString& path)
{
    // The counterpart of pathDirectory: a path ending in a separator is all folder and has no file
    // name.
    if (endsWithSeparator(path))
        return TString();
    const TString normalized = normalizePath(path);
    const int slash = normalized.findLast("/", true);
    return slash < 0 ? normalized : normalized.substr(slash + 1);
}

TString currentDirectory()
{
    // The working folder has no length limit, so the buffer grows until it fits.
    for (uint64_t size = 256; size <= 1024 * 1024; size *= 2) {
        char* buffer = static_cast<char*>(memAlloc(size));
        if (!buffer)
            return TString();
        const bool read = getcwd(buffer, size) != nullptr;
        // Saved at once, since building the string and freeing the buffer may change errno.
        const int error = errno;
        const TString result = read ? normalizePath(TString(buffer)) : TString();
        memFree(buffer);
        // Only ERANGE, a buffer too small, is worth another round with twice the size; other
        // errors give an empty string.
        if (read || error != ERANGE)
            return result;
    }
    return TString();
}

TString absolutePath(const TString& path)
{
    const TString normalized = normalizePath(path);
    // Only a leading slash makes a path absolute here: "c:x" or "a:b" names a file in the working folder.
    if (normalized.startsWith("/", true))
        return normalized;
    const TString current = currentDirectory();
    if (!current.c_str()[0])
        return TString();
    // ".." steps are kept; folderPrefix avoids a doubled slash when the working folder is the
    // root.
    return folderPrefix(current) + normalized;
}
