// core/files/AssetName.h
// The one check for names that level files and scene files turn into file paths (voxel models, brushes,
// skies, sounds, scripts). Those files come with downloaded levels and edited saves, so a name must stay
// a plain relative name below its asset folder: no absolute name, no ".." step (even one that would stay
// inside), no backslash, no drive letter and no NUL byte. A refused name is reported once where it is met
// and its asset is then treated as missing.
// Threads: any thread.
#pragma once
#include "core/text/TString.h"

// Whether the name may become a path below an asset folder. The empty name is safe (it names nothing).
bool isSafeAssetName(const char* bytes, int length);
bool isSafeAssetName(const TString& name);

// name when it is safe; otherwise "" after printing "Refused unsafe file name in <context>: <name>".
TString checkedAssetName(const TString& name, const char* context);

// A path that dataPath made, as a scene file stores it: "" or "data/" followed by a safe name.
bool isSafeDataPath(const TString& path);
// A path below the data folder that a script names for its includes: "data/" followed by a relative path
// whose ".." steps never climb above "data" (so "data/ui/../x.lua" is accepted and "data/../x" is not),
// with no backslash, drive letter or NUL byte.
bool isInsideDataFolder(const TString& path);
// path when it is a safe data path; otherwise "" after printing the refusal as checkedAssetName does.
TString checkedDataPath(const TString& path, const char* context);
