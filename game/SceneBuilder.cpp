// The level builder: one call per element of the level XML, depth first, carrying the parent entity and
// the parent's world transform downwards. Voxel content ("vox", "voxbox", "prismel", "voxscript") becomes
// shapes of the nearest enclosing body, or parts merged into one shape inside a "compound".
#include "game/Scene.h"

#include "core/files/AssetName.h"
#include "core/files/DataPath.h"
#include "core/math/TQuat.h"
#include "core/system/Print.h"
#include "core/text/TStringPair.h"
#include "editor/MaterialName.h"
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
        if (isFinite(p))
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

// One element being built: where it sits in the level's tree, its pose, and what its builder made.
// The enclosing body, vehicle and wheel decide what an element may become (voxels need a body, a wheel
// needs a vehicle); they come from the parent chain, so a prop or a "body" element replaces them.
struct Element
{
    Element(Scene& scene, LevelBuildContext& ctx, Entity* parent, const TTransform& parentWorld, Shape* compound)
        : scene(scene), ctx(ctx), reader(ctx.reader), game(g_game), levelId(game ? game->levelId : TString()),
          name(reader.getName()), parent(parent), compound(compound), transform(parentWorld)
    {
    }

    Scene& scene;
    LevelBuildContext& ctx;
    TXmlReader& reader;
    Game* game;
    const TString levelId;
    const TString name;
    Entity* parent;            // of the element's entity; a prop takes this place
    Shape* compound;           // the open compound this element's voxels become parts of, if any
    Body* body = nullptr;      // the enclosing body, which its shapes belong to
    Vehicle* vehicle = nullptr;
    Wheel* wheel = nullptr;
    Entity* shapeParent = nullptr;  // the wheel when inside one, else the body
    TTransform transform;      // world
    TTransform bodyRelative;   // the element's pose in the enclosing body's frame
    TString desc;              // the "desc" text, "//" turned into line breaks

    // What the element's builder made.
    Entity* entity = nullptr;
    Shape* newCompound = nullptr;  // opened by this element; its children's voxels are merged into it
    ElementVolumes made;           // voxel grids that become shapes or compound parts
};

Entity* enclosing(Entity* from, int type)
{
    if (!from)
        return nullptr;
    return from->type == type ? from : from->findAncestor(type);
}

// The element's world pose from its "pos" and "rot". A pose that is not finite would spread to every
// body it touches: the element stays at its parent's pose instead.
void placeElement(Element& e)
{
    const TVec3 pos = vec3Attribute(e.reader, "pos", TVec3());
    const TVec3 rot = vec3Attribute(e.reader, "rot", TVec3());
    TTransform local;
    local.position = pos;
    quatFromEuler(local.rotation, rot * DegreesToRadians);
    TTransform world;
    e.transform.multiply(world, local);
    if (isFinite(world)) {
        e.transform = world;
    } else {
        printText("Level: " + e.name + " with pos \"" + textAttribute(e.reader, "pos") + "\" rot \"" +
                  textAttribute(e.reader, "rot") + "\" is not at a finite place, kept at its parent's\n");
    }
}

// The editor selects bodies by the id it wrote into the document.
void rememberEditorId(Element& e, Body* body)
{
    if (e.game && e.game->fromEditor) {
        int id = 0;
        e.reader.getAttribute("id_", id);
        e.scene.editorIds.set({body, id});
    }
}

// A "prop" outside any compound is a dynamic body of its own: its voxels and children hang from it.
void makeProp(Element& e)
{
    Body* prop = new Body(nullptr);
    prop->transform = e.transform;
    prop->previousTransform = e.transform;
    prop->setDynamic(true);
    rememberEditorId(e, prop);
    e.body = prop;
    e.shapeParent = prop;
    e.parent = prop;
    e.bodyRelative = TTransform();
}

// The level's size, which the shadow volume covers.
void buildSceneHeader(Element& e)
{
    float shadowVolume[3];
    if (!e.reader.getAttribute("shadowVolume", shadowVolume, 3))
        return;
    for (int i = 0; i < 3; i++) {
        const float side = shadowVolume[i];
        const float kept = side >= 0.0f ? std::min(side, MaxLevelSide) : 0.0f;  // NaN too
        if (kept != side)
            printText(TString("Level: size ") + side + " is outside 0.." + MaxLevelSide + ", kept " + kept + "\n");
        shadowVolume[i] = kept;
    }
    e.scene.size = TVec3(shadowVolume[0], shadowVolume[1], shadowVolume[2]);
}

void buildEnvironmentElement(Element& e) { buildEnvironment(e.reader, *e.scene.environment, e.levelId); }

// The outline is given in the element's plane; the boundary keeps it in world x and z.
void buildBoundary(Element& e)
{
    SceneBoundary& boundary = e.scene.boundary;
    boundary.vertices.clear();
    TArray<TVec2> outline;
    if (!readOutline(e.reader, outline, SceneBoundary::maxFileVertices))
        refuse(e.ctx, TString("its boundary has more than ") + SceneBoundary::maxFileVertices + " vertices");
    for (const TVec2& p : outline) {
        TVec3 turned;
        e.transform.rotation.rotate(turned, TVec3(p.x, 0.0f, p.y));
        boundary.vertices.append(TVec2(turned.x + e.transform.position.x, turned.z + e.transform.position.z));
    }
}

void buildSpawnPoint(Element& e) { e.scene.spawnTransform = e.transform; }

// Inside a compound a "body" makes nothing: the compound's parts all belong to the one shape.
void buildBody(Element& e)
{
    if (e.compound)
        return;
    Body* body = new Body(e.vehicle);
    body->transform = e.transform;
    body->previousTransform = e.transform;
    body->setDynamic(boolAttribute(e.reader, "dynamic", false));
    rememberEditorId(e, body);
    if (e.desc.length() > 0)
        e.scene.descriptions.set({body, e.desc});
    e.body = body;
    e.entity = body;
}

// The joint is connected by level loading once every body exists: here only its record is kept.
void buildJointElement(Element& e)
{
    const bool rope = e.name == "rope";
    Joint* joint = new Joint(nullptr);
    JointInit& init = e.ctx.jointInits.add();
    init.joint = joint;
    init.kind = rope ? JointRope : JointBall;
    init.transform = e.transform;
    buildJoint(e.reader, init, rope);
    e.entity = joint;
}

void buildLightElement(Element& e)
{
    Light* light = new Light(e.parent);
    buildLight(e.reader, *light, e.transform);
    e.entity = light;
}

void buildLocation(Element& e)
{
    Location* location = new Location(e.parent);
    location->transform = e.transform;
    e.entity = location;
}

// A "polygon" water takes its outline from "vertex" children, any other a rectangle of "size".
void buildWater(Element& e)
{
    TXmlReader& reader = e.reader;
    Water* water = new Water(nullptr);
    water->transform = e.transform;
    reader.getAttribute("depth", water->depth);
    reader.getAttribute("wave", water->wave);
    reader.getAttribute("ripple", water->ripple);
    reader.getAttribute("motion", water->motion);
    reader.getAttribute("foam", water->foam);
    if (textAttribute(reader, "type") == "polygon") {
        if (!readOutline(reader, water->outline, Water::maxOutlinePoints))
            refuse(e.ctx, TString("a water's outline has more than ") + Water::maxOutlinePoints + " points");
    } else {
        const TVec2 extent = vec2Attribute(reader, "size", TVec2()) * 0.5f;
        const TVec2 corners[4] = {{-extent.x, -extent.y}, {extent.x, -extent.y}, {extent.x, extent.y},
                                  {-extent.x, extent.y}};
        for (const TVec2& c : corners)
            water->outline.append(c);
    }
    water->buildMesh();
    e.entity = water;
}

void buildTriggerElement(Element& e)
{
    Trigger* trigger = new Trigger(nullptr);
    buildTrigger(e.ctx, *trigger, e.transform);
    e.entity = trigger;
}

void buildVehicleElement(Element& e)
{
    Vehicle* vehicle = new Vehicle(nullptr);
    buildVehicle(e.reader, *vehicle, e.transform);
    if (vehicle->driven)
        e.scene.drivenVehicle = vehicle;
    e.entity = vehicle;
}

// A wheel outside a vehicle would turn nothing: it is not made.
void buildWheel(Element& e)
{
    if (!e.vehicle)
        return;
    Wheel* wheel = new Wheel(e.parent);
    wheel->transform = e.transform;
    e.reader.getAttribute("steer", wheel->steer);
    e.reader.getAttribute("drive", wheel->drive);
    wheel->travel = vec2Attribute(e.reader, "travel", wheel->travel);
    e.entity = wheel;
}

void buildScreenElement(Element& e)
{
    Screen* screen = new Screen(e.parent);
    buildScreen(e.reader, *screen, e.transform, e.levelId);
    e.entity = screen;
}

// A compound opens one shape of the enclosing body; its children's voxels become parts merged into
// it once they are all read (mergeCompound). Compounds do not nest: an inner one makes nothing.
void buildCompound(Element& e)
{
    if (!e.body || e.compound)
        return;
    Shape* compound = new Shape(e.shapeParent);
    textureAttribute(e.reader, compound->textureTile, compound->textureWeight);
    compound->localTransform = e.bodyRelative;
    compound->density = sane(floatAttribute(e.reader, "density", 1.0f), 0.0f, MaxDensity, 1.0f, "density");
    compound->strength = floatAttribute(e.reader, "strength", 1.0f);
    if (!boolAttribute(e.reader, "collide", true))
        compound->flags &= ~uint32_t(ShapeCollide);
    if (e.desc.length() > 0)
        e.scene.descriptions.set({compound, e.desc});
    e.newCompound = compound;
    e.entity = compound;
}

// The voxel builders below need an enclosing body and the game's voxel caches; without them they make
// nothing (a level loaded without a game, as some tools do).
bool hasVoxelCaches(const Element& e) { return e.game && e.game->voxFileCache && e.game->paletteStore; }

void buildVox(Element& e)
{
    if (!e.body || !hasVoxelCaches(e))
        return;
    TString file = objectSpec(e.reader, "file");
    if (file.length() == 0)
        return;
    if (!file.startsWith("vox/", true))
        file = "vox/" + file;
    const float scale = floatAttribute(e.reader, "scale", 1.0f);
    // NaN fails both tests.
    if (scale >= MinVoxelScale && scale <= MaxVoxelScale) {
        loadVox(*e.game->voxFileCache, *e.game->paletteStore, dataPath(e.levelId, file), e.made.volumes,
                e.made.transforms, nullptr, scale);
    } else {
        printText(TString("Level: vox scale ") + scale + " of " + file + " is outside " + MinVoxelScale + ".." +
                  MaxVoxelScale + ", nothing made\n");
    }
}

// A box filled with a brush or a material. Its cells are counted against the level's budget before the
// grid is allocated, so a huge box is refused without taking the memory.
void buildVoxBox(Element& e)
{
    if (!e.body || !e.game || !e.game->brushLibrary || !hasVoxelCaches(e))
        return;
    TXmlReader& reader = e.reader;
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
        checkedSide(sz, "voxbox size") && spendVoxels(e.ctx, int64_t(sx) * sy * sz)) {
        if (VoxelVolume* v = e.game->brushLibrary->fillBox(*e.game->voxFileCache, *e.game->paletteStore, e.levelId,
                                                           sx, sy, sz, brush, offset, request))
            e.made.add(v, TTransform());
    }
}

// An outline from "vertex" children extruded along an axis.
void buildPrismel(Element& e)
{
    if (!e.body || !e.game || !e.game->brushLibrary || !hasVoxelCaches(e))
        return;
    TXmlReader& reader = e.reader;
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
        if (VoxelVolume* v = e.game->brushLibrary->fillPolygon(*e.game->voxFileCache, *e.game->paletteStore,
                                                               e.levelId, axis, outline, brush, offset, extrude,
                                                               corner))
            e.made.add(v, TTransform(corner, TQuat()));
    }
}

// A voxel script's grids, made by running its init with the values of the "parameters" child.
void buildVoxScript(Element& e)
{
    TXmlReader& reader = e.reader;
    if (!e.shapeParent) {
        // Its grids would become shapes without a body.
        printText("Level: voxel script " + textAttribute(reader, "file") + " outside any body, nothing made\n");
        return;
    }
    if (!hasVoxelCaches(e))
        return;
    VoxScriptContext script(*e.game->voxFileCache, *e.game->paletteStore, e.levelId);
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
    if (file.length() > 0 && script.load(dataPath(e.levelId, "voxscript/" + file), nullptr)) {
        script.runInit();
        for (int i = 0; i < script.volumes.count(); i++)
            e.made.add(script.volumes[i], script.transforms[i]);
        script.volumes.clear();
        script.transforms.clear();
    }
}

void buildScriptElement(Element& e)
{
    Script* script = new Script(nullptr);
    buildScript(e.ctx, *script);
    e.entity = script;
}

using ElementBuilder = void (*)(Element&);

struct ElementKind
{
    const char* name;
    ElementBuilder build;
};

// What each element name builds. Names not listed make no entity of their own; their children are
// still built.
constexpr ElementKind ElementKinds[] = {
    {"scene", buildSceneHeader},
    {"environment", buildEnvironmentElement},
    {"boundary", buildBoundary},
    {"spawnpoint", buildSpawnPoint},
    {"body", buildBody},
    {"rope", buildJointElement},
    {"joint", buildJointElement},
    {"light", buildLightElement},
    {"location", buildLocation},
    {"water", buildWater},
    {"trigger", buildTriggerElement},
    {"vehicle", buildVehicleElement},
    {"wheel", buildWheel},
    {"screen", buildScreenElement},
    {"compound", buildCompound},
    {"vox", buildVox},
    {"voxbox", buildVoxBox},
    {"prismel", buildPrismel},
    {"voxscript", buildVoxScript},
    {"script", buildScriptElement},
};

ElementBuilder builderFor(const TString& name)
{
    for (const ElementKind& kind : ElementKinds) {
        if (name == kind.name)
            return kind.build;
    }
    return nullptr;
}

// The level's voxel budget: a box was counted before it was filled, other grids are counted here, once
// they exist (their size is known only after reading the file or running the script).
bool spendMadeVoxels(Element& e)
{
    if (e.name == "voxbox")
        return true;
    int64_t cells = 0;
    for (const VoxelVolume* v : e.made.volumes)
        cells += cellsOf(*v);
    return cells <= 0 || spendVoxels(e.ctx, cells);
}

// The element's voxels become shapes of the enclosing body (or wheel), or parts of the open compound
// in the body's frame. Empty grids make nothing.
void shapeVoxelContent(Element& e)
{
    ElementVolumes& made = e.made;
    for (int i = made.volumes.count() - 1; i >= 0; i--) {
        if (made.volumes[i]->isEmpty()) {
            delete made.volumes.removeAt(i, true);
            made.transforms.removeAt(i, true);
        }
    }
    if (made.volumes.empty())
        return;
    if (e.compound) {
        for (int i = 0; i < made.volumes.count(); i++) {
            e.ctx.pendingVolumes.append(made.volumes[i]);
            e.ctx.pendingTransforms.append(place(e.bodyRelative, made.transforms[i]));
        }
        made.volumes.clear();
        return;
    }
    int tile = 0;
    float weight = 1.0f;
    textureAttribute(e.reader, tile, weight);
    const float density = sane(floatAttribute(e.reader, "density", 1.0f), 0.0f, MaxDensity, 1.0f, "density");
    const float strength = floatAttribute(e.reader, "strength", 1.0f);
    const bool collide = boolAttribute(e.reader, "collide", true);
    for (int i = 0; i < made.volumes.count(); i++) {
        Shape* shape = new Shape(e.shapeParent);
        shape->textureTile = tile;
        shape->textureWeight = weight;
        shape->localTransform = place(e.bodyRelative, made.transforms[i]);
        shape->volume = made.volumes[i];
        shape->density = density;
        shape->strength = strength;
        if (!collide)
            shape->flags &= ~uint32_t(ShapeCollide);
        if (e.desc.length() > 0)
            e.scene.descriptions.set({shape, e.desc});
        e.entity = shape;
    }
    made.volumes.clear();
}

// The entity's "tags"; the level scripts that enclose the element own what is tagged. False when the
// entity has more tags than an entity may hold: the level is refused.
bool applyTags(Element& e)
{
    // One pass over the text: asking for each token by its index would scan the text again each time.
    const TString tagText = textAttribute(e.reader, "tags");
    TArray<TString> tokens;
    int position = 0;
    TString token;
    while (tagText.nextToken(position, token) && tokens.count() <= Entity::MaxTags)
        tokens.append(token);
    if (tokens.count() > Entity::MaxTags) {
        refuse(e.ctx, TString("an entity has more than ") + Entity::MaxTags + " tags");
        return false;
    }
    // All at once: one setTag per tag would walk the level's whole tag list each time.
    TArray<TStringPair> pairs;
    for (const TString& t : tokens) {
        const int equals = t.find("=", 0, true);
        pairs.append(equals >= 0 ? TStringPair{t.substr(0, equals), t.substr(equals + 1)} : TStringPair{t, TString()});
    }
    e.entity->setTags(pairs);
    if (!tokens.empty()) {
        for (Script* script : e.ctx.openScripts)
            script->core.addOwnedEntity(e.entity);
    }
    return true;
}

// The children, below the element's entity (a script is no parent: what it encloses hangs from the
// script's own parent). Children that are the element's own data were read by its builder.
void buildChildren(Element& e, bool isScript)
{
    TXmlReader& reader = e.reader;
    if (e.ctx.depth >= MaxBuildDepth) {
        printText(TString("Level: elements nested deeper than ") + MaxBuildDepth + " levels are not built\n");
        return;
    }
    if (!reader.enter())
        return;
    Entity* childParent = e.entity && !isScript ? e.entity : e.parent;
    Shape* childCompound = e.newCompound ? e.newCompound : e.compound;
    const bool isJoint = e.entity && e.entity->type == EntityJoint;
    e.ctx.depth++;
    for (; reader.isValid(); reader.next()) {
        const TString child = reader.getName();
        if (child.length() == 0 || child == "parameters" || child == "vertex" || (isJoint && child == "location"))
            continue;
        e.scene.buildFromXml(e.ctx, childParent, e.transform, childCompound);
    }
    e.ctx.depth--;
    reader.leave();
}

// The script no longer encloses what follows it.
void closeScript(LevelBuildContext& ctx, Script* script)
{
    for (int i = ctx.openScripts.count() - 1; i >= 0; i--) {
        if (ctx.openScripts[i] == script) {
            ctx.openScripts.removeAt(i, false);
            break;
        }
    }
}

// The compound's parts, all read now, become its one volume. Without parts there is nothing to merge:
// an empty compound without other children goes.
void mergeCompound(Element& e)
{
    LevelBuildContext& ctx = e.ctx;
    Shape* compound = e.newCompound;
    if (ctx.pendingVolumes.empty()) {
        if (!compound->firstChild)
            delete compound;
    } else if (e.game && e.game->paletteStore) {
        TVec3 offset;
        compound->volume = mergeVoxelVolumes(*e.game->paletteStore, ctx.pendingVolumes, ctx.pendingTransforms,
                                             compound->localTransform, offset);
        compound->localTransform.position = compound->localTransform.position + offset;
        // The merged grid spans the parts' box, which can be far larger than the parts it replaces.
        int64_t partCells = 0;
        for (const VoxelVolume* v : ctx.pendingVolumes)
            partCells += cellsOf(*v);
        if (compound->volume)
            spendVoxels(ctx, cellsOf(*compound->volume) - partCells);
    }
    for (VoxelVolume* v : ctx.pendingVolumes)
        delete v;
    ctx.pendingVolumes.clear();
    ctx.pendingTransforms.clear();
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
    Element e(*this, ctx, parent, transform, compound);
    e.body = static_cast<Body*>(enclosing(parent, EntityBody));
    e.vehicle = static_cast<Vehicle*>(enclosing(parent, EntityVehicle));
    e.wheel = static_cast<Wheel*>(enclosing(parent, EntityWheel));
    placeElement(e);
    if (e.body)
        e.body->transform.relativeTo(e.bodyRelative, e.transform);
    e.shapeParent = e.wheel ? static_cast<Entity*>(e.wheel) : e.body;

    if (!compound && isPropKind(e.name) && boolAttribute(ctx.reader, "prop", false))
        makeProp(e);
    e.desc = textAttribute(ctx.reader, "desc");
    if (e.desc.length() > 0)
        e.desc = e.desc.replace("//", "\n", true);

    if (const ElementBuilder build = builderFor(e.name))
        build(e);
    if (!spendMadeVoxels(e))
        return;
    shapeVoxelContent(e);
    if (e.entity && !applyTags(e))
        return;

    Script* openedScript = e.entity && e.entity->type == EntityScript ? static_cast<Script*>(e.entity) : nullptr;
    if (openedScript)
        ctx.openScripts.append(openedScript);
    // Every dynamic body of the level starts asleep, unless the debug switch keeps them awake.
    if (e.body && !startAwake)
        e.body->sleep();
    buildChildren(e, openedScript != nullptr);
    if (openedScript)
        closeScript(ctx, openedScript);
    if (e.newCompound)
        mergeCompound(e);
}
