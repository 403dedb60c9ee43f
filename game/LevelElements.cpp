// What each element kind of a level builds (levelBuild::builderFor): entities of the scene, joint records
// that level loading connects once the bodies exist, and voxel grids that the builder's steps turn into
// shapes or compound parts.
#include "game/Scene.h"

#include "core/files/AssetName.h"
#include "core/files/DataPath.h"
#include "core/files/LevelFile.h"
#include "core/math/TQuat.h"
#include "core/system/Print.h"
#include "core/system/TTimer.h"
#include "core/text/TStringPair.h"
#include "audio/SoundManager.h"
#include "document/EntitySchema.h"
#include "voxel/MaterialName.h"
#include "game/Environment.h"
#include "game/Game.h"
#include "game/LevelBuildContext.h"
#include "game/LevelElement.h"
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

namespace levelBuild {
namespace {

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
    VehicleSettings settings = vehicle.settings();
    reader.getAttribute("spring", settings.spring);
    reader.getAttribute("damping", settings.damping);
    reader.getAttribute("topspeed", settings.topSpeed);
    // km/h in the level, m/s here, also for the constructor's value when the level gives none.
    settings.topSpeed *= KmhToMs;
    reader.getAttribute("driven", settings.driven);
    reader.getAttribute("acceleration", settings.acceleration);
    reader.getAttribute("strength", settings.strength);
    reader.getAttribute("antispin", settings.antispin);
    reader.getAttribute("antiroll", settings.antiroll);
    reader.getAttribute("difflock", settings.difflock);
    reader.getAttribute("steerassist", settings.steerAssist);
    reader.getAttribute("friction", settings.friction);
    TString sound;
    if (reader.getAttribute("sound", sound)) {
        settings.soundPreset = sound.token(0);
        if (sound.tokenCount() > 1)
            settings.soundPitch = sound.token(1).toFloat();
    }
    vehicle.configure(world, settings);
}

void buildScreen(const TXmlReader& reader, Screen& screen, const TTransform& world, const TString& levelId, Scene& scene)
{
    // A world pose: level loading makes it relative to the screen's body once the shapes have settled.
    screen.transform = world;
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
    // A screen without a script shows its picture alone: no path, so nothing is looked for.
    const TString script = checkedAssetName(textAttribute(reader, "script"), "a screen's script");
    screen.script = script.length() > 0 ? dataPath(levelId, script) : TString();
    reader.getAttribute("enabled", screen.enabled);
    reader.getAttribute("interactive", screen.interactive);
    reader.getAttribute("emissive", screen.emissive);
    reader.getAttribute("fxraster", screen.fxRaster);
    reader.getAttribute("fxca", screen.fxCa);
    reader.getAttribute("fxnoise", screen.fxNoise);
    reader.getAttribute("fxglitch", screen.fxGlitch);
    screen.init(scene);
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
    // For the lines that name the joint, a rope's as well.
    init.tags = textAttribute(reader, "tags");
    init.writtenPos = textAttribute(reader, "pos");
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

// The level's size, which the shadow volume covers.
void buildSceneHeader(LevelElement& e)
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
    e.scene.setSize(TVec3(shadowVolume[0], shadowVolume[1], shadowVolume[2]));
}

void buildEnvironmentElement(LevelElement& e)
{
    Environment& env = *e.scene.environment();
    buildEnvironment(e.reader, env, e.levelId);
    e.ctx.skyAsWritten = textAttribute(e.reader, "skybox", "day.dds");
    // The ambience the level document writes for an environment that names none is the game's own, as the
    // day sky is: only one the level names otherwise is the level's to miss.
    const TString ambience = textAttribute(e.reader, "ambience");
    const EntitySchema* schema = findEntitySchema("Environment");
    const bool gamesOwn = schema && ambience == schema->defaultOf("ambience");
    if (env.ambience.length() > 0 && !gamesOwn && e.game->soundManager())
        noteAbsentSound(e.ctx, "ambience", ambience.token(0),
                        e.game->soundManager()->ambienceFile(env.ambience));
}

// The outline is given in the element's plane; the boundary keeps it in world x and z.
void buildBoundary(LevelElement& e)
{
    TArray<TVec2, 64> vertices;
    TArray<TVec2> outline;
    if (!readOutline(e.reader, outline, SceneBoundary::maxFileVertices))
        refuse(e.ctx, TString("its boundary has more than ") + SceneBoundary::maxFileVertices + " vertices");
    for (const TVec2& p : outline) {
        TVec3 turned;
        e.transform.rotation.rotate(turned, TVec3(p.x, 0.0f, p.y));
        vertices.append(TVec2(turned.x + e.transform.position.x, turned.z + e.transform.position.z));
    }
    e.scene.setBoundaryVertices(vertices);
}

void buildSpawnPoint(LevelElement& e) { e.scene.setSpawnPoint(e.transform); }

// Inside a compound a "body" makes nothing: the compound's parts all belong to the one shape.
void buildBody(LevelElement& e)
{
    if (e.compound)
        return;
    Body* body = new Body(EntityPlace(e.scene, e.vehicle));
    body->transform = e.transform;
    body->previousTransform = e.transform;
    body->setDynamic(boolAttribute(e.reader, "dynamic", false));
    rememberEditorId(e, body);
    if (e.desc.length() > 0)
        e.scene.setDescription(body, e.desc);
    e.body = body;
    e.entity = body;
}

// The joint is connected by level loading once every body exists: here only its record is kept.
void buildJointElement(LevelElement& e)
{
    const bool rope = e.name == "rope";
    Joint* joint = new Joint(e.scene);
    JointInit& init = e.ctx.jointInits.add();
    init.joint = joint;
    init.kind = rope ? JointRope : JointBall;
    init.transform = e.transform;
    buildJoint(e.reader, init, rope);
    e.entity = joint;
}

void buildLightElement(LevelElement& e)
{
    Light* light = new Light(EntityPlace(e.scene, e.parent));
    buildLight(e.reader, *light, e.transform);
    e.entity = light;
    if (light->humSound.length() > 0 && e.game->soundManager())
        noteAbsentSound(e.ctx, "light sound", textAttribute(e.reader, "sound").token(0),
                        e.game->soundManager()->scriptSoundFile(light->humSound));
}

void buildLocation(LevelElement& e)
{
    Location* location = new Location(EntityPlace(e.scene, e.parent));
    location->transform = e.transform;
    e.entity = location;
}

// A "polygon" water takes its outline from "vertex" children, any other a rectangle of "size".
void buildWater(LevelElement& e)
{
    TXmlReader& reader = e.reader;
    Water* water = new Water(e.scene);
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
    // An outline that crosses itself, repeats a point or lies on a line is covered only by the triangles
    // clipped before the clipping stalled: the load's line names the first such water, as written.
    const int whole = water->outline.count() - 2;
    const int covered = water->indices.getCount() / 3;
    if (whole > 0 && covered < whole && e.ctx.partlyCoveredWaters++ == 0) {
        const TString pos = textAttribute(reader, "pos");
        e.ctx.firstPartlyCoveredWater = "the water at pos \"" + (pos.length() > 0 ? pos : TString("0 0 0")) +
                                        "\" with " + TString() + water->outline.count() +
                                        " outline points is covered by " + covered + " of its " + whole +
                                        " triangles";
    }
    e.entity = water;
}

void buildTriggerElement(LevelElement& e)
{
    Trigger* trigger = new Trigger(e.scene);
    buildTrigger(e.ctx, *trigger, e.transform);
    e.entity = trigger;
    if (trigger->soundPath.length() > 0 && e.game->soundManager())
        noteAbsentSound(e.ctx, "trigger sound", textAttribute(e.reader, "sound").token(0),
                        e.game->soundManager()->ambienceFile(trigger->soundPath));
}

void buildVehicleElement(LevelElement& e)
{
    Vehicle* vehicle = new Vehicle(e.scene);
    buildVehicle(e.reader, *vehicle, e.transform);
    if (vehicle->driven())
        e.scene.driveVehicle(vehicle);
    e.entity = vehicle;
}

// A wheel outside a vehicle would turn nothing: it is not made, and the author hears of it.
void buildWheel(LevelElement& e)
{
    if (!e.vehicle) {
        const TString what = elementAsWritten(e);
        printText("Level: " + what + " is outside any vehicle, nothing made\n");
        e.ctx.noteMissing(what + " outside any vehicle");
        return;
    }
    Wheel* wheel = new Wheel(EntityPlace(e.scene, e.parent));
    wheel->transform = e.transform;
    e.reader.getAttribute("steer", wheel->steer);
    e.reader.getAttribute("drive", wheel->drive);
    wheel->travel = vec2Attribute(e.reader, "travel", wheel->travel);
    e.entity = wheel;
}

void buildScreenElement(LevelElement& e)
{
    Screen* screen = new Screen(EntityPlace(e.scene, e.parent));
    buildScreen(e.reader, *screen, e.transform, e.levelId, e.scene);
    e.entity = screen;
    if (screen->scriptFailed)
        e.ctx.missing.noteFile("screen script", textAttribute(e.reader, "script"), screen->script, "did not load");
}

// A compound opens one shape of the enclosing body; its children's voxels become parts merged into
// it once they are all read (mergeCompound). Compounds do not nest: an inner one makes nothing.
void buildCompound(LevelElement& e)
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
        e.scene.setDescription(compound, e.desc);
    e.newCompound = compound;
    e.entity = compound;
}

// The voxel builders below need an enclosing body and the game's voxel caches; without them they make
// nothing (a level loaded without a game, as some tools do).
bool hasVoxelCaches(const LevelElement& e) { return e.game && e.game->voxFileCache() && e.game->paletteStore(); }

// "voxbox" and "prismel" fill their grids from the brush library too.
bool hasBrushTools(const LevelElement& e) { return e.body && e.game && e.game->brushLibrary() && hasVoxelCaches(e); }

// The "brush" attribute as "file:object" in brush; false when it names a file that was refused (an element
// without a brush fills with its material).
bool brushAttribute(const TXmlReader& reader, TString& brush)
{
    const TString text = textAttribute(reader, "brush");
    brush = objectSpec(reader, "brush");
    return text.length() == 0 || brush.length() > 0;
}

void buildVox(LevelElement& e)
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
        const TString path = dataPath(e.levelId, file);
        if (!loadVox(*e.game->voxFileCache(), *e.game->paletteStore(), path, e.made.volumes, e.made.transforms,
                     nullptr, scale))
            noteMissingFile(e.ctx, "model", writtenObjectSpec(e.reader, "file"), fileOfSpec(path));
    } else {
        printText(TString("Level: vox scale ") + scale + " of " + file + " is outside " + MinVoxelScale + ".." +
                  MaxVoxelScale + ", nothing made\n");
    }
}

// A box filled with a brush or a material. Its cells are counted against the level's budget before the
// grid is allocated, so a huge box is refused without taking the memory.
void buildVoxBox(LevelElement& e)
{
    if (!hasBrushTools(e))
        return;
    TXmlReader& reader = e.reader;
    TString brush;
    const bool brushKept = brushAttribute(reader, brush);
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
    if (brushKept && checkedSide(e.ctx, sx, "voxbox size") && checkedSide(e.ctx, sy, "voxbox size") &&
        checkedSide(e.ctx, sz, "voxbox size") && spendVoxels(e.ctx, int64_t(sx) * sy * sz) &&
        (int64_t(sx) * sy * sz < LevelWatchdog::largeLoadBytes || withinLevelMemory(e.ctx, int64_t(sx) * sy * sz))) {
        if (VoxelVolume* v = e.game->brushLibrary()->fillBox(*e.game->voxFileCache(), *e.game->paletteStore(), e.levelId,
                                                           sx, sy, sz, brush, offset, request))
            e.made.add(v, TTransform());
        else if (brush.length() > 0)
            noteMissingFile(e.ctx, "brush", writtenObjectSpec(reader, "brush"),
                            fileOfSpec(dataPath(e.levelId, "brush/" + brush)));
    }
}

// An outline from "vertex" children extruded along an axis.
void buildPrismel(LevelElement& e)
{
    if (!hasBrushTools(e))
        return;
    TXmlReader& reader = e.reader;
    TString brush;
    const bool brushKept = brushAttribute(reader, brush);
    const TString axisText = textAttribute(reader, "axis");
    const int axis = axisText == "x" ? 0 : axisText == "y" ? 1 : 2;
    int extrude = 1;
    reader.getAttribute("extrude", extrude);
    const TVec3 offset = vec3Attribute(reader, "offset", TVec3());
    TArray<TVec2> outline;
    // An outline past the bound is not made, with one line, as a side past its bound is.
    const bool outlineKept = readOutline(reader, outline, BrushLibrary::maxPolygonPoints);
    if (!outlineKept) {
        printText(TString("Level: a prismel's outline has more than ") + BrushLibrary::maxPolygonPoints +
                  " points, nothing made\n");
        e.ctx.noteMissing(TString("a prismel's outline of more than ") + BrushLibrary::maxPolygonPoints +
                          " points, not made");
    }
    TVec3 corner;
    if (brushKept && outlineKept && checkedSide(e.ctx, extrude, "prismel extrusion")) {
        if (VoxelVolume* v = e.game->brushLibrary()->fillPolygon(*e.game->voxFileCache(), *e.game->paletteStore(),
                                                               e.levelId, axis, outline, brush, offset, extrude,
                                                               corner))
            e.made.add(v, TTransform(corner, TQuat()));
        else if (brush.contains(".vox", true)) {
            // The fill also makes nothing for an outline that covers no cell: only a brush not there is missed.
            const TString path = fileOfSpec(dataPath(e.levelId, "brush/" + brush));
            if (!LevelFile::exists(LevelFileKind::VoxModel, path))
                noteMissingFile(e.ctx, "brush", writtenObjectSpec(reader, "brush"), path);
        }
    }
}

// A voxel script's grids, made by running its init with the values of the "parameters" child.
void buildVoxScript(LevelElement& e)
{
    TXmlReader& reader = e.reader;
    // Its grids would become shapes without a body (checkVoxelsHaveABody said so).
    if (!e.shapeParent || !hasVoxelCaches(e))
        return;
    VoxScriptContext script(*e.game->voxFileCache(), *e.game->paletteStore(), e.levelId);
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
    if (file.length() == 0)
        return;
    // The level's voxel scripts share the budget in force with the rest of the level's code (its account):
    // a load's when the player asked for it, the frame's when the level did, so that a level of many
    // looping scripts holds its load no longer than one script of its own could. Once that is spent the
    // later ones make nothing, with the account's one line.
    const TLuaState::FrameRuns levelRuns(script.lua, &e.game->levelAccount());
    if (levelRuns.skipped())
        return;
    const TString path = dataPath(e.levelId, "voxscript/" + file);
    const bool loaded = script.load(path, nullptr);
    if (loaded)
        script.runInit();
    else
        noteMissingFile(e.ctx, "voxel script", file, path, "did not load");
    if (loaded) {
        for (int i = 0; i < script.volumes.count(); i++)
            e.made.add(script.volumes[i], script.transforms[i]);
    } else {
        // A script that failed part way may have begun grids at its top level: it is left out whole.
        for (VoxelVolume* grid : script.volumes)
            delete grid;
    }
    script.volumes.clear();
    script.transforms.clear();
}

void buildScriptElement(LevelElement& e)
{
    Script* script = new Script(e.scene);
    buildScript(e.ctx, *script);
    e.entity = script;
}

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

} // namespace

ElementBuilder builderFor(const TString& name)
{
    for (const ElementKind& kind : ElementKinds) {
        if (name == kind.name)
            return kind.build;
    }
    return nullptr;
}

} // namespace levelBuild
