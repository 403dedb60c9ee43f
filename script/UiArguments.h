// script/UiArguments.h
// What the Ui functions share in reading their calls: the calling Hud, optional numbers and colours.
// Threads: main thread.
#pragma once
#include "core/math/TColor.h"
#include "lua/TLuaArgs.h"
#include "script/Hud.h"

// The Hud whose virtual machine made the call.
inline Hud& hudOf(void* owner)
{
    return *static_cast<Hud*>(static_cast<ScriptCore*>(owner));
}

// Argument i, or fallback when the call has fewer arguments.
inline float optionalNumber(const TLuaArgs& args, int i, float fallback)
{
    return i < args.count ? args.getNumber(i) : fallback;
}

inline TColor multiply(const TColor& a, const TColor& b)
{
    return TColor(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

// The colour of arguments first .. first + 3, the alpha 1 when it is not given.
inline TColor colorArgument(const TLuaArgs& args, int first)
{
    return TColor(args.getNumber(first), args.getNumber(first + 1), args.getNumber(first + 2),
                  optionalNumber(args, first + 3, 1.0f));
}
