// voxel/MaterialName.h
// The names by which level XML, editor properties and voxel scripts give a material kind: "none",
// "glass", "wood", ... "unphysical" (g_materialNames, kinds 0 to 13).
// Threads: constant tables, any thread.
#pragma once
#include "core/text/TString.h"

// The name of the material kind; "none" for a number that is no kind.
TString materialName(int kind);
// The kind whose name is exactly name; 0 ("none") when none is.
int materialIndexFromName(const TString& name);
