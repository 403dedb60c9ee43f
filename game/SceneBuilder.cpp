// The level builder: one call per element of the level XML, depth first, carrying the parent entity and
// the parent's world transform downwards. Voxel content ("vox", "voxbox", "prismel", "voxscript") becomes
// shapes of the nearest enclosing body, or parts merged into one shape inside a "compound".
#include "game/Scene.h"

#include "core/files/AssetName.h"
#include "core/files/DataPath.h"
#include "core/math/TQuat.h"
#include "core/system/Print.h"
#include "core/text/TStringPair.h"
#include "game/Environment.h"
#include "game/Game.h"
#include "game/LevelBuildContext.h"
#include "gameplay/Light.h"
#include "gameplay/Location.h"
#include "gameplay/Screen.h"
#include "gameplay/Trigger.h"
#include "gameplay/Vehicle.h"
#include "gameplay/Water.h"
#include "gameplay/Wheel.h"
#include "physics/Joint.h"
#include "script/Script.h"
#include "voxel/Body.h"
#include "voxel/BrushLibrary.h"
#include "voxel/MaterialName.h"
#include "voxel/Shape.h"
#include "voxel/VoxFile.h"
#include "voxel/VoxScriptContext.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float DegreesToRadians = 3.14159265358979f / 180.0f;
constexpr float KmhToMs = 0.2777778f;
// Elements nested deeper than this are not built: each level costs a call frame.
constexpr int MaxBuildDepth = 256;
// Largest side, in voxels, of a "voxbox" and largest "prismel" extrusion a level may ask for.
constexpr int MaxVoxelSide = 1024;
// Largest level side in metres: the occupancy volume has five texels per metre on each axis.
constexpr float MaxLevelSide = 1000.0f;
// Scales of a "vox" model a level may give (voxels of 1 mm to 10 m); a scene file takes any positive one,
// but smaller or larger voxels break the physics' tolerances and grids.
constexpr float MinVoxelScale = 0.01f;
constexpr float MaxVoxelScale = 100.0f;
// Largest density factor of a shape (the material densities times this).
constexpr float MaxDensity = 1000.0f;

// The voxel volumes one element produced, with their transforms (in the element's frame); owned until
// they are handed to shapes, to the compound's pending list, or freed.
struct ElementVolumes
{
    TArray<VoxelVolume*> volumes;
    TArray<TTransform> transforms;

    ~ElementVolumes()
    {
        for (VoxelVolume* v : volumes)
            delete v;
    }
    void add(VoxelVolume* v, const TTransform& t)
    {
        volumes.append(v);
        transforms.append(t);
    }
};

TString textAttribute(const TXmlReader& reader, const char* name, const char* fallback = "")
{
    TString value = fallback;
    reader.getAttribute(name, value);
    return value;
}

float floatAttribute(const TXmlReader& reader, const char* name, float fallback)
{
    float value = fallback;
    reader.getAttribute(name, value);
    return value;
}

bool boolAttribute(const TXmlReader& reader, const char* name, bool fallback)
{
    bool value = fallback;
    reader.getAttribute(name, value);
    return value;
}

TVec3 vec3Attribute(const TXmlReader& reader, const char* name, const TVec3& fallback)
{
    float v[3] = {fallback.x, fallback.y, fallback.z};
    reader.getAttribute(name, v, 3);
    return TVec3(v[0], v[1], v[2]);
}

TVec2 vec2Attribute(const TXmlReader& reader, const char* name, const TVec2& fallback)
{
    float v[2] = {fallback.x, fallback.y};
    reader.getAttribute(name, v, 2);
    return TVec2(v[0], v[1]);
}

// "path [volume]": token 0, and token 1 or 1.
void pathAndVolume(const TString& text, TString& path, float& volume)
{
    path = text.token(0);
    volume = text.tokenCount() > 1 ? text.token(1).toFloat() : 1.0f;
}

// The "pos" (2 floats) of every child "vertex", in order; a point that is not finite is left out with a
// line. False, with the outline cut at limit points, when there are more: a scene file holds no more than
// that, so such a level is refused.
bool readOutline(TXmlReader& reader, TArray<TVec2>& out, int limit)
{
    if (!reader.enter())
        return true;
    bool whole = true;
    int dropped = 0;
    for (; reader.isValid(); reader.next()) {
        if (reader.getName() != "vertex")
            continue;
        if (out.count() >= limit) {
            whole = false;
            break;
        }
        const TVec2 p = vec2Attribute(reader, "pos", TVec2());
        if (std::isfinite(p.x) && std::isfinite(p.y))
            out.append(p);
        else
            dropped++;
    }
    reader.leave();
    if (dropped > 0)
        printText(TString("Level: ") + dropped + " outline points that are not finite left out\n");
    return whole;
}

// Stops the build: the first reason is the one level loading prints, and nothing more is built.
void refuse(LevelBuildContext& ctx, const TString& why)
{
    if (ctx.refusal.length() == 0)
        ctx.refusal = why;
}

bool isFinite(const TVec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A number from the level kept within lo..hi: NaN and infinities become fallback, the rest is clamped;
// a changed value is reported.
float sane(float value, float lo, float hi, float fallback, const char* what)
{
    const float kept = !std::isfinite(value) ? fallback : (value < lo ? lo : (value > hi ? hi : value));
    if (kept != value)
        printText(TString("Level: ") + what + " " + value + " is outside " + lo + ".." + hi + ", kept " + kept + "\n");
    return kept;
}

// Counts the cells of a new grid against the level's voxel budget; false (the build refused) past it.
bool spendVoxels(LevelBuildContext& ctx, int64_t cells)
{
    ctx.voxelCells += cells;
    if (ctx.voxelCells <= Scene::maxLevelVoxelCells)
        return true;
    refuse(ctx, TString("its voxel grids hold more than ") + (long long)Scene::maxLevelVoxelCells + " cells");
    return false;
}

int64_t cellsOf(const VoxelVolume& v)
{
    return int64_t(v.sizeX) * v.sizeY * v.sizeZ;
}

// The file part of "file" joined with "object" as "file:object"; file names are checked first.
TString objectSpec(const TXmlReader& reader, const char* fileAttribute)
{
    TString file = checkedAssetName(textAttribute(reader, fileAttribute), "the level");
    if (file.length() == 0)
        return file;
    const TString object = textAttribute(reader, "object");
    if (object.length() > 0)
        file = file + ":" + object;
    return file;
}

// A size read from the level, which must lie in 1..MaxVoxelSide.
bool checkedSide(int value, const char* what)
{
    if (value >= 1 && value <= MaxVoxelSide)
        return true;
    printText(TString("Level: ") + what + " " + value + " is outside 1.." + MaxVoxelSide + ", nothing made\n");
    return false;
}

// "texture": a tile and an optional weight.
void textureAttribute(const TXmlReader& reader, int& tile, float& weight)
{
    const TString text = textAttribute(reader, "texture");
    tile = text.token(0).toInt();
    weight = text.tokenCount() > 1 ? text.token(1).toFloat() : 1.0f;
}

// parent × local for a voxel part placed in a body's frame.
TTransform place(const TTransform& frame, const TTransform& local)
{
    TTransform out;
    frame.multiply(out, local);
    return out;
}

void buildEnvironment(const TXmlReader& reader, Environment& env, const TString& levelId)
{
    const TString sky = checkedAssetName(textAttribute(reader, "skybox", "day.dds"), "the level's sky");
    // A refused sky is the default one, as a refused sky in a scene file is.
    env.skybox = dataPath(levelId, "env/" + (sky.length() > 0 ? sky : TString("day.dds")));
    const TVec3 tint = vec3Attribute(reader, "skyboxtint", TVec3(1.0f, 1.0f, 1.0f));
    const float skyBrightness = floatAttribute(reader, "skyboxbrightness", 1.0f);
    env.skyboxTint = TColor(tint.x * skyBrightness, tint.y * skyBrightness, tint.z * skyBrightness, 1.0f);
    env.skyboxRot = floatAttribute(reader, "skyboxrot", env.skyboxRot) * DegreesToRadians;
    reader.getAttribute("ambient", env.ambient);
    float fogColor[4] = {env.fogColor.r, env.fogColor.g, env.fogColor.b, env.fogColor.a};
    if (reader.getAttribute("fogColor", fogColor, 4))
        env.fogColor = TColor(fogColor[0], fogColor[1], fogColor[2], fogColor[3]);
    float fog[4] = {};
    if (reader.getAttribute("fogParams", fog, 4))
        env.fogParams = TVec4(fog[0], fog[1] - fog[0], fog[2], fog[3]);
    float sunTint[3] = {env.sunColorTint.r, env.sunColorTint.g, env.sunColorTint.b};
    if (reader.getAttribute("sunColorTint", sunTint, 3)) {
        env.sunColorTint.r = sunTint[0];
        env.sunColorTint.g = sunTint[1];
        env.sunColorTint.b = sunTint[2];
    }
    TString sunDir;
    if (reader.getAttribute("sunDir", sunDir)) {
        if (sunDir == "auto") {
            env.sunDirAuto = true;
        } else {
            env.sunDirAuto = false;
            TVec3 d(sunDir.token(0).toFloat(), sunDir.token(1).toFloat(), sunDir.token(2).toFloat());
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            d = length > 0.0f ? d * (1.0f / length) : TVec3(0.0f, 0.0f, 1.0f);
            // The direction is given in the turned sky's frame.
            TQuat skyTurn;
            quatFromAxisAngle(skyTurn, TVec3(0.0f, 1.0f, 0.0f), env.skyboxRot);
            skyTurn.inverseRotate(env.sunDir, d);
        }
    }
    reader.getAttribute("sunFogScale", env.sunFogScale);
    reader.getAttribute("sunBrightness", env.sunBrightness);
    reader.getAttribute("sunSpread", env.sunSpread);
    reader.getAttribute("sunLength", env.sunLength);
    reader.getAttribute("sunGlare", env.sunGlare);
    env.exposure = vec2Attribute(reader, "exposure", env.exposure);
    reader.getAttribute("brightness", env.brightness);
    reader.getAttribute("wetness", env.wetness);
    reader.getAttribute("puddleamount", env.puddleAmount);
    if (!(env.wetness < 1.0f))
        env.puddleAmount = 0.0f;
    float puddleSize = 0.0f;
    if (reader.getAttribute("puddlesize", puddleSize)) {
        // The renderer takes the inverse; no size (or a negative one) means no puddles, not infinity.
        env.puddleSize = puddleSize > 0.0f ? 0.01f / puddleSize : 0.0f;
    }
    reader.getAttribute("rain", env.rain);
    reader.getAttribute("nightlight", env.nightLight);
    TString ambience;
    if (reader.getAttribute("ambience", ambience)) {
        pathAndVolume(ambience, env.ambience, env.ambienceVolume);
        env.ambience = checkedAssetName(env.ambience, "the level's ambience");
    }
}

void buildLight(const TXmlReader& reader, Light& light, const TTransform& world)
{
    const TString type = textAttribute(reader, "type");
    // The level document always writes these; its defaults stand in for an element that lacks them.
    const float scale = floatAttribute(reader, "scale", 1.0f);
    const TVec3 color = vec3Attribute(reader, "color", TVec3(light.color.r, light.color.g, light.color.b));
    reader.getAttribute("size", light.size);
    reader.getAttribute("reach", light.reach);
    const float angle = floatAttribute(reader, "angle", 90.0f);
    const float penumbra = floatAttribute(reader, "penumbra", 10.0f);
    reader.getAttribute("unshadowed", light.unshadowed);
    reader.getAttribute("fogscale", light.fogScale);
    reader.getAttribute("fogiter", light.fogIterations);
    const TString sound = textAttribute(reader, "sound");
    reader.getAttribute("glare", light.glare);

    if (sound.length() > 0) {
        TString path;
        pathAndVolume(sound, path, light.humVolume);
        path = checkedAssetName(path.replace(".ogg", "", true), "a light's sound");
        light.humSound = path.length() > 0 ? "light/" + path : TString();
    }
    const float halfAngle = angle * DegreesToRadians * 0.5f;
    const float halfPenumbra = penumbra * DegreesToRadians * 0.5f;
    light.cosOuter = std::cos(halfAngle);
    light.cosInner = std::cos(halfAngle - halfPenumbra);
    light.color = TColor(std::pow(color.x, 2.2f), std::pow(color.y, 2.2f), std::pow(color.z, 2.2f), 1.0f);
    if (light.reach == 0.0f)
        light.reach = Light::computeRange(light.color, scale);
    light.color.r *= scale;
    light.color.g *= scale;
    light.color.b *= scale;
    light.transform = world;
    if (type == "sphere") {
        light.kind = LightSphere;
    } else if (type == "cone") {
        light.kind = LightCone;
    } else if (type == "area") {
        light.kind = LightArea;
        light.size = 0.1f;
        const TVec2 extent = vec2Attribute(reader, "size", TVec2());
        light.areaHalfExtents = TVec2(extent.x * 0.5f, extent.y * 0.5f);
    }
}

void buildTrigger(LevelBuildContext& ctx, Trigger& trigger, const TTransform& world)
{
    TXmlReader& reader = ctx.reader;
    trigger.transform = world;
    TString sound;
    if (reader.getAttribute("sound", sound)) {
        pathAndVolume(sound, trigger.soundPath, trigger.soundVolume);
        trigger.soundPath = checkedAssetName(trigger.soundPath, "a trigger's sound");
        trigger.outdoor = trigger.soundPath.contains("outdoor", true);
    }
    reader.getAttribute("soundramp", trigger.soundRamp);
    const TString type = textAttribute(reader, "type");
    if (type == "sphere") {
        trigger.shape = TriggerSphere;
        reader.getAttribute("size", trigger.radius);
    } else if (type == "box") {
        trigger.shape = TriggerBox;
        trigger.halfExtents = vec3Attribute(reader, "size", TVec3()) * 0.5f;
        // The box stands on the element's origin.
        TVec3 up;
        world.rotation.rotate(up, TVec3(0.0f, 1.0f, 0.0f));
        trigger.transform.position = trigger.transform.position + up * trigger.halfExtents.y;
    } else if (type == "polygon") {
        trigger.shape = TriggerPolygon;
        reader.getAttribute("size", trigger.height);
        if (!readOutline(reader, trigger.polygon, Trigger::maxPolygonPoints))
            refuse(ctx, TString("a trigger's outline has more than ") + Trigger::maxPolygonPoints + " points");
    }
    trigger.onLoaded();
}

void buildVehicle(const TXmlReader& reader, Vehicle& vehicle, const TTransform& world)
{
    vehicle.transform = world;
    reader.getAttribute("spring", vehicle.spring);
    reader.getAttribute("damping", vehicle.damping);
    reader.getAttribute("topspeed", vehicle.topSpeed);
    // km/h in the level, m/s here, also for the constructor's value when the level gives none.
    vehicle.topSpeed *= KmhToMs;
    reader.getAttribute("driven", vehicle.driven);
    reader.getAttribute("acceleration", vehicle.acceleration);
    reader.getAttribute("strength", vehicle.strength);
    reader.getAttribute("antispin", vehicle.antispin);
    reader.getAttribute("antiroll", vehicle.antiroll);
    reader.getAttribute("difflock", vehicle.difflock);
    reader.getAttribute("steerassist", vehicle.steerAssist);
    reader.getAttribute("friction", vehicle.friction);
    TString sound;
    if (reader.getAttribute("sound", sound)) {
        vehicle.soundPreset = sound.token(0);
        if (sound.tokenCount() > 1)
            vehicle.soundPitch = sound.token(1).toFloat();
    }
}

void buildScreen(const TXmlReader& reader, Screen& screen, const TTransform& world, const TString& levelId)
{
    screen.transform = world;
    if (const Entity* above = screen.findAncestor(EntityShape)) {
        TTransform shapeWorld;
        static_cast<const Shape*>(above)->worldTransform(shapeWorld);
        shapeWorld.relativeTo(screen.transform, world);
    }
    screen.size = vec2Attribute(reader, "size", screen.size);
    reader.getAttribute("bulge", screen.bulge);
    const TString resolution = textAttribute(reader, "resolution", "640 480");
    const int width = resolution.token(0).toInt(), height = resolution.token(1).toInt();
    // The picture becomes a render target: a side out of range keeps the default picture size.
    if (width >= 1 && width <= Screen::maxResolution && height >= 1 && height <= Screen::maxResolution) {
        screen.resolution[0] = width;
        screen.resolution[1] = height;
    } else {
        printText("Level: screen resolution " + resolution + " is outside 1.." + Screen::maxResolution + ", kept " +
                  screen.resolution[0] + " " + screen.resolution[1] + "\n");
    }
    const TString script = checkedAssetName(textAttribute(reader, "script"), "a screen's script");
    screen.script = dataPath(levelId, script);
    reader.getAttribute("enabled", screen.enabled);
    reader.getAttribute("interactive", screen.interactive);
    reader.getAttribute("emissive", screen.emissive);
    reader.getAttribute("fxraster", screen.fxRaster);
    reader.getAttribute("fxca", screen.fxCa);
    reader.getAttribute("fxnoise", screen.fxNoise);
    reader.getAttribute("fxglitch", screen.fxGlitch);
    screen.init();
}

void buildScript(LevelBuildContext& ctx, Script& script)
{
    const TXmlReader& reader = ctx.reader;
    script.fileName = checkedAssetName(textAttribute(reader, "file"), "a level script");
    for (int i = 0; i < 4; i++) {
        const TString text = textAttribute(reader, (TString("param") + i).c_str());
        int position = 0;
        TString token;
        while (text.nextToken(position, token)) {
            const int equals = token.find("=", 0, true);
            if (equals >= 0)
                script.core.parameters.set({token.substr(0, equals), token.substr(equals + 1)});
        }
    }
    if (script.core.parameters.count() > Script::maxParameters)
        refuse(ctx, TString("a level script has more than ") + Script::maxParameters + " parameters");
}

// "joint" and "rope": the record level loading sets the joint up from.
void buildJoint(TXmlReader& reader, JointInit& init, bool rope)
{
    reader.getAttribute("size", init.size);
    if (rope) {
        const TVec3 color = vec3Attribute(reader, "color", TVec3(1.0f, 1.0f, 1.0f));
        init.color = TColor(color.x, color.y, color.z, 1.0f);
        reader.getAttribute("slack", init.slack);
        reader.getAttribute("strength", init.strength);
        reader.getAttribute("maxstretch", init.maxStretch);
        // The first two "location" children are the ends; further ones change nothing.
        int ends = 0;
        if (reader.enter()) {
            for (; reader.isValid(); reader.next()) {
                if (reader.getName() != "location" || ends == 2)
                    continue;
                TVec3 local = vec3Attribute(reader, "pos", TVec3());
                if (!isFinite(local)) {
                    printText("Level: a rope end that is not finite is kept at the rope's place\n");
                    local = TVec3();
                }
                TVec3 turned;
                init.transform.rotation.rotate(turned, local);
                (ends == 0 ? init.endA : init.endB) = init.transform.position + turned;
                ends++;
            }
            reader.leave();
        }
        return;
    }
    const TString type = textAttribute(reader, "type");
    if (type == "hinge")
        init.kind = JointHinge;
    else if (type == "prismatic")
        init.kind = JointPrismatic;
    reader.getAttribute("rotstrength", init.rotStrength);
    reader.getAttribute("rotspring", init.rotSpring);
    reader.getAttribute("collide", init.collide);
    init.limits = vec2Attribute(reader, "limits", init.limits);
    if (init.kind == JointHinge)
        init.limits = TVec2(init.limits.x * DegreesToRadians, init.limits.y * DegreesToRadians);
    reader.getAttribute("sound", init.sound);
}

bool isPropKind(const TString& name)
{
    return name == "vox" || name == "voxbox" || name == "prismel" || name == "compound";
}

} // namespace

LevelBuildContext::~LevelBuildContext()
{
    for (VoxelVolume* v : pendingVolumes)
        delete v;
}

void Scene::buildFromXml(LevelBuildContext& ctx, Entity* parent, TTransform transform, Shape* compound)
{
    // A refused level builds nothing more: level loading puts the running level back.
    if (ctx.refusal.length() > 0)
        return;
    TXmlReader& reader = ctx.reader;
    Game* game = g_game;
    const TString levelId = game ? game->levelId : TString();
    const TString name = reader.getName();

    // 1. The enclosing body, vehicle and wheel.
    const auto enclosing = [](Entity* from, int type) -> Entity* {
        if (!from)
            return nullptr;
        return from->type == type ? from : from->findAncestor(type);
    };
    Body* body = static_cast<Body*>(enclosing(parent, EntityBody));
    Vehicle* vehicle = static_cast<Vehicle*>(enclosing(parent, EntityVehicle));
    Wheel* wheel = static_cast<Wheel*>(enclosing(parent, EntityWheel));

    // 2. The world transform. A pose that is not finite would spread to every body it touches: the
    // element stays at its parent's pose instead.
    const TVec3 pos = vec3Attribute(reader, "pos", TVec3());
    const TVec3 rot = vec3Attribute(reader, "rot", TVec3());
    TTransform local;
    local.position = pos;
    quatFromEuler(local.rotation, rot * DegreesToRadians);
    TTransform world;
    transform.multiply(world, local);
    if (isFinite(world.position) && std::isfinite(world.rotation.x) && std::isfinite(world.rotation.y) &&
        std::isfinite(world.rotation.z) && std::isfinite(world.rotation.w)) {
        transform = world;
    } else {
        printText("Level: " + name + " with pos \"" + textAttribute(reader, "pos") + "\" rot \"" +
                  textAttribute(reader, "rot") + "\" is not at a finite place, kept at its parent's\n");
    }

    // 3. The frame of the enclosing body, and where shapes go.
    TTransform bodyRelative;
    if (body)
        body->transform.relativeTo(bodyRelative, transform);
    Entity* shapeParent = wheel ? static_cast<Entity*>(wheel) : body;

    // 4. A prop: voxel content outside any compound that is a dynamic body of its own.
    if (!compound && isPropKind(name) && boolAttribute(reader, "prop", false)) {
        Body* prop = new Body(nullptr);
        prop->transform = transform;
        prop->previousTransform = transform;
        prop->setDynamic(true);
        if (game && game->fromEditor) {
            int id = 0;
            reader.getAttribute("id_", id);
            editorIds.set({prop, id});
        }
        body = prop;
        shapeParent = prop;
        parent = prop;
        bodyRelative = TTransform();
    }

    // 5. The description.
    TString desc = textAttribute(reader, "desc");
    if (desc.length() > 0)
        desc = desc.replace("//", "\n", true);

    // 6. The element's own work.
    Entity* entity = nullptr;
    Shape* newCompound = nullptr;
    ElementVolumes made;
    if (name == "scene") {
        float shadowVolume[3];
        if (reader.getAttribute("shadowVolume", shadowVolume, 3)) {
            for (int i = 0; i < 3; i++) {
                const float side = shadowVolume[i];
                const float kept = side >= 0.0f ? std::min(side, MaxLevelSide) : 0.0f;  // NaN too
                if (kept != side)
                    printText(TString("Level: size ") + side + " is outside 0.." + MaxLevelSide + ", kept " + kept + "\n");
                shadowVolume[i] = kept;
            }
            size = TVec3(shadowVolume[0], shadowVolume[1], shadowVolume[2]);
        }
    } else if (name == "environment") {
        buildEnvironment(reader, *environment, levelId);
    } else if (name == "boundary") {
        boundary.vertices.clear();
        TArray<TVec2> outline;
        if (!readOutline(reader, outline, SceneBoundary::maxFileVertices))
            refuse(ctx, TString("its boundary has more than ") + SceneBoundary::maxFileVertices + " vertices");
        for (const TVec2& p : outline) {
            TVec3 turned;
            transform.rotation.rotate(turned, TVec3(p.x, 0.0f, p.y));
            boundary.vertices.append(TVec2(turned.x + transform.position.x, turned.z + transform.position.z));
        }
    } else if (name == "spawnpoint") {
        spawnTransform = transform;
    } else if (name == "body") {
        if (!compound) {
            Body* newBody = new Body(vehicle);
            newBody->transform = transform;
            newBody->previousTransform = transform;
            newBody->setDynamic(boolAttribute(reader, "dynamic", false));
            if (game && game->fromEditor) {
                int id = 0;
                reader.getAttribute("id_", id);
                editorIds.set({newBody, id});
            }
            if (desc.length() > 0)
                descriptions.set({newBody, desc});
            body = newBody;
            entity = newBody;
        }
    } else if (name == "rope" || name == "joint") {
        Joint* joint = new Joint(nullptr);
        JointInit& init = ctx.jointInits.add();
        init.joint = joint;
        init.kind = name == "rope" ? JointRope : JointBall;
        init.transform = transform;
        buildJoint(reader, init, name == "rope");
        entity = joint;
    } else if (name == "light") {
        Light* light = new Light(parent);
        buildLight(reader, *light, transform);
        entity = light;
    } else if (name == "location") {
        Location* location = new Location(parent);
        location->transform = transform;
        entity = location;
    } else if (name == "water") {
        Water* water = new Water(nullptr);
        water->transform = transform;
        reader.getAttribute("depth", water->depth);
        reader.getAttribute("wave", water->wave);
        reader.getAttribute("ripple", water->ripple);
        reader.getAttribute("motion", water->motion);
        reader.getAttribute("foam", water->foam);
        if (textAttribute(reader, "type") == "polygon") {
            if (!readOutline(reader, water->outline, Water::maxOutlinePoints))
                refuse(ctx, TString("a water's outline has more than ") + Water::maxOutlinePoints + " points");
        } else {
            const TVec2 extent = vec2Attribute(reader, "size", TVec2()) * 0.5f;
            const TVec2 corners[4] = {{-extent.x, -extent.y}, {extent.x, -extent.y}, {extent.x, extent.y},
                                      {-extent.x, extent.y}};
            for (const TVec2& c : corners)
                water->outline.append(c);
        }
        water->buildMesh();
        entity = water;
    } else if (name == "trigger") {
        Trigger* trigger = new Trigger(nullptr);
        buildTrigger(ctx, *trigger, transform);
        entity = trigger;
    } else if (name == "vehicle") {
        Vehicle* newVehicle = new Vehicle(nullptr);
        buildVehicle(reader, *newVehicle, transform);
        if (newVehicle->driven)
            drivenVehicle = newVehicle;
        entity = newVehicle;
    } else if (name == "wheel") {
        if (vehicle) {
            Wheel* newWheel = new Wheel(parent);
            newWheel->transform = transform;
            reader.getAttribute("steer", newWheel->steer);
            reader.getAttribute("drive", newWheel->drive);
            newWheel->travel = vec2Attribute(reader, "travel", newWheel->travel);
            entity = newWheel;
        }
    } else if (name == "screen") {
        Screen* screen = new Screen(parent);
        buildScreen(reader, *screen, transform, levelId);
        entity = screen;
    } else if (name == "compound") {
        if (body && !compound) {
            newCompound = new Shape(shapeParent);
            textureAttribute(reader, newCompound->textureTile, newCompound->textureWeight);
            newCompound->localTransform = bodyRelative;
            newCompound->density = sane(floatAttribute(reader, "density", 1.0f), 0.0f, MaxDensity, 1.0f, "density");
            newCompound->strength = floatAttribute(reader, "strength", 1.0f);
            if (!boolAttribute(reader, "collide", true))
                newCompound->flags &= ~uint32_t(ShapeCollide);
            if (desc.length() > 0)
                descriptions.set({newCompound, desc});
            entity = newCompound;
        }
    } else if (name == "vox") {
        if (body && game && game->voxFileCache && game->paletteStore) {
            TString file = objectSpec(reader, "file");
            if (file.length() > 0) {
                if (!file.startsWith("vox/", true))
                    file = "vox/" + file;
                const float scale = floatAttribute(reader, "scale", 1.0f);
                // NaN fails both tests.
                if (scale >= MinVoxelScale && scale <= MaxVoxelScale) {
                    loadVox(*game->voxFileCache, *game->paletteStore, dataPath(levelId, file), made.volumes,
                            made.transforms, nullptr, scale);
                } else {
                    printText(TString("Level: vox scale ") + scale + " of " + file + " is outside " + MinVoxelScale +
                              ".." + MaxVoxelScale + ", nothing made\n");
                }
            }
        }
    } else if (name == "voxbox") {
        if (body && game && game->brushLibrary && game->voxFileCache && game->paletteStore) {
            const TString brushText = textAttribute(reader, "brush");
            const TString brush = objectSpec(reader, "brush");
            const TString sizeText = textAttribute(reader, "size");
            const int sx = sizeText.token(0).toInt(), sy = sizeText.token(1).toInt(), sz = sizeText.token(2).toInt();
            MaterialSpec request;
            request.kind = materialIndexFromName(textAttribute(reader, "material"));
            const TString color = textAttribute(reader, "color");
            if (color.tokenCount() > 0) {
                request.color = TVec4(color.token(0).toFloat(), color.token(1).toFloat(), color.token(2).toFloat(),
                                   color.tokenCount() >= 4 ? color.token(3).toFloat() : 1.0f);
            }
            float pbr[4] = {};
            reader.getAttribute("pbr", pbr, 4);
            request.reflectivity = pbr[0];
            request.shinyness = pbr[1];
            request.metalness = pbr[2];
            request.emissive = pbr[3];
            const TVec3 offset = vec3Attribute(reader, "offset", TVec3());
            const bool refusedBrush = brushText.length() > 0 && brush.length() == 0;
            if (!refusedBrush && checkedSide(sx, "voxbox size") && checkedSide(sy, "voxbox size") &&
                checkedSide(sz, "voxbox size") && spendVoxels(ctx, int64_t(sx) * sy * sz)) {
                if (VoxelVolume* v = game->brushLibrary->fillBox(*game->voxFileCache, *game->paletteStore, levelId,
                                                                 sx, sy, sz, brush, offset, request))
                    made.add(v, TTransform());
            }
        }
    } else if (name == "prismel") {
        if (body && game && game->brushLibrary && game->voxFileCache && game->paletteStore) {
            const TString brushText = textAttribute(reader, "brush");
            const TString brush = objectSpec(reader, "brush");
            const TString axisText = textAttribute(reader, "axis");
            const int axis = axisText == "x" ? 0 : axisText == "y" ? 1 : 2;
            int extrude = 1;
            reader.getAttribute("extrude", extrude);
            const TVec3 offset = vec3Attribute(reader, "offset", TVec3());
            TArray<TVec2> outline;
            readOutline(reader, outline, std::numeric_limits<int>::max());
            const bool refusedBrush = brushText.length() > 0 && brush.length() == 0;
            TVec3 corner;
            if (!refusedBrush && checkedSide(extrude, "prismel extrusion")) {
                if (VoxelVolume* v = game->brushLibrary->fillPolygon(*game->voxFileCache, *game->paletteStore,
                                                                     levelId, axis, outline, brush, offset, extrude,
                                                                     corner))
                    made.add(v, TTransform(corner, TQuat()));
            }
        }
    } else if (name == "voxscript") {
        if (!shapeParent) {
            // Its grids would become shapes without a body.
            printText("Level: voxel script " + textAttribute(reader, "file") + " outside any body, nothing made\n");
        } else if (game && game->voxFileCache && game->paletteStore) {
            VoxScriptContext script(*game->voxFileCache, *game->paletteStore, levelId);
            const TString file = checkedAssetName(textAttribute(reader, "file"), "a voxel script");
            if (reader.enter()) {
                // Skip text nodes: the parameters are the first element.
                while (reader.isValid() && reader.getName().length() == 0)
                    reader.next();
                if (reader.isValid() && reader.getName() == "parameters") {
                    for (int i = 0; i < reader.getAttributeCount(); i++)
                        script.parameterValues.set({reader.getAttributeName(i), reader.getAttribute(i)});
                }
                reader.leave();
            }
            if (file.length() > 0 && script.load(dataPath(levelId, "voxscript/" + file), nullptr)) {
                script.runInit();
                for (int i = 0; i < script.volumes.count(); i++)
                    made.add(script.volumes[i], script.transforms[i]);
                script.volumes.clear();
                script.transforms.clear();
            }
        }
    } else if (name == "script") {
        Script* script = new Script(nullptr);
        buildScript(ctx, *script);
        entity = script;
    }

    // The level's voxel budget: a box was counted before it was filled, other grids are counted here.
    if (name != "voxbox") {
        int64_t cells = 0;
        for (const VoxelVolume* v : made.volumes)
            cells += cellsOf(*v);
        if (cells > 0 && !spendVoxels(ctx, cells))
            return;
    }

    // 7. Voxel content: shapes of the body, or parts of the open compound. Empty grids make nothing.
    for (int i = made.volumes.count() - 1; i >= 0; i--) {
        if (made.volumes[i]->isEmpty()) {
            delete made.volumes.removeAt(i, true);
            made.transforms.removeAt(i, true);
        }
    }
    if (!made.volumes.empty()) {
        if (compound) {
            for (int i = 0; i < made.volumes.count(); i++) {
                ctx.pendingVolumes.append(made.volumes[i]);
                ctx.pendingTransforms.append(place(bodyRelative, made.transforms[i]));
            }
            made.volumes.clear();
        } else {
            int tile = 0;
            float weight = 1.0f;
            textureAttribute(reader, tile, weight);
            const float density = sane(floatAttribute(reader, "density", 1.0f), 0.0f, MaxDensity, 1.0f, "density");
            const float strength = floatAttribute(reader, "strength", 1.0f);
            const bool collide = boolAttribute(reader, "collide", true);
            for (int i = 0; i < made.volumes.count(); i++) {
                Shape* shape = new Shape(shapeParent);
                shape->textureTile = tile;
                shape->textureWeight = weight;
                shape->localTransform = place(bodyRelative, made.transforms[i]);
                shape->volume = made.volumes[i];
                shape->density = density;
                shape->strength = strength;
                if (!collide)
                    shape->flags &= ~uint32_t(ShapeCollide);
                if (desc.length() > 0)
                    descriptions.set({shape, desc});
                entity = shape;
            }
            made.volumes.clear();
        }
    }

    // 8. Tags, and the level scripts that enclose the element own what is tagged.
    if (entity) {
        // One pass over the text: asking for each token by its index would scan the text again each time.
        const TString tagText = textAttribute(reader, "tags");
        TArray<TString> tokens;
        int position = 0;
        TString token;
        while (tagText.nextToken(position, token) && tokens.count() <= Entity::MaxTags)
            tokens.append(token);
        if (tokens.count() > Entity::MaxTags) {
            refuse(ctx, TString("an entity has more than ") + Entity::MaxTags + " tags");
            return;
        }
        // All at once: one setTag per tag would walk the level's whole tag list each time.
        TArray<TStringPair> pairs;
        for (const TString& t : tokens) {
            const int equals = t.find("=", 0, true);
            pairs.append(equals >= 0 ? TStringPair{t.substr(0, equals), t.substr(equals + 1)} : TStringPair{t, TString()});
        }
        entity->setTags(pairs);
        if (!tokens.empty()) {
            for (Script* script : ctx.openScripts)
                script->core.addOwnedEntity(entity);
        }
    }

    // 9. A script encloses its children.
    Script* openedScript = entity && entity->type == EntityScript ? static_cast<Script*>(entity) : nullptr;
    if (openedScript)
        ctx.openScripts.append(openedScript);

    // 10. Every dynamic body of the level starts asleep, unless the debug switch keeps them awake.
    if (body && !startAwake)
        body->sleep();

    // 11. The children.
    if (ctx.depth >= MaxBuildDepth) {
        printText(TString("Level: elements nested deeper than ") + MaxBuildDepth + " levels are not built\n");
    } else if (reader.enter()) {
        Entity* childParent = entity && !openedScript ? entity : parent;
        Shape* childCompound = newCompound ? newCompound : compound;
        const bool isJoint = entity && entity->type == EntityJoint;
        ctx.depth++;
        for (; reader.isValid(); reader.next()) {
            const TString child = reader.getName();
            if (child.length() == 0 || child == "parameters" || child == "vertex" || (isJoint && child == "location"))
                continue;
            buildFromXml(ctx, childParent, transform, childCompound);
        }
        ctx.depth--;
        reader.leave();
    }

    // 12. The script no longer encloses what follows.
    if (openedScript) {
        for (int i = ctx.openScripts.count() - 1; i >= 0; i--) {
            if (ctx.openScripts[i] == openedScript) {
                ctx.openScripts.removeAt(i, false);
                break;
            }
        }
    }

    // 13. The compound's parts become its one volume. Without parts there is nothing to merge: an empty
    // compound without other children goes.
    if (newCompound) {
        if (ctx.pendingVolumes.empty()) {
            if (!newCompound->firstChild)
                delete newCompound;
        } else if (game && game->paletteStore) {
            TVec3 offset;
            newCompound->volume = mergeVoxelVolumes(*game->paletteStore, ctx.pendingVolumes, ctx.pendingTransforms,
                                                    newCompound->localTransform, offset);
            newCompound->localTransform.position = newCompound->localTransform.position + offset;
            // The merged grid spans the parts' box, which can be far larger than the parts it replaces.
            int64_t partCells = 0;
            for (const VoxelVolume* v : ctx.pendingVolumes)
                partCells += cellsOf(*v);
            if (newCompound->volume)
                spendVoxels(ctx, cellsOf(*newCompound->volume) - partCells);
        }
        for (VoxelVolume* v : ctx.pendingVolumes)
            delete v;
        ctx.pendingVolumes.clear();
        ctx.pendingTransforms.clear();
    }
}
