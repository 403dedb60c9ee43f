// The navigation volume and its search: the cell tests on hand-built grids, the rasteriser against one
// serial task and on any number of workers, the search against a brute-force flood of the same grid, and
// the first level's house.
#include "../voxel/BodyTestScene.h"
#include "support/GameTestAccess.h"
#include "support/SceneTestAccess.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/TestGame.h"
#include "gameplay/NavigationVolume.h"
#include "physics/PhysicsWorld.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

// A grid of unit cells with the origin at (0, 0, 0), so that cell (x, y, z) spans [x, x + 1] and so on.
NavigationVolume unitGrid(int sx, int sy, int sz)
{
    NavigationVolume v(float(sx), float(sy), float(sz), 1.0f);
    v.origin = TVec3();
    return v;
}

void setSolid(NavigationVolume& v, int x, int y, int z)
{
    v.cells[x + v.sizeX * (y + v.sizeY * z)] = 1;
}

void fillBox(NavigationVolume& v, int x0, int y0, int z0, int x1, int y1, int z1)
{
    for (int z = z0; z <= z1; z++)
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                setSolid(v, x, y, z);
}

TVec3 centre(int x, int y, int z)
{
    return TVec3(float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f);
}

// Every walkable cell reachable from start through walkable cells, stepping to any of the 26 neighbours:
// the brute-force answer for grids where no jump opens another way.
std::vector<uint8_t> floodWalkable(const NavigationVolume& v, int sx, int sy, int sz)
{
    std::vector<uint8_t> seen(size_t(v.sizeX) * size_t(v.sizeY) * size_t(v.sizeZ), 0);
    auto index = [&](int x, int y, int z) { return size_t(x) + size_t(v.sizeX) * (size_t(y) + size_t(v.sizeY) * size_t(z)); };
    std::deque<std::array<int, 3>> queue;
    seen[index(sx, sy, sz)] = 1;
    queue.push_back({sx, sy, sz});
    while (!queue.empty()) {
        const auto c = queue.front();
        queue.pop_front();
        for (int dz = -1; dz <= 1; dz++)
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    const int x = c[0] + dx, y = c[1] + dy, z = c[2] + dz;
                    if (!v.isWalkable(x, y, z) || seen[index(x, y, z)])
                        continue;
                    seen[index(x, y, z)] = 1;
                    queue.push_back({x, y, z});
                }
    }
    return seen;
}

// Runs a query to its end; false when it was still running after a generous budget.
bool search(NavigationQuery& query, NavigationVolume& v, const TVec3& from, const TVec3& to)
{
    query.volume = &v;
    NavigationRequest request;
    request.from = from;
    request.to = to;
    query.start(request);
    query.run(1'000'000);
    return query.done;
}

// The route is a chain of neighbouring, unblocked cells from the start cell to the goal cell.
void expectConnectedPath(const NavigationQuery& q, const NavigationVolume& v, const int from[3], const int to[3])
{
    ASSERT_GT(q.path.count(), 0);
    const NavigationNode& first = q.nodes[q.path[0]];
    const NavigationNode& last = q.nodes[q.path[q.path.count() - 1]];
    EXPECT_TRUE(first.cell[0] == from[0] && first.cell[1] == from[1] && first.cell[2] == from[2]);
    EXPECT_TRUE(last.cell[0] == to[0] && last.cell[1] == to[1] && last.cell[2] == to[2]);
    for (int i = 0; i < q.path.count(); i++) {
        const NavigationNode& n = q.nodes[q.path[i]];
        EXPECT_FALSE(v.isBlocked(n.cell[0], n.cell[1], n.cell[2]));
        if (i > 0) {
            const NavigationNode& p = q.nodes[q.path[i - 1]];
            const int d = std::max({std::abs(n.cell[0] - p.cell[0]), std::abs(n.cell[1] - p.cell[1]), std::abs(n.cell[2] - p.cell[2])});
            EXPECT_EQ(1, d);
        }
    }
    EXPECT_EQ(q.path.count(), q.points.count());
}

TEST(NavigationVolumeCells, walkableNeedsFloorHeadroomAndTheInnerGrid)
{
    NavigationVolume v = unitGrid(10, 10, 10);
    fillBox(v, 0, 0, 0, 9, 0, 9);
    setSolid(v, 6, 2, 5);  // head height beside (5, 1, 5)
    struct Case
    {
        const char* name;
        int x, y, z;
        bool walkable;
    };
    const Case cases[] = {
        {"open floor", 3, 1, 3, true},
        {"outer layer in x", 0, 1, 3, false},
        {"outer layer in z", 3, 1, 9, false},
        {"inner edge", 1, 1, 8, true},
        {"no floor below", 3, 2, 3, false},
        {"solid beside at head height", 5, 1, 5, false},
        {"the solid cell itself", 6, 2, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.walkable, v.isWalkable(c.x, c.y, c.z));
    }
    // The top four layers never: a floor at y = 5 gives walkable cells at y = 6 only up to sizeY - 5.
    fillBox(v, 1, 4, 1, 8, 6, 1);
    EXPECT_TRUE(v.isWalkable(3, 5, 1) == false && v.isWalkable(3, 7, 1) == false);
    NavigationVolume high = unitGrid(10, 10, 10);
    fillBox(high, 0, 4, 0, 9, 4, 9);
    EXPECT_TRUE(high.isWalkable(3, 5, 3));
    fillBox(high, 0, 5, 0, 9, 5, 9);
    EXPECT_FALSE(high.isWalkable(3, 6, 3));

    EXPECT_TRUE(v.isBlocked(0, 1, 3));
    EXPECT_TRUE(v.isBlocked(6, 1, 5));  // solid above
    EXPECT_FALSE(v.isBlocked(3, 3, 3));
    EXPECT_EQ(0.0f, v.wallCount(3, 1, 3));
    EXPECT_EQ(2.0f, v.wallCount(5, 1, 4));  // (5, 1, 5) and (6, 1, 4) have the solid cell beside them
    // A jump from the air two cells up lands within five cells along its direction.
    EXPECT_TRUE(v.canReach(3, 3, 3, 0, -1, 0));
    EXPECT_FALSE(v.canReach(3, 3, 3, 0, 1, 0));
}

TEST(NavigationQuerySearch, agreesWithABruteForceFloodOnEveryTarget)
{
    // A floor, a full-height wall across most of the grid and a sealed room.
    NavigationVolume v = unitGrid(16, 10, 16);
    fillBox(v, 0, 0, 0, 15, 0, 15);
    fillBox(v, 6, 1, 1, 6, 9, 10);
    fillBox(v, 9, 1, 9, 14, 9, 9);
    fillBox(v, 9, 1, 14, 14, 9, 14);
    fillBox(v, 9, 1, 9, 9, 9, 14);
    fillBox(v, 14, 1, 9, 14, 9, 14);
    const int start[3] = {2, 1, 2};
    ASSERT_TRUE(v.isWalkable(start[0], start[1], start[2]));
    const std::vector<uint8_t> reachable = floodWalkable(v, start[0], start[1], start[2]);

    NavigationQuery q;
    int found = 0, refused = 0;
    for (int z = 0; z < v.sizeZ; z++) {
        for (int x = 0; x < v.sizeX; x++) {
            if (!v.isWalkable(x, 1, z))
                continue;
            SCOPED_TRACE(testing::Message() << "target " << x << ", " << z);
            ASSERT_TRUE(search(q, v, centre(start[0], start[1], start[2]), centre(x, 1, z)));
            const bool expected = reachable[size_t(x) + size_t(v.sizeX) * (1 + size_t(v.sizeY) * size_t(z))] != 0;
            EXPECT_EQ(expected, !q.failed);
            if (!q.failed) {
                const int goal[3] = {x, 1, z};
                expectConnectedPath(q, v, start, goal);
                found++;
            } else {
                refused++;
            }
        }
    }
    EXPECT_GT(found, 20);
    EXPECT_GT(refused, 5);  // the room's inside
}

TEST(NavigationQuerySearch, endsSnapByShellsAndHopelessSearchesEnd)
{
    NavigationVolume v = unitGrid(12, 10, 12);
    fillBox(v, 0, 0, 0, 11, 0, 11);
    fillBox(v, 4, 1, 4, 7, 5, 7);  // a solid block
    NavigationQuery q;
    // A target inside the block: the first walkable cell of the nearest shell, in z, y, x order.
    ASSERT_TRUE(search(q, v, centre(2, 1, 2), centre(5, 2, 5)));
    EXPECT_FALSE(q.failed);
    int expected[3] = {-1, -1, -1};
    for (int i = 1; expected[0] < 0 && i < 12; i++)
        for (int dz = -i; dz <= i && expected[0] < 0; dz++)
            for (int dy = -i; dy <= i && expected[0] < 0; dy++)
                for (int dx = -i; dx <= i && expected[0] < 0; dx++)
                    if (std::max({std::abs(dx), std::abs(dy), std::abs(dz)}) == i && v.isWalkable(5 + dx, 2 + dy, 5 + dz))
                        expected[0] = 5 + dx, expected[1] = 2 + dy, expected[2] = 5 + dz;
    EXPECT_EQ(expected[0], q.goalCell[0]);
    EXPECT_EQ(expected[1], q.goalCell[1]);
    EXPECT_EQ(expected[2], q.goalCell[2]);

    // No walkable cell at all, no volume, and ends that are not numbers: over at once, failed.
    NavigationVolume solid = unitGrid(6, 8, 6);
    fillBox(solid, 0, 0, 0, 5, 7, 5);
    EXPECT_TRUE(search(q, solid, centre(2, 2, 2), centre(3, 3, 3)));
    EXPECT_TRUE(q.failed);
    NavigationQuery none;
    none.start(NavigationRequest());
    EXPECT_TRUE(none.done && none.failed);
    EXPECT_TRUE(search(q, v, TVec3(NAN, 0.0f, 0.0f), TVec3(INFINITY, 1.0f, 1.0f)));

    // A run with a small budget stops and goes on where it stopped.
    NavigationRequest request;
    request.from = centre(1, 1, 1);
    request.to = centre(10, 1, 10);
    q.volume = &v;
    q.start(request);
    q.run(3);
    EXPECT_FALSE(q.done);
    q.run(100000);
    EXPECT_TRUE(q.done && !q.failed);
}

TEST(NavigationVolumeDraw, theBoxAndACrossAtEachWalkableCellUpToTheCap)
{
    TestGame world;
    const struct
    {
        int size;
        int crosses;
    } cases[] = {
        {10, 8 * 8},                                 // the inner cells over the floor
        {300, NavigationVolume::maxDrawnCells},      // 298 × 298 walkable cells: the first ones only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        NavigationVolume v = unitGrid(c.size, 6, c.size);
        fillBox(v, 0, 0, 0, c.size - 1, 0, c.size - 1);
        world.renderer.debugLines.clear();
        v.draw(world.scene());
        EXPECT_EQ(world.renderer.debugLines.count(), 12 + 3 * c.crosses);
    }
    world.renderer.debugLines.clear();
}

class NavigationVolumeSceneTest : public BodyTestScene
{
protected:
    void addBody(const TVec3& position, const TQuat& rotation, int sx, int sy, int sz)
    {
        Body* body = new Body(scene());
        body->transform = TTransform(position, rotation);
        voxelShape(body, sx, sy, sz, indexOfKind(MaterialWood), TTransform(), 0.1f,
                   [](int x, int y, int z) { return (x * 7 + y * 3 + z) % 5 != 0; });
        body->updateMass();
        body->updateBounds(false);
        scene().physics()->updateBodyProxies(body);
    }
};

TEST_F(NavigationVolumeSceneTest, slabsOnAnyPoolMatchOneSerialTask)
{
    addBody(TVec3(-6.0f, 0.0f, -9.0f), TQuat(), 120, 3, 180);  // a floor across every slab
    addBody(TVec3(-2.0f, 0.3f, -4.1f), quatAxisAngle(TVec3(0.3f, 1.0f, 0.2f), 0.7f), 30, 20, 45);
    addBody(TVec3(1.0f, 0.3f, 4.9f), quatAxisAngle(TVec3(0.0f, 1.0f, 0.0f), 0.3f), 12, 30, 14);

    NavigationVolume serial(14.0f, 4.0f, 20.0f, 0.25f);
    NavigationVolume::Task whole;
    whole.world = &scene();
    whole.volume = &serial;
    whole.box = TAabb(serial.origin, serial.origin + TVec3(14.0f, 4.0f, 20.0f));
    whole.run();
    whole.copyBack();
    int solid = 0;
    for (uint8_t c : serial.cells)
        solid += c;
    EXPECT_GT(solid, 1000);

    for (int workers : {0, 1, 3}) {
        SCOPED_TRACE(workers);
        TThreadPool pool(std::max(workers, 1));
        insideOf(game.game).threadPool = workers > 0 ? &pool : nullptr;
        NavigationVolume sliced(14.0f, 4.0f, 20.0f, 0.25f);
        sliced.generate(scene());
        ASSERT_EQ(serial.cells.count(), sliced.cells.count());
        EXPECT_EQ(0, std::memcmp(serial.cells.data(), sliced.cells.data(), size_t(serial.cells.count())));
        insideOf(game.game).threadPool = nullptr;
    }
}

// The first level, loaded from the source tree with a user folder of the test's own.
class NavigationFirstLevelTest : public testing::Test
{
protected:
    NavigationFirstLevelTest()
        : cwd(BROKVALE_SOURCE_DIR), home("HOME", user.path().c_str()), xdg("XDG_CONFIG_HOME", (user / "config").c_str())
    {
        insideOf(world.game).editor = &editor;
        insideOf(world.game).threadPool = &pool;
        editor.voxFileCache = &world.voxFileCache;
        insideOf(world.game).levelPath = "data/level/first.xml";
    }
    ~NavigationFirstLevelTest() override { world.scene().clear(); }

    TempFolder user;
    ScopedWorkingDirectory cwd;
    ScopedEnvironment home;
    ScopedEnvironment xdg;
    TThreadPool pool{3};
    TestGame world;
    Editor editor{insideOf(world.game).levelId};
};

TEST_F(NavigationFirstLevelTest, aPathLeadsAroundTheHouseAndNoneIntoIt)
{
    ASSERT_TRUE(world.scene().loadXml("data/level/first.xml"));
    // 20 x 20 m in 0.2 m cells, from 0.4 m below the floor's top so that the floor is in the grid.
    NavigationVolume v(20.0f, 6.0f, 20.0f, 0.2f);
    v.origin.y = -0.4f;
    v.generate(world.scene());
    insideOf(world.scene()).navigationVolume = &v;

    NavigationQuery q(world.scene());
    EXPECT_EQ(&v, q.volume);
    const TVec3 front(0.0f, 0.1f, 5.0f), behind(0.0f, 0.1f, -5.0f), inside(0.0f, 0.1f, 0.0f);
    int from[3], back[3], in[3];
    v.cellOf(front, from);
    v.cellOf(behind, back);
    v.cellOf(inside, in);
    ASSERT_TRUE(v.isWalkable(from[0], from[1], from[2]));
    ASSERT_TRUE(v.isWalkable(back[0], back[1], back[2]));
    ASSERT_TRUE(v.isWalkable(in[0], in[1], in[2]));
    const std::vector<uint8_t> reachable = floodWalkable(v, from[0], from[1], from[2]);
    auto flooded = [&](const int c[3]) { return reachable[size_t(c[0]) + size_t(v.sizeX) * (size_t(c[1]) + size_t(v.sizeY) * size_t(c[2]))] != 0; };

    // Around the house: the route leaves the walls' box (x within 2.9 + 0.1 m, z within 2.1 m).
    ASSERT_TRUE(search(q, v, front, behind));
    EXPECT_FALSE(q.failed);
    EXPECT_TRUE(flooded(back));
    expectConnectedPath(q, v, from, back);
    float widest = 0.0f;
    for (int i : q.path) {
        const TVec3 c = v.cellCentre(q.nodes[i].cell[0], q.nodes[i].cell[1], q.nodes[i].cell[2]);
        EXPECT_FALSE(std::fabs(c.x) < 3.0f && std::fabs(c.z) < 2.1f) << c.x << ", " << c.z;
        widest = std::max(widest, std::fabs(c.x));
    }
    EXPECT_GT(widest, 3.0f);

    // Into the house, whose door is shut: no route, as the flood says.
    ASSERT_TRUE(search(q, v, front, inside));
    EXPECT_TRUE(q.failed);
    EXPECT_FALSE(flooded(in));
    insideOf(world.scene()).navigationVolume = nullptr;
}

} // namespace
