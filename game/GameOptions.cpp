#include "game/GameOptions.h"

#include "core/data/Registry.h"
#include "core/system/Print.h"

#include <algorithm>
#include <cstdint>

namespace {

// The keys in the order writeDefaults adds them (the order a new "options.xml" lists them in).
enum OptionKey { RenderScale, Quality, Fov, Gamma, Dof, Barrel, MotionBlur, Vsync, SoundVolume, AmbienceVolume,
                 MusicVolume, Smoothing, Sensitivity, Invert, HeadBob, OptionKeyCount };

const char* const optionKeys[OptionKeyCount] = {
    "options.gfx.renderscale",     "options.gfx.quality",         "options.gfx.fov",
    "options.gfx.gamma",           "options.gfx.dof",             "options.gfx.barrel",
    "options.gfx.motionblur",      "options.gfx.vsync",           "options.audio.soundvolume",
    "options.audio.ambiencevolume", "options.audio.musicvolume",  "options.input.smoothing",
    "options.input.sensitivity",   "options.input.invert",        "options.input.headbob",
};

// The range a player can choose for each key, in the order of optionKeys. The field of view is horizontal,
// in degrees; the render scale and the volumes are percentages.
struct OptionRange
{
    int minimum, maximum;
};
const OptionRange optionRanges[OptionKeyCount] = {
    {25, 100},   // renderscale
    {1, 3},      // quality
    {60, 120},   // fov
    {50, 150},   // gamma
    {0, 1},      // dof
    {0, 1},      // barrel
    {0, 1},      // motionblur
    {0, 1},      // vsync
    {0, 100},    // soundvolume
    {0, 100},    // ambiencevolume
    {0, 100},    // musicvolume
    {0, 100},    // smoothing
    {10, 400},   // sensitivity
    {0, 1},      // invert
    {0, 100},    // headbob
};

int valueOf(const GameOptions& o, int key)
{
    switch (key) {
    case RenderScale: return o.renderScale;
    case Quality: return o.quality;
    case Fov: return o.fov;
    case Gamma: return o.gamma;
    case Dof: return o.dof;
    case Barrel: return o.barrel;
    case MotionBlur: return o.motionBlur;
    case Vsync: return o.vsync;
    case SoundVolume: return int(o.soundVolume);
    case AmbienceVolume: return int(o.ambienceVolume);
    case MusicVolume: return int(o.musicVolume);
    case Smoothing: return o.smoothing;
    case Sensitivity: return o.sensitivity;
    case Invert: return o.invert;
    default: return o.headBob;
    }
}

} // namespace

void GameOptions::writeDefaults(Registry& registry) const
{
    for (int key = 0; key < OptionKeyCount; key++) {
        if (!registry.hasKey(optionKeys[key]))
            registry.setInt(optionKeys[key], valueOf(*this, key));
    }
}

void GameOptions::read(const Registry& registry)
{
    renderScale = registry.getInt(optionKeys[RenderScale]);
    quality = registry.getInt(optionKeys[Quality]);
    gamma = registry.getInt(optionKeys[Gamma]);
    fov = registry.getInt(optionKeys[Fov]);
    motionBlur = registry.getInt(optionKeys[MotionBlur]);
    barrel = registry.getInt(optionKeys[Barrel]);
    dof = registry.getInt(optionKeys[Dof]);
    vsync = registry.getInt(optionKeys[Vsync]);
    soundVolume = float(registry.getInt(optionKeys[SoundVolume]));
    ambienceVolume = float(registry.getInt(optionKeys[AmbienceVolume]));
    musicVolume = float(registry.getInt(optionKeys[MusicVolume]));
    smoothing = registry.getInt(optionKeys[Smoothing]);
    sensitivity = registry.getInt(optionKeys[Sensitivity]);
    invert = registry.getInt(optionKeys[Invert]);
    headBob = registry.getInt(optionKeys[HeadBob]);
}

bool GameOptions::holdToRanges(Registry& registry)
{
    const GameOptions defaults;
    TString changed;
    for (int key = 0; key < OptionKeyCount; key++) {
        if (!registry.hasKey(optionKeys[key]))
            continue;
        const TString stored = registry.getString(optionKeys[key]);
        // Read wide: a number past the int range must be held, not wrapped.
        const int64_t value = stored.isInteger() ? stored.toInt64() : int64_t(valueOf(defaults, key));
        const int held = int(std::clamp<int64_t>(value, optionRanges[key].minimum, optionRanges[key].maximum));
        if (stored.isInteger() && held == value)
            continue;
        registry.setInt(optionKeys[key], held);
        // The file's text is shown short, and never as text that could break the line.
        const TString shown = !stored.isInteger()       ? TString("(not a number)")
                              : stored.length() > 24 ? stored.substr(0, 24)
                                                     : stored;
        changed += TString(changed.length() > 0 ? ", " : "") + optionKeys[key] + " " + shown + " -> " + held;
    }
    if (changed.length() == 0)
        return false;
    printText("Options out of range were changed: " + changed + "\n");
    return true;
}
