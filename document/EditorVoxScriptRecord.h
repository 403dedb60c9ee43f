// document/EditorVoxScriptRecord.h
// What a voxel script node produced, kept across an undo restore under the node's id, so that a node read
// back with the same script and parameters takes its voxels over instead of running the script again.
// Threads: main thread only.
#pragma once
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"
#include "core/text/TString.h"
#include "core/text/TStringTriple.h"

class VoxelShapeList;

struct EditorVoxScriptRecord
{
    // Owned: deleted with the record unless a node takes them over (then set to null first).
    VoxelShapeList* shapes = nullptr;
    // EditorDocument::voxScriptSignature of the node when it was kept.
    TString signature;
    TArray<TStringTriple, 0> parameters;
    THashMap<TString, TString> values;

    EditorVoxScriptRecord() = default;
    ~EditorVoxScriptRecord();
    EditorVoxScriptRecord(const EditorVoxScriptRecord&) = delete;
    EditorVoxScriptRecord& operator=(const EditorVoxScriptRecord&) = delete;
};
