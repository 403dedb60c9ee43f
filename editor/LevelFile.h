// editor/LevelFile.h
// Names of level files. Levels and prefabs are saved through writeFileReplacing, so a failed save never
// leaves a half-written level behind.
// Threads: any thread.
#pragma once
#include "core/files/FileReplace.h"
#include "core/text/TString.h"

// The level's name of a level path: every "data/level/" and ".xml" removed (exact case).
TString levelIdOfPath(const TString& path);
