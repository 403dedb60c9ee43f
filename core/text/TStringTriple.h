// core/text/TStringTriple.h
// Three texts that travel together: a voxel script's parameter list holds one per parameter it asks for
// (its name, its default text and the hint shown beside it).
#pragma once
#include "core/text/TString.h"

struct TStringTriple
{
    TString name;
    TString value;
    TString hint;
};
