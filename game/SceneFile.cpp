// The scene file: a complete snapshot of the Scene. Little-endian, IEEE floats, zero-terminated strings,
// references as 32-bit handles (0 for none):
//   "BVBIN", version bytes 0 4 6
//   header: driven vehicle, size, spawn transform, player, environment, boundary, level rules, fires
//   palette block
//   int32 n, n registry pairs {key, value} (keys under "options" and "savegame" left out)
//   int32 r, r entity records
// An entity record: int8 type, uint32 handle, uint8 tag count t, t pairs {key, value}, description,
// the kind's payload (writeState), int32 child count c, c records, uint32 0xBEEFBEEF.
// Quick saves live in the user folder where anyone may edit them, so the reader checks every type byte,
// count, handle and end mark, the stream after each block, and that the data ends with the last root's
// record; on any fault it clears the Scene.
#include "game/Scene.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/data/EntityIndex.h"
#include "core/data/Registry.h"
#include "core/streams/TCompressedOutputStream.h"
#include "core/streams/TFileOutputStream.h"
#include "core/system/Print.h"
#include "core/text/TVersion.h"
#include "entity/Entity.h"
#include "game/Environment.h"
#include "game/Game.h"
#include "gameplay/FireSystem.h"
#include "gameplay/LevelRules.h"
#include "gameplay/Light.h"
#include "gameplay/Player.h"
#include "gameplay/Screen.h"
#include "gameplay/Trigger.h"
#include "gameplay/Vehicle.h"
#include "gameplay/Water.h"
#include "physics/Joint.h"
#include "script/Script.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"
#include "voxel/PaletteStore.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

const char Magic[5] = {'B', 'V', 'B', 'I', 'N'};
const char* const FileVersion = "0.4.6";
constexpr uint32_t EndMark = 0xBEEFBEEF;
// Limits a damaged file cannot pass: far above what a level holds, low enough that no count or nesting
// can exhaust memory or the stack before the data runs out.
constexpr int32_t MaxRegistryPairs = 1 << 20;
constexpr int32_t MaxEntityCount = 1 << 24;
constexpr int MaxNesting = 256;  // as deep as the level builder goes

// Registry keys the file never carries: the player's settings and progress.
bool isPrivateKey(const TString& key)
{
    return key.startsWith("savegame", true) || key.startsWith("options", true);
}

// Whether readBin will take back what the Scene holds, as far as the limits of its readers go: outline and
// boundary counts, script parameters, voxel sizes. One line for the first fault found.
bool fitsSceneFile(const Scene& scene)
{
    TString fault;
    if (scene.boundary().vertices.count() > SceneBoundary::maxFileVertices)
        fault = TString("the boundary has ") + scene.boundary().vertices.count() + " vertices";
    for (const Entity* e : scene.entitiesOfType(EntityWater)) {
        if (fault.length() == 0 && static_cast<const Water*>(e)->outline.count() > Water::maxOutlinePoints)
            fault = TString("water ") + (long long)e->handle + " has more than " + Water::maxOutlinePoints + " points";
    }
    for (const Entity* e : scene.entitiesOfType(EntityTrigger)) {
        if (fault.length() == 0 && static_cast<const Trigger*>(e)->polygon.count() > Trigger::maxPolygonPoints)
            fault = TString("trigger ") + (long long)e->handle + " has more than " + Trigger::maxPolygonPoints + " points";
    }
    for (const Entity* e : scene.entitiesOfType(EntityScript)) {
        if (fault.length() == 0 && static_cast<const Script*>(e)->core.parameters.count() > Script::maxParameters)
            fault = TString("script ") + (long long)e->handle + " has more than " + Script::maxParameters + " parameters";
    }
    for (const Entity* e : scene.entitiesOfType(EntityShape)) {
        const VoxelVolume* volume = static_cast<const Shape*>(e)->volume;
        if (fault.length() == 0 && volume && !(std::isfinite(volume->voxelSize) && volume->voxelSize > 0.0f))
            fault = TString("shape ") + (long long)e->handle + " has a voxel size of " + volume->voxelSize;
    }
    if (fault.length() == 0)
        return true;
    printText("Error: the level cannot be saved whole: " + fault + "\n");
    return false;
}

bool failBlock(BinaryReader& reader, const char* what)
{
    if (!reader.failed())
        return false;
    printText(TString("Damaged scene file: ") + what + "\n");
    return true;
}

} // namespace

bool Scene::writeBin(TOutputStream& stream)
{
    const bool fits = fitsSceneFile(*this);
    BinaryWriter writer(&stream);
    writer.writeBytes(Magic, sizeof(Magic));
    TVersion version;
    version.parse(FileVersion);
    writer.writeUint8(uint8_t(version.major));
    writer.writeUint8(uint8_t(version.minor));
    writer.writeUint8(uint8_t(version.patch));

    writeHeader(writer);

    if (g_game && g_game->paletteStore())
        g_game->paletteStore()->write(writer);
    else
        writer.writeUint32(0);  // an empty palette block

    TArray<TString> keys;
    if (g_game && g_game->registry())
        g_game->registry()->listAllKeys(keys);
    int kept = 0;
    for (const TString& key : keys)
        kept += isPrivateKey(key) ? 0 : 1;
    writer.writeInt32(kept);
    for (const TString& key : keys) {
        if (isPrivateKey(key))
            continue;
        writer.writeString(key);
        writer.writeString(g_game->registry()->getString(key));
    }

    // The flashlight is made anew by every load; saving it would add one more light per save and load.
    int rootCount = 0;
    for (Entity* root : mRoots)
        rootCount += root == mFlashlight ? 0 : 1;
    writer.writeInt32(rootCount);
    for (Entity* root : mRoots) {
        if (root != mFlashlight)
            writeEntity(root, writer);
    }
    return fits;
}

void Scene::writeHeader(BinaryWriter& writer)
{
    writer.writeEntity(mDrivenVehicle);
    writer.writeVec3(mSize);
    writer.writeTransform(mSpawnTransform);
    if (g_game && g_game->player()) {
        g_game->player()->write(writer);
    } else {
        const Player none;
        none.write(writer);
    }
    mEnvironment->write(writer);
    mBoundary.write(writer);
    mLevelRules->write(writer);
    mFireSystem->write(writer);
}

void Scene::writeEntity(Entity* e, BinaryWriter& writer)
{
    writer.writeInt8(int8_t(e->type));
    writer.writeUint32(e->handle);

    // The entity's own entries, in the list's order. The count is one byte: the pairs written must be
    // exactly the ones counted.
    int tagCount = e->tagPlaces().count();
    if (tagCount > Entity::MaxTags) {
        printText(TString("Warning: entity ") + int(e->handle) + " has " + tagCount + " tags; the first " +
                  Entity::MaxTags + " are saved\n");
        tagCount = Entity::MaxTags;
    }
    writer.writeUint8(uint8_t(tagCount));
    for (int i = 0; i < tagCount; i++) {
        const EntityTag& tag = mTags[e->tagPlaces()[i]];
        writer.writeString(tag.key);
        writer.writeString(tag.value);
    }

    const auto* description = mDescriptions.find(e);
    writer.writeString(description ? description->value : TString());

    e->writeState(writer);

    int childCount = 0;
    for (Entity* child = e->firstChild; child; child = child->nextSibling)
        childCount++;
    writer.writeInt32(childCount);
    for (Entity* child = e->firstChild; child; child = child->nextSibling)
        writeEntity(child, writer);
    writer.writeUint32(EndMark);
}

bool Scene::readBin(TInputStream& stream, TString* refusal)
{
    if (refusal)
        *refusal = TString();
    mReadRefusal = refusal;
    beginScriptRun();
    const bool read = readBinContents(stream);
    endScriptRun();
    mReadRefusal = nullptr;
    return read;
}

bool Scene::readBinContents(TInputStream& stream)
{
    BinaryReader reader(&stream);
    char magic[sizeof(Magic)] = {};
    if (!reader.readBytes(magic, sizeof(magic)) || std::memcmp(magic, Magic, sizeof(Magic)) != 0) {
        printText("Unrecognized bin file\n");
        return false;
    }
    uint8_t versionBytes[3] = {};
    reader.readUint8(versionBytes[0]);
    reader.readUint8(versionBytes[1]);
    reader.readUint8(versionBytes[2]);
    reader.version.major = versionBytes[0];
    reader.version.minor = versionBytes[1];
    reader.version.patch = versionBytes[2];
    TVersion expected;
    expected.parse(FileVersion);
    if (reader.failed() || reader.version.compare(expected) != 0) {
        printText("Bin file version mismatch\n");
        return false;
    }

    const auto fail = [&] {
        // Nothing read may outlive the failure: no fix-up is resolved into freed entities, and the
        // palettes of a damaged file do not stay behind for the next level.
        reader.discardFixups();
        clear();
        if (g_game && g_game->paletteStore())
            g_game->paletteStore()->clear();
        return false;
    };

    readHeader(reader);
    if (failBlock(reader, "the header is cut short or out of range"))
        return fail();

    if (g_game && g_game->paletteStore()) {
        g_game->paletteStore()->read(reader);
    } else {
        // Read past the block all the same; the store is large, so not on the stack.
        std::unique_ptr<PaletteStore> none = std::make_unique<PaletteStore>();
        none->read(reader);
    }
    if (failBlock(reader, "the palettes are cut short"))
        return fail();

    int32_t pairCount = 0;
    reader.readCount(pairCount, MaxRegistryPairs);
    int leftOut = 0;
    for (int32_t i = 0; i < pairCount && !reader.failed(); i++) {
        // A string read at the end of the data is empty without an error: the end itself is the fault.
        if (stream.eof())
            reader.fail();
        TString key, value;
        reader.readString(key);
        reader.readString(value);
        // Keys are lower-cased on lookup: "Options.x" would reach the user's settings. The level's keys
        // keep to its bounds; a longer one (thousands of parts) would cost every later listing of the
        // registry its depth squared.
        if (reader.failed() || isPrivateKey(key.toLower()) || !g_game || !g_game->registry())
            continue;
        // The saved keys are as much the level's as those its scripts write: restored, they count
        // against its bounds and its account again (the load cleared them), or a cycle of saves and loads
        // would grant its allowance anew each time.
        if (Registry::fitsLevelKey(key))
            g_game->registry()->setLevelString(key, value, g_game->levelAccount());
        else
            ++leftOut;
    }
    if (leftOut > 0)
        printText(TString("Warning: ") + leftOut + " registry keys of the scene file are longer than " +
                  Registry::maxLevelKeyBytes + " bytes or " + Registry::maxLevelKeyParts + " parts and were left out\n");
    if (failBlock(reader, "the registry values are cut short or too many"))
        return fail();

    int32_t rootCount = 0;
    reader.readCount(rootCount, MaxEntityCount);
    if (failBlock(reader, "the root count is out of range"))
        return fail();
    // References resolve through a map by handle: handles are unique (readEntity refuses repeats), so it
    // finds what a search of the type lists in type order would, without a search per reference.
    EntityIndex index;
    mReadIndex = &index;
    bool rootsRead = true;
    for (int32_t i = 0; i < rootCount && rootsRead; i++)
        rootsRead = readEntity(nullptr, reader);
    mReadIndex = nullptr;
    if (!rootsRead)
        return fail();
    // The writer ends with the last root's record. Anything after it means the counts read are not the
    // ones written: a save whose tail was zeroed reads as a root count of 0, an empty level.
    uint8_t extra = 0;
    if (stream.readUpTo(&extra, 1) != 0) {
        printText("Damaged scene file: data goes on after the last entity record\n");
        return fail();
    }

    uint32_t largest = 0;
    for (const TArray<Entity*>& list : mEntitiesByType) {
        for (Entity* e : list)
            largest = e->handle > largest ? e->handle : largest;
    }
    if (!reader.resolveFixups(index)) {
        printText("Damaged scene file: references could not be resolved\n");
        return fail();
    }
    // The joints' shapes are known now: each joint enters its shapes' chains.
    for (Entity* e : mEntitiesByType[EntityJoint])
        static_cast<Joint*>(e)->linkShapes();
    // A fire whose shape reference found no shape has nothing to burn on.
    mFireSystem->removeUnattached();
    // One above maxHandle when the file holds it: the next entity (the flashlight) makes the counter
    // start again below.
    mNextHandle = int32_t(largest + 1);
    // The caller finishes the level with the post-load step (bounds, collision data, textures, the
    // occupancy volume, a new flashlight, the boundary wall).
    return true;
}

void Scene::readHeader(BinaryReader& reader)
{
    reader.readEntity(mDrivenVehicle);
    reader.readVec3(mSize);
    reader.readTransform(mSpawnTransform);
    if (g_game && g_game->player()) {
        g_game->player()->read(reader);
    } else {
        Player none;
        none.read(reader);
    }
    mEnvironment->read(reader);
    mBoundary.read(reader);
    mLevelRules->read(reader);
    mFireSystem->read(reader);
}

bool Scene::readEntity(Entity* parent, BinaryReader& reader, int depth)
{
    if (depth >= MaxNesting) {
        printText(TString("Damaged scene file: entities nested deeper than ") + MaxNesting + " levels\n");
        return false;
    }
    int8_t type = 0;
    uint32_t handle = 0;
    reader.readInt8(type);
    reader.readUint32(handle);
    if (failBlock(reader, "an entity record is cut short"))
        return false;
    if (type < 1 || type >= EntityTypeCount) {
        printText(TString("Damaged scene file: unknown entity type ") + int(type) + "\n");
        return false;
    }
    const bool repeated = mReadIndex ? mReadIndex->find(handle, AnyEntityKind) != nullptr
                                     : findEntityByHandle(int(handle)) != nullptr;
    if (handle == 0 || handle > maxHandle || repeated) {
        printText(TString("Damaged scene file: entity handle ") + (long long)handle + " is out of range or repeated\n");
        return false;
    }
    // A shape is part of a body (or of a wheel, before its vehicle is set up).
    if (type == EntityShape && !(parent && (parent->type == EntityBody || parent->type == EntityWheel))) {
        printText(TString("Damaged scene file: shape ") + (long long)handle + " outside a body\n");
        return false;
    }
    if (mReadIndex && mReadIndex->count() >= MaxEntityCount) {
        printText("Damaged scene file: too many entities\n");
        return false;
    }

    // The new entity takes the handle from the file: the counter skips nothing in a Scene read into
    // after its clear.
    mNextHandle = int32_t(handle);
    Entity* e = createEntity(type, EntityPlace(*this, parent));
    if (!e) {
        printText(TString("Damaged scene file: entities of kind ") + int(type) + " cannot be made\n");
        return false;
    }
    if (mReadIndex)
        mReadIndex->add(e);

    uint8_t tagCount = 0;
    reader.readUint8(tagCount);
    for (int i = 0; i < tagCount && !reader.failed(); i++) {
        if (reader.stream()->eof())
            reader.fail();
        TString key, value;
        reader.readString(key);
        reader.readString(value);
        if (!reader.failed())
            e->setTag(key, value);
    }
    TString description;
    reader.readString(description);
    if (failBlock(reader, "an entity's tags or description are cut short"))
        return false;
    if (description.length() > 0)
        setDescription(e, description);

    e->readState(reader);
    // A light builds its volume, and a screen starts its script, once its fields are read.
    if (e->type == EntityLight && !reader.failed())
        static_cast<Light*>(e)->buildVolume(*this);
    else if (e->type == EntityScreen && !reader.failed())
        static_cast<Screen*>(e)->init(*this);
    // The payload's flags byte replaces every bit, the has-tags bit too; but the look-ups pass over an
    // entity without that bit, so it must tell what the list holds, whatever the file says.
    if (!e->tagPlaces().empty())
        e->flags |= EntityHasTags;
    else
        e->flags &= uint8_t(~EntityHasTags);
    if (failBlock(reader, "an entity's state is cut short or refused"))
        return false;
    if (mReadingLevelFile && levelAccount() && levelAccount()->passed()) {
        const TString why = "its content passes its account: " + levelAccount()->heldLine(LevelAccount::Held::Content);
        if (mReadRefusal)
            *mReadRefusal = why;
        else
            printText("Refused scene file: " + why + "\n");
        return false;
    }
    // The memory net, every few hundred entities and after a large grid (a byte a cell).
    const VoxelVolume* grid = e->type == EntityShape ? static_cast<Shape*>(e)->volume : nullptr;
    const bool largeGrid =
        grid && int64_t(grid->sizeX) * grid->sizeY * grid->sizeZ >= LevelWatchdog::largeLoadBytes;
    const bool due = mReadIndex && mReadIndex->count() % LevelWatchdog::loadCheckEntities == 0;
    if (mReadRefusal && g_game && (largeGrid || due)) {
        // The load net's time first, at the same checkpoints.
        *mReadRefusal = g_game->levelLoadTimeRefusal();
        if (mReadRefusal->length() > 0)
            return false;
        *mReadRefusal = g_game->levelMemoryRefusal();
        if (mReadRefusal->length() > 0)
            return false;
    }

    int32_t childCount = 0;
    reader.readCount(childCount, MaxEntityCount);
    if (failBlock(reader, "an entity's child count is out of range"))
        return false;
    for (int32_t i = 0; i < childCount; i++) {
        if (!readEntity(e, reader, depth + 1))
            return false;
    }

    uint32_t mark = 0;
    reader.readUint32(mark);
    if (failBlock(reader, "an entity record is cut short"))
        return false;
    if (mark != EndMark) {
        printText(TString("Damaged scene file: entity ") + (long long)handle + " lacks its end mark\n");
        return false;
    }
    return true;
}

bool Scene::saveCompressedBin(const TString& path)
{
    TFileOutputStream file;
    if (!file.open(path.c_str(), false))
        return false;
    printText("Saving compressed binary\n");
    bool ok = false;
    {
        TCompressedOutputStream compressed(&file, 6);
        ok = writeBin(compressed);
        ok = compressed.flushPending() && !compressed.error() && ok;
    }
    // A full disk shows only here: the result must not claim a file that is not whole.
    const bool closed = file.close();
    return ok && !file.error() && closed;
}
