#include "game/Environment.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/data/StateStream.h"
#include "core/files/AssetName.h"
#include "core/files/DataPath.h"
#include "core/math/TQuat.h"
#include "core/system/Print.h"
#include "game/Game.h"
#include "render/CubeMap.h"

#include <algorithm>
#include <cmath>

namespace {

float largest(const TVec3& v)
{
    return std::max(v.x, std::max(v.y, v.z));
}

// The sky keeps a GL texture when the game has a render context.
bool hasRenderContext()
{
    return g_game != nullptr && g_game->renderContext() != nullptr;
}

} // namespace

Environment::Environment()
{
    sky = new CubeMap(hasRenderContext());
}

Environment::~Environment()
{
    delete sky;
}

void Environment::reset()
{
    skybox = defaultSkybox();
    skyboxTint = TColor(1.0f, 1.0f, 1.0f, 1.0f);
    skyboxRot = 0.0f;
    sunColor = TVec3(0.0f, 0.0f, 0.0f);
    sunDir = TVec3(0.0f, 0.0f, 0.0f);
    sunBrightness = 0.0f;
    sunSpread = 0.1f;
    sunLength = 16.0f;
    sunFogScale = 1.0f;
    ambient = 1.0f;
    exposure = TVec2(1.0f, 5.0f);
    brightness = 1.0f;
}

// The name holds no "LEVEL", so no level id is needed to resolve it.
TString Environment::defaultSkybox()
{
    return dataPath(TString(), "env/day.dds");
}

bool Environment::deriveLighting()
{
    // A sky that does not load is reported by the cube map; the lighting is derived from what it holds.
    // The day sky is the game's own; a sky the level names is held on the level's account.
    LevelAccount* account = g_game && !(skybox == defaultSkybox()) ? &g_game->levelAccount() : nullptr;
    const bool skyLoaded =
        sky->load(skybox, TVec3(skyboxTint.r, skyboxTint.g, skyboxTint.b), hasRenderContext(), account);

    TQuat q;
    quatFromAxisAngle(q, TVec3(0.0f, 1.0f, 0.0f), skyboxRot);
    mat3FromQuat(skyRotation, q);

    // Four directions around the upper half of the sky and one straight down.
    const TVec3 directions[5] = {{-1.0f, 1.0f, -1.0f}, {1.0f, 1.0f, -1.0f}, {1.0f, 1.0f, 1.0f},
                                 {-1.0f, 1.0f, 1.0f},  {0.0f, -1.0f, 0.0f}};
    const float weight = 0.2f;
    skySamples.clear();
    TVec3 sum(0.0f, 0.0f, 0.0f);
    for (const TVec3& d : directions) {
        const TVec3 n = normalize(d);
        const TVec3 t = std::fabs(n.z) > 0.5f ? normalize(TVec3(0.0f, -n.z, n.y)) : normalize(TVec3(-n.y, n.x, 0.0f));
        const TVec3 b = cross(n, t);
        TVec3 turned;
        q.rotate(turned, n);
        const TVec4 s = sky->sample(turned);
        const TVec4 c(s.x * ambient, s.y * ambient, s.z * ambient, ambient);
        TMat4& sample = skySamples.add();
        // The first column keeps d as given, not normalised.
        mat4FromColumns(sample, TVec4(d, weight), TVec4(t, 0.0f), TVec4(b, 0.0f), c);
        sum += TVec3(c.x, c.y, c.z);
    }
    const float count = float(skySamples.count());
    skyAmbient.r = sum.x / count;
    skyAmbient.g = sum.y / count;
    skyAmbient.b = sum.z / count;

    if (sunDirAuto)
        q.inverseRotate(sunDir, sky->sunDirection);

    // The sun takes the colour of the brightest texel, scaled so that its largest channel matches the
    // sky's average brightness. A black texel has no colour to scale: the sun is then black, not NaN.
    const TVec3 s(sky->sunColor.r * sunColorTint.r, sky->sunColor.g * sunColorTint.g,
                  sky->sunColor.b * sunColorTint.b);
    const float brightest = largest(s);
    if (brightest > 0.0f)
        sunColor = s * (largest(TVec3(skyAmbient.r, skyAmbient.g, skyAmbient.b)) / brightest * sunBrightness);
    else
        sunColor = TVec3(0.0f, 0.0f, 0.0f);
    return skyLoaded;
}

void Environment::visitState(StateStream& stream)
{
    stream.field(skybox);
    stream.field(skyboxTint);
    stream.field(skyboxRot);
    stream.field(sunColor);
    stream.field(sunColorTint);
    stream.field(sunDir);
    stream.field(sunBrightness);
    stream.field(sunSpread);
    stream.field(sunLength);
    stream.field(sunFogScale);
    stream.field(sunGlare);
    stream.field(sunDirAuto);
    stream.field(ambient);
    stream.field(exposure);
    stream.field(brightness);
    stream.field(fogColor);
    stream.field(fogParams);
    stream.field(wetness);
    stream.field(puddleAmount);
    stream.field(puddleSize);
    stream.field(rain);
    stream.field(nightLight);
    stream.field(ambience);
    stream.field(ambienceVolume);
}

void Environment::write(BinaryWriter& writer) const
{
    writeFields(*this, writer);
}

void Environment::read(BinaryReader& reader)
{
    StateStream in(reader);
    visitState(in);
    // A scene file can be edited: its sky must be a plain name inside the data folder, even in a file
    // its reader then refuses.
    const TString refusedSky = isSafeDataPath(skybox) ? TString() : skybox;
    if (refusedSky.length() > 0)
        skybox = defaultSkybox();
    // A file cut short is refused by its reader: its sky is not looked for, and nothing is said of it.
    if (reader.failed())
        return;
    if (refusedSky.length() > 0)
        printText("Refusing sky outside the data folder: " + refusedSky + "\n");
    deriveLighting();
}
