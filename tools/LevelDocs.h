// tools/LevelDocs.h
// The level authors' reference, docs/levels.md: the prose of tools/LevelDocsTemplate.md with the element
// tables written from the editor's property schemas (every kind's names, defaults and help texts) and the
// script function lists written from the game's and the interface's function tables (each function's line
// of help), so that it follows the code. make_level_docs writes the file; a test compares the committed
// file with what the code gives now.
// Threads: main thread (the schemas are the process's and are made on first use).
#pragma once
#include "core/text/TString.h"

// templateText with its "@ELEMENTS@" and "@FUNCTIONS@" lines replaced by the tables. Empty, with a printed
// line, when a marker is missing or the code and the reference disagree: an element kind without a summary
// here, a function whose help does not begin with its call, a game function in no family listed here.
TString makeLevelDocs(const TString& templateText);
// The whole text of a file; false when it cannot be read.
bool readTextFile(const TString& path, TString& text);
// Reads the template, writes the reference to outputPath (replacing it whole). False, with a printed line,
// on any failure.
bool writeLevelDocs(const TString& templatePath, const TString& outputPath);
