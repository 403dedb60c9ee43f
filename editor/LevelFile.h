// editor/LevelFile.h
// File steps shared by the editor's savers: a level or prefab file is written to a temporary file beside
// it and renamed over the old one only once every byte is stored, so a failed save never leaves a
// half-written level behind.
// Threads: main thread (the editor's).
#pragma once
#include "core/text/TString.h"

#include <functional>

class TOutputStream;

// The level's name of a level path: every "data/level/" and ".xml" removed (exact case).
TString levelIdOfPath(const TString& path);

// Writes path + ".tmp" through write, stores it on the disk and renames it over path. False, with path
// untouched and the temporary file removed, when the file cannot be opened, write returns false or the
// bytes cannot be stored or renamed.
bool writeFileReplacing(const TString& path, const std::function<bool(TOutputStream&)>& write);
