// script/ScriptResource.h
// A sound, loop or sprite a script loaded by name. The object belongs to the cache that produced it (the
// SoundManager's script sounds, the Scene's textures), never to the script host.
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
};
