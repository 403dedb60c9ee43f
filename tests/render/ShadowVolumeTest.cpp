// tests/render/ShadowVolumeTest.cpp
#include "../voxel/BodyTestScene.h"

#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/GlTest.h"

#include "core/threads/TThreadPool.h"
#include "graphics/TRenderContext.h"
#include "physics/PhysicsWorld.h"
#include "render/ShadowVolume.h"

#include <GL/glew.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Files the shape in the physics world's sleeping tree by its current world box.
void fileShape(Scene& scene, Shape* shape)
{
    shape->updateBounds(false);
    shape->sleepingProxy = scene.physics()->sleepingTree.insert(shape->worldBounds.min, shape->worldBounds.max, shape);
}

// A scene whose shapes are filed in the physics world's sleeping tree, where the occupancy query finds them;
// the scene takes them out again as it deletes them.
class ShadowVolumeScene : public BodyTestScene
{
protected:
    void file(Shape* shape) { fileShape(scene(), shape); }

    // What the scene load gives the level's volume: the game's palettes and workers, no GL context.
    ShadowVolumeServices services() { return {game.game.paletteStore(), game.game.threadPool(), false}; }

    // A body at the origin with one voxel shape placed by local, filed.
    Shape* fileVoxels(int sx, int sy, int sz, uint8_t index, const TTransform& local)
    {
        Shape* shape = voxelShape(new Body(scene()), sx, sy, sz, index, local);
        file(shape);
        return shape;
    }

    // updateAll and the bytes of its one task (the volume must be at most 5 m deep), before finishTasks.
    static std::vector<uint8_t> refillWhole(ShadowVolume& volume, Scene* scene)
    {
        volume.updateAll(scene);
        EXPECT_EQ(volume.tasks.count(), 1);
        const ShadowVolume::ShadowTask& task = volume.tasks[0];
        std::vector<uint8_t> bytes(task.data.data, task.data.data + levelBytes(volume));
        volume.finishTasks();
        return bytes;
    }

    // The bytes of the three levels of the whole volume.
    static size_t levelBytes(const ShadowVolume& volume)
    {
        const size_t texels = size_t(volume.sizeX) * size_t(volume.sizeY) * size_t(volume.sizeZ);
        return texels + texels / 8 + texels / 64;
    }

    // The indices of the non-zero bytes, with their values.
    static std::vector<std::pair<size_t, int>> nonZero(const std::vector<uint8_t>& bytes)
    {
        std::vector<std::pair<size_t, int>> out;
        for (size_t i = 0; i < bytes.size(); i++) {
            if (bytes[i] != 0)
                out.push_back({i, bytes[i]});
        }
        return out;
    }
};

// 8 × 8 × 8 texels of 0.2 m: origin (-0.8, 0, -0.8); level 1 starts at byte 512, level 2 at 576.
constexpr size_t level1 = 512;
constexpr size_t level2 = 576;

size_t at0(int x, int y, int z) { return size_t(x + 8 * (y + 8 * z)); }
size_t at1(int x, int y, int z) { return level1 + size_t(x + 4 * (y + 4 * z)); }
size_t at2(int x, int y, int z) { return level2 + size_t(x + 2 * (y + 2 * z)); }

TEST_F(ShadowVolumeScene, oneOpaqueVoxelSetsOneOctantAndItsParents)
{
    // The voxel's centre (-0.05, 0.25, 0.05) is texel coordinate (3.75, 1.25, 4.25): texel (3, 1, 4), upper
    // half in x only, so bit 1. Level 1 (1, 0, 2) sees child (1, 1, 0), bit 3; level 2 (0, 0, 1) child
    // (1, 0, 0), bit 1.
    Shape* shape = fileVoxels(1, 1, 1, indexOfKind(MaterialWood), TTransform(TVec3(-0.1f, 0.2f, 0.0f), TQuat()));
    ShadowVolume volume(8, 8, 8, 0.2f, services());
    const std::vector<std::pair<size_t, int>> expected = {{at0(3, 1, 4), 1 << 1}, {at1(1, 0, 2), 1 << 3},
                                                          {at2(0, 0, 1), 1 << 1}};
    EXPECT_EQ(nonZero(refillWhole(volume, &scene())), expected);

    // Cutting the voxel away and refilling leaves every level empty.
    shape->volume->voxels[0] = 0;
    EXPECT_TRUE(nonZero(refillWhole(volume, &scene())).empty());
}

TEST_F(ShadowVolumeScene, theMatterBoxHoldsTheFilledLevel2CellsAndNeverShrinks)
{
    auto box = [](const ShadowVolume& volume) {
        TVec3 min, max;
        volume.getMatterBox(min, max);
        return std::vector<float>{min.x, min.y, min.z, max.x, max.y, max.z};
    };
    ShadowVolume volume(8, 8, 8, 0.2f, services());
    EXPECT_EQ(box(volume), std::vector<float>(6, 0.0f)) << "nothing filled yet";

    // The voxel of the test above lies in level-2 cell (0, 0, 1): texels 0..4, 0..4, 4..8.
    Shape* shape = fileVoxels(1, 1, 1, indexOfKind(MaterialWood), TTransform(TVec3(-0.1f, 0.2f, 0.0f), TQuat()));
    refillWhole(volume, &scene());
    const std::vector<float> oneCell = {0.0f, 0.0f, 0.8f, 0.8f, 0.8f, 1.6f};
    EXPECT_EQ(box(volume), oneCell);

    // Matter taken away keeps the box (it still holds all there is); matter elsewhere grows it.
    shape->volume->voxels[0] = 0;
    refillWhole(volume, &scene());
    EXPECT_EQ(box(volume), oneCell);
    fileVoxels(1, 1, 1, indexOfKind(MaterialWood), TTransform(TVec3(0.5f, 1.3f, -0.7f), TQuat()));
    refillWhole(volume, &scene());
    EXPECT_EQ(box(volume), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.6f, 1.6f, 1.6f}));
}

TEST_F(ShadowVolumeScene, glassAndEmptyGridsOccupyNothing)
{
    fileVoxels(3, 3, 3, translucentIndex, TTransform());
    // A grid trimmed to nothing, filed with a box as if it still had cells: no voxel is read.
    Shape* empty = voxelShape(new Body(scene()), 1, 1, 1, indexOfKind(MaterialWood));
    ASSERT_TRUE(empty->volume->allocate(0, 0, 0));
    empty->sleepingProxy = scene().physics()->sleepingTree.insert(TVec3(-1, 0, -1), TVec3(1, 1, 1), empty);
    // A box hull is not a sphere: it writes nothing.
    Shape* box = boxShape(new Body(scene()), TVec3(0.3f, 0.3f, 0.3f), TTransform(TVec3(0, 0.5f, 0), TQuat()));
    file(box);
    ShadowVolume volume(8, 8, 8, 0.2f, services());
    EXPECT_TRUE(nonZero(refillWhole(volume, &scene())).empty());
}

TEST_F(ShadowVolumeScene, aTurnedShapeMovesItsBits)
{
    // Two voxels along local x with centres (0.05, 0.25, 0.05) and (0.15, 0.25, 0.05): texel (4, 1, 4), lower
    // and upper half in x, bits 0 and 1. Turned 90 degrees about y, local x points to world -z: centres
    // (0.05, 0.25, -0.05) and (0.05, 0.25, -0.15), texel (4, 1, 3), upper and lower half in z, bits 4 and 0.
    Shape* shape = fileVoxels(2, 1, 1, indexOfKind(MaterialRock), TTransform(TVec3(0, 0.2f, 0), TQuat()));
    ShadowVolume volume(8, 8, 8, 0.2f, services());
    std::vector<uint8_t> bytes = refillWhole(volume, &scene());
    EXPECT_EQ(bytes[at0(4, 1, 4)], 0x03);

    scene().physics()->removeShape(shape);
    shape->localTransform.rotation = quatAxisAngle(TVec3(0, 1, 0), 1.5707964f);
    file(shape);
    bytes = refillWhole(volume, &scene());
    EXPECT_EQ(bytes[at0(4, 1, 4)], 0);
    EXPECT_EQ(bytes[at0(4, 1, 3)], 0x11);
    EXPECT_EQ(nonZero(std::vector<uint8_t>(bytes.begin(), bytes.begin() + level1)).size(), 1u);
}

TEST_F(ShadowVolumeScene, aSphereSetsTheOctantsWhoseSamplesItHolds)
{
    // Centred on the texel corner (0, 0.4, 0), radius 0.35 m.
    const TVec3 center(0.0f, 0.4f, 0.0f);
    const float radius = 0.35f;
    Body* body = new Body(scene());
    body->transform.position = center;
    Shape* sphere = new Shape(body);
    sphere->convex = new Convex;
    sphere->convex->makeSphere(radius, false);
    file(sphere);
    ShadowVolume volume(8, 8, 8, 0.2f, services());
    const std::vector<uint8_t> bytes = refillWhole(volume, &scene());

    // Brute force over every texel and sample of the volume.
    int bitsSet = 0;
    for (int z = 0; z < 8; z++) {
        for (int y = 0; y < 8; y++) {
            for (int x = 0; x < 8; x++) {
                uint8_t expected = 0;
                for (int j = 0; j < 8; j++) {
                    const TVec3 sample = volume.origin + TVec3(float(x) + ((j & 1) ? 0.75f : 0.25f),
                                                               float(y) + ((j & 2) ? 0.75f : 0.25f),
                                                               float(z) + ((j & 4) ? 0.75f : 0.25f)) * 0.2f;
                    if (lengthSquared(sample - center) < radius * radius)
                        expected |= uint8_t(1 << j);
                }
                SCOPED_TRACE(testing::Message() << "texel " << x << " " << y << " " << z);
                EXPECT_EQ(bytes[at0(x, y, z)], expected);
                for (int j = 0; j < 8; j++)
                    bitsSet += (expected >> j) & 1;
            }
        }
    }
    // The samples at 0.05 and 0.15 m from the corner planes: the 8 nearest per octant of the sphere, and more.
    EXPECT_GT(bitsSet, 8);
}

TEST_F(ShadowVolumeScene, eachCoarserLevelsBitTellsThatItsChildIsNotEmpty)
{
    // 20 x 12 x 20 texels: the rows of level 0 are read eight bytes at a time and their last four one by one.
    // Voxels scattered through it, in clumps and alone, leave most of it empty.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> across(-2.0f, 1.9f), up(0.0f, 2.3f);
    for (int i = 0; i < 40; i++) {
        const TVec3 at(across(random), up(random), across(random));
        fileVoxels(1 + i % 3, 1, 1 + i % 2, indexOfKind(MaterialRock), TTransform(at, TQuat()));
    }
    ShadowVolume volume(20, 12, 20, 0.2f, services());
    const std::vector<uint8_t> bytes = refillWhole(volume, &scene());

    int w = 20, h = 12, d = 20;
    size_t fine = 0;
    int fineFilled = 0;
    for (int level = 1; level <= 2; level++) {
        const size_t coarse = fine + size_t(w) * size_t(h) * size_t(d);
        w /= 2;
        h /= 2;
        d /= 2;
        for (int z = 0; z < d; z++) {
            for (int y = 0; y < h; y++) {
                for (int x = 0; x < w; x++) {
                    uint8_t expected = 0;
                    for (int child = 0; child < 8; child++) {
                        const int fx = 2 * x + (child & 1), fy = 2 * y + ((child >> 1) & 1), fz = 2 * z + (child >> 2);
                        if (bytes[fine + size_t(fx + 2 * w * (fy + 2 * h * fz))] != 0)
                            expected |= uint8_t(1 << child);
                    }
                    SCOPED_TRACE(testing::Message() << "level " << level << " texel " << x << " " << y << " " << z);
                    EXPECT_EQ(bytes[coarse + size_t(x + w * (y + h * z))], expected);
                    fineFilled += expected != 0 ? 1 : 0;
                }
            }
        }
        fine = coarse;
    }
    EXPECT_GT(fineFilled, 40) << "the voxels fill texels of both levels";
}

TEST_F(ShadowVolumeScene, regionsAreAlignedAndInsideTheVolume)
{
    ShadowVolume volume(40, 20, 36, 0.2f, services());  // x -4 .. 4, y 0 .. 4, z -3.6 .. 3.6
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
    for (int i = 0; i < 500; i++) {
        TAabb box;
        box.includePoint(TVec3(coordinate(random), coordinate(random), coordinate(random)));
        box.includePoint(TVec3(coordinate(random), coordinate(random), coordinate(random)));
        ShadowVolume::ShadowTask task;
        task.scene = &scene();
        task.volume = &volume;
        task.box = box;
        task.run();
        SCOPED_TRACE(testing::Message() << "box " << box.min.toString().c_str() << " " << box.max.toString().c_str());
        const int region[3][2] = {{task.regionX, task.regionWidth}, {task.regionY, task.regionHeight},
                                  {task.regionZ, task.regionDepth}};
        const int sizes[3] = {volume.sizeX, volume.sizeY, volume.sizeZ};
        for (int a = 0; a < 3; a++) {
            EXPECT_EQ(region[a][0] % 4, 0);
            EXPECT_EQ(region[a][1] % 4, 0);
            EXPECT_GE(region[a][0], 0);
            EXPECT_GE(region[a][1], 0);
            EXPECT_LE(region[a][0] + region[a][1], sizes[a]);
        }
    }

    struct BoxCase
    {
        const char* name;
        TAabb box;
        bool empty;
    };
    const float nan = std::nanf("");
    const BoxCase cases[] = {
        {"wholly outside", TAabb(TVec3(10, 10, 10), TVec3(11, 11, 11)), true},
        {"below the floor", TAabb(TVec3(-1, -5, -1), TVec3(1, -3, 1)), true},
        {"the empty box", TAabb(), true},
        {"not a number", TAabb(TVec3(nan, nan, nan), TVec3(nan, nan, nan)), true},
        {"a point inside", TAabb(TVec3(0.1f, 1.0f, 0.1f), TVec3(0.1f, 1.0f, 0.1f)), false},
        {"infinite", TAabb(TVec3(-INFINITY, -INFINITY, -INFINITY), TVec3(INFINITY, INFINITY, INFINITY)), false},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        ShadowVolume::ShadowTask task;
        task.scene = &scene();
        task.volume = &volume;
        task.box = c.box;
        task.run();
        const int64_t texels = int64_t(task.regionWidth) * task.regionHeight * task.regionDepth;
        EXPECT_EQ(texels == 0, c.empty);
        EXPECT_EQ(task.data.data == nullptr, c.empty);
        if (!c.empty) {
            EXPECT_GE(task.regionWidth, 4);
            EXPECT_GE(task.regionHeight, 4);
            EXPECT_GE(task.regionDepth, 4);
        }
    }
    // An empty region takes part in the update like any other.
    TArray<TAabb> boxes;
    boxes.append(cases[0].box);
    boxes.append(cases[4].box);
    volume.updateBoxes(&scene(), boxes);
    EXPECT_EQ(volume.tasks.count(), 2);
    volume.finishTasks();
    EXPECT_TRUE(volume.tasks.empty());
}

TEST_F(ShadowVolumeScene, sizesAreRoundedAndOutsideSizesClamped)
{
    struct SizeCase
    {
        const char* name;
        int x, y, z;
        float texel;
        int wantX, wantY, wantZ;
        float wantTexel;
        bool warns;
    };
    const SizeCase cases[] = {
        {"rounded up to 4", 125, 1, 6, 0.2f, 128, 4, 8, 0.2f, false},
        {"multiples stay", 512, 256, 512, 0.1f, 512, 256, 512, 0.1f, false},
        {"the default level", 500, 125, 500, 0.2f, 500, 128, 500, 0.2f, false},
        {"zero and negative", 0, -7, 8, 0.2f, 4, 4, 8, 0.2f, true},
        {"beyond the largest side", 100000, 8, 8, 0.2f, 2048, 8, 8, 0.2f, true},
        {"beyond the budget", 2048, 2048, 2048, 0.2f, 512, 512, 1024, 0.2f, true},
        {"texel not a number", 8, 8, 8, std::nanf(""), 8, 8, 8, 0.2f, true},
        {"texel zero", 8, 8, 8, 0.0f, 8, 8, 8, 0.2f, true},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ShadowVolume> made;
        const std::string printed = printedBy([&] { made = std::make_unique<ShadowVolume>(c.x, c.y, c.z, c.texel); });
        const ShadowVolume& volume = *made;
        EXPECT_EQ(volume.sizeX, c.wantX);
        EXPECT_EQ(volume.sizeY, c.wantY);
        EXPECT_EQ(volume.sizeZ, c.wantZ);
        EXPECT_EQ(volume.texelSize, c.wantTexel);
        EXPECT_LE(int64_t(volume.sizeX) * volume.sizeY * volume.sizeZ, ShadowVolume::maxTexels);
        EXPECT_EQ(printed.find("Warning: Occupancy volume") != std::string::npos, c.warns) << printed;
    }

    ShadowVolume level(500, 125, 500, 0.2f, services());
    TAabb bounds;
    level.getBounds(bounds);
    EXPECT_NEAR(bounds.min.x, -50.0f, 1e-4f);
    EXPECT_EQ(bounds.min.y, 0.0f);
    EXPECT_NEAR(bounds.min.z, -50.0f, 1e-4f);
    EXPECT_NEAR(bounds.max.x, 50.0f, 1e-4f);
    EXPECT_NEAR(bounds.max.y, 25.6f, 1e-4f);
    EXPECT_NEAR(bounds.max.z, 50.0f, 1e-4f);
    // Twenty slabs of 5 m, queued a batch at a time: the first holds the slabs from the front up to the
    // batch's texels, finishTasks refills the rest, the last (z 45 .. 50, where a shape stands) included.
    fileVoxels(4, 4, 4, indexOfKind(MaterialWood), TTransform(TVec3(0, 1, 47), TQuat()));
    level.updateAll(&scene());
    ASSERT_GT(level.tasks.count(), 1);
    EXPECT_LT(level.tasks.count(), 20);
    int64_t queued = 0;
    for (int i = 0; i < level.tasks.count(); i++) {
        const ShadowVolume::ShadowTask& slab = level.tasks[i];
        EXPECT_NEAR(slab.box.min.z, -50.0f + 5.0f * float(i), 1e-4f);
        queued += int64_t(slab.regionWidth) * slab.regionHeight * slab.regionDepth;
    }
    EXPECT_LE(queued, ShadowVolume::refillTexelsPerBatch);
    level.finishTasks();
    EXPECT_TRUE(level.tasks.empty());
    TVec3 matterMin, matterMax;
    level.getMatterBox(matterMin, matterMax);
    EXPECT_GT(matterMax.z, 95.0f) << "the last slab was refilled";
}

namespace {

// Level 0 of each task's region put in its place in the whole volume's level 0 (x fastest, then y, z).
void placeLevel0(const ShadowVolume& volume, std::vector<uint8_t>& whole)
{
    for (const ShadowVolume::ShadowTask& task : volume.tasks) {
        for (int z = 0; z < task.regionDepth; z++)
            for (int y = 0; y < task.regionHeight; y++)
                for (int x = 0; x < task.regionWidth; x++)
                    whole[size_t(task.regionX + x) +
                          size_t(volume.sizeX) * (size_t(task.regionY + y) + size_t(volume.sizeY) * size_t(task.regionZ + z))] =
                        task.data.data[x + task.regionWidth * (y + task.regionHeight * size_t(z))];
    }
}

} // namespace

// Changed boxes over more texels than an update rebuilds (awake bodies of huge boxes): each update queues
// at most its texels in pieces of bounded size, the rest follows in later updates with one line, and the
// volume ends with the bytes of a whole refill. Boxes asked for again every update keep it bounded too.
TEST_F(ShadowVolumeScene, refillsPastAnUpdatesTexelsFollowInLaterUpdates)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> place(-40.0f, 40.0f);
    for (int i = 0; i < 40; i++)
        fileVoxels(9, 7, 5, indexOfKind(MaterialWood), TTransform(TVec3(place(random), 2.0f, place(random)), TQuat()));
    ShadowVolume volume(400, 64, 720, 0.2f, services());  // 18.4 M texels
    const size_t texels = size_t(volume.sizeX) * size_t(volume.sizeY) * size_t(volume.sizeZ);
    std::vector<uint8_t> whole(texels, 0xEE);
    volume.updateAll(&scene());
    placeLevel0(volume, whole);
    volume.finishTasks();
    ASSERT_GT(nonZero(whole).size(), 1000u);

    TAabb bounds;
    volume.getBounds(bounds);
    TArray<TAabb> everything;
    everything.append(bounds);
    for (const bool askedAgain : {false, true}) {
        SCOPED_TRACE(askedAgain ? "asked again every update" : "asked once");
        std::vector<uint8_t> spread(texels, 0xEE);
        int updates = 0;
        const std::string printed = printedBy([&] {
            for (; updates < 200 && (updates == 0 || askedAgain || volume.refillsWaiting()); updates++) {
                volume.updateBoxes(&scene(), updates == 0 || askedAgain ? everything : TArray<TAabb>());
                int64_t queued = 0;
                for (const ShadowVolume::ShadowTask& task : volume.tasks) {
                    const int64_t taskTexels = int64_t(task.regionWidth) * task.regionHeight * task.regionDepth;
                    EXPECT_LE(taskTexels, ShadowVolume::maxTaskTexels);
                    queued += taskTexels;
                }
                EXPECT_LE(queued, ShadowVolume::refillTexelsPerUpdate + ShadowVolume::maxTaskTexels);
                placeLevel0(volume, spread);
                volume.finishTasks();
                if (askedAgain && updates == 3)
                    break;
            }
        });
        if (!askedAgain) {
            EXPECT_GT(updates, 1);
            EXPECT_FALSE(volume.refillsWaiting());
            EXPECT_EQ(spread, whole);
            const std::string line = "Occupancy: the changes of this level pass 8388608 texels a frame; the rest is "
                                     "refilled over the next frames\n";
            EXPECT_EQ(printed, line);
        } else {
            EXPECT_EQ(printed, "") << "one line a volume";
            EXPECT_EQ(spread, whole) << "every texel refilled within the updates";
        }
    }
}

// The pool runs the slabs in any order on any worker; the bytes are the same as on one thread.
TEST_F(ShadowVolumeScene, workersMakeTheSameBytesAsOneThread)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(-7.0f, 7.0f);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    for (int i = 0; i < 60; i++) {
        const TTransform local(TVec3(place(random), 1.0f + 0.1f * place(random), place(random)),
                               quatAxisAngle(normalize(TVec3(place(random), place(random), place(random) + 8.0f)),
                                             angle(random)));
        fileVoxels(8, 5, 7, indexOfKind(MaterialWood), local);
    }
    ShadowVolume volume(80, 20, 80, 0.2f, services());  // 16 m deep: four slabs, the last one partly outside

    auto slabBytes = [&]() {
        std::vector<std::vector<uint8_t>> out;
        for (const ShadowVolume::ShadowTask& task : volume.tasks)
            out.emplace_back(task.data.data, task.data.data + task.data.size);
        return out;
    };
    volume.updateAll(&scene());
    const std::vector<std::vector<uint8_t>> alone = slabBytes();
    volume.finishTasks();
    ASSERT_EQ(alone.size(), 4u);
    size_t set = 0;
    for (const std::vector<uint8_t>& slab : alone)
        set += nonZero(slab).size();
    EXPECT_GT(set, 100u);

    TThreadPool pool(4);
    volume.services.pool = &pool;
    volume.updateAll(&scene());
    pool.waitAll();
    EXPECT_EQ(slabBytes(), alone);
    volume.finishTasks();
}

// The volume's texture on Mesa: what finishTasks uploads, read back level by level.
class GlShadowVolume : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        context = std::make_unique<TRenderContext>();
        world = std::make_unique<TestGame>();
        insideOf(world->game).renderContext = context.get();
    }
    void TearDown() override
    {
        world.reset();
        context.reset();
        GlTest::TearDown();
    }

    static std::vector<uint8_t> readLevel(const ShadowVolume& volume, int level)
    {
        const size_t texels = size_t(volume.sizeX >> level) * size_t(volume.sizeY >> level) * size_t(volume.sizeZ >> level);
        std::vector<uint8_t> bytes(texels, 0xAB);
        glBindTexture(GL_TEXTURE_3D, volume.texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_3D, level, GL_RED_INTEGER, GL_UNSIGNED_BYTE, bytes.data());
        return bytes;
    }

    std::unique_ptr<TRenderContext> context;
    std::unique_ptr<TestGame> world;
};

TEST_F(GlShadowVolume, uploadsEachLevelAtItsRegion)
{
    // A sphere fills part of the volume; a smaller box is then refilled after the sphere went, which must
    // clear exactly its aligned region and leave the rest.
    Body* body = new Body(*g_game->scene());
    body->transform.position = TVec3(0.1f, 1.0f, 0.3f);
    Shape* sphere = new Shape(body);
    sphere->convex = new Convex;
    sphere->convex->makeSphere(0.9f, false);
    fileShape(world->scene(), sphere);

    // x -1.6 .. 1.6, y 0 .. 2.4, z -2 .. 2
    ShadowVolume volume(16, 12, 20, 0.2f, ShadowVolumeServices{world->game.paletteStore(), world->game.threadPool(), true});
    ASSERT_NE(volume.texture, 0u);
    volume.updateAll(&world->scene());
    const ShadowVolume::ShadowTask& whole = volume.tasks[0];
    ASSERT_EQ(whole.regionWidth * whole.regionHeight * whole.regionDepth, 16 * 12 * 20);
    const std::vector<uint8_t> wholeBytes(whole.data.data, whole.data.data + whole.data.size);
    volume.finishTasks();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    size_t offset = 0;
    for (int level = 0; level < 3; level++) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const std::vector<uint8_t> read = readLevel(volume, level);
        EXPECT_EQ(read, std::vector<uint8_t>(wholeBytes.begin() + ptrdiff_t(offset),
                                             wholeBytes.begin() + ptrdiff_t(offset + read.size())));
        offset += read.size();
    }
    std::vector<uint8_t> before[3] = {readLevel(volume, 0), readLevel(volume, 1), readLevel(volume, 2)};

    world->scene().physics()->removeShape(sphere);
    TArray<TAabb> boxes;
    boxes.append(TAabb(TVec3(0.05f, 0.9f, 0.25f), TVec3(0.15f, 1.1f, 0.35f)));
    boxes.append(TAabb(TVec3(30, 30, 30), TVec3(31, 31, 31)));  // outside: an empty upload
    volume.updateBoxes(&world->scene(), boxes);
    const ShadowVolume::ShadowTask& part = volume.tasks[0];
    const int x0 = part.regionX, y0 = part.regionY, z0 = part.regionZ;
    const int x1 = x0 + part.regionWidth, y1 = y0 + part.regionHeight, z1 = z0 + part.regionDepth;
    EXPECT_GT(x0 + y0 + z0, 0);
    EXPECT_LT(part.regionWidth, 16);
    volume.finishTasks();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 1);

    int cleared = 0;
    for (int level = 0; level < 3; level++) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const std::vector<uint8_t> after = readLevel(volume, level);
        const int w = volume.sizeX >> level, h = volume.sizeY >> level, d = volume.sizeZ >> level;
        for (int z = 0; z < d; z++) {
            for (int y = 0; y < h; y++) {
                for (int x = 0; x < w; x++) {
                    const size_t i = size_t(x + w * (y + h * z));
                    const bool inside = x >= (x0 >> level) && x < (x1 >> level) && y >= (y0 >> level) &&
                                        y < (y1 >> level) && z >= (z0 >> level) && z < (z1 >> level);
                    if (inside) {
                        EXPECT_EQ(after[i], 0) << x << " " << y << " " << z;
                        cleared += before[level][i] != 0;
                    } else {
                        EXPECT_EQ(after[i], before[level][i]) << x << " " << y << " " << z;
                    }
                }
            }
        }
    }
    EXPECT_GT(cleared, 0);
}

} // namespace
