// tests/game/FileOpenWatch.h
// Every file the game_tests program opens for reading, seen where the C library is entered, whoever opens it
// and whatever it is named: the program defines open, open64, openat, openat64 (and their fortified
// __open_2 forms), creat, creat64, fopen, fopen64, freopen, freopen64 and syscall itself, and its
// definitions stand before the C library's for its own objects and for every shared library it loads
// (libstdc++'s file streams, Lua's loaders, SDL's RWops, zlib), which find them among the program's dynamic
// symbols (tests/CMakeLists.txt); each passes the call through untouched and, while a watch runs, notes
// the file it opened. An open made while LevelFile::open, LevelFile::rewind or readLevelFile runs on the
// opening thread is the bounded reader's: the link wraps those three (tests/CMakeLists.txt) to mark their
// span. A check built on this cannot be fooled by names the way a search of the sources can.
// Threads: files are opened and noted on any thread; a watch is made and ended on one, one at a time.
#pragma once
#include <string>
#include <vector>

struct WatchedOpen
{
    std::string path;      // the opened file's own path (links resolved), below the watched folder
    std::string how;       // the function of the C library it was opened by: "fopen64", "syscall(openat)"
    bool throughReader;    // opened inside the bounded reader of a level's files
};

class FileOpenWatch
{
public:
    // Notes every regular file below one of folders (up to four) opened for reading from now until the
    // watch ends. A file opened for writing alone, a folder, or an open that failed is not noted.
    explicit FileOpenWatch(const std::vector<std::string>& folders);
    ~FileOpenWatch();
    FileOpenWatch(const FileOpenWatch&) = delete;
    FileOpenWatch& operator=(const FileOpenWatch&) = delete;

    // The opens noted so far, in the order they were made (the first 4,096).
    std::vector<WatchedOpen> opens() const;
    // Opens past the first 4,096, which are counted but not kept.
    int dropped() const;
};

// The opens made outside the reader, one a line ("data/x.lua by fopen64"); "" when there were none.
std::string outsideReader(const std::vector<WatchedOpen>& opens);
// Whether path (below its folder, as noted) was opened through the reader.
bool readThroughReader(const std::vector<WatchedOpen>& opens, const std::string& path);
