// The constraint solver on a pile of 1,000 boxes: 100 stacks of unit boxes on a static ground, each box
// resting on the one below through four corner contacts (4,000 contacts, 12,000 one-dimensional rows: a
// normal and two friction directions each). The stacks stand apart, so they form 100 islands that the
// solve spreads over its tasks: all 10 high, or of mixed heights.
//
// solve: one whole TSolver::solve (islands, row preparation, 8 passes, integration) of the prepared
// records, on a pool of 1 and of 8 workers; items are contacts per second, rows one-dimensional rows.
// perPass: the single-threaded solve (on the calling thread, no pool) beside Bullet's btSequentialImpulseConstraintSolver on the same
// contacts (two friction directions, no warm starting, no split impulse, like ours), both at 8 passes, so
// time / 8 is the cost of one pass with its share of the preparation. Bullet also runs at 1 and 9
// iterations: the difference / 8 is its pure per-iteration cost.
// row_updates (a rate): one-dimensional rows times the passes over them, per second of the whole solve,
// preparation included: the solvers' speed on equal work. Bullet's rows are counted from its own row
// pools as it iterates, so the figure shows that it solves the same 12,000 rows as ours.
#include "core/threads/TThreadPool.h"
#include "physics/TSolver.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const int stacksPerSide = 10;
const int boxCount = 1000;
const int contactCount = boxCount * 4;
const float half = 0.5f;
const float spacing = 1.5f;
const float dt = 1.0f / 60.0f;

// The boxes of about 100 stacks, bottom to top and stack by stack: either all 10 high, or of mixed heights
// 1 to 19, as a heap of debris would give islands of many sizes.
struct Pile
{
    std::vector<TVec3> centres;
    std::vector<int> support; // body under each box: 0 is the ground, box i is body i + 1
    std::vector<int> stackOf;

    explicit Pile(bool mixed)
    {
        for (int stack = 0; static_cast<int>(centres.size()) < boxCount; stack++) {
            const int height = mixed ? 1 + (stack * 7) % 19 : 10;
            for (int level = 0; level < height && static_cast<int>(centres.size()) < boxCount; level++) {
                support.push_back(level == 0 ? 0 : static_cast<int>(centres.size()));
                stackOf.push_back(stack);
                centres.push_back(TVec3(spacing * static_cast<float>(stack % stacksPerSide),
                                        half + 2.0f * half * static_cast<float>(level),
                                        spacing * static_cast<float>(stack / stacksPerSide)));
            }
        }
    }

    TVec3 bottomCorner(int box, int corner) const
    {
        return centres[size_t(box)] + TVec3(corner % 2 ? half : -half, -half, corner / 2 ? half : -half);
    }
};

void fillSolver(TSolver& solver, const Pile& pile)
{
    solver.clear();
    solver.dt = dt;
    solver.gravity = TVec3(0.0f, -10.0f, 0.0f);
    solver.maxCorrection = 0.02f;
    solver.addBody(TTransform(), TTransform(), 0.0f, TVec3(), TVec3(), TVec3(), TTransform(), nullptr);
    const float invInertia = 6.0f; // unit cube of mass 1: I = m (2h)² / 6
    for (int box = 0; box < boxCount; box++) {
        solver.addBody(TTransform(pile.centres[size_t(box)], TQuat()), TTransform(), 1.0f,
                       TVec3(invInertia, invInertia, invInertia), TVec3(), TVec3(), TTransform(), nullptr);
    }
    // Each stack's contacts on the thread row of the near-phase job that would have found them.
    for (int box = 0; box < boxCount; box++) {
        const int thread = pile.stackOf[size_t(box)] % TSolver::threadListCount;
        for (int corner = 0; corner < 4; corner++) {
            solver.addContact(thread, pile.support[size_t(box)], box + 1, pile.bottomCorner(box, corner), TVec3(0, 1, 0),
                              0.0f, 3.4e38f, static_cast<uint32_t>(box * 4 + corner), 0);
        }
    }
}

void solve(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    TThreadPool pool(workers);
    TSolver solver;
    fillSolver(solver, Pile(state.range(1) != 0));
    // solve() rebuilds everything from the registered bodies and records, so it can run again and again.
    for (auto _ : state)
        benchmark::DoNotOptimize(solver.solve(&pool));
    state.SetItemsProcessed(state.iterations() * contactCount);
    state.counters["rows"] = benchmark::Counter(static_cast<double>(state.iterations()) * contactCount * 3,
                                                benchmark::Counter::kIsRate);
}

// Without a pool the solve runs its tasks on this thread, printing each busy task's cost: those lines go
// to /dev/null while it is timed.
void perPassOurs(benchmark::State& state)
{
    TSolver solver;
    fillSolver(solver, Pile(false));
    std::fflush(stdout);
    const int savedOutput = dup(STDOUT_FILENO);
    const int nullOutput = open("/dev/null", O_WRONLY);
    dup2(nullOutput, STDOUT_FILENO);
    for (auto _ : state)
        benchmark::DoNotOptimize(solver.solve(nullptr));
    std::fflush(stdout);
    dup2(savedOutput, STDOUT_FILENO);
    close(nullOutput);
    close(savedOutput);
    state.SetItemsProcessed(state.iterations() * contactCount);
    state.counters["rows"] = contactCount * 3; // a normal and two friction rows a contact
    state.counters["row_updates"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * contactCount * 3 * TSolver::passCount, benchmark::Counter::kIsRate);
}

struct BulletPile
{
    btBoxShape box{btVector3(half, half, half)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btPersistentManifold>> manifolds;
    std::vector<btCollisionObject*> bodyPointers;
    std::vector<btPersistentManifold*> manifoldPointers;

    BulletPile()
    {
        const Pile pile(false);
        btRigidBody::btRigidBodyConstructionInfo groundInfo(0.0f, nullptr, nullptr);
        bodies.push_back(std::make_unique<btRigidBody>(groundInfo));
        btVector3 inertia;
        box.calculateLocalInertia(1.0f, inertia);
        for (int i = 0; i < boxCount; i++) {
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &box, inertia);
            const TVec3 c = pile.centres[size_t(i)];
            info.m_startWorldTransform.setOrigin(btVector3(c.x, c.y, c.z));
            info.m_friction = 0.8f;
            bodies.push_back(std::make_unique<btRigidBody>(info));
            // The velocity the step's gravity would have given.
            bodies.back()->setLinearVelocity(btVector3(0.0f, -10.0f * dt, 0.0f));
        }
        for (auto& body : bodies)
            bodyPointers.push_back(body.get());
        for (int i = 0; i < boxCount; i++) {
            // Bullet's normal is on body B pointing at A: A is the upper box, B the support under it.
            btRigidBody* upper = bodies[size_t(i) + 1].get();
            btRigidBody* lower = bodies[size_t(pile.support[size_t(i)])].get();
            auto manifold = std::make_unique<btPersistentManifold>(upper, lower, 0, 0.02f, 0.02f);
            for (int corner = 0; corner < 4; corner++) {
                const TVec3 p = pile.bottomCorner(i, corner);
                const btVector3 world(p.x, p.y, p.z);
                btManifoldPoint point(upper->getWorldTransform().invXform(world), lower->getWorldTransform().invXform(world),
                                      btVector3(0, 1, 0), 0.0f);
                point.m_positionWorldOnA = world;
                point.m_positionWorldOnB = world;
                point.m_combinedFriction = 0.8f;
                point.m_combinedRestitution = 0.0f;
                manifold->addManifoldPoint(point);
            }
            manifoldPointers.push_back(manifold.get());
            manifolds.push_back(std::move(manifold));
        }
    }
};

// Bullet's solver as it is, noting how many rows it iterates over (its pools are emptied when it finishes).
class CountingSolver : public btSequentialImpulseConstraintSolver
{
public:
    int rows = 0;

protected:
    btScalar solveGroupCacheFriendlyIterations(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                               int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                               const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override
    {
        rows = m_tmpSolverContactConstraintPool.size() + m_tmpSolverContactFrictionConstraintPool.size() +
               m_tmpSolverContactRollingFrictionConstraintPool.size() + m_tmpSolverNonContactConstraintPool.size();
        return btSequentialImpulseConstraintSolver::solveGroupCacheFriendlyIterations(
            bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
    }
};

void perPassBullet(benchmark::State& state)
{
    BulletPile pile;
    CountingSolver solver;
    btContactSolverInfo info;
    info.m_timeStep = dt;
    info.m_numIterations = static_cast<int>(state.range(0));
    info.m_splitImpulse = false;
    info.m_solverMode = SOLVER_SIMD | SOLVER_USE_2_FRICTION_DIRECTIONS;
    for (auto _ : state) {
        solver.solveGroup(pile.bodyPointers.data(), static_cast<int>(pile.bodyPointers.size()), pile.manifoldPointers.data(),
                          static_cast<int>(pile.manifoldPointers.size()), nullptr, 0, info, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * contactCount);
    state.counters["rows"] = solver.rows;
    state.counters["row_updates"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * solver.rows * info.m_numIterations, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(solve)->ArgsProduct({{1, 8}, {0, 1}})->ArgNames({"workers", "mixed"})->UseRealTime()->Unit(benchmark::kMicrosecond);
// Single-threaded: CPU time, which a busy machine disturbs less than wall time.
BENCHMARK(perPassOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(perPassBullet)->Arg(1)->Arg(8)->Arg(9)->Unit(benchmark::kMicrosecond);
