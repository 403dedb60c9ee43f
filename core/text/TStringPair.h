// core/text/TStringPair.h
// A name with its text value: the property values of the level document's nodes, schema defaults and
// template values are lists of these.
#pragma once
#include "core/text/TString.h"

struct TStringPair
{
    TString name;
    TString value;
};
