// tools/EmbeddedFiles.h
// Writes a C++ source that carries files inside the program, and the header that declares it. The build
// runs this (through tools/EmbedFiles.cpp) over shaders/*.glsl to make the built-in shader table that
// graphics/ShaderSource.h searches. The source defines, in this order:
//   int INCBIN_COUNT = n;                      number of files
//   const char* INCBIN_PATH[n] = {...};        each file's path as listed
//   size_t INCBIN_OFFSET[n] = {...};           each file's first byte in INCBIN_CONTENT
//   size_t INCBIN_SIZE[n] = {...};             each file's size in bytes
//   unsigned char INCBIN_CONTENT[total] = {...}; the files back to back, bytes in decimal, 32 to a line
// The header starts with the line "#define INCBIN" and declares the five arrays extern.
// Threads: any thread; the files are not locked.
#pragma once
#include "core/containers/TArray.h"
#include "core/text/TString.h"

// Writes source from the listed files, in list order, and writes header when it is missing or does not
// start with "#define INCBIN" (an existing one is left alone, so that what includes it is not rebuilt).
// With onlyIfStale nothing is written while the outputs are current: the header starts with
// "#define INCBIN", the source's first line starts with "int INCBIN_COUNT" and its number after "="
// equals the number of files, and every file exists and is no newer than the source.
// False, with a printed line and nothing written, when a listed file cannot be read: a table with a hole
// would carry a null path. False, with a printed line, when an output cannot be written.
bool writeEmbeddedFileHeader(const TString& header, const TString& source, const TArray<TString>& files,
                             bool onlyIfStale);
// The same over the plain files (not the subfolders) of each folder in turn, in byte order of their names,
// listed as folder + "/" + name. False also when a folder cannot be listed.
bool writeEmbeddedFolders(const TString& header, const TString& source, const TArray<TString>& folders,
                          bool onlyIfStale);
bool writeEmbeddedFolder(const TString& header, const TString& source, const TString& folder, bool onlyIfStale);
