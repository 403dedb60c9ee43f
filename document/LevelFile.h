// document/LevelFile.h
// Names of level files. Levels and prefabs are saved through writeFileReplacing, so a failed save never
// leaves a half-written level behind.
// Threads: any thread.
#pragma once
#include "core/files/FileReplace.h"
#include "core/text/TString.h"

// The level's name of a level path: a leading "data/level/" and a trailing ".xml" removed (exact case);
// the same words elsewhere in the path stay, so no two levels share a folder.
TString levelIdOfPath(const TString& path);
