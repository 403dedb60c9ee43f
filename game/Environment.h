// game/Environment.h
// The level's sky, sun, fog, exposure, wetness, rain and ambience settings, and the sky lighting derived
// from the sky cube map: the average sky colour, five sky samples with their frames, the sun's colour and
// (on request) its direction. The Scene owns one; level loading resets and fills it, scene files store it,
// the renderer reads it every frame.
// Threads: main thread (deriveLighting loads the sky into the GL).
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TColor.h"
#include "core/math/TMat3.h"
#include "core/math/TMat4.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"
#include "core/text/TString.h"
#include "render/RenderWorld.h"

class BinaryReader;
class BinaryWriter;
class StateStream;

// The values the renderer reads (sun, ambient, exposure, fog, wetness, the sky's map and samples) are its
// RenderEnvironment part; the rest are the level's settings they are derived from, and what sound and the
// level rules read.
class Environment : public RenderEnvironment
{
public:
    // The defaults below, and an empty sky.
    Environment();
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // The values a level starts from: the day sky, white tints, no rotation, no sun colour or direction,
    // sun brightness 0, spread 0.1, length 16, fog scale 1, ambient 1, exposure (1, 5), brightness 1.
    // Every other field keeps its value, so a level without environment settings keeps the previous
    // level's fog, wetness, rain, sun tint and glare, night lights and ambience.
    void reset();
    // Loads the sky (a sky that does not load leaves the map as it was) and derives skyRotation, the five
    // skySamples, skyAmbient, sunColor and, with sunDirAuto, sunDir. A black sky gives a black sun. False
    // when the sky did not load (the cube map printed why).
    bool deriveLighting();
    // The sky every level starts from.
    static TString defaultSkybox();
    // The environment block of a scene file: the stored fields in a fixed order. read ends with
    // deriveLighting; a sky path that leaves the data folder is replaced by the day sky, with one printed
    // line. A short read leaves zeros where the data ended (the reader's error flag tells).
    void write(BinaryWriter& writer) const;
    void read(BinaryReader& reader);
    // The stored fields in file order, for both directions of the block.
    void visitState(StateStream& stream);

    TString skybox;                             // path of the sky cube map, as dataPath gives it
    TColor skyboxTint{1.0f, 1.0f, 1.0f, 1.0f};  // sky tint times sky brightness
    float skyboxRot = 0.0f;                     // rotation of the sky about y, radians
    TColor sunColorTint{1.0f, 1.0f, 1.0f, 1.0f};
    float sunBrightness = 0.0f;
    float sunGlare = 1.0f;
    float currentSunGlare = 0.0f;               // the sun glare shown now, eased every frame; not stored
    bool sunDirAuto = true;                     // the sun direction is taken from the sky
    float rain = 0.0f;
    bool nightLight = true;                     // false switches off the lights tagged "night"
    TString ambience;                           // ambience sound path
    float ambienceVolume = 1.0f;
};
