#include "physics/TSolver.h"

#include "core/system/CpuFeatures.h"
#include "core/threads/TThreadPool.h"
#include "physics/SolverWorld.h"
#include "support/CapturedOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const TVec3 up(0.0f, 1.0f, 0.0f);
const TVec3 noInertia;

void* tag(int n)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(n));
}

TSolver& preparedSolver(TSolver& solver)
{
    solver.clear();
    solver.dt = 1.0f / 60.0f;
    solver.gravity = TVec3(0.0f, -10.0f, 0.0f);
    solver.maxCorrection = 0.02f;
    return solver;
}

int addDynamic(TSolver& solver, const TVec3& position, void* user = nullptr)
{
    return solver.addBody(TTransform(position, TQuat()), TTransform(), 1.0f, TVec3(1, 1, 1), TVec3(), TVec3(),
                          TTransform(), user);
}

int addStatic(TSolver& solver, void* user = nullptr)
{
    return solver.addBody(TTransform(), TTransform(), 0.0f, noInertia, TVec3(), TVec3(), TTransform(), user);
}

TEST(TSolver, idsCountTheRecordsOfLowerThreadRows)
{
    TSolver solver;
    preparedSolver(solver);
    const int a = addStatic(solver);
    const int b = addDynamic(solver, TVec3(0, 0.5f, 0));
    const int perRow[3] = {2, 7, 1};
    for (int row = 0; row < 3; row++)
        for (int i = 0; i < perRow[row]; i++)
            solver.addContact(row, a, b, TVec3(), up, 0.0f, 1e30f, 0, 0);
    int id = 0;
    for (int i = 0; i <= 5; i++)
        id = solver.addLinearRow(3, a, b, TVec3(), TVec3(), up, 0.0f, -1.0f, 1.0f, 0, 0);
    EXPECT_EQ(id, (3 << 24) + 5);
    EXPECT_EQ(solver.constraintIndex(id), 2 + 7 + 1 + 5);
    EXPECT_EQ(solver.addPointConstraint(15, a, b, TVec3(), TVec3(), 0, 0), 15 << 24);
}

#ifndef NDEBUG
// Broken preconditions of the callers: a massless body that can still turn would be left out of the
// island graph yet moved by rows of several islands at once; a thread row past 15 has no list.
TEST(TSolver, brokenPreconditionsAssert)
{
    TSolver solver;
    preparedSolver(solver);
    EXPECT_DEATH(solver.addBody(TTransform(), TTransform(), 0.0f, TVec3(1, 1, 1), TVec3(), TVec3(), TTransform(), nullptr),
                 "Assertion failed");
    const int a = addStatic(solver), b = addDynamic(solver, TVec3());
    EXPECT_DEATH(solver.addContact(TSolver::threadListCount, a, b, TVec3(), up, 0.0f, 1.0f, 0, 0), "Assertion failed");
}
#endif

// Thousands of records overflow each row's first 64 KB and land in three rows; every id still finds its
// own record after the merge and the island ordering. Each box is pushed out of a different overlap, so
// each contact's impulse tells which record it came from: 0.8 × overlap / dt, the overlap clamped at 0.02.
TEST(TSolver, everyIdFindsItsRecordAcrossGrownRows)
{
    const int count = 3000;
    TSolver solver;
    preparedSolver(solver).gravity = TVec3();
    const int ground = addStatic(solver);
    std::vector<int> ids;
    for (int i = 0; i < count; i++) {
        const int box = addDynamic(solver, TVec3(static_cast<float>(i), 0.5f, 0));
        const float overlap = 0.005f * static_cast<float>(i % 5);
        ids.push_back(solver.addContact(i % 3, ground, box, TVec3(static_cast<float>(i), 0, 0), up, -overlap, 1e30f,
                                        static_cast<uint32_t>(count - i), 0));
    }
    printedBy([&] { ASSERT_TRUE(solver.solve(nullptr)); });
    for (int i = 0; i < count; i++) {
        const float overlap = std::min(0.005f * static_cast<float>(i % 5), 0.02f);
        TVec3 impulse;
        solver.contactImpulse(ids[i], impulse);
        ASSERT_NEAR(impulse.x, 0.8f * overlap * 60.0f, 1e-4f) << "contact " << i;
    }
}

// A solver reused for a bigger step (its record and row buffers grow past what the smaller step left)
// gives every contact the bits a fresh solver gives it.
TEST(TSolver, aReusedSolverGrowsToTheBitsOfAFreshOne)
{
    const auto addStep = [](TSolver& solver, int count, std::vector<int>& ids) {
        preparedSolver(solver);
        const int ground = addStatic(solver);
        ids.clear();
        for (int i = 0; i < count; i++) {
            const int box = addDynamic(solver, TVec3(static_cast<float>(i), 0.5f, 0));
            const float overlap = 0.003f * static_cast<float>(i % 7);
            const TVec3 normal = normalize(TVec3(0.1f * static_cast<float>(i % 3), 1.0f, 0));
            ids.push_back(solver.addContact(i % 5, ground, box, TVec3(static_cast<float>(i), 0, 0.1f), normal,
                                            -overlap, 1e30f, static_cast<uint32_t>(count - i), 0));
        }
    };
    const int count = 5000;
    TSolver reused, fresh;
    std::vector<int> ids, freshIds;
    printedBy([&] {
        addStep(reused, 200, ids);
        ASSERT_TRUE(reused.solve(nullptr));
        addStep(reused, count, ids);
        ASSERT_TRUE(reused.solve(nullptr));
        addStep(fresh, count, freshIds);
        ASSERT_TRUE(fresh.solve(nullptr));
    });
    ASSERT_EQ(ids, freshIds);
    for (int i = 0; i < count; i++) {
        TVec3 a, b;
        reused.contactImpulse(ids[i], a);
        fresh.contactImpulse(ids[i], b);
        ASSERT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << "contact " << i;
        if (i % 7 != 0) {
            ASSERT_GT(a.x, 0.0f) << "contact " << i;
        }
    }
}

// Each impulse query answers only for its own kinds and leaves the output alone for the others.
TEST(TSolver, impulseQueriesIgnoreOtherKinds)
{
    TSolver solver;
    preparedSolver(solver);
    const int ground = addStatic(solver);
    const int box = addDynamic(solver, TVec3(0, 0.5f, 0));
    const int contact = solver.addContact(0, ground, box, TVec3(), up, 0.0f, 1e30f, 0, 0);
    const int linear = solver.addLinearRow(0, ground, box, TVec3(), TVec3(), up, 0.0f, -5.0f, 5.0f, 0, 0);
    const int point = solver.addPointConstraint(1, ground, box, TVec3(0, 0.5f, 0), TVec3(), 0, 0);
    ASSERT_TRUE(printedBy([&] { EXPECT_TRUE(solver.solve(nullptr)); }).size() > 0);

    const TVec3 untouched(7.0f, 8.0f, 9.0f);
    TVec3 vector = untouched;
    solver.contactImpulse(linear, vector);
    EXPECT_EQ(vector.x, untouched.x);
    solver.contactImpulse(point, vector);
    EXPECT_EQ(vector.y, untouched.y);
    solver.contactImpulse(contact, vector);
    EXPECT_GE(vector.x, 0.0f);

    float value = 42.0f;
    solver.constraintImpulse(contact, value);
    EXPECT_EQ(value, 42.0f);
    solver.constraintImpulse(point, value);
    EXPECT_EQ(value, 42.0f);
    solver.constraintImpulse(linear, value);
    EXPECT_NE(value, 42.0f);
}

// Static bodies never join islands; a constraint goes with its moving side, or with B when both are static.
TEST(TSolver, islandsFollowMovingBodies)
{
    TSolver solver;
    preparedSolver(solver);
    const int ground = addStatic(solver, tag(1));
    const int wall = addStatic(solver, tag(2));
    const int box = addDynamic(solver, TVec3(0, 0.5f, 0), tag(3));
    const int other = addDynamic(solver, TVec3(5, 0.5f, 0), tag(4));
    const int linked = addDynamic(solver, TVec3(6, 0.5f, 0), tag(5));
    solver.addContact(0, ground, box, TVec3(), up, 0.0f, 1e30f, 0, 0);
    solver.addContact(0, ground, box, TVec3(0.1f, 0, 0), up, 0.0f, 1e30f, 1, 0);
    solver.addContact(0, ground, box, TVec3(0.2f, 0, 0), up, 0.0f, 1e30f, 2, 0);
    solver.addContact(0, ground, wall, TVec3(), up, 0.0f, 1e30f, 0, 0);
    solver.addContact(0, ground, wall, TVec3(), up, 0.0f, 1e30f, 1, 0);
    solver.addPointConstraint(0, other, linked, TVec3(0.5f, 0, 0), TVec3(-0.5f, 0, 0), 0, 0);
    printedBy([&] { ASSERT_TRUE(solver.solve(nullptr)); });

    // Islands come sorted by their number of constraints: box (3), wall (2), the linked pair (1), ground (0).
    ASSERT_EQ(solver.islandCount(), 4);
    const std::vector<std::vector<void*>> expected = {{tag(3)}, {tag(2)}, {tag(4), tag(5)}, {tag(1)}};
    for (int island = 0; island < 4; island++) {
        TArray<void*> users;
        solver.islandBodies(island, users);
        ASSERT_EQ(users.count(), static_cast<int>(expected[island].size())) << "island " << island;
        for (int i = 0; i < users.count(); i++)
            EXPECT_EQ(users[i], expected[island][i]) << "island " << island;
    }
}

// On a pool each task orders and lays out its own islands' rows, and the islands' numbers are sorted beside
// the tasks: islands of mixed sizes, rows of several kinds added out of key order on several thread rows,
// read back as without a pool (the same islands under the same numbers, the same impulses bit for bit),
// and again on the next step, which has fewer bodies and rows.
TEST(TSolver, aPoolReadsBackTheIslandsAndImpulsesOfNoPool)
{
    struct Solved
    {
        std::vector<std::vector<void*>> islands;
        std::vector<TVec3> contactImpulses;
        std::vector<float> rowImpulses;
    };
    const auto solve = [](TSolver& solver, TThreadPool* pool, int boxCount) {
        preparedSolver(solver);
        const int ground = addStatic(solver, tag(1));
        std::vector<int> contacts, rows;
        int previous = -1;
        for (int box = 0; box < boxCount; box++) {
            const float x = 2.0f * static_cast<float>(box);
            const int body = addDynamic(solver, TVec3(x, 0.45f, 0), tag(10 + box));
            // Every third box hangs from the one before it: islands of one and two bodies.
            if (box % 3 == 2)
                rows.push_back(solver.addLinearRow(box % 4, previous, body, TVec3(1, 0, 0), TVec3(-1, 0, 0), up,
                                                   0.0f, -10.0f, 10.0f, 7, 0));
            for (int k = 0; k < 4; k++) {
                const TVec3 corner(x + (k % 2 ? 0.5f : -0.5f), -0.05f, k / 2 ? 0.5f : -0.5f);
                contacts.push_back(solver.addContact((box + k) % 3, ground, body, corner, up, -0.05f, 1e30f,
                                                     static_cast<uint64_t>(3 - k), 0));
            }
            previous = body;
        }
        Solved out;
        printedBy([&] { EXPECT_TRUE(solver.solve(pool)); });
        for (int island = 0; island < solver.islandCount(); island++) {
            TArray<void*> users;
            solver.islandBodies(island, users);
            out.islands.emplace_back(users.begin(), users.end());
        }
        for (int id : contacts) {
            TVec3 impulse;
            solver.contactImpulse(id, impulse);
            out.contactImpulses.push_back(impulse);
        }
        for (int id : rows) {
            float impulse = 0.0f;
            solver.constraintImpulse(id, impulse);
            out.rowImpulses.push_back(impulse);
        }
        return out;
    };
    TThreadPool pool(3);
    TSolver inline_, pooled;
    for (const int boxCount : {40, 25}) {
        SCOPED_TRACE(boxCount);
        const Solved expected = solve(inline_, nullptr, boxCount);
        const Solved got = solve(pooled, &pool, boxCount);
        EXPECT_EQ(got.islands, expected.islands);
        ASSERT_EQ(got.contactImpulses.size(), expected.contactImpulses.size());
        EXPECT_EQ(std::memcmp(got.contactImpulses.data(), expected.contactImpulses.data(),
                              sizeof(TVec3) * expected.contactImpulses.size()),
                  0);
        EXPECT_EQ(got.rowImpulses, expected.rowImpulses);
        // The contacts pushed the boxes up: their impulses were read back, not left as they were.
        EXPECT_GT(expected.contactImpulses[0].x, 0.0f);
    }
}

// The assignment: an island joins the first task that stays below half the busiest task's cost, else task
// 0. Islands are chains of moving bodies built to the wanted cost (bodies + constraints).
struct AssignmentCase
{
    const char* name;
    std::vector<int> islandCosts;
    std::string printed;
};

// A chain of cost / 2 bodies rounded up and its links, plus one more link when the cost is even.
void addIsland(TSolver& solver, int cost, float& x)
{
    const int bodyCount = (cost + 1) / 2;
    const int first = addDynamic(solver, TVec3(x, 0, 0));
    int previous = first;
    for (int i = 1; i < bodyCount; i++) {
        x += 1.0f;
        const int body = addDynamic(solver, TVec3(x, 0, 0));
        solver.addPointConstraint(0, previous, body, TVec3(0.5f, 0, 0), TVec3(-0.5f, 0, 0), 0, 0);
        previous = body;
    }
    if (cost % 2 == 0)
        solver.addPointConstraint(0, first, first + 1, TVec3(0.5f, 0, 0), TVec3(-0.5f, 0, 0), 0, 0);
    x += 10.0f;
}

TEST(TSolver, islandsAreSpreadOverTasks)
{
    const AssignmentCase cases[] = {
        {"one big island and five small ones", {100, 10, 10, 10, 10, 10},
         "Task 0 cost 100\nTask 1 cost 40\nTask 2 cost 10\n"},
        {"ten single bodies", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         "Task 0 cost 4\nTask 1 cost 1\nTask 2 cost 1\nTask 3 cost 1\nTask 4 cost 1\nTask 5 cost 1\n"
         "Task 6 cost 1\n"},
        {"ten equal chains", {10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
         "Task 0 cost 30\nTask 1 cost 10\nTask 2 cost 10\nTask 3 cost 10\nTask 4 cost 10\nTask 5 cost 10\n"
         "Task 6 cost 10\nTask 7 cost 10\n"},
    };
    for (const AssignmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSolver solver;
        preparedSolver(solver);
        float x = 0.0f;
        for (int cost : c.islandCosts)
            addIsland(solver, cost, x);
        bool solved = false;
        const std::string printed = printedBy([&] { solved = solver.solve(nullptr); });
        EXPECT_TRUE(solved);
        EXPECT_EQ(printed, c.printed);
    }
}

// Two boxes on one ground, each with its four contacts: a scene of several islands sharing a static body.
void stepTwoBoxes(SolverWorld& world, TThreadPool* pool, bool reversedRows)
{
    world.step(
        [&](TSolver& solver) {
            const int boxes[2] = {reversedRows ? 2 : 1, reversedRows ? 1 : 2};
            for (int box : boxes)
                world.addBoxOnPlaneContacts(solver, 0, box, 0.5f, static_cast<uint32_t>(box * 10));
        },
        pool);
}

void addTwoBoxes(SolverWorld& world)
{
    world.addStatic();
    TQuat tilted;
    quatFromAxisAngle(tilted, normalize(TVec3(1, 0, 1)), 0.3f);
    world.addBox(TTransform(TVec3(0, 0.6f, 0), tilted), 0.5f, 2.0f);
    world.addBox(TTransform(TVec3(3, 0.5f, 0), TQuat()), 0.5f, 1.0f);
    world.bodies[2].velocity = TVec3(1.0f, 0, 0.5f);
}

// A body's pose and velocities, 13 floats, for comparing runs bit for bit.
void appendState(std::vector<float>& out, const SolverWorldBody& state)
{
    out.insert(out.end(), {state.pose.position.x, state.pose.position.y, state.pose.position.z,
                           state.pose.rotation.x, state.pose.rotation.y, state.pose.rotation.z, state.pose.rotation.w,
                           state.velocity.x, state.velocity.y, state.velocity.z, state.angularVelocity.x,
                           state.angularVelocity.y, state.angularVelocity.z});
}

bool sameBits(const SolverWorldBody& a, const SolverWorldBody& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Islands never share a written body, and each is solved whole by one task in slot order: whichever
// worker runs it, whatever order the tasks run in and whatever order the islands' rows were added in,
// every body ends bit for bit the same.
TEST(TSolver, islandsSolveAlikeOnAnyWorkerAndInAnyOrder)
{
    SolverWorld inline_, pooled, reversed;
    for (SolverWorld* world : {&inline_, &pooled, &reversed})
        addTwoBoxes(*world);
    TThreadPool pool(4);
    printedBy([&] {
        for (int step = 0; step < 30; step++) {
            stepTwoBoxes(inline_, nullptr, false);
            stepTwoBoxes(pooled, &pool, false);
            stepTwoBoxes(reversed, &pool, true);
        }
    });
    for (size_t i = 0; i < inline_.bodies.size(); i++) {
        EXPECT_TRUE(sameBits(inline_.bodies[i], pooled.bodies[i])) << "body " << i;
        EXPECT_TRUE(sameBits(inline_.bodies[i], reversed.bodies[i])) << "body " << i;
    }
    // And a box alone gives what it gives beside the other.
    SolverWorld alone;
    addTwoBoxes(alone);
    alone.bodies.pop_back();
    printedBy([&] {
        for (int step = 0; step < 30; step++)
            alone.step([&](TSolver& solver) { alone.addBoxOnPlaneContacts(solver, 0, 1, 0.5f, 10); });
    });
    EXPECT_TRUE(sameBits(alone.bodies[1], inline_.bodies[1]));
}

// Many islands on eight workers: boxes resting on one shared ground, each with its contacts on the thread
// row of a different near-phase job, and chains hung from it. Every island is solved by one task, the
// shared ground is only read, and the result matches the inline solve bit for bit. (Run under the thread
// sanitizer as well.)
TEST(TSolver, manyIslandsOnEightWorkers)
{
    const int boxCount = 48, chainCount = 8, chainLinks = 6;
    const auto build = [&](SolverWorld& world) {
        world.addStatic();
        for (int i = 0; i < boxCount; i++) {
            TQuat turn;
            quatFromAxisAngle(turn, g_axisY, 0.1f * static_cast<float>(i));
            world.addBox(TTransform(TVec3(2.0f * static_cast<float>(i), 0.5f + 0.01f * static_cast<float>(i % 3), 0), turn),
                         0.5f, 1.0f + static_cast<float>(i % 5));
        }
        for (int c = 0; c < chainCount; c++)
            for (int l = 0; l < chainLinks; l++)
                world.addBox(TTransform(TVec3(2.0f * static_cast<float>(c), 5.0f - 0.2f * static_cast<float>(l), 3.0f), TQuat()),
                             0.1f, 1.0f);
    };
    const auto rows = [&](SolverWorld& world, TSolver& solver) {
        for (int i = 0; i < boxCount; i++) {
            const TTransform& pose = world.bodies[1 + i].pose;
            TVec3 normal(0, 1, 0);
            for (int k = 0; k < 4; k++) {
                TVec3 corner;
                pose.rotation.rotate(corner, TVec3(k % 2 ? 0.5f : -0.5f, -0.5f, k / 2 ? 0.5f : -0.5f));
                corner += pose.position;
                solver.addContact(i % TSolver::threadListCount, 0, 1 + i, corner - normal * (corner.y * 0.5f), normal,
                                  corner.y, 1e30f, static_cast<uint32_t>(k), 0);
            }
        }
        for (int c = 0; c < chainCount; c++) {
            const int first = 1 + boxCount + c * chainLinks;
            solver.addPointConstraint(0, 0, first, TVec3(2.0f * static_cast<float>(c), 5.1f, 3.0f), TVec3(0, 0.1f, 0), 100, 0);
            for (int l = 1; l < chainLinks; l++)
                solver.addPointConstraint(0, first + l - 1, first + l, TVec3(0, -0.1f, 0), TVec3(0, 0.1f, 0),
                                          static_cast<uint32_t>(100 - l), 0);
        }
    };
    SolverWorld inline_, pooled;
    build(inline_);
    build(pooled);
    TThreadPool pool(8);
    printedBy([&] {
        for (int step = 0; step < 20; step++) {
            inline_.step([&](TSolver& solver) { rows(inline_, solver); });
            pooled.step([&](TSolver& solver) { rows(pooled, solver); }, &pool);
        }
    });
    EXPECT_EQ(pooled.solver.islandCount(), 1 + boxCount + chainCount);
    for (size_t i = 0; i < inline_.bodies.size(); i++)
        EXPECT_TRUE(sameBits(inline_.bodies[i], pooled.bodies[i])) << "body " << i;
}

// One island of a scene that is also solved alone: its bodies come after the ground (body 0), and rows
// adds its constraints given the index of its first body.
struct IslandScene
{
    const char* name;
    std::function<void(SolverWorld&, int variant)> addBodies;
    std::function<void(const SolverWorld&, TSolver&, int first, int variant)> rows;
};

// The islands of one batch run their passes side by side, the rows of the islands taken in turn: every
// kind of row (contacts moving either side, both sides or a body against itself, points, linear, angular
// and wheel rows), in islands of many sizes and more of them than one batch holds, still ends bit for
// bit where the same island ends when it is solved alone.
TEST(TSolver, islandsSolvedTogetherEndAsWhenSolvedAlone)
{
    const auto offset = [](int variant) { return TVec3(3.0f * static_cast<float>(variant), 0, 0); };
    const std::vector<IslandScene> scenes = {
        {"box on the ground",
         [&](SolverWorld& w, int v) {
             TQuat tilt;
             quatFromAxisAngle(tilt, normalize(TVec3(1, 0, 1)), 0.05f * static_cast<float>(v));
             w.addBox(TTransform(TVec3(0, 0.52f, 0) + offset(v), tilt), 0.5f, 1.0f + static_cast<float>(v));
             w.bodies.back().velocity = TVec3(0.3f * static_cast<float>(v), 0, 0);
         },
         [](const SolverWorld& w, TSolver& s, int first, int) { w.addBoxOnPlaneContacts(s, 0, first, 0.5f); }},
        {"box as side A of its contacts",
         [&](SolverWorld& w, int v) { w.addBox(TTransform(TVec3(0, 0.49f, 1) + offset(v), TQuat()), 0.5f, 2.0f); },
         [](const SolverWorld& w, TSolver& s, int first, int) {
             const TVec3 centre = w.bodies[size_t(first)].pose.position;
             for (int k = 0; k < 4; k++) {
                 const TVec3 corner = centre + TVec3(k % 2 ? 0.5f : -0.5f, -0.5f, k / 2 ? 0.5f : -0.5f);
                 s.addContact(1, first, 0, TVec3(corner.x, corner.y * 0.5f, corner.z), TVec3(0, -1, 0), corner.y,
                              1e30f, static_cast<uint32_t>(k), 0);
             }
         }},
        {"stack of two boxes",
         [&](SolverWorld& w, int v) {
             w.addBox(TTransform(TVec3(0, 0.5f, 2) + offset(v), TQuat()), 0.5f, 1.0f);
             w.addBox(TTransform(TVec3(0.1f, 1.5f, 2) + offset(v), TQuat()), 0.5f, 1.0f);
         },
         [](const SolverWorld& w, TSolver& s, int first, int) {
             w.addBoxOnPlaneContacts(s, 0, first, 0.5f);
             const TVec3 top = w.bodies[size_t(first) + 1].pose.position;
             for (int k = 0; k < 4; k++) {
                 const TVec3 corner = top + TVec3(k % 2 ? 0.5f : -0.5f, -0.5f, k / 2 ? 0.5f : -0.5f);
                 s.addContact(2, first, first + 1, corner, up, 0.0f, 1e30f, 10 + static_cast<uint32_t>(k), 0);
             }
         }},
        {"hanging chain",
         [&](SolverWorld& w, int v) {
             for (int l = 0; l < 2 + v % 4; l++)
                 w.addBox(TTransform(TVec3(0.1f * static_cast<float>(l), 5.0f - 0.2f * static_cast<float>(l), 3) + offset(v),
                                     TQuat()),
                          0.1f, 1.0f);
         },
         [](const SolverWorld& w, TSolver& s, int first, int v) {
             s.addPointConstraint(0, 0, first, w.bodies[size_t(first)].pose.position + TVec3(0, 0.1f, 0), TVec3(0, 0.1f, 0),
                                  0, 0);
             for (int l = 1; l < 2 + v % 4; l++)
                 s.addPointConstraint(3, first + l - 1, first + l, TVec3(0, -0.1f, 0), TVec3(0, 0.1f, 0),
                                      static_cast<uint32_t>(l), 0);
         }},
        {"driven pair",
         [&](SolverWorld& w, int v) {
             w.addBox(TTransform(TVec3(0, 8, 4) + offset(v), TQuat()), 0.5f, 1.0f);
             w.addBox(TTransform(TVec3(1, 8, 4) + offset(v), TQuat()), 0.5f, 3.0f);
         },
         [](const SolverWorld&, TSolver& s, int first, int v) {
             const float f = static_cast<float>(v);
             s.addLinearRow(0, first, first + 1, TVec3(0.5f, 0, 0), TVec3(-0.5f, 0, 0), g_axisX, 0.5f + f, -20.0f, 20.0f, 1, 0);
             s.addAngularRow(0, first, first + 1, g_axisY, 2.0f, -1.0f - f, 1.0f, 2, 0);
             s.addWheelConstraint(0, first, first + 1, TVec3(0, -0.5f, 0), TVec3(0, -0.5f, 0), g_axisZ, 1.0f + f, 0.7f,
                                  -30.0f, 30.0f, 3, 0);
             s.addLinearRow(0, 0, first, TVec3(0, 8, 4), TVec3(), g_axisY, 0.0f, -100.0f, 100.0f, 4, 0);
         }},
        {"box touching itself",
         [&](SolverWorld& w, int v) { w.addBox(TTransform(TVec3(0, 9, 5) + offset(v), TQuat()), 0.5f, 1.0f); },
         [](const SolverWorld& w, TSolver& s, int first, int) {
             s.addContact(0, first, first, w.bodies[size_t(first)].pose.position, up, -0.01f, 1e30f, 0, 0);
         }},
    };
    const int variants = 12;
    const int steps = 10;
    const auto run = [&](SolverWorld& world, const std::vector<std::pair<size_t, int>>& islands) {
        world.addStatic();
        std::vector<int> firsts;
        for (const auto& [scene, variant] : islands) {
            firsts.push_back(static_cast<int>(world.bodies.size()));
            scenes[scene].addBodies(world, variant);
        }
        printedBy([&] {
            for (int step = 0; step < steps; step++) {
                world.step([&](TSolver& solver) {
                    for (size_t i = 0; i < islands.size(); i++)
                        scenes[islands[i].first].rows(world, solver, firsts[i], islands[i].second);
                });
            }
        });
        return firsts;
    };
    std::vector<std::pair<size_t, int>> all;
    for (int variant = 0; variant < variants; variant++)
        for (size_t scene = 0; scene < scenes.size(); scene++)
            all.push_back({scene, variant});
    SolverWorld together;
    const std::vector<int> firsts = run(together, all);
    ASSERT_GT(together.solver.islandCount(), 2 * variants);
    for (size_t i = 0; i < all.size(); i++) {
        SCOPED_TRACE(std::string(scenes[all[i].first].name) + " " + std::to_string(all[i].second));
        SolverWorld alone;
        run(alone, {all[i]});
        for (size_t body = 1; body < alone.bodies.size(); body++)
            EXPECT_TRUE(sameBits(alone.bodies[body], together.bodies[size_t(firsts[i]) + body - 1])) << "body " << body;
    }
}

// Boxes on a static body that moves (a platform that gameplay code carries), the static body side A of
// the contacts of two boxes and side B of those of two others, on many poses and speeds: every impulse and
// every solved body must be the floats that summing all four terms of J·v in each update, one contact
// after another, gives. The expected digest was taken from the solver that did so, before the static
// side's terms were summed once per row and before contacts of different bodies were updated in turn; it
// is of bits, so any change to the arithmetic of the passes shows.
TEST(TSolver, contactsOnAMovingStaticBodyGiveTheFullSumsFloats)
{
    uint64_t digest = 1469598103934665603ull;
    const auto mix = [&](const void* bytes, size_t size) {
        for (size_t i = 0; i < size; i++)
            digest = (digest ^ static_cast<const uint8_t*>(bytes)[i]) * 1099511628211ull;
    };
    // Spread values in [-1, 1) from the variant, made of exact operations only (no library functions),
    // so that the digest is the same in every build.
    const auto spread = [](int variant, int prime) {
        return static_cast<float>((variant * prime) % 23) / 11.5f - 1.0f;
    };
    for (int variant = 0; variant < 24; variant++) {
        const float f = static_cast<float>(variant);
        SolverWorld world;
        const TQuat tilt =
            TQuat(0.2f * spread(variant, 5), 0.1f * spread(variant, 7), 0.2f * spread(variant, 11), 1.0f).normalizedSafe();
        const int ground = world.addStatic(TTransform(TVec3(0.1f * f, -0.2f, 0.05f * f), tilt));
        world.bodies[size_t(ground)].velocity = TVec3(0.7f * spread(variant, 13), 0.05f * spread(variant, 3), -0.3f);
        world.bodies[size_t(ground)].angularVelocity = TVec3(0.1f * spread(variant, 17), 0.2f, -0.15f * spread(variant, 19));
        TVec3 normal;
        tilt.rotate(normal, g_axisY);
        const TVec3 onTop = world.bodies[size_t(ground)].pose.position + normal * 0.49f;
        const int boxB = world.addBox(TTransform(onTop, tilt), 0.5f, 1.0f + 0.1f * f);
        const int boxA = world.addBox(TTransform(onTop + TVec3(2, 0, 0), tilt), 0.5f, 2.0f);
        world.bodies[size_t(boxA)].velocity = TVec3(0.0f, -0.2f * spread(variant, 2), 0.1f * f);
        const int boxB2 = world.addBox(TTransform(onTop + TVec3(0, 0, 2), tilt), 0.5f, 1.5f);
        world.bodies[size_t(boxB2)].angularVelocity = TVec3(0.1f * spread(variant, 29), 0.0f, 0.0f);
        const int boxA2 = world.addBox(TTransform(onTop + TVec3(2, 0, 2), tilt), 0.5f, 0.5f);
        for (int step = 0; step < 4; step++) {
            std::vector<int> ids;
            const auto addContacts = [&](TSolver& solver) {
                // The static body as side A (its contacts on the boxes B) ...
                world.addBoxOnPlaneContacts(solver, ground, boxB, 0.5f);
                world.addBoxOnPlaneContacts(solver, ground, boxB2, 0.5f);
                for (int k = 0; k < 8; k++)
                    ids.push_back(k);
                // ... and as side B, the normal then pointing from the boxes A into the platform.
                for (int box : {boxA, boxA2}) {
                    const TTransform& pose = world.bodies[size_t(box)].pose;
                    for (int k = 0; k < 4; k++) {
                        TVec3 corner;
                        pose.rotation.rotate(corner, TVec3(k % 2 ? 0.5f : -0.5f, -0.5f, k / 2 ? 0.5f : -0.5f));
                        corner += pose.position;
                        const float separation = dot(normal, corner - world.bodies[size_t(ground)].pose.position);
                        ids.push_back(solver.addContact(1, box, ground, corner - normal * (separation * 0.5f), -normal,
                                                        separation, 1e30f, static_cast<uint32_t>(k), 0));
                    }
                }
            };
            printedBy([&] { world.step(addContacts); });
            for (int id : ids) {
                TVec3 impulse;
                world.solver.contactImpulse(id, impulse);
                mix(&impulse, sizeof(impulse));
            }
            for (const SolverWorldBody& body : world.bodies) {
                mix(&body.pose, sizeof(body.pose));
                mix(&body.velocity, sizeof(body.velocity));
                mix(&body.angularVelocity, sizeof(body.angularVelocity));
                mix(&body.anchor, sizeof(body.anchor));
            }
        }
        // The platform drags what rests on it: its terms reach the rows.
        EXPECT_GT(lengthSquared(world.bodies[size_t(boxB)].velocity), 0.01f) << variant;
    }
    EXPECT_EQ(digest, 0xfa71a0d1d362044bull) << std::hex << digest;
}

// Contacts of different islands that share no moving body are updated row by row in turn, two or three
// at a time. Five stacks (a box on a box on a tilted, moving platform) and five boxes held against its
// underside give runs of such contacts with both bodies moving and with either side static; each stack
// and each box must end with the very floats it gets when it is solved in a world of its own.
TEST(TSolver, contactsUpdatedInTurnGiveEachIslandTheFloatsItGetsAlone)
{
    constexpr int stackCount = 5;
    constexpr float half = 0.5f;
    const TQuat tilt = TQuat(0.05f, 0.02f, -0.04f, 1.0f).normalizedSafe();
    TVec3 up;
    tilt.rotate(up, g_axisY);
    struct Stack
    {
        int bottom, top, below;
    };
    // The platform, then the stacks' boxes (all of them, or only those of stack only).
    const auto build = [&](SolverWorld& world, int only, std::vector<Stack>& stacks) {
        const int ground = world.addStatic(TTransform(TVec3(0.0f, -0.1f, 0.0f), tilt));
        world.bodies[size_t(ground)].velocity = TVec3(0.3f, 0.02f, -0.1f);
        world.bodies[size_t(ground)].angularVelocity = TVec3(0.05f, -0.1f, 0.02f);
        for (int s = 0; s < stackCount; s++) {
            if (only >= 0 && s != only)
                continue;
            const float f = static_cast<float>(s);
            TVec3 along;
            tilt.rotate(along, TVec3(3.0f * f, 0.0f, 0.5f * f));
            const TVec3 base = world.bodies[size_t(ground)].pose.position + along;
            TQuat turned;
            tilt.multiply(turned, TQuat(0.0f, 0.03f * f, 0.0f, 1.0f));
            const TQuat turn = turned.normalizedSafe();
            Stack stack;
            stack.bottom = world.addBox(TTransform(base + up * (half - 0.01f), turn), half, 1.0f + 0.2f * f);
            stack.top = world.addBox(TTransform(base + up * (3.0f * half - 0.03f), turn), half, 0.5f + 0.1f * f);
            world.bodies[size_t(stack.top)].velocity = TVec3(0.1f * f, -0.3f, 0.0f);
            stack.below = world.addBox(TTransform(base + TVec3(1.5f, 0.0f, 0.0f) - up * (half - 0.02f), turn), half, 2.0f);
            stacks.push_back(stack);
        }
        return ground;
    };
    // Four corner contacts of box on the face of other (or of the platform) whose outward normal is normal
    // and which passes through facePoint; the key counts from firstKey.
    const auto addCorners = [](TSolver& solver, const SolverWorld& world, int other, int box, const TVec3& normal,
                               const TVec3& facePoint, bool otherIsA, uint64_t firstKey) {
        const TTransform& pose = world.bodies[size_t(box)].pose;
        for (int k = 0; k < 4; k++) {
            TVec3 corner;
            pose.rotation.rotate(corner, TVec3(k % 2 ? half : -half, otherIsA ? -half : half, k / 2 ? half : -half));
            corner += pose.position;
            const float separation = dot(normal, corner - facePoint);
            const TVec3 point = corner - normal * (separation * 0.5f);
            if (otherIsA)
                solver.addContact(0, other, box, point, normal, separation, 3.4e38f, firstKey + uint64_t(k), 0);
            else
                solver.addContact(0, box, other, point, -normal, separation, 3.4e38f, firstKey + uint64_t(k), 0);
        }
    };
    const auto run = [&](int only, std::vector<float>& out) {
        SolverWorld world;
        std::vector<Stack> stacks;
        const int ground = build(world, only, stacks);
        for (int step = 0; step < 3; step++) {
            std::vector<int> ids;
            printedBy([&] {
                world.step([&](TSolver& solver) {
                    const int first = solver.threadRecordCount(0);
                    for (size_t i = 0; i < stacks.size(); i++) {
                        const Stack& stack = stacks[i];
                        const uint64_t key = uint64_t(only >= 0 ? only : int(i)) << 8;
                        const TTransform& groundPose = world.bodies[size_t(ground)].pose;
                        // The platform as side A, both boxes of the stack moving, the platform as side B.
                        addCorners(solver, world, ground, stack.bottom, up, groundPose.position, true, key);
                        TVec3 bottomUp;
                        world.bodies[size_t(stack.bottom)].pose.rotation.rotate(bottomUp, g_axisY);
                        addCorners(solver, world, stack.bottom, stack.top, bottomUp,
                                   world.bodies[size_t(stack.bottom)].pose.position + bottomUp * half, true, key + 4);
                        addCorners(solver, world, ground, stack.below, -up, groundPose.position, false, key + 8);
                    }
                    for (int i = first; i < solver.threadRecordCount(0); i++)
                        ids.push_back(i);
                });
            });
            for (int id : ids) {
                TVec3 impulse;
                world.solver.contactImpulse(id, impulse);
                out.insert(out.end(), {impulse.x, impulse.y, impulse.z});
            }
        }
        for (const Stack& stack : stacks) {
            for (int body : {stack.bottom, stack.top, stack.below}) {
                appendState(out, world.bodies[size_t(body)]);
            }
        }
    };
    std::vector<float> together;
    run(-1, together);
    std::vector<std::vector<float>> alone(stackCount);
    for (int s = 0; s < stackCount; s++)
        run(s, alone[size_t(s)]);
    // Laid out as together's: the impulses of each step stack by stack, then the bodies stack by stack.
    std::vector<float> expected;
    const size_t impulsesPerStep = 12 * 3, bodyFloats = 3 * 13;
    for (size_t step = 0; step < 3; step++) {
        for (const std::vector<float>& one : alone)
            expected.insert(expected.end(), one.begin() + long(step * impulsesPerStep),
                            one.begin() + long((step + 1) * impulsesPerStep));
    }
    for (const std::vector<float>& one : alone)
        expected.insert(expected.end(), one.end() - long(bodyFloats), one.end());
    ASSERT_EQ(together.size(), expected.size());
    EXPECT_EQ(std::memcmp(together.data(), expected.data(), together.size() * sizeof(float)), 0);
    // The stacks press on the platform: the contacts did work.
    EXPECT_GT(together[0] + together[3] + together[6] + together[9], 0.0f);
}

// Contacts with one static side go up to six in turn when they move different bodies: eight boxes on a
// moving platform, their corners' contacts in one batch, end bit for bit as each box solved alone, with
// the platform as side A (B moves) and as side B (A moves). A heavy box with a hundred contacts comes
// first in both runs, so that the light boxes' islands share one task and so one batch.
TEST(TSolver, oneSidedContactsInTurnGiveEachBoxTheFloatsItGetsAlone)
{
    constexpr int boxCount = 8;
    constexpr int heavyContacts = 100;
    constexpr float half = 0.5f;
    for (const bool platformIsA : {true, false}) {
        SCOPED_TRACE(platformIsA ? "platform as side A" : "platform as side B");
        const auto run = [&](int only, std::vector<float>& out) {
            SolverWorld world;
            const int platform = world.addStatic();
            world.bodies[size_t(platform)].velocity = TVec3(0.3f, 0.02f, -0.1f);
            world.bodies[size_t(platform)].angularVelocity = TVec3(0.05f, -0.1f, 0.02f);
            std::vector<int> boxes = {world.addBox(TTransform(TVec3(-3.0f, half, 0.0f), TQuat()), half, 5.0f)};
            for (int i = 0; i < boxCount; i++) {
                if (only >= 0 && i != only)
                    continue;
                const float f = static_cast<float>(i);
                const TQuat turn = TQuat(0.02f * f, 0.03f, -0.01f * f, 1.0f).normalizedSafe();
                boxes.push_back(world.addBox(TTransform(TVec3(2.0f * f, half - 0.004f * f, 0.3f * f), turn), half,
                                             1.0f + 0.25f * f));
                world.bodies.back().velocity = TVec3(0.1f * f, -0.2f, 0.05f);
                world.bodies.back().angularVelocity = TVec3(0.0f, 0.1f * f, 0.02f);
            }
            for (int step = 0; step < 3; step++) {
                std::vector<int> ids;
                printedBy([&] {
                    world.step([&](TSolver& solver) {
                        for (size_t i = 0; i < boxes.size(); i++) {
                            const uint64_t key = uint64_t(i == 0 ? 0 : 1 + (only >= 0 ? only : int(i) - 1)) << 8;
                            const TTransform& pose = world.bodies[size_t(boxes[i])].pose;
                            const int contactCount = i == 0 ? heavyContacts : 4;
                            for (int k = 0; k < contactCount; k++) {
                                TVec3 corner;
                                const int c = k % 4;
                                pose.rotation.rotate(corner, TVec3(c % 2 ? half : -half, -half, c / 2 ? half : -half));
                                corner += pose.position;
                                const float separation = corner.y;
                                const TVec3 point = corner - up * (separation * 0.5f);
                                ids.push_back(platformIsA ? solver.addContact(0, platform, boxes[i], point, up, separation,
                                                                              3.4e38f, key + uint64_t(k), 0)
                                                          : solver.addContact(0, boxes[i], platform, point, -up, separation,
                                                                              3.4e38f, key + uint64_t(k), 0));
                            }
                        }
                    });
                });
                for (int id : ids) {
                    TVec3 impulse;
                    world.solver.contactImpulse(id, impulse);
                    out.insert(out.end(), {impulse.x, impulse.y, impulse.z});
                }
            }
            for (int box : boxes) {
                appendState(out, world.bodies[size_t(box)]);
            }
        };
        std::vector<float> together;
        run(-1, together);
        std::vector<std::vector<float>> alone(boxCount);
        for (int i = 0; i < boxCount; i++)
            run(i, alone[size_t(i)]);
        // Laid out as together's: the impulses of each step, the heavy box's and then box by box, then the
        // boxes' states.
        std::vector<float> expected;
        const size_t heavyImpulses = heavyContacts * 3, impulsesPerStep = heavyImpulses + 4 * 3, stateFloats = 13;
        for (size_t step = 0; step < 3; step++) {
            const long heavy = long(step * impulsesPerStep);
            expected.insert(expected.end(), alone[0].begin() + heavy, alone[0].begin() + heavy + long(heavyImpulses));
            for (const std::vector<float>& one : alone)
                expected.insert(expected.end(), one.begin() + heavy + long(heavyImpulses),
                                one.begin() + long((step + 1) * impulsesPerStep));
        }
        expected.insert(expected.end(), alone[0].end() - long(2 * stateFloats), alone[0].end() - long(stateFloats));
        for (const std::vector<float>& one : alone)
            expected.insert(expected.end(), one.end() - long(stateFloats), one.end());
        ASSERT_EQ(together.size(), expected.size());
        EXPECT_EQ(std::memcmp(together.data(), expected.data(), together.size() * sizeof(float)), 0);
        // The boxes press on the platform: the contacts did work.
        EXPECT_GT(together[0] + together[3] + together[6] + together[9], 0.0f);
    }
}

// The passes' 256-bit form (on a processor with AVX) gives the floats of the four-lane form: columns of
// tilted boxes, each box on the one below through four corner contacts, and boxes bridging the first two
// columns (two-sided contacts go alone and two in turn) or each two neighbouring columns (three in turn,
// whose friction clamps select without branches, meeting both bounds), beside one-sided contacts on the
// ground.
TEST(TSolver, wideLanesGiveTheFloatsOfFourLanes)
{
    if (!cpuHasAvx())
        GTEST_SKIP() << "the processor has no 256-bit lanes";
    constexpr int columnCount = 4, columnHeight = 3;
    constexpr float half = 0.5f;
    const auto run = [&](bool wide, int bridgeCount, std::vector<float>& out) {
        SolverWorld world;
        world.solver.allowWideLanes(wide);
        const int ground = world.addStatic();
        std::vector<int> boxes;
        for (int c = 0; c < columnCount; c++) {
            for (int level = 0; level < columnHeight; level++) {
                const float f = static_cast<float>(c * columnHeight + level);
                const TQuat turn = TQuat(0.01f * f, 0.04f * f, -0.02f * f, 1.0f).normalizedSafe();
                const TVec3 centre(1.2f * static_cast<float>(c) + 0.01f * f, half + 2.0f * half * static_cast<float>(level) - 0.01f,
                                   0.02f * f);
                boxes.push_back(world.addBox(TTransform(centre, turn), half, 1.0f + 0.3f * f));
                world.bodies[size_t(boxes.back())].velocity = TVec3(0.05f * f, -0.2f, 0.03f);
                world.bodies[size_t(boxes.back())].angularVelocity = TVec3(0.1f, -0.02f * f, 0.05f);
            }
        }
        std::vector<int> bridges;
        for (int c = 0; c < bridgeCount; c++) {
            const TVec3 centre(0.6f + 1.2f * static_cast<float>(c), half + 2.0f * half * columnHeight - 0.02f, 0.0f);
            bridges.push_back(world.addBox(TTransform(centre, TQuat()), half, 0.7f + 0.2f * static_cast<float>(c)));
        }
        // Four corner contacts of box on the top face of below, through their midpoints.
        const auto addOnTop = [&](TSolver& solver, int below, int box, uint32_t key) {
            const TTransform& under = world.bodies[size_t(below)].pose;
            const TTransform& pose = world.bodies[size_t(box)].pose;
            TVec3 normal;
            under.rotation.rotate(normal, g_axisY);
            const TVec3 face = under.position + normal * half;
            for (int k = 0; k < 4; k++) {
                TVec3 corner;
                pose.rotation.rotate(corner, TVec3(k % 2 ? half : -half, -half, k / 2 ? half : -half));
                corner += pose.position;
                const float separation = dot(normal, corner - face);
                solver.addContact(0, below, box, corner - normal * (separation * 0.5f), normal, separation, 3.4e38f,
                                  key + uint32_t(k), 0);
            }
        };
        for (int step = 0; step < 4; step++) {
            std::vector<int> ids;
            printedBy([&] {
                world.step([&](TSolver& solver) {
                    for (int c = 0; c < columnCount; c++) {
                        const int bottom = boxes[size_t(c * columnHeight)];
                        world.addBoxOnPlaneContacts(solver, ground, bottom, half, uint32_t(c) << 8);
                        for (int level = 1; level < columnHeight; level++)
                            addOnTop(solver, bottom + level - 1, bottom + level, (uint32_t(c) << 8) + 4 * uint32_t(level));
                    }
                    for (int c = 0; c < bridgeCount; c++) {
                        const uint32_t key = (1u << 16) + 8 * uint32_t(c);
                        addOnTop(solver, boxes[size_t((c + 1) * columnHeight - 1)], bridges[size_t(c)], key);
                        addOnTop(solver, boxes[size_t((c + 2) * columnHeight - 1)], bridges[size_t(c)], key + 4);
                    }
                    for (int i = 0; i < solver.threadRecordCount(0); i++)
                        ids.push_back(i);
                });
            });
            for (int id : ids) {
                TVec3 impulse;
                world.solver.contactImpulse(id, impulse);
                out.insert(out.end(), {impulse.x, impulse.y, impulse.z});
            }
        }
        for (const SolverWorldBody& body : world.bodies)
            appendState(out, body);
    };
    for (int bridgeCount : {1, columnCount - 1}) {
        SCOPED_TRACE(bridgeCount);
        std::vector<float> fourLanes, wideLanes;
        run(false, bridgeCount, fourLanes);
        run(true, bridgeCount, wideLanes);
        ASSERT_EQ(fourLanes.size(), wideLanes.size());
        EXPECT_EQ(std::memcmp(fourLanes.data(), wideLanes.data(), fourLanes.size() * sizeof(float)), 0);
        // The boxes pressed on each other: the first two-sided contacts (after the ground's four) did work.
        const size_t firstTwoSided = 4 * 3;
        EXPECT_GT(fourLanes[firstTwoSided] + fourLanes[firstTwoSided + 3] + fourLanes[firstTwoSided + 6] +
                      fourLanes[firstTwoSided + 9],
                  0.0f);
    }
}

// An island's rows run in ascending key order, equal keys in the order added, however the contacts arrive:
// pairs out of order, one pair counted from the same key in two passes, keys counting down, and so many
// passes over one key range that the ordering gives up on its runs and sorts every row. Each stack of three
// boxes ends bit for bit as when the same contacts are added already in that order.
TEST(TSolver, islandRowsRunInKeyOrderHoweverTheyArrive)
{
    struct Contact
    {
        int pair, corner;
        uint64_t key;
    };
    const auto base = [](int pair) { return uint64_t(pair + 1) << 20; };
    const auto pass = [&](std::vector<Contact>& out, int pair, int firstCorner, int count) {
        for (int k = 0; k < count; k++)
            out.push_back({pair, (firstCorner + k) % 4, base(pair) + uint64_t(k)});
    };
    std::vector<std::pair<const char*, std::vector<Contact>>> arrivals;
    std::vector<Contact> contacts;
    for (int pair = 2; pair >= 0; pair--)
        pass(contacts, pair, 0, 4);
    arrivals.push_back({"pairs from the last", contacts});
    contacts.clear();
    pass(contacts, 1, 0, 2);
    pass(contacts, 0, 0, 4);
    pass(contacts, 1, 2, 2);
    pass(contacts, 2, 0, 4);
    arrivals.push_back({"two passes over one pair", contacts});
    contacts.clear();
    for (int pair = 2; pair >= 0; pair--)
        for (int k = 3; k >= 0; k--)
            contacts.push_back({pair, k, base(pair) + uint64_t(k)});
    arrivals.push_back({"keys counting down", contacts});
    contacts.clear();
    pass(contacts, 2, 0, 4);
    for (int repeat = 0; repeat < 16; repeat++)
        pass(contacts, 1, repeat, 4);
    pass(contacts, 0, 0, 4);
    arrivals.push_back({"many passes over one key range", contacts});

    const auto run = [](const std::vector<Contact>& order) {
        SolverWorld world;
        world.addStatic();
        for (int box = 0; box < 3; box++)
            world.addBox(TTransform(TVec3(0.05f * static_cast<float>(box), 0.49f + static_cast<float>(box), 0), TQuat()),
                         0.5f, 1.0f + static_cast<float>(box));
        printedBy([&] {
            for (int step = 0; step < 5; step++) {
                world.step([&](TSolver& solver) {
                    for (const Contact& c : order) {
                        const TVec3 top = world.bodies[size_t(c.pair) + 1].pose.position;
                        const TVec3 corner = top + TVec3(c.corner % 2 ? 0.5f : -0.5f, -0.5f, c.corner / 2 ? 0.5f : -0.5f);
                        solver.addContact(0, c.pair, c.pair + 1, TVec3(corner.x, corner.y - 0.005f, corner.z), up,
                                          -0.01f, 1e30f, c.key, 0);
                    }
                });
            }
        });
        return world.bodies;
    };
    for (const auto& [name, order] : arrivals) {
        SCOPED_TRACE(name);
        std::vector<Contact> sorted = order;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Contact& a, const Contact& b) { return a.key < b.key; });
        ASSERT_FALSE(std::equal(sorted.begin(), sorted.end(), order.begin(),
                                [](const Contact& a, const Contact& b) { return a.key == b.key && a.corner == b.corner; }));
        const std::vector<SolverWorldBody> arrived = run(order), reference = run(sorted);
        for (size_t body = 1; body < arrived.size(); body++)
            EXPECT_TRUE(sameBits(arrived[body], reference[body])) << "body " << body;
    }
}

// Without constraints every body is an island of its own with cost 1, all in task 0; moving ones still fall.
TEST(TSolver, stepWithoutConstraints)
{
    SolverWorld world;
    world.addStatic();
    world.addBox(TTransform(TVec3(0, 5, 0), TQuat()), 0.5f, 1.0f);
    world.addBox(TTransform(TVec3(2, 5, 0), TQuat()), 0.5f, 1.0f);
    const std::string printed = printedBy([&] { EXPECT_TRUE(world.step(nullptr)); });
    EXPECT_EQ(printed, "Task 0 cost 3\n");
    EXPECT_EQ(world.solver.islandCount(), 3);
    EXPECT_FLOAT_EQ(world.bodies[1].velocity.y, -10.0f * world.dt);
    EXPECT_FLOAT_EQ(world.bodies[2].pose.position.y, 5.0f - 10.0f * world.dt * world.dt);
}

// Island numbers are 16-bit: past the limit the step is refused with a message and the bodies read back
// as registered, rather than islands wrapping onto each other.
TEST(TSolver, tooManyBodiesRefuseTheStep)
{
    TSolver solver;
    for (int extra : {0, 1}) {
        SCOPED_TRACE(extra);
        preparedSolver(solver);
        const int count = TSolver::maxBodyCount + extra;
        for (int i = 0; i < count; i++)
            addDynamic(solver, TVec3(static_cast<float>(i), 0, 0));
        const int id = solver.addLinearRow(0, 0, count - 1, TVec3(), TVec3(), g_axisX, 1.0f, -1.0f, 1.0f, 0, 0);
        bool solved = false;
        std::string printed = printedBy([&] { solved = solver.solve(nullptr); });
        TTransform pose, anchor;
        TVec3 velocity, spin;
        solver.readBody(count - 1, pose, velocity, spin, anchor, nullptr);
        if (extra == 0) {
            EXPECT_TRUE(solved);
            EXPECT_EQ(solver.islandCount(), count - 1); // the first and last body share one island
            EXPECT_NE(velocity.y, 0.0f);
        } else {
            EXPECT_FALSE(solved);
            EXPECT_NE(printed.find("65536 bodies"), std::string::npos) << printed;
            EXPECT_EQ(solver.islandCount(), 0);
            EXPECT_EQ(velocity.y, 0.0f);
            EXPECT_EQ(pose.position.x, static_cast<float>(count - 1));
            float impulse = 42.0f;
            solver.constraintImpulse(id, impulse);
            EXPECT_EQ(impulse, 42.0f);
        }
    }
}

// The solver is reused step after step: clear forgets everything, and a smaller step after a bigger one
// sees none of the old rows.
TEST(TSolver, clearForgetsTheStep)
{
    SolverWorld world;
    world.addStatic();
    world.addBox(TTransform(TVec3(0, 0.5f, 0), TQuat()), 0.5f, 1.0f);
    float restingSpeed = 0.0f;
    printedBy([&] {
        world.step([&](TSolver& solver) { world.addBoxOnPlaneContacts(solver, 0, 1, 0.5f); });
        restingSpeed = world.bodies[1].velocity.y;
        world.step(nullptr);
    });
    EXPECT_EQ(world.solver.islandCount(), 2);
    EXPECT_NEAR(world.bodies[1].velocity.y, restingSpeed - 10.0f * world.dt, 1e-6f);
    EXPECT_EQ(world.solver.constraintIndex(world.solver.addContact(0, 0, 1, TVec3(), up, 0, 1, 0, 0)), 0);
}

} // namespace
