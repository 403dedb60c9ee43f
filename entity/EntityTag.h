// game/EntityTag.h
// One tag of one entity in the scene's single tag list: a key and a value ("" for a tag without one).
// Keys compare exactly and case-sensitively.
#pragma once
#include "core/text/TString.h"

class Entity;

struct EntityTag
{
    Entity* entity = nullptr;
    TString key;
    TString value;
};
