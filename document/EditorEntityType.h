// document/EditorEntityType.h
// The kinds of level document nodes and the XML element names that stand for them.
// Threads: constant tables, any thread.
#pragma once
#include "core/text/TString.h"

enum EditorEntityType : int
{
    EditorInvalid = 0,
    EditorEntity = 1,
    EditorScene = 2,
    EditorEnvironment = 3,
    EditorGroup = 4,
    EditorCompound = 5,
    EditorInstance = 6,
    EditorBody = 7,
    EditorShape = 8,
    EditorVox = 9,
    EditorLight = 10,
    EditorSpawnPoint = 11,
    EditorLocation = 12,
    EditorEnemy = 13,
    EditorVoxScript = 14,
    EditorJoint = 15,
    EditorWater = 16,
    EditorVoxBox = 17,
    EditorPrismel = 18,
    EditorRope = 19,
    EditorBoundary = 20,
    EditorVehicle = 21,
    EditorWheel = 22,
    EditorScreen = 23,
    EditorTrigger = 24,
    EditorScript = 25,
    // The number of ids; its name is "count".
    EditorTypeCount = 26,
};

// The element name of type, "invalid" .. "count"; type lies in 0 .. EditorTypeCount. Constant text that
// lives as long as the process.
const TString& editorTypeName(int type);
// The type whose name is exactly name (ids 0 .. 25); 0 when none is, so "count" gives 0.
int editorTypeFromName(const TString& name);
