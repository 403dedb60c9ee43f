// core/files/FileSystem.h
// The file-system functions every loader and saver uses: existence tests, folder creation, listing,
// recursive search and deletion, and path normalisation. Paths use the slash as separator; every function
// also accepts backslashes and normalises its paths before it asks the operating system. Lists are
// appended to, never cleared. Nothing here prints: failures are false or empty results.
// Threads: any thread; no shared state.
#pragma once
#include "core/containers/TArray.h"
#include "core/text/TString.h"

#include <cstdint>

// True when the path names an existing file or folder.
bool fileExists(const TString& path);
// True when the path names an existing regular file (not a folder or a device).
bool isFile(const TString& path);
bool isDirectory(const TString& path);

// Creates the folder and any missing parents. False when the folder itself could not be created, also
// when it already exists.
bool createDirectories(const TString& path);

// Appends the bare names of the folder's entries ("." and ".." left out) in byte order of the names, so
// that every caller sees the same order on every file system; with includeDirectories false only regular
// files are kept. False, with names untouched, when dir is not a folder or cannot be read.
template <int N>
bool listDirectory(const TString& dir, TArray<TString, N>& names, bool includeDirectories);

// Appends the paths, relative to root, of the files below root whose names match pattern (case-sensitive,
// "*" for any run of characters), depth-first in listing order. Folders themselves are never reported, and
// symbolic links to folders are neither reported nor followed.
void findFiles(const TString& root, TArray<TString>& out, const char* pattern);
// The same search starting in root/subdir (subdir relative to root; empty for root itself).
void findFilesRecursive(const TString& root, const TString& subdir, TArray<TString>& out, const char* pattern);

// Deletes a file, or a folder: an empty one, or with recursive set the folder and everything in it. A
// symbolic link is deleted itself; what it points to is never touched. False when the path does not exist,
// is a device, or something could not be deleted (the walk stops at the first failure).
bool deletePath(const TString& path, bool recursive);
// Renames or moves a file or folder; true on success.
bool moveFile(const TString& from, const TString& to);
// Asks the system to put the folder's entries on the disk (fsync), so that a file renamed into it stays
// renamed after a power loss. "" is the working folder. False when the folder cannot be opened or synced.
bool syncDirectory(const TString& path);
// Last modification time in seconds since 1970; 0 when the file cannot be examined.
uint64_t fileModificationTime(const TString& path);
// Length of a regular file in bytes, from its folder's entry (the file is not opened); 0 when there is no
// regular file there that could be opened for reading, -1 when the length does not fit an int.
int fileSize(const TString& path);

// Backslashes become slashes (a leading pair of backslashes is kept), runs of slashes become one, and one
// trailing slash goes; a lone "/" (the root) stays.
TString normalizePath(const TString& path);
// The normalised path with its "." steps and the ".." steps that follow a named folder taken out
// ("fonts/./a/../b.ttf" is "fonts/b.ttf", "a//./b" is "a/b"): the one spelling of a file by which caches
// keep one entry however a script writes its name. A leading ".." that has nothing to undo stays.
TString foldPath(const TString& path);
// The normalised path without its last component: "a/b/c.txt" gives "a/b", "c.txt" gives "", "/a" gives
// "/", and a path ending in a separator gives the path without it.
TString pathDirectory(const TString& path);
// The last component of the normalised path; "" when the path ends with a separator.
TString pathFileName(const TString& path);
// The process's working folder, normalised; "" when it cannot be read.
TString currentDirectory();
// The normalised path when it is absolute (starts with "/"), else the working folder + "/" + the normalised path ("" when
// the working folder cannot be read).
TString absolutePath(const TString& path);

namespace file_system_detail {
// Reads the entries of dir for listDirectory, handing each kept name to append. Returns false when dir is
// not a folder or cannot be opened.
bool readDirectory(const TString& dir, bool includeDirectories, void (*append)(void* list, const char* name),
                   void* list);
// Sorts names by the bytes of their text.
void sortNames(TString* names, int count);
} // namespace file_system_detail

template <int N>
bool listDirectory(const TString& dir, TArray<TString, N>& names, bool includeDirectories)
{
    const int first = names.count();
    auto append = [](void* list, const char* name) { static_cast<TArray<TString, N>*>(list)->append(TString(name)); };
    if (!file_system_detail::readDirectory(dir, includeDirectories, append, &names))
        return false;
    file_system_detail::sortNames(names.data() + first, names.count() - first);
    return true;
}
