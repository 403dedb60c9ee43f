// core/files/DataPath.h
// Where the system's files live. Assets are read from "data" under the working folder; a name may point
// into the folder of the level being played through the word "LEVEL". Settings, progress, quick saves and
// recorded paths live in the user folder, the Documents folder + "/Brokvale", created on first use.
// Names reach these functions from level files, prefabs and scripts, which anyone can write, so a name
// that is absolute or whose ".." steps leave its folder is refused: the result is then "" (which no file
// opens) and one line is printed.
// Threads: any thread; the user folder may be created by whichever thread asks first.
#pragma once
#include "core/text/TString.h"

// "data".
TString dataFolder();

// "data/" + name. When name contains "LEVEL" (exact case), the text up to and including its first
// "LEVEL" and then one leading "/" are dropped, and the rest goes into "level/" + levelId + "/".
// With levelId abc: "LEVEL/x.vox" and "LEVELx.vox" give "data/level/abc/x.vox", "vox/x.vox" gives
// "data/vox/x.vox". The text is otherwise unchanged (".." steps that stay inside "data" are kept).
TString dataPath(const TString& levelId, const TString& name);

// The user folder + "/" + name, after creating the user folder when it is missing (a failure to create
// it shows when the file is opened). "" with a printed line when no documents folder can be found (no
// home folder), so nothing is written. levelId is not used.
TString userPath(const TString& levelId, const TString& name);

// True when name, taken relative to some folder, stays inside it: not absolute (a leading "/" or "\"),
// and no ".." step climbs above the start. Both slashes count as separators, as the file functions
// treat them.
bool isContainedPath(const TString& name);
