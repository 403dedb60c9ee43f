// tests/voxel/DestructionTest.cpp
// Hole cutting end to end in a headless scene: what breaks off, what stays, the debris, the sounds, the
// island split of bodies, the entities made and the attachments moved.
#include "BodyTestScene.h"

#include "audio/SoundManager.h"
#include "core/math/Random.h"
#include "gameplay/Light.h"
#include "physics/Joint.h"
#include "physics/PhysicsWorld.h"
#include "support/GameTestAccess.h"
#include "support/SceneTestAccess.h"
#include "voxel/Destruction.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

namespace {

class DestructionTest : public BodyTestScene
{
protected:
    // No player: it would stand in the pieces' physics steps as a body of its own.
    DestructionTest()
    {
        insideOf(game.game).player = nullptr;
        game.player.leaveWorld();
    }

    Destruction& destruction() { return *scene().levelDestruction(); }

    // A body at position with one shape of sx × sy × sz cells of index (0.1 m), weighed and filed.
    Body* voxelBody(const TVec3& position, int sx, int sy, int sz, uint8_t index, bool dynamic,
                    float voxelSize = 0.1f)
    {
        Body* body = new Body(scene());
        body->transform.position = position;
        body->dynamic = dynamic;
        voxelShape(body, sx, sy, sz, index, TTransform(), voxelSize);
        file(body);
        return body;
    }

    void file(Body* body)
    {
        body->updateMass();
        body->updateBounds(false);
        if (body->dynamic)
            body->wake();
        scene().physics()->updateBodyProxies(body);
    }

    // The live bodies other than those listed.
    std::vector<Body*> bodiesExcept(std::initializer_list<const TArray<Body*>*> lists, std::vector<Body*> also = {})
    {
        std::vector<Body*> out;
        for (Entity* e : scene().entitiesOfType(EntityBody)) {
            Body* b = static_cast<Body*>(e);
            bool listed = std::find(also.begin(), also.end(), b) != also.end();
            for (const TArray<Body*>* list : lists)
                for (Body* l : *list)
                    listed = listed || l == b;
            if (!listed)
                out.push_back(b);
        }
        return out;
    }

    static int cellsOf(const Body* body)
    {
        TArray<Shape*> shapes;
        body->getShapes(shapes);
        int n = 0;
        for (const Shape* s : shapes) {
            if (!s->volume)
                continue;
            const int64_t cells = int64_t(s->volume->sizeX) * s->volume->sizeY * s->volume->sizeZ;
            for (int64_t i = 0; i < cells; i++)
                n += s->volume->voxels[i] != 0;
        }
        return n;
    }

    static Shape* firstShape(const Body* body)
    {
        TArray<Shape*> shapes;
        body->getShapes(shapes);
        return shapes.empty() ? nullptr : shapes[0];
    }
};

// A masonry pillar on the ground, cut through at 1 m by a hole or by the strength carve: the part above is
// set free (spinning when light) and falls.
TEST_F(DestructionTest, holeThroughThePillarBaseFreesThePartAbove)
{
    struct Case
    {
        float density;
        bool spins;
        bool byStrength;
    };
    // About 300 cells stay above the cut: near 600 kg at density 1, near 2400 kg at density 4.
    const Case cases[] = {{1.0f, true, false}, {4.0f, false, false}, {1.0f, true, true}, {4.0f, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.density << (c.byStrength ? " by strength" : " hole"));
        scene().clear();
        Body* ground = voxelBody(TVec3(-1.0f, -0.2f, -1.0f), 26, 2, 26, indexOfKind(MaterialRock), false);
        Body* pillar = new Body(scene());
        Shape* column = voxelShape(pillar, 6, 30, 4, indexOfKind(MaterialMasonry));
        column->density = c.density;
        file(pillar);

        TArray<Body*> debris;
        const size_t boxesBefore = size_t(insideOf(scene()).changedBoxes.count());
        if (c.byStrength) {
            destruction().carveBodies(2, nullptr, TVec3(0.3f, 1.0f, 0.2f), 0.9f, false, debris);
        } else {
            destruction().makeHole(nullptr, TVec3(0.3f, 1.0f, 0.2f), 0.9f, 0.9f, 0.0f, true, &debris);
            EXPECT_EQ(boxesBefore + 1, size_t(insideOf(scene()).changedBoxes.count()));
        }

        const std::vector<Body*> freed = bodiesExcept({&debris}, {ground, pillar});
        ASSERT_EQ(1u, freed.size());
        Body* top = freed[0];
        EXPECT_TRUE(top->dynamic);
        EXPECT_TRUE(top->isAwake());
        EXPECT_TRUE(top->flags & EntitySplitOff);
        EXPECT_GT(top->bounds.min.y, 1.0f);
        EXPECT_NEAR(top->bounds.max.y, 3.0f, 0.05f);
        EXPECT_FALSE(pillar->dynamic);
        EXPECT_LT(pillar->bounds.max.y, 1.0f);
        EXPECT_NEAR(c.spins ? 0.5f : 0.0f, length(top->angularVelocity), 1e-4f);
        for (Body* d : debris)
            EXPECT_NE(top, d);

        if (c.byStrength)
            continue;
        // Under the physics step it comes down.
        const float startY = top->transform.position.y;
        for (int i = 0; i < 30; i++)
            scene().physics()->step(1.0f / 60.0f);
        EXPECT_LT(top->transform.position.y, startY - 0.05f);
    }
}

TEST_F(DestructionTest, holeInTheMiddleOfASlabLeavesOneBody)
{
    Body* slab = voxelBody(TVec3(), 40, 4, 40, indexOfKind(MaterialMasonry), false);
    TArray<Body*> debris;
    destruction().makeHole(nullptr, TVec3(2.0f, 0.2f, 2.0f), 0.6f, 0.6f, 0.0f, true, &debris);
    EXPECT_LT(cellsOf(slab), 40 * 4 * 40);
    EXPECT_EQ(std::vector<Body*>{slab}, bodiesExcept({&debris}));
    TArray<Shape*> shapes;
    slab->getShapes(shapes);
    EXPECT_EQ(1, shapes.count());
    EXPECT_TRUE(shapes[0]->broken);
}

// A wooden bar cut in the middle: two bodies whose masses add up to the cells left.
TEST_F(DestructionTest, barCutInTwoKeepsItsMassLessTheRemovedCells)
{
    Body* bar = voxelBody(TVec3(), 40, 4, 4, indexOfKind(MaterialWood), true);
    const float cellMass = 0.001f * 500.0f * g_materialDensity[MaterialWood];
    EXPECT_NEAR(640 * cellMass, 1.0f / bar->invMass, 0.01f);

    TArray<Body*> debris;
    destruction().makeHole(nullptr, TVec3(2.0f, 0.2f, 0.2f), 0.7f, 0.0f, 0.0f, true, &debris);
    const std::vector<Body*> halves = bodiesExcept({&debris});
    ASSERT_EQ(2u, halves.size());
    Body* other = halves[0] == bar ? halves[1] : halves[0];
    EXPECT_TRUE(other->dynamic);
    const int left = cellsOf(bar) + cellsOf(other);
    EXPECT_LT(left, 640);
    EXPECT_NEAR(left * cellMass, 1.0f / bar->invMass + 1.0f / other->invMass, 0.01f);
    // One half on each side of the cut.
    EXPECT_TRUE((bar->bounds.max.x < 2.0f) != (other->bounds.max.x < 2.0f));
}

// The isolated-cell pass runs over the whole grid: a lone cell far from a hole that cuts nothing of the
// shape goes, and the shape follows (grid, counts, bounds) without being marked broken.
TEST_F(DestructionTest, loneCellClearedFarFromTheHoleIsRefreshed)
{
    Body* body = new Body(scene());
    Shape* shape = voxelShape(body, 26, 4, 4, indexOfKind(MaterialWood), TTransform(), 0.1f,
                              [](int x, int y, int z) { return x < 10 || (x == 25 && y == 2 && z == 2); });
    file(body);
    ASSERT_EQ(161, shape->volume->voxelCount);
    const float reachBefore = body->bounds.max.x;
    ASSERT_NEAR(2.6f, reachBefore, 0.05f);

    // The hole lies in the empty part of the shape's box, well away from every cell.
    TArray<Body*> debris;
    destruction().makeHole(nullptr, TVec3(1.75f, 0.2f, 0.2f), 0.3f, 0.0f, 0.0f, false, &debris);
    EXPECT_TRUE(debris.empty());
    EXPECT_EQ(160, cellsOf(body));
    EXPECT_EQ(160, shape->volume->voxelCount);
    EXPECT_EQ(10, shape->volume->sizeX);
    EXPECT_NEAR(reachBefore - 1.6f, body->bounds.max.x, 1e-4f);
    EXPECT_FALSE(shape->broken);
}

// Everything a hole leaves in the scene, in scene order: each body's kind, pose, mass and bounds, and its
// shapes' placement, cells, face flags and counts.
struct SceneRecord
{
    std::vector<float> numbers;
    std::vector<uint8_t> bytes;
    bool operator==(const SceneRecord&) const = default;
};

// The wall's holes give the same scene with the passes after the carve limited to the carved region as
// with every pass over the whole grid: in the middle, at an edge and a corner, through a lone cell's
// neighbourhood, beside a lone cell far away (which makes the whole pass count), and cutting a piece off
// a static and a dynamic wall.
TEST_F(DestructionTest, regionPassesLeaveTheSameSceneAsWholeGridPasses)
{
    struct Case
    {
        const char* name;
        TVec3 center;
        float radius;
        bool slit;       // a slit down x = 3 m but for a bridge that the hole takes
        bool dynamic;
        bool loneCell;   // one cell standing alone far from the hole
    };
    const Case cases[] = {
        {"middle", TVec3(2.05f, 1.55f, 0.3f), 0.8f, false, false, false},
        {"edge", TVec3(0.0f, 2.0f, 0.3f), 0.7f, false, false, false},
        {"corner", TVec3(5.9f, 3.9f, 0.6f), 1.1f, false, false, false},
        {"through", TVec3(4.0f, 2.0f, 0.3f), 1.6f, false, false, false},
        {"lone cell far away", TVec3(2.05f, 1.55f, 0.3f), 0.8f, false, false, true},
        {"cut off, static", TVec3(3.0f, 2.0f, 0.3f), 0.6f, true, false, false},
        {"cut off, dynamic", TVec3(3.0f, 2.0f, 0.3f), 0.6f, true, true, false},
        {"dynamic middle", TVec3(2.05f, 1.55f, 0.3f), 0.5f, false, true, false},
    };
    const auto wallCell = [](const Case& c, int x, int y, int z) {
        if (c.loneCell && x == 59 && y == 39 && z == 5)
            return true;
        if (c.loneCell && (x >= 58 && y >= 38 && z >= 4))
            return false;
        return !c.slit || x != 30 || (y >= 17 && y < 23 && z >= 2 && z < 4);
    };
    const auto record = [&](bool wholeGrid, const Case& c) {
        scene().clear();
        destruction().wholeGridPasses = wholeGrid;
        if (!c.dynamic)
            voxelBody(TVec3(-0.5f, -0.2f, 0.0f), 30, 2, 6, indexOfKind(MaterialRock), false);
        Body* wall = new Body(scene());
        wall->dynamic = c.dynamic;
        voxelShape(wall, 60, 40, 6, indexOfKind(MaterialPlaster), TTransform(), 0.1f,
                   [&](int x, int y, int z) { return wallCell(c, x, y, z); });
        file(wall);
        seedRandom(11);
        TArray<Body*> debris;
        destruction().makeHole(nullptr, c.center, c.radius, 0.0f, 0.0f, false, &debris);
        destruction().wholeGridPasses = false;

        SceneRecord out;
        for (Entity* e : scene().entitiesOfType(EntityBody)) {
            const Body* body = static_cast<const Body*>(e);
            out.bytes.push_back(body->dynamic);
            const float pose[] = {body->transform.position.x, body->transform.position.y,
                                  body->transform.position.z, body->invMass, body->bounds.min.x,
                                  body->bounds.min.y, body->bounds.min.z, body->bounds.max.x,
                                  body->bounds.max.y, body->bounds.max.z};
            out.numbers.insert(out.numbers.end(), std::begin(pose), std::end(pose));
            TArray<Shape*> shapes;
            body->getShapes(shapes);
            for (const Shape* shape : shapes) {
                const VoxelVolume* v = shape->volume;
                const float placement[] = {shape->localTransform.position.x, shape->localTransform.position.y,
                                           shape->localTransform.position.z, float(v->sizeX), float(v->sizeY),
                                           float(v->sizeZ), float(v->voxelCount), float(v->dominantIndex)};
                out.numbers.insert(out.numbers.end(), std::begin(placement), std::end(placement));
                const int64_t cells = int64_t(v->sizeX) * v->sizeY * v->sizeZ;
                out.bytes.insert(out.bytes.end(), v->voxels, v->voxels + cells);
                out.bytes.insert(out.bytes.end(), v->faceFlags, v->faceFlags + cells);
            }
        }
        // Each body that is neither the ground, the wall nor debris was cut off.
        const int cutOff = scene().entitiesOfType(EntityBody).count() - int(debris.count()) - (c.dynamic ? 1 : 2);
        EXPECT_EQ(c.slit ? 1 : 0, cutOff);
        return std::make_pair(out, int(debris.count()));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [reference, referenceDebris] = record(true, c);
        const auto [limited, limitedDebris] = record(false, c);
        EXPECT_GT(limitedDebris, 0);
        EXPECT_EQ(referenceDebris, limitedDebris);
        EXPECT_EQ(reference.numbers, limited.numbers);
        EXPECT_TRUE(reference.bytes == limited.bytes);
    }
}

TEST_F(DestructionTest, debrisBodiesAreMadeAndMarked)
{
    Body* slab = voxelBody(TVec3(), 20, 20, 4, indexOfKind(MaterialWood), false);
    TArray<Body*> debris;
    destruction().makeHole(nullptr, TVec3(1.0f, 1.0f, 0.2f), 1.0f, 0.0f, 0.0f, true, &debris);
    ASSERT_FALSE(debris.empty());
    for (Body* d : debris) {
        EXPECT_TRUE(d->dynamic);
        EXPECT_TRUE(d->flags & EntitySplitOff);
        Shape* piece = firstShape(d);
        ASSERT_NE(nullptr, piece);
        EXPECT_TRUE(piece->Entity::flags & EntitySplitOff);
        EXPECT_TRUE(piece->broken);
        EXPECT_EQ(0.0f, piece->emissiveScale);
    }
    // Sound set of wood, size by the removed count (well above 150 here).
    EXPECT_EQ(1.0f, g_game->soundManager()->builtIn().breakBanks[0][2].lastVolume + g_game->soundManager()->builtIn().breakBanks[0][1].lastVolume);
    EXPECT_FALSE(std::find(debris.begin(), debris.end(), slab) != debris.end());

    // The small pieces out of a thin glass pane count as debris for the physics.
    Body* pane = voxelBody(TVec3(0.0f, 0.0f, 3.0f), 20, 20, 1, indexOfKind(MaterialGlass), false);
    debris.clear();
    destruction().makeHole(pane, TVec3(1.0f, 1.0f, 3.05f), 0.5f, 0.0f, 0.0f, false, &debris);
    ASSERT_FALSE(debris.empty());
    for (Body* d : debris)
        EXPECT_TRUE(d->isDebris());
}

TEST_F(DestructionTest, unbreakableAndOtherBodiesKeepTheirCells)
{
    Body* a = voxelBody(TVec3(), 10, 10, 2, indexOfKind(MaterialWood), false);
    Body* b = voxelBody(TVec3(0.0f, 0.0f, 0.2f), 10, 10, 2, indexOfKind(MaterialWood), false);
    a->setTag("unbreakable", "");
    const int bodies = scene().entitiesOfType(EntityBody).count();
    destruction().makeHole(nullptr, TVec3(0.5f, 0.5f, 0.2f), 0.5f, 0.0f, 0.0f, true, nullptr);
    EXPECT_EQ(200, cellsOf(a));
    EXPECT_LT(cellsOf(b), 200);

    a->removeTag("unbreakable");
    Body* c = voxelBody(TVec3(0.0f, 0.0f, -0.2f), 10, 10, 2, indexOfKind(MaterialWood), false);
    destruction().makeHole(c, TVec3(0.5f, 0.5f, 0.1f), 0.5f, 0.0f, 0.0f, true, nullptr);
    EXPECT_EQ(200, cellsOf(a));
    EXPECT_LT(cellsOf(c), 200);
    EXPECT_GE(scene().entitiesOfType(EntityBody).count(), bodies + 1);
}

// A grid wholly inside the hole falls out as one untouched piece, so it keeps its cells; it still counts
// as cut (broken, dark, the break sound sized by the cells), with sound set 0 since no piece was made.
TEST_F(DestructionTest, wholeGridInsideKeepsItsCellsAndSoundsByCount)
{
    const std::pair<int, int> cases[] = {{150, 0}, {151, 1}, {500, 1}, {501, 2}};
    SoundManager& sounds = *g_game->soundManager();
    for (const std::pair<int, int>& c : cases) {
        // Plain names, not a structured binding: the fill lambda below captures the count.
        const int cells = c.first;
        const int sizeClass = c.second;
        SCOPED_TRACE(cells);
        scene().clear();
        for (auto& set : sounds.builtIn().breakBanks)
            for (TAudioBank& bank : set)
                bank.lastVolume = 0.0f;
        Body* body = new Body(scene());
        Shape* shape = voxelShape(body, 32, 32, 1, indexOfKind(MaterialGlass), TTransform(), 0.001f,
                                  [&](int x, int y, int) { return x + 32 * y < cells; });
        file(body);
        TArray<Body*> debris;
        destruction().makeHole(nullptr, TVec3(0.016f, 0.008f, 0.0005f), 0.45f, 0.0f, 0.0f, true, &debris);
        EXPECT_TRUE(debris.empty());
        EXPECT_EQ(cells, cellsOf(body));
        EXPECT_TRUE(shape->broken);
        EXPECT_EQ(0.0f, shape->emissiveScale);
        for (int c = 0; c < 3; c++) {
            EXPECT_EQ(c == sizeClass ? 1.0f : 0.0f, sounds.builtIn().breakBanks[0][c].lastVolume);
            EXPECT_EQ(0.0f, sounds.builtIn().breakBanks[3][c].lastVolume);  // glass's own set
        }
    }
}

// Two shapes of one dynamic body in the hole: the body's shapes are regrouped even though no cell of
// the rock breaks, and the one that touches nothing leaves.
TEST_F(DestructionTest, twoShapesInOneHoleRegroupTheBody)
{
    Body* body = new Body(scene());
    body->dynamic = true;
    Shape* big = voxelShape(body, 4, 4, 4, indexOfKind(MaterialRock));
    TTransform apart;
    apart.position = TVec3(0.6f, 0.0f, 0.0f);
    Shape* small = voxelShape(body, 2, 2, 2, indexOfKind(MaterialRock), apart);
    file(body);
    destruction().makeHole(nullptr, TVec3(0.5f, 0.1f, 0.1f), 0.3f, 0.3f, 0.3f, false, nullptr);
    EXPECT_EQ(body, big->body());
    ASSERT_NE(body, small->body());
    EXPECT_TRUE(small->body()->dynamic);
    EXPECT_TRUE(small->body()->flags & EntitySplitOff);
    EXPECT_EQ(64, cellsOf(body));
}

TEST_F(DestructionTest, splitBodyOfADynamicBodyKeepsTheLargestGrid)
{
    Body* body = new Body(scene());
    body->dynamic = true;
    TTransform atC, atB;
    atC.position = TVec3(0.4f, 0.0f, 0.0f);
    atB.position = TVec3(3.0f, 0.0f, 0.0f);
    Shape* a = voxelShape(body, 4, 4, 4, 1);
    Shape* b = voxelShape(body, 8, 2, 4, 1, atB);  // 64 cells, as many as a: the earlier shape wins
    Shape* c = voxelShape(body, 2, 2, 2, 1, atC);  // touches a
    file(body);
    TTransform before;
    b->worldTransform(before);
    TArray<Body*> out;
    destruction().splitBody(body->bounds, body, out);
    ASSERT_EQ(1, out.count());
    EXPECT_EQ(out[0], b->body());
    EXPECT_EQ(body, a->body());
    EXPECT_EQ(body, c->body());
    TTransform after;
    b->worldTransform(after);
    EXPECT_EQ(before.position.x, after.position.x);
    EXPECT_EQ(before.position.y, after.position.y);

    // Without any grid with cells every island moves.
    Body* hollow = new Body(scene());
    hollow->dynamic = true;
    boxShape(hollow, TVec3(0.1f, 0.1f, 0.1f));
    file(hollow);
    out.clear();
    destruction().splitBody(hollow->bounds, hollow, out);
    EXPECT_EQ(1, out.count());
    EXPECT_EQ(nullptr, firstShape(hollow));
}

// Many small shapes scattered so that some touch: the body splits along exactly the groups that a test
// of every pair finds (bounds overlap and contact), and for a static body every group touching a static
// anchor stays.
TEST_F(DestructionTest, splitBodyGroupsShapesAsEveryPairSays)
{
    for (const bool dynamic : {true, false}) {
        for (const unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << (dynamic ? "dynamic " : "static ") << seed);
            scene().clear();
            std::mt19937 random(seed);
            std::vector<Shape*> anchors;
            if (!dynamic) {
                for (int k = 0; k < 12; k++) {
                    Body* anchor = voxelBody(TVec3(float(random() % 24) * 0.1f, float(random() % 24) * 0.1f, 0.0f),
                                             2, 2, 2, indexOfKind(MaterialRock), false);
                    anchors.push_back(firstShape(anchor));
                }
            }
            Body* body = new Body(scene());
            body->dynamic = dynamic;
            std::vector<Shape*> shapes;
            for (int k = 0; k < 60; k++) {
                TTransform at;
                at.position = TVec3(float(random() % 24) * 0.1f, float(random() % 24) * 0.1f, float(random() % 3) * 0.1f);
                shapes.push_back(voxelShape(body, 2, 2, 2, indexOfKind(MaterialRock), at));
            }
            file(body);

            // The reference: union-find over every joined pair, and the groups touching an anchor.
            PhysicsWorld& world = *scene().physics();
            const auto overlap = [](const TAabb& a, const TAabb& b) {
                return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
                       a.min.z <= b.max.z && b.min.z <= a.max.z;
            };
            std::vector<size_t> parent(shapes.size());
            std::iota(parent.begin(), parent.end(), size_t(0));
            const std::function<size_t(size_t)> find = [&](size_t i) {
                return parent[i] == i ? i : parent[i] = find(parent[i]);
            };
            for (size_t i = 0; i < shapes.size(); i++)
                for (size_t j = i + 1; j < shapes.size(); j++)
                    if (overlap(shapes[i]->worldBounds, shapes[j]->worldBounds) &&
                        world.shapesTouching(shapes[i], shapes[j]))
                        parent[find(i)] = find(j);
            std::vector<bool> anchoredGroup(shapes.size(), false);
            for (size_t i = 0; i < shapes.size(); i++)
                for (Shape* anchor : anchors)
                    if (overlap(shapes[i]->worldBounds, anchor->worldBounds) && world.shapesTouching(shapes[i], anchor))
                        anchoredGroup[find(i)] = true;

            TArray<Body*> out;
            const TAabb region(TVec3(-10.0f, -10.0f, -10.0f), TVec3(10.0f, 10.0f, 10.0f));
            destruction().splitBody(region, body, out);
            size_t groupsLeft = 0, groups = 0;
            for (size_t i = 0; i < shapes.size(); i++) {
                if (find(i) != i)
                    continue;
                groups++;
                groupsLeft += dynamic ? (find(0) == i) : anchoredGroup[i];
            }
            EXPECT_EQ(groups - groupsLeft, size_t(out.count()));
            // All shapes are of one size: the first shape's group stays with a dynamic body.
            const auto stays = [&](size_t i) { return dynamic ? find(i) == find(0) : bool(anchoredGroup[find(i)]); };
            for (size_t i = 0; i < shapes.size(); i++) {
                EXPECT_EQ(stays(i), shapes[i]->body() == body) << i;
                // Each group that leaves has a body of its own.
                for (size_t j = i + 1; j < shapes.size(); j++)
                    EXPECT_EQ(find(i) == find(j) || (stays(i) && stays(j)), shapes[i]->body() == shapes[j]->body())
                        << i << " " << j;
            }
        }
    }
}

// A static body: only islands that rest on no other static body and lie strictly inside the region go.
TEST_F(DestructionTest, splitBodyOfAStaticBodyFreesOnlyLooseIslandsInside)
{
    voxelBody(TVec3(0.0f, -0.2f, 0.0f), 4, 2, 4, indexOfKind(MaterialRock), false);
    Body* wall = new Body(scene());
    TTransform floating, atBorder;
    floating.position = TVec3(1.0f, 1.0f, 0.0f);
    atBorder.position = TVec3(3.0f, 2.0f, 0.0f);
    Shape* resting = voxelShape(wall, 4, 4, 4, 1);  // on the other static body, cut off from the rest
    Shape* loose = voxelShape(wall, 2, 2, 2, 1, floating);
    Shape* border = voxelShape(wall, 2, 2, 2, 1, atBorder);
    file(wall);
    TTransform before;
    loose->worldTransform(before);
    // The region's top is exactly the border island's top: that island is not strictly inside.
    const TAabb region(TVec3(-5.0f, -5.0f, -5.0f), TVec3(10.0f, border->worldBounds.max.y, 10.0f));
    TArray<Body*> out;
    destruction().splitBody(region, wall, out);
    ASSERT_EQ(1, out.count());
    EXPECT_EQ(out[0], loose->body());
    EXPECT_EQ(wall, resting->body());
    EXPECT_EQ(wall, border->body());
    TTransform after;
    loose->worldTransform(after);
    EXPECT_NEAR(0.0f, length(before.position - after.position), 1e-6f);
}

TEST_F(DestructionTest, newEntitiesCopyTheirSourcesAndAreMarked)
{
    Body* source = voxelBody(TVec3(1.0f, 2.0f, 3.0f), 2, 2, 2, 1, true);
    source->velocity = TVec3(1.0f, 0.0f, 0.0f);
    source->angularVelocity = TVec3(0.0f, 2.0f, 0.0f);
    source->setTag("colour", "red");
    Shape* shape = firstShape(source);
    shape->flags = 0;  // neither collides nor occludes
    shape->density = 2.5f;
    shape->textureTile = 7;
    shape->setTag("colour", "blue");

    for (bool inherit : {false, true}) {
        SCOPED_TRACE(inherit);
        if (inherit) {
            source->setTag("inherittags", "");
            shape->setTag("inherittags", "");
        }
        Body* body = destruction().newBodyLike(source);
        Shape* piece = shape->newShapeLike(body);
        EXPECT_EQ(nullptr, body->parent);
        EXPECT_TRUE(body->flags & EntitySplitOff);
        EXPECT_TRUE(piece->Entity::flags & EntitySplitOff);
        EXPECT_TRUE(body->dynamic);
        EXPECT_EQ(source->transform.position.y, body->predictedTransform.position.y);
        EXPECT_EQ(2.0f, body->angularVelocity.y);
        EXPECT_EQ(uint32_t(ShapeCollide | ShapeOccluder), piece->flags);
        EXPECT_EQ(2.5f, piece->density);
        EXPECT_EQ(7, piece->textureTile);
        EXPECT_TRUE(piece->broken);
        EXPECT_EQ(0.0f, piece->emissiveScale);
        EXPECT_EQ(inherit ? "red" : "", body->getTag("colour"));
        EXPECT_EQ(inherit ? "blue" : "", piece->getTag("colour"));
    }
}

TEST_F(DestructionTest, refreshVolumeTrimsWithoutMovingAnythingInTheWorld)
{
    Body* body = new Body(scene());
    body->transform.position = TVec3(1.0f, 0.0f, 0.0f);
    TTransform local;
    local.position = TVec3(0.0f, 1.0f, 0.0f);
    quatFromAxisAngle(local.rotation, normalize(TVec3(1.0f, 1.0f, 0.0f)), 0.7f);
    Shape* shape = voxelShape(body, 6, 6, 6, 1, local, 0.1f, [](int x, int y, int z) {
        return x >= 2 && x < 4 && y >= 1 && y < 5 && z == 3;
    });
    shape->textureOrigin = TVec3(0.5f, 0.5f, 0.5f);
    file(body);
    auto worldCells = [&]() {
        std::vector<TVec3> out;
        TTransform pose;
        shape->worldTransform(pose);
        const VoxelVolume& v = *shape->volume;
        for (int z = 0; z < v.sizeZ; z++)
            for (int y = 0; y < v.sizeY; y++)
                for (int x = 0; x < v.sizeX; x++)
                    if (v.getVoxel(x, y, z)) {
                        TVec3 p;
                        pose.rotation.rotate(p, TVec3(x + 0.5f, y + 0.5f, z + 0.5f) * v.voxelSize);
                        out.push_back(p + pose.position);
                    }
        return out;
    };
    const std::vector<TVec3> before = worldCells();
    const TVec3 originFromShape = shape->textureOrigin - shape->localTransform.position;
    shape->refreshVolume();
    EXPECT_EQ(2, shape->volume->sizeX);
    EXPECT_EQ(1, shape->volume->sizeZ);
    const std::vector<TVec3> after = worldCells();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_NEAR(0.0f, length(before[i] - after[i]), 1e-5f);
    EXPECT_NEAR(0.0f, length(originFromShape - (shape->textureOrigin - shape->localTransform.position)), 1e-5f);
    EXPECT_EQ(8, shape->volume->voxelCount);  // face flags rebuilt
}

// Attachments of a cut shape go to the last piece nearer than the cut shape, else the joint is
// detached and the light stays.
TEST_F(DestructionTest, attachmentsFollowThePiecesThatHoldThem)
{
    Body* anchor = voxelBody(TVec3(0.0f, -0.2f, 0.0f), 10, 2, 2, 1, false);
    Body* body = new Body(scene());
    body->dynamic = true;
    // The cut shape keeps cells far from the point; both pieces hold a cell at it.
    Shape* cut = voxelShape(body, 10, 2, 2, 1, TTransform(), 0.1f, [](int x, int, int) { return x >= 8; });
    Shape* first = cut->newShapeLike(body);
    Shape* second = cut->newShapeLike(body);
    for (Shape* piece : {first, second}) {
        piece->volume = new VoxelVolume;
        piece->volume->paletteIndex = paletteIndex;
        piece->volume->allocate(10, 2, 2);
        piece->volume->voxels[1] = 1;  // the cell (1, 0, 0)
        piece->volume->updateFaceFlags(*game.paletteStore->getPalette(paletteIndex));
    }
    file(body);

    Joint* held = new Joint(scene());
    held->attach(cut, firstShape(anchor), TVec3(0.15f, 0.05f, 0.05f), TVec3(0.15f, 0.15f, 0.05f));
    held->size = 0.2f;
    Joint* lost = new Joint(scene());
    lost->attach(firstShape(anchor), cut, TVec3(0.5f, 0.15f, 0.05f), TVec3(0.5f, 0.05f, 0.15f));
    lost->size = 0.05f;
    Light* lamp = new Light(cut);
    lamp->attachIndex = 1;
    lamp->attachPosition = TVec3(0.15f, 0.05f, 0.05f);
    Light* stays = new Light(cut);
    stays->attachIndex = 1;
    stays->attachPosition = TVec3(0.45f, 0.05f, 0.05f);

    TArray<Shape*> pieces;
    pieces.append(first);
    pieces.append(second);
    destruction().moveAttachments(cut, pieces);
    EXPECT_EQ(second, held->shapeA);
    EXPECT_EQ(firstShape(anchor), held->shapeB);
    EXPECT_EQ(nullptr, lost->shapeB);
    EXPECT_FALSE(lost->connected);
    EXPECT_EQ(second, lamp->parent);
    EXPECT_EQ(cut, stays->parent);
}

// The strength-based routine: a body is split across its long axis; a hole by strength removes only the
// cells softer than the strength.
TEST_F(DestructionTest, strengthFractureAndCarve)
{
    Body* bar = voxelBody(TVec3(), 20, 4, 4, indexOfKind(MaterialWood), true);
    TArray<Body*> out;
    EXPECT_TRUE(destruction().fractureBody(bar, out));
    ASSERT_GE(out.count(), 2);
    EXPECT_EQ(bar, out[out.count() - 1]);
    int cells = 0;
    for (Body* b : out) {
        cells += cellsOf(b);
        EXPECT_TRUE(b->dynamic);
    }
    EXPECT_LT(cells, 320);
    EXPECT_GE(cells, 320 - 2 * 16 * 2);  // the slab of half a voxel each side, across at worst two layers
    // The halves lie on either side of the bar's middle.
    EXPECT_LT(std::min(out[0]->bounds.max.x, bar->bounds.max.x), 1.3f);
    EXPECT_GT(std::max(out[0]->bounds.min.x, bar->bounds.min.x), 0.7f);

    Body* wall = voxelBody(TVec3(0.0f, 0.0f, 5.0f), 20, 20, 4, indexOfKind(MaterialWood), false);
    Body* hard = voxelBody(TVec3(0.0f, 0.0f, 5.4f), 20, 20, 2, indexOfKind(MaterialMasonry), false);
    out.clear();
    destruction().makeHoleByStrength(1, nullptr, TVec3(1.0f, 1.0f, 5.4f), 0.5f, false, &out);
    EXPECT_LT(cellsOf(wall), 1600);
    EXPECT_EQ(800, cellsOf(hard));  // masonry (hardness 1) is not below strength 1
    for (Body* b : out)
        EXPECT_TRUE(b->dynamic);

    // Unbreakable bodies and broken arguments change nothing.
    wall->setTag("unbreakable", "");
    const int before = cellsOf(wall);
    destruction().makeHoleByStrength(3, wall, TVec3(1.0f, 1.0f, 5.2f), 0.5f, false, &out);
    destruction().makeHoleByStrength(3, nullptr, TVec3(NAN, 1.0f, 5.2f), 0.5f, false, &out);
    EXPECT_EQ(before, cellsOf(wall));
}

} // namespace
