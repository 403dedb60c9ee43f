#!/usr/bin/env python3
"""Fails when a source file opens files by a road other than the one bounded reader of a level's files.

Every file a level names or holds (its XML, prefabs, scripts, models, fonts, skies, paths, scene files,
images, sounds, music, ...) is read through core/files/LevelFile.h, which refuses a file longer than its kind may be before reading
it. This lists every use of a raw file opener in the game's source folders (the build tools, tests,
benchmarks and fuzz targets are not the game) and fails on one outside ALLOWED, where each file says why
it may open files itself. The exit status is 1 when there is one.

    tools/file-reads.py            # from anywhere in the tree
"""
import os
import re
import sys

SOURCE_FOLDERS = ["core", "platform", "graphics", "audioengine", "lua", "collision", "standalonesolver",
                  "entity", "voxel", "physics", "audio", "render", "document", "gameplay", "game", "script",
                  "editor"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inl")

# The ways to read a file: the C runtime's, C++'s, POSIX's, Lua's and SDL's, and our own file streams.
OPENERS = re.compile(r'\b(TFileInputStream|EncryptedFileInputStream|fopen|freopen|ifstream|fstream|'
                     r'luaL_loadfile|luaL_dofile|SDL_RWFromFile|SDL_LoadFile|mmap)\b|[^\w.>]open\s*\(\s*[a-zA-Z_.]*c_str')

ALLOWED = {
    # The one reader, and the streams it is built on.
    "core/files/LevelFile.h": "the bounded reader of a level's files",
    "core/files/LevelFile.cpp": "the bounded reader of a level's files",
    "core/streams/TFileInputStream.h": "the plain file stream under the reader",
    "core/streams/TFileInputStream.cpp": "the plain file stream under the reader",
    "core/streams/EncryptedFileInputStream.h": "the scrambled twin's stream under the reader",
    "core/streams/EncryptedFileInputStream.cpp": "the scrambled twin's stream under the reader",
    "core/streams/TFileOutputStream.cpp": "writes files, reads none",
    # Files that are not a level's.
    "core/files/FileSystem.cpp": "fileSize measures a file, reading none of it",
    "core/system/OperatingSystem.cpp": "the desktop's own folder list",
    "core/system/TTweakTable.cpp": "the game's own source lines, in builds with tweaks",
    "core/data/Registry.cpp": "the player's options and progress, which the game writes itself within bounds",
    "graphics/ShaderSource.cpp": "the game's own shaders",
    "graphics/TShader.cpp": "the game's own shaders",
    "platform/SdlAudioDevice.cpp": "the system's list of sound cards",
    "game/RandomFileReader.cpp": "reads one byte at a time to keep the disk awake",
}


def strip_comment(line):
    """The line without a // comment (string literals holding "//" are rare enough to ignore here)."""
    at = line.find("//")
    return line if at < 0 else line[:at]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = []
    for folder in SOURCE_FOLDERS:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                if relative in ALLOWED:
                    continue
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        if OPENERS.search(strip_comment(line)):
                            found.append(f"{relative}:{number}: {line.strip()}")
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} file read(s) outside core/files/LevelFile.h: read a level's file through "
              "LevelFile or readLevelFile, or add the file to ALLOWED in tools/file-reads.py with the reason "
              "it is not a level's file")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
