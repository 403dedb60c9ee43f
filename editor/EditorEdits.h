// editor/EditorEdits.h
// Helpers of the editor's panels and edits that stand apart from the Editor object: the nearest points of
// two lines, rounding to tenths of a metre, ancestry, and the tree view's label of a node.
// Threads: main thread only (treeLabel reads the document).
#pragma once
#include "core/math/TVec3.h"
#include "core/text/TString.h"
#include "editor/Editor.h"

// The nearest points of the lines p1 + t (p2 - p1) and p3 + s (p4 - p3): t and s through the non-null
// outputs, and the squared distance between them returned. Parallel lines take t = 0; a second line of
// no length takes s = 0.
float closestPointsOnLines(const TVec3& p1, const TVec3& p2, const TVec3& p3, const TVec3& p4, float* outT, float* outS);
// Each component rounded half up to a tenth: floor(x × 10 + 0.5) × 0.1.
TVec3 roundToDecimetre(const TVec3& v);
// a is a strict ancestor of b.
bool isAncestor(const DocEntity* a, const DocEntity* b);
// The tree view's label: "name", or for an unnamed node what its file says ("door:frame" for a vox
// object, the script or prefab file, the level file for the scene) or "unnamed"; then " [kind]", and for a
// group with a layer " (layer)".
TString treeLabel(const Editor& editor, DocEntity* e);
