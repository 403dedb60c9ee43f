// tests/tools/LevelModelsTest.cpp
#include "tools/LevelModels.h"

#include "core/geometry/TAabb.h"
#include "core/streams/TMemoryStream.h"
#include "document/EditorEntityType.h"
#include "document/EntityKinds.h"
#include "document/PropertyRef.h"
#include "editor/Editor.h"
#include "voxel/Material.h"
#include "voxel/Palette.h"
#include "voxel/PaletteStore.h"
#include "voxel/VoxFile.h"
#include "voxel/VoxFileCache.h"
#include "voxel/VoxelVolume.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The world box that holds box under pose.
TAabb transformedBox(const TTransform& pose, const TAabb& box)
{
    // The box starts inside out, with its minimum above its maximum, so the first corner sets both
    // ends and the later ones widen it. All eight corners are needed because a turned box can
    // reach its world extremes at a different corner on each axis.
    TAabb out;
    out.min = TVec3(1e30f, 1e30f, 1e30f);
    out.max = TVec3(-1e30f, -1e30f, -1e30f);
    for (int corner = 0; corner < 8; corner++) {
        // Bits 0, 1 and 2 of the corner number pick the far side on x, y and z: corner 5 is binary
        // 101 and takes max x, min y and max z.
        const TVec3 local((corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                          (corner & 4) ? box.max.z : box.min.z);
        TVec3 world;
        pose.rotation.rotate(world, local);
        world += pose.position;
        out.min = TVec3(std::min(out.min.x, world.x), std::min(out.min.y, world.y), std::min(out.min.z, world.z));
        out.max = TVec3(std::max(out.max.x, world.x), std::max(out.max.y, world.y), std::max(out.max.z, world.z));
    }
    return out;
}

// What a model must look like once loaded. The kinds are the exact set of material kinds found in
// its filled voxels, so an extra kind fails as well as a lacking one.
struct ModelCase
{
    const char* name;
    int sizeX, sizeY, sizeZ;  // the file's axes: x right, y depth, z up
    std::set<int> kinds;
};

// The order is that of makeLevelModels(): the test pairs the two lists by index and then compares
// names, so a model added there needs its row at the same place here.
const ModelCase modelCases[] = {
    {"floor", 200, 200, 4, {MaterialRock, MaterialHardMasonry}},
    {"footing", 2, 2, 2, {MaterialRock}},
    {"wall_front", 60, 2, 30, {MaterialMasonry}},
    {"wall_back", 60, 2, 30, {MaterialMasonry, MaterialGlass}},
    {"wall_side", 2, 38, 30, {MaterialWood}},
    {"roof", 60, 42, 2, {MaterialWood}},
    {"door", 8, 2, 20, {MaterialWood, MaterialMetal}},
    {"board", 14, 2, 20, {MaterialWood}},
    {"crate", 8, 8, 8, {MaterialWood}},
    {"rope_frame", 24, 2, 34, {MaterialMetal}},
    {"weight", 4, 4, 4, {MaterialHeavyMetal}},
    {"barrel", 6, 6, 8, {MaterialMetal}},
    {"plank", 20, 4, 2, {MaterialWood}},
    {"stone", 6, 6, 6, {MaterialRock}},
    {"bucket", 6, 6, 6, {MaterialPlastic}},
    {"car_body", 14, 26, 8, {MaterialGlass, MaterialMetal, MaterialPlastic}},
    {"car_wheel", 2, 6, 6, {MaterialMetal, MaterialHeavyMetal}},
};

// A file that cannot be opened gives an empty string, which the caller has to check. Binary mode
// keeps the bytes free of newline translation.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The level as the editor reads it; null when it does not parse.
DocEntity* readLevel(Editor& editor, const std::string& text)
{
    TMemoryStream stream;
    stream.write(text.data(), text.size());
    return editor.readXml(stream, int(text.size()));
}

// Lists e and then its descendants, parents before children. The pointers still belong to the tree
// and are dead once its root is deleted.
void collect(DocEntity* e, std::vector<DocEntity*>& out)
{
    out.push_back(e);
    for (DocEntity* child : e->children)
        collect(child, out);
}

// Climbs from the parent, so a body counts as an ancestor at whatever depth, but e being a body
// itself does not count.
bool withinBody(const DocEntity* e)
{
    for (const DocEntity* p = e->parent; p; p = p->parent)
        if (p->type == EditorBody)
            return true;
    return false;
}

TString property(const DocEntity* e, const char* name)
{
    return const_cast<DocEntity*>(e)->properties.get(name);
}

// A model as loadVox gives it: its volume and its transform in its element's frame.
struct LoadedModel
{
    std::unique_ptr<VoxelVolume> volume;
    TTransform transform;
};

// Keys are model names without folder or extension. The palette store ends with this function, so
// the volumes handed back serve for their cells and sizes, not for palette lookups.
std::map<std::string, LoadedModel> loadModels(const std::string& folder)
{
    EXPECT_TRUE(writeLevelModels(folder));
    VoxFileCache cache;
    auto store = std::make_unique<PaletteStore>();
    std::map<std::string, LoadedModel> models;
    for (const LevelModel& m : makeLevelModels()) {
        TArray<VoxelVolume*> volumes;
        TArray<TTransform> transforms;
        EXPECT_TRUE(loadVox(cache, *store, TString((folder + "/" + m.name + ".vox").c_str()), volumes, transforms,
                            nullptr, 1.0f));
        // A file that gives some other number of volumes gets no entry, so a level element naming
        // it fails at the lookup.
        if (volumes.count() == 1)
            models[m.name] = {std::unique_ptr<VoxelVolume>(volumes[0]), transforms[0]};
    }
    return models;
}

// A model placed in the level: the world pose of its volume and the world box that holds it.
struct Placed
{
    // Both pointers are borrowed: e from the document tree, volume from the map of loaded models.
    // The two must outlive this record.
    const DocEntity* e;
    const VoxelVolume* volume;
    TTransform pose;
    TAabb box;
    bool prop;
};

// The comparisons are strict, so boxes that merely touch do not overlap: on one axis, 0 to 1
// against 1 to 2 fails at 1 < 1.
bool boxesOverlap(const TAabb& a, const TAabb& b)
{
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y && a.min.z < b.max.z &&
           b.min.z < a.max.z;
}

// Cells outside the grid count as empty, which lets callers pass a floored point from anywhere.
// The range tests must come before the array read. Cells run x first, then y, then z: in an 8 x 8
// x 8 grid, (1, 2, 3) is 1 + 8 * (2 + 8 * 3) = 209.
bool filled(const VoxelVolume& v, int x, int y, int z)
{
    return x >= 0 && y >= 0 && z >= 0 && x < v.sizeX && y < v.sizeY && z < v.sizeZ &&
           v.voxels[x + v.sizeX * (y + v.sizeY * z)] != 0;
}

// Some voxel of a reaches more than a hundredth of a voxel into a filled voxel of b: a corner of it,
// pulled in by that much, lies inside one (two cubes of one size overlap only so).
bool voxelsOverlap(const Placed& a, const Placed& b)
{
    const VoxelVolume& va = *a.volume;
    const VoxelVolume& vb = *b.volume;
    TTransform toB, inverseB;
    // b's inverse pose times a's pose takes a point straight from a's frame to b's, without
    // passing through world coordinates for every corner.
    b.pose.inverse(inverseB);
    inverseB.multiply(toB, a.pose);
    for (int z = 0; z < va.sizeZ; z++)
        for (int y = 0; y < va.sizeY; y++)
            for (int x = 0; x < va.sizeX; x++) {
                if (!filled(va, x, y, z))
                    continue;
                for (int corner = 0; corner < 8; corner++) {
                    // The inset keeps resting contact from counting. With voxels of 0.1, the far
                    // corner of cell 3 lands at 0.399, which is still cell 3 of an aligned grid,
                    // while the neighbour begins at 0.4.
                    const TVec3 inset((corner & 1) ? 0.99f : 0.01f, (corner & 2) ? 0.99f : 0.01f, (corner & 4) ? 0.99f : 0.01f);
                    TVec3 p;
                    toB.rotation.rotate(p, (TVec3(float(x), float(y), float(z)) + inset) * va.voxelSize);
                    p = (p + toB.position) * (1.0f / vb.voxelSize);
                    // Floor rather than a plain cast: -0.5 has to become cell -1, which is empty,
                    // where a cast would give cell 0.
                    if (filled(vb, int(std::floor(p.x)), int(std::floor(p.y)), int(std::floor(p.z))))
                        return true;
                }
            }
    return false;
}

// The distance from a world point to the nearest filled voxel of a placed model.
float distanceToVoxels(const TVec3& point, const Placed& a)
{
    // The point is moved into the model's frame, where the voxels are axis-aligned boxes. The pose
    // only turns and shifts, so the distance is the same as in the world.
    TTransform inverse;
    a.pose.inverse(inverse);
    TVec3 p;
    inverse.rotation.rotate(p, point);
    p += inverse.position;
    const VoxelVolume& v = *a.volume;
    const float s = v.voxelSize;
    // Stays this large when no voxel is filled, which puts such a model beyond a joint's reach.
    float best = 1e30f;
    for (int z = 0; z < v.sizeZ; z++)
        for (int y = 0; y < v.sizeY; y++)
            for (int x = 0; x < v.sizeX; x++) {
                if (!filled(v, x, y, z))
                    continue;
                const TVec3 lo = TVec3(float(x), float(y), float(z)) * s;
                // Clamping gives the closest point of the voxel's box: cell 2 of size 0.1 spans
                // 0.2 to 0.3, so 0.35 clamps to 0.3 and is 0.05 away. A point inside clamps to
                // itself, at distance 0.
                const TVec3 nearest(std::clamp(p.x, lo.x, lo.x + s), std::clamp(p.y, lo.y, lo.y + s),
                                    std::clamp(p.z, lo.z, lo.z + s));
                best = std::min(best, distance(p, nearest));
            }
    return best;
}

} // namespace

TEST(LevelModels, readBackThroughTheVoxReaderWithTheirSizesAndMaterials)
{
    TempFolder folder;
    ASSERT_TRUE(writeLevelModels(folder / "first"));
    const std::vector<LevelModel> models = makeLevelModels();
    // Has to stop the test on a mismatch, as the loop below uses the same index for both lists.
    ASSERT_EQ(models.size(), std::size(modelCases));

    VoxFileCache cache;
    auto store = std::make_unique<PaletteStore>();
    size_t total = 0;
    for (size_t i = 0; i < models.size(); i++) {
        const ModelCase& c = modelCases[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(models[i].name, c.name);
        TArray<VoxelVolume*> volumes;
        TArray<TTransform> transforms;
        const TString path = TString((folder / "first/").c_str()) + c.name + ".vox";
        ASSERT_TRUE(loadVox(cache, *store, path, volumes, transforms, nullptr, 1.0f));
        ASSERT_EQ(volumes.count(), 1);
        const VoxelVolume& v = *volumes[0];
        EXPECT_EQ(v.sizeX, c.sizeX);
        EXPECT_EQ(v.sizeY, c.sizeY);
        EXPECT_EQ(v.sizeZ, c.sizeZ);
        EXPECT_EQ(v.voxelSize, 0.1f);
        const Palette& palette = *store->getPalette(v.paletteIndex);
        std::set<int> kinds;
        size_t count = 0;
        for (int cell = 0; cell < v.sizeX * v.sizeY * v.sizeZ; cell++) {
            const uint8_t index = v.voxels[cell];
            if (index == 0)
                continue;
            ++count;
            kinds.insert(palette.materials[index].kind);
            EXPECT_TRUE(palette.materials[index].used());
        }
        EXPECT_EQ(kinds, c.kinds);
        // Two entries of a model on one cell would fill a single voxel, so this also catches
        // duplicates.
        EXPECT_EQ(count, models[i].voxels.size());
        EXPECT_GT(count, 0u);
        total += count;
        // The volumes are the caller's to delete, and v refers to the first of them, so this comes
        // after the last check.
        for (VoxelVolume* volume : volumes)
            delete volume;
    }
    // Small enough to draw without a graphics card.
    EXPECT_LT(total, 300000u);
}

TEST(LevelModels, firstLevelReadsAsTheDocumentItDescribes)
{
    const std::string text = readFile(std::string(BROKVALE_SOURCE_DIR) + "/data/level/first.xml");
    ASSERT_FALSE(text.empty());
    Editor editor;
    // The road level loading takes: the document, then its resolved form read again.
    DocEntity* document = readLevel(editor, text);
    ASSERT_NE(document, nullptr);
    TMemoryStream resolved;
    ASSERT_TRUE(editor.writeLevelXml(resolved, document, true));
    // The second tree is parsed from a copy of the resolved bytes, so the first can go right
    // after. Deleting it before the check on root means a failed check does not leave it behind.
    DocEntity* root = readLevel(editor, std::string(reinterpret_cast<const char*>(resolved.data()), resolved.size()));
    editor.deleteEntity(document);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->type, EditorScene);

    std::vector<DocEntity*> all;
    collect(root, all);
    std::map<std::string, int> kinds;
    for (const DocEntity* e : all)
        kinds[editorTypeName(e->type).c_str()]++;
    // The whole map is compared, so an element type not listed here fails just as a wrong count
    // does.
    const std::map<std::string, int> expected = {
        {"scene", 1}, {"environment", 1}, {"boundary", 1}, {"spawnpoint", 1}, {"group", 4}, {"body", 6},
        {"vox", 25},  {"joint", 1},       {"rope", 1},     {"location", 5}, {"vehicle", 1}, {"wheel", 4},
        {"script", 1}, {"trigger", 1},    {"light", 1},
    };
    EXPECT_EQ(kinds, expected);

    TempFolder folder;
    // Owns the volumes that the placed records point at, so it has to stay in scope until the
    // joint checks are done.
    const std::map<std::string, LoadedModel> models = loadModels(folder / "first");
    std::vector<Placed> placed;
    for (const DocEntity* e : all) {
        if (e->type != EditorVox)
            continue;
        const std::string file = property(e, "file").c_str();
        SCOPED_TRACE(file);
        // Every model the level names is one the build makes.
        ASSERT_EQ(file.rfind("LEVEL/", 0), 0u);
        // The prefix check has shown at least six characters, so this subtraction cannot wrap.
        ASSERT_EQ(file.substr(file.size() - 4), ".vox");
        // Cuts the six characters of the prefix and the four of the extension: "LEVEL/crate.vox"
        // has 15, and the 5 from position 6 are "crate".
        const auto model = models.find(file.substr(6, file.size() - 10));
        ASSERT_NE(model, models.end());
        const bool prop = property(e, "prop") == "true";
        // The builder makes nothing of voxels outside every body unless they are a prop of their own.
        EXPECT_TRUE(prop || withinBody(e));
        TTransform pose;
        // The model's own transform lies within its element's frame, so it is applied first and
        // the element's world transform after it.
        e->worldTransform().multiply(pose, model->second.transform);
        TAabb local;
        model->second.volume->localBounds(local);
        placed.push_back({e, model->second.volume.get(), pose, transformedBox(pose, local), prop});
    }
    // The other 14 of the 25 models therefore have to sit inside bodies.
    EXPECT_EQ(std::count_if(placed.begin(), placed.end(), [](const Placed& p) { return p.prop; }), 11);

    // Nothing starts inside something else, so the first step pushes nothing apart.
    for (size_t i = 0; i < placed.size(); i++)
        for (size_t j = i + 1; j < placed.size(); j++)
            EXPECT_FALSE(boxesOverlap(placed[i].box, placed[j].box) && voxelsOverlap(placed[i], placed[j]))
                << property(placed[i].e, "file").c_str() << " at " << property(placed[i].e, "pos").c_str() << " and "
                << property(placed[j].e, "file").c_str() << " at " << property(placed[j].e, "pos").c_str();

    // The joints find what they join: the hinge two models within its reach, each rope end one.
    for (const DocEntity* e : all) {
        if (e->type != EditorJoint && e->type != EditorRope)
            continue;
        const float reach = property(e, "size").toFloat();
        std::vector<TVec3> points;
        // A joint acts at its own position, while a rope is judged by its child elements, which
        // mark its ends.
        if (e->type == EditorJoint)
            points.push_back(e->worldTransform().position);
        for (const DocEntity* child : e->children)
            points.push_back(child->worldTransform().position);
        for (const TVec3& p : points) {
            int near = 0;
            for (const Placed& q : placed)
                near += distanceToVoxels(p, q) <= reach;
            EXPECT_EQ(near, e->type == EditorJoint ? 2 : 1) << p.toString().c_str();
        }
    }
    // Comes last because the element list and the placed records still point into this tree.
    editor.deleteEntity(root);
}
