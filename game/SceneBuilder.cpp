// The level builder: one call per element of the level XML, depth first, carrying the parent entity and
// the parent's world transform downwards. Voxel content ("vox", "voxbox", "prismel", "voxscript") becomes
// shapes of the nearest enclosing body, or parts merged into one shape inside a "compound".
#include "game/Scene.h"

#include "core/data/LevelAccount.h"
#include "core/files/AssetName.h"
#include "core/files/DataPath.h"
#include "core/files/LevelFile.h"
#include "core/math/TQuat.h"
#include "core/system/Print.h"
#include "core/text/TStringPair.h"
#include "game/Game.h"
#include "game/LevelBuildContext.h"
#include "game/LevelElement.h"
#include "gameplay/Vehicle.h"
#include "gameplay/Wheel.h"
#include "script/Script.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxFile.h"
#include "voxel/VoxFileCache.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace levelBuild {

TString textAttribute(const TXmlReader& reader, const char* name, const char* fallback)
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

// The level's content against the level's account: once the account has passed its cap or refused a
// charge of the build, the level is refused, unless letting the running level go (kept in memory to be
// put back should the load fail) brings the account back within its cap. extraBytes are about to be made.
bool spendContent(LevelBuildContext& ctx, int64_t extraBytes)
{
    LevelAccount* account = ctx.scene ? ctx.scene->levelAccount() : nullptr;
    if (!account)
        return true;
    const auto fits = [&] {
        return account->refusals() == ctx.accountRefusals && !account->passed() &&
               extraBytes <= LevelAccount::maxHeldBytes - account->heldBytes();
    };
    if (fits())
        return true;
    const int64_t over = account->heldBytes() + extraBytes - LevelAccount::maxHeldBytes;
    if (account->refusals() == ctx.accountRefusals && ctx.letRunningLevelGo && ctx.letRunningLevelGo(over) && fits())
        return true;
    refuse(ctx, "its content passes its account: " + account->heldLine(LevelAccount::Held::Content));
    return false;
}

// Counts the cells of a new grid against the level's voxel budget; false (the build refused) past it.
// A grid takes at least three bytes a cell (its cells, face flags and texture): one that would pass the
// level's account is refused before it is made.
bool spendVoxels(LevelBuildContext& ctx, int64_t cells)
{
    ctx.voxelCells += cells;
    if (ctx.voxelCells <= Scene::maxLevelVoxelCells)
        return spendContent(ctx, cells > 0 ? 3 * cells : 0);
    refuse(ctx, TString("its voxel grids hold more than ") + (long long)Scene::maxLevelVoxelCells + " cells");
    return false;
}

bool withinLoadTime(LevelBuildContext& ctx)
{
    const TString late = g_game ? g_game->levelLoadTimeRefusal() : TString();
    if (late.length() == 0)
        return true;
    refuse(ctx, late);
    return false;
}

bool withinLevelMemory(LevelBuildContext& ctx, int64_t moreBytes)
{
    if (!g_game)
        return true;
    // The load net's time first, at the same checkpoints.
    if (!withinLoadTime(ctx))
        return false;
    const TString why = g_game->levelMemoryRefusal(moreBytes);
    if (why.length() == 0)
        return true;
    refuse(ctx, why);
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

TString writtenObjectSpec(const TXmlReader& reader, const char* fileAttribute)
{
    const TString file = textAttribute(reader, fileAttribute);
    const TString object = textAttribute(reader, "object");
    return object.length() > 0 ? file + ":" + object : file;
}

TString fileOfSpec(const TString& path)
{
    TString file, object;
    splitVoxSpec(path, file, object);
    return file;
}

void noteMissingFile(LevelBuildContext& ctx, const char* what, const TString& written, const TString& lookedFor,
                     const char* failed)
{
    ctx.missing.noteFile(what, written, lookedFor, failed);
}

void noteAbsentSound(LevelBuildContext& ctx, const char* what, const TString& written, const TString& lookedFor)
{
    if (lookedFor.length() > 0 && !LevelFile::exists(LevelFileKind::Sound, lookedFor))
        ctx.missing.noteFile(what, written, lookedFor);
}

TString elementAsWritten(const LevelElement& e)
{
    TString what = e.name;
    const TString name = textAttribute(e.reader, "name");
    const TString file = textAttribute(e.reader, "file");
    if (name.length() > 0)
        what = what + " \"" + name + "\"";
    else if (file.length() > 0)
        what = what + " " + file;
    const TString pos = textAttribute(e.reader, "pos");
    if (pos.length() > 0)
        what = what + " at " + pos;
    return what;
}

bool checkVoxelsHaveABody(LevelElement& e)
{
    const bool needsBody = isPropKind(e.name) || e.name == "voxscript";
    if (!needsBody || (e.name == "voxscript" ? e.shapeParent != nullptr : e.body != nullptr))
        return true;
    const TString what = elementAsWritten(e);
    printText("Level: " + what + " is outside any body, nothing made\n");
    e.ctx.noteMissing(what + " outside any body");
    return false;
}

bool checkedSide(LevelBuildContext& ctx, int value, const char* what)
{
    if (value >= 1 && value <= MaxVoxelSide)
        return true;
    printText(TString("Level: ") + what + " " + value + " is outside 1.." + MaxVoxelSide + ", nothing made\n");
    ctx.noteMissing(TString(what) + " " + value + " is outside 1.." + MaxVoxelSide + ", not made");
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

// The voxel elements a "prop" attribute turns into a dynamic body of their own.
bool isPropKind(const TString& name)
{
    return name == "vox" || name == "voxbox" || name == "prismel" || name == "compound";
}

LevelElement::LevelElement(Scene& scene, LevelBuildContext& ctx, Entity* parent, const TTransform& parentWorld,
                           Shape* compound)
    : scene(scene), ctx(ctx), reader(ctx.reader), game(g_game), levelId(game ? game->levelId() : TString()),
      name(reader.getName()), parent(parent), compound(compound), transform(parentWorld)
{
}

void rememberEditorId(LevelElement& e, Body* body)
{
    if (e.game && e.game->fromEditor()) {
        int id = 0;
        e.reader.getAttribute("id_", id);
        e.scene.setEditorId(body, id);
    }
}

namespace {

Entity* enclosing(Entity* from, int type)
{
    if (!from)
        return nullptr;
    return from->type == type ? from : from->findAncestor(type);
}

// The element's world pose from its "pos" and "rot". A pose that is not finite would spread to every
// body it touches: the element stays at its parent's pose instead.
void placeElement(LevelElement& e)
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

// A "prop" outside any compound is a dynamic body of its own: its voxels and children hang from it.
void makeProp(LevelElement& e)
{
    Body* prop = new Body(e.scene);
    prop->transform = e.transform;
    prop->previousTransform = e.transform;
    prop->setDynamic(true);
    rememberEditorId(e, prop);
    e.body = prop;
    e.shapeParent = prop;
    e.parent = prop;
    e.bodyRelative = TTransform();
}

// The level's voxel budget: a box was counted before it was filled, other grids are counted here, once
// they exist (their size is known only after reading the file or running the script).
bool spendMadeVoxels(LevelElement& e)
{
    if (e.name == "voxbox")
        return true;
    int64_t cells = 0;
    for (const VoxelVolume* v : e.made.volumes)
        cells += cellsOf(*v);
    if (cells <= 0)
        return true;
    return spendVoxels(e.ctx, cells) && (cells < LevelWatchdog::largeLoadBytes || withinLevelMemory(e.ctx, 0));
}

// The element's voxels become shapes of the enclosing body (or wheel), or parts of the open compound
// in the body's frame. Empty grids make nothing.
void shapeVoxelContent(LevelElement& e)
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
        shape->chargeVolume();
        shape->density = density;
        shape->strength = strength;
        if (!collide)
            shape->flags &= ~uint32_t(ShapeCollide);
        if (e.desc.length() > 0)
            e.scene.setDescription(shape, e.desc);
        e.entity = shape;
    }
    made.volumes.clear();
}

// The entity's "tags"; the level scripts that enclose the element own what is tagged. False when the
// entity has more tags than an entity may hold: the level is refused.
bool applyTags(LevelElement& e)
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
void buildChildren(LevelElement& e, bool isScript)
{
    TXmlReader& reader = e.reader;
    if (!reader.enter())
        return;
    const bool isJoint = e.entity && e.entity->type == EntityJoint;
    // Children that are the element's own data, read by its builder, are not built here.
    const auto isBuilt = [isJoint](const TString& child) {
        return child.length() > 0 && !(child == "parameters" || child == "vertex" || (isJoint && child == "location"));
    };
    if (e.ctx.depth >= MaxBuildDepth) {
        bool cut = false;
        for (; reader.isValid() && !cut; reader.next())
            cut = isBuilt(reader.getName());
        reader.leave();
        // Named once, at the first element whose children lie past the bound.
        if (cut && !e.ctx.nestingCut) {
            e.ctx.nestingCut = true;
            const TString what = elementAsWritten(e);
            printText("Level: the elements inside " + what + " are nested deeper than " + MaxBuildDepth +
                      " levels, not built\n");
            e.ctx.noteMissing("the elements inside " + what + ", nested deeper than " + MaxBuildDepth + " levels");
        }
        return;
    }
    Entity* childParent = e.entity && !isScript ? e.entity : e.parent;
    Shape* childCompound = e.newCompound ? e.newCompound : e.compound;
    e.ctx.depth++;
    for (; reader.isValid(); reader.next()) {
        if (isBuilt(reader.getName()))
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
void mergeCompound(LevelElement& e)
{
    LevelBuildContext& ctx = e.ctx;
    Shape* compound = e.newCompound;
    if (ctx.pendingVolumes.empty()) {
        if (!compound->firstChild)
            delete compound;
    } else if (e.game && e.game->paletteStore()) {
        TVec3 offset;
        compound->volume = mergeVoxelVolumes(*e.game->paletteStore(), ctx.pendingVolumes, ctx.pendingTransforms,
                                             compound->localTransform, offset);
        compound->chargeVolume();
        compound->localTransform.position = compound->localTransform.position + offset;
        // The merged grid spans the parts' box, which can be far larger than the parts it replaces.
        int64_t partCells = 0;
        for (const VoxelVolume* v : ctx.pendingVolumes)
            partCells += cellsOf(*v);
        if (compound->volume && spendVoxels(ctx, cellsOf(*compound->volume) - partCells) &&
            cellsOf(*compound->volume) >= LevelWatchdog::largeLoadBytes)
            withinLevelMemory(ctx, 0);
    }
    for (VoxelVolume* v : ctx.pendingVolumes)
        delete v;
    ctx.pendingVolumes.clear();
    ctx.pendingTransforms.clear();
}


} // namespace
} // namespace levelBuild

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
    using namespace levelBuild;
    // The memory net looks every few hundred elements: what each one makes is small, and a level that
    // holds too much is refused before it has made much more.
    if (++ctx.elementsBuilt % LevelWatchdog::loadCheckEntities == 0 && !withinLevelMemory(ctx, 0))
        return;
    LevelElement e(*this, ctx, parent, transform, compound);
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

    const VoxFileCache* voxFiles = e.game ? e.game->voxFileCache() : nullptr;
    const int64_t voxBytes = voxFiles ? voxFiles->heldBytes() : 0;
    if (const ElementBuilder build = builderFor(e.name); build && checkVoxelsHaveABody(e))
        build(e);
    // A .vox file read for the element (a model, a brush, one a voxel script loads) keeps its models and
    // their placed copies until the build ends: one of a large grid's size is looked at as such a grid is.
    if (voxFiles && voxFiles->heldBytes() - voxBytes >= LevelWatchdog::largeLoadBytes && !withinLevelMemory(ctx, 0))
        return;
    if (!spendMadeVoxels(e))
        return;
    // The load net's time, more often than memory: every few elements, and after each that made grids
    // (a fill, a model, a voxel script's run), whose cost no element count bounds.
    if ((ctx.elementsBuilt % loadTimeCheckElements == 0 || !e.made.volumes.empty()) && !withinLoadTime(ctx))
        return;
    shapeVoxelContent(e);
    if (e.entity && !applyTags(e))
        return;
    // What the element made is held: past the account nothing more is built.
    if (!spendContent(ctx, 0))
        return;

    // A script owns what the elements inside it tag, until its element closes.
    Script* openedScript = e.entity && e.entity->type == EntityScript ? static_cast<Script*>(e.entity) : nullptr;
    if (openedScript)
        ctx.openScripts.append(openedScript);
    // Every dynamic body of the level starts asleep, unless the debug switch keeps them awake.
    if (e.body && !mStartAwake)
        e.body->sleep();
    buildChildren(e, openedScript != nullptr);
    if (openedScript)
        closeScript(ctx, openedScript);
    if (e.newCompound)
        mergeCompound(e);
}
