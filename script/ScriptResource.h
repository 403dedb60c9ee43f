// script/ScriptResource.h
// A sound, loop or sprite a script loaded by name. The object belongs to the cache that produced it (the
// SoundManager's script sounds, the Scene's textures), never to the script host. The sound manager frees
// its script sounds when a level's sounds are unloaded and then advances its generation: a sound or loop
// fetched at another generation is fetched again by name before it is used.
// Threads: a plain value.
#pragma once
#include "core/text/TString.h"

#include <cstdint>

struct ScriptResource
{
    enum Kind : int32_t { None = 0, Sound = 1, Loop = 2, Sprite = 3 };

    int32_t kind = None;
    TString name;             // as the script gave it
    void* object = nullptr;   // TAudioBank*, TAudioLoop* or TTexture* by kind; null for another kind
    int32_t generation = 0;   // the sound manager's script generation when object was fetched
};
