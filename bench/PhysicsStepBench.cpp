// The whole physics step beside Bullet's btDiscreteDynamicsWorld on three scenes described once
// (bench/PhysicsScenes.h): S1 a tower of 20 one-metre boxes, S2 a pyramid of 120, S3 2,000 debris pieces
// dropped into a walled pit. Both engines step 1/60 s with one substep, gravity (0, -10, 0), the same masses
// and inertia, friction 0.8 and sleeping after about a second of rest.
//
// Every scene runs twice: with sleeping as in play, and with every body kept awake. A tower or pyramid
// built at rest sleeps after about a second in both engines, so with sleeping the timed steps measure a
// quiet world; kept awake, they measure the cost of holding the stack up, and whether it stands for ten
// seconds without the help of sleep.
//
// Each benchmark iteration is one whole run of the scene (bench/PhysicsScenes.h, runScene); its time is the
// median wall time of steps 60..659, so a run of repetitions gives the median of those medians.
// Equal work: a tower or pyramid kept awake may fall in one engine and not the other, or in both at
// different times; after a fall one engine pays for a heap of deeply overlapping boxes while the other's
// slide off the slab and fall away, which compares nothing. So before the first timed run of such a scene
// both engines run it once untimed, and only the steps before the first fall in either are timed
// (timed_steps says how many; fell_s when this engine's stack fell). The work counters below are shown
// beside each ratio so that a reader sees how much each engine did for its time. Counters:
//   p95_ms        the 95th percentile of the step times of the run
//   cpu_ms        the median processor time of this thread per step: the step's cost without the waits
//                 for a core on a busy machine (one-thread runs only: with a pool the workers' time is
//                 not in it)
//   timed_steps   the steps timed (600 unless a stack fell in either engine)
//   fell_s        S1, S2: play seconds when this engine's stack fell (a box moved 0.5 m); -1: it stood
//   pairs         broad-phase candidate pairs per step (ours: both pair lists; Bullet: the pair cache)
//   contacts      contact points handed to the solver per step
//   rows          one-dimensional solver rows per step (ours: a contact is a normal and two friction rows;
//                 Bullet at its defaults: a normal and one friction row)
//   row_updates   rows times the passes over them per step (ours 8, Bullet's 10 iterations; Bullet's split
//                 impulse position passes are not counted): the solver's work
//   ns_per_row_update  the median step time over the row updates: an upper bound on the solver's cost of
//                 one update, comparable between the engines when the other work is alike
//   penetration   m, median over the timed steps of the step's deepest overlap between boxes
//   worst_pen     m, the deepest overlap of any timed step
//   mean_pen      m, median over the timed steps of the mean over bodies of each body's deepest overlap
//   drift         m, the largest sideways distance of a box from its start at step 660 (S1, S2)
//   sink          m, the largest drop of a box below its start at step 660 (S1, S2)
//   standing      1 when drift and sink stay below 0.5 m: no box fell (S1, S2)
//   lost          pieces outside the pit, below its floor or not finite at step 660 (S3)
//   lost_below    of those, the pieces below the floor's top (through it) or not finite
//   sleep_s       play seconds until every body slept (bodies fallen below the scenery aside); -1 when not
//                 within 20 s
//
// Bullet's side: a dynamics world with the default collision configuration, the dbvt broad phase and the
// sequential impulse solver at its defaults (10 iterations, warm starting, split impulse, one friction
// direction per contact; ours runs 8 passes without warm starting and two friction directions). With two
// friction directions, at 8 or 10 iterations, Bullet's kept-awake pyramid falls; at its defaults it stands,
// so the defaults are its best showing here. Friction is sqrt(0.8) per body (Bullet multiplies
// the two), restitution 0. Sleeping: our sleep test holds a body awake while a corner of it moves more than
// 0.02 m in a step (1.2 m/s) and lets it sleep a second later, so Bullet's bodies get a linear threshold of
// 1.2 m/s, an angular one of 1.2 m/s over the box's half diagonal, and a deactivation time of 1 s. Debris
// pieces are in the default group with a mask of the static group only, as ours meet static shapes only.
#include "bench/PhysicsScenes.h"
#include "core/threads/TThreadPool.h"
#include "physics/PhysicsWorld.h"
#include "tests/support/GameTestAccess.h"
#include "tests/game/TestGame.h"
#include "voxel/Body.h"
#include "voxel/Material.h"
#include "voxel/Palette.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <btBulletDynamicsCommon.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <memory>
#include <utility>
#include <vector>

using namespace physicsbench;

namespace {

// The sequential impulse solver, counting the rows it sets up in each step (it may be called once per
// batch of islands).
class CountingSolver : public btSequentialImpulseConstraintSolver
{
public:
    btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                          int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                          const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override
    {
        const btScalar result = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
            bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
        contacts += m_tmpSolverContactConstraintPool.size();
        rows += m_tmpSolverContactConstraintPool.size() + m_tmpSolverContactFrictionConstraintPool.size() +
                m_tmpSolverContactRollingFrictionConstraintPool.size();
        return result;
    }

    int contacts = 0;
    int rows = 0;
};

class BulletEngine : public Engine
{
public:
    BulletEngine(const SceneDesc& scene, bool sleeping)
    {
        gDeactivationTime = 1.0f;
        world.setGravity(btVector3(0.0f, gravity, 0.0f));
        const float bodyFriction = std::sqrt(friction);
        for (const BoxDesc& box : scene.statics)
            add(box, 0.0f, bodyFriction, false);
        for (const BoxDesc& box : scene.bodies)
            dynamicBodies.push_back(add(box, boxMass(box.half), bodyFriction, scene.debris));
        if (!sleeping) {
            for (btRigidBody* body : dynamicBodies)
                body->setActivationState(DISABLE_DEACTIVATION);
        }
    }

    ~BulletEngine() override
    {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }

    void step() override
    {
        solver.contacts = 0;
        solver.rows = 0;
        world.stepSimulation(stepLength, 0, stepLength);
    }

    void readPoses(std::vector<TTransform>& out) const override
    {
        out.resize(dynamicBodies.size());
        for (size_t i = 0; i < dynamicBodies.size(); i++) {
            const btTransform& t = dynamicBodies[i]->getWorldTransform();
            const btQuaternion q = t.getRotation();
            out[i] = TTransform(TVec3(t.getOrigin().x(), t.getOrigin().y(), t.getOrigin().z()),
                                TQuat(q.x(), q.y(), q.z(), q.w()));
        }
    }

    void readAwake(std::vector<uint8_t>& out) const override
    {
        out.resize(dynamicBodies.size());
        for (size_t i = 0; i < dynamicBodies.size(); i++)
            out[i] = dynamicBodies[i]->isActive() ? 1 : 0;
    }

    void readWork(StepWork& out) const override
    {
        out.pairs = broadphase.getOverlappingPairCache()->getNumOverlappingPairs();
        out.contacts = solver.contacts;
        out.rows = solver.rows;
        out.rowUpdates = double(solver.rows) * world.getSolverInfo().m_numIterations;
    }

private:
    btRigidBody* add(const BoxDesc& box, float mass, float bodyFriction, bool debris)
    {
        shapes.push_back(std::make_unique<btBoxShape>(btVector3(box.half.x, box.half.y, box.half.z)));
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        if (mass > 0.0f)
            shapes.back()->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shapes.back().get(), inertia);
        info.m_startWorldTransform.setOrigin(btVector3(box.pose.position.x, box.pose.position.y, box.pose.position.z));
        info.m_startWorldTransform.setRotation(
            btQuaternion(box.pose.rotation.x, box.pose.rotation.y, box.pose.rotation.z, box.pose.rotation.w));
        info.m_friction = bodyFriction;
        info.m_restitution = 0.0f;
        const float halfDiagonal = std::sqrt(dot(box.half, box.half));
        info.m_linearSleepingThreshold = 0.02f / stepLength;
        info.m_angularSleepingThreshold = 0.02f / stepLength / halfDiagonal;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        btRigidBody* body = bodies.back().get();
        if (debris)
            world.addRigidBody(body, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::StaticFilter);
        else
            world.addRigidBody(body);
        return body;
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    CountingSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<btRigidBody*> dynamicBodies;
};

// Our world in a headless Game (the tests' TestGame, with the pool and the step set): one static body with a voxel shape per static box (rock), one body per
// dynamic box with one voxel grid of wood, its shape marked broken in the debris scene so that the body
// counts as debris. Before each step the previous pose is taken, as the scene's frame update does.
class OursEngine : public Engine
{
public:
    OursEngine(const SceneDesc& scene, bool sleeping, int workers) : pool(workers)
    {
        insideOf(testGame.game).threadPool = &pool;
        insideOf(testGame.game).step = stepLength;

        Palette palette;
        palette.materials[woodIndex].kind = MaterialWood;
        palette.materials[rockIndex].kind = MaterialRock;
        paletteIndex = testGame.paletteStore->addPalette(palette);

        Body* ground = new Body(testGame.scene());
        for (const BoxDesc& box : scene.statics)
            addGrid(ground, box, rockIndex);
        ground->updateMass();
        for (const BoxDesc& box : scene.bodies) {
            Body* body = new Body(testGame.scene());
            body->transform = box.pose;
            Shape* shape = addGrid(body, box, woodIndex);
            shape->broken = scene.debris;
            body->setDynamic(true);
            body->updateMass();
            bodies.push_back(body);
        }
        world().alwaysAwake = !sleeping;
        world().updateAllBodies();
    }

    void step() override
    {
        for (Body* body : bodies)
            body->previousTransform = body->transform;
        world().step(stepLength);
        // Its sounds played as the scene's step plays them: a hit picks its variant from the game's random
        // sequence, which the holes the impacts cut draw from too.
        testGame.scene().playPhysicsEvents();
    }

    void readPoses(std::vector<TTransform>& out) const override
    {
        out.resize(bodies.size());
        for (size_t i = 0; i < bodies.size(); i++)
            out[i] = bodies[i]->transform;
    }

    void readAwake(std::vector<uint8_t>& out) const override
    {
        out.resize(bodies.size());
        for (size_t i = 0; i < bodies.size(); i++)
            out[i] = bodies[i]->isAwake() ? 1 : 0;
    }

    void readWork(StepWork& out) const override
    {
        const PhysicsWorld& w = *testGame.game.scene()->physics();
        out.pairs = w.pairs[0].count() + w.pairs[1].count();
        // Every record of the step is a contact: the scenes have no joints or gameplay rows.
        int records = 0;
        for (int thread = 0; thread < TSolver::threadListCount; thread++)
            records += w.solver.threadRecordCount(thread);
        out.contacts = records;
        out.rows = 3.0 * out.contacts;
        out.rowUpdates = out.rows * TSolver::passCount;
    }

private:
    static constexpr uint8_t woodIndex = 1;
    static constexpr uint8_t rockIndex = 2;

    PhysicsWorld& world() { return *testGame.scene().physics(); }

    // A full grid of the box's size at 0.1 m, centred on the box (the grid runs from its shape's origin).
    Shape* addGrid(Body* body, const BoxDesc& box, uint8_t index)
    {
        Shape* shape = new Shape(body);
        const int sx = int(std::lround(2.0f * box.half.x / voxelSize));
        const int sy = int(std::lround(2.0f * box.half.y / voxelSize));
        const int sz = int(std::lround(2.0f * box.half.z / voxelSize));
        // Static boxes sit in the static body's frame (the identity); a dynamic box's grid is centred on
        // its body, whose pose is the box's.
        const TVec3 corner = index == rockIndex ? box.pose.position - box.half : -box.half;
        shape->localTransform = TTransform(corner, TQuat());
        shape->volume = new VoxelVolume;
        shape->volume->voxelSize = voxelSize;
        shape->volume->paletteIndex = paletteIndex;
        shape->volume->allocate(sx, sy, sz);
        for (int i = 0; i < sx * sy * sz; i++)
            shape->volume->voxels[i] = index;
        shape->volume->updateFaceFlags(*testGame.paletteStore->getPalette(paletteIndex));
        return shape;
    }

    TThreadPool pool;  // made before the game and gone after it
    TestGame testGame;
    int paletteIndex = 0;
    std::vector<Body*> bodies;
};

void report(benchmark::State& state, const RunResult& result)
{
    state.counters["p95_ms"] = result.p95StepMs;
    state.counters["cpu_ms"] = result.medianCpuMs;
    state.counters["timed_steps"] = result.timedSteps;
    state.counters["pairs"] = result.work.pairs;
    state.counters["contacts"] = result.work.contacts;
    state.counters["rows"] = result.work.rows;
    state.counters["row_updates"] = result.work.rowUpdates;
    if (result.work.rowUpdates > 0.0)
        state.counters["ns_per_row_update"] = result.medianStepMs * 1e6 / result.work.rowUpdates;
    state.counters["penetration"] = result.medianPenetration;
    state.counters["worst_pen"] = result.worstPenetration;
    state.counters["mean_pen"] = result.meanPenetration;
    if (state.range(1))
        state.counters["sleep_s"] = result.sleepSeconds;
    const SceneKind kind = SceneKind(state.range(0));
    if (kind == SceneKind::debris) {
        state.counters["lost"] = result.lost;
        state.counters["lost_below"] = result.lostBelow;
    } else {
        state.counters["fell_s"] = result.fellSeconds;
        state.counters["drift"] = result.drift;
        state.counters["sink"] = result.sink;
        state.counters["standing"] = result.standing ? 1.0 : 0.0;
    }
}

// The step before which neither engine's stack had fallen (timedEnd when both stood, and for the debris),
// from one untimed run of each, made once per scene and sleep setting; ours runs without a pool, which
// gives the same steps as any pool.
int standEnd(const SceneDesc& scene, bool sleeping)
{
    if (scene.debris)
        return timedEnd;
    static std::map<std::pair<int, bool>, int> known;
    const std::pair<int, bool> key(int(scene.kind), sleeping);
    const auto found = known.find(key);
    if (found != known.end())
        return found->second;
    BulletEngine bullet(scene, sleeping);
    OursEngine ours(scene, sleeping, 0);
    const int end = std::min(runScene(scene, bullet, sleeping).fellStep, runScene(scene, ours, sleeping).fellStep);
    known[key] = end;
    return end;
}

// One run of the scene per iteration in the engine makeEngine(scene, sleeping) builds.
template <typename MakeEngine>
void runBenchmark(benchmark::State& state, MakeEngine makeEngine)
{
    const SceneDesc scene = makeScene(SceneKind(state.range(0)));
    const bool sleeping = state.range(1) != 0;
    const int end = standEnd(scene, sleeping);
    state.SetLabel(end < timedEnd ? std::string(scene.name) + " (timed while both stand)" : std::string(scene.name));
    RunResult result;
    for (auto _ : state) {
        auto engine = makeEngine(scene, sleeping);
        result = runScene(scene, *engine, sleeping, end);
        state.SetIterationTime(result.medianStepMs * 1e-3);
    }
    report(state, result);
}

// Args: scene (0 tower, 1 pyramid, 2 debris), sleeping (0: every body stays awake, 1: bodies sleep).
void BM_PhysicsStepBullet(benchmark::State& state)
{
    runBenchmark(state, [](const SceneDesc& scene, bool sleeping) {
        return std::make_unique<BulletEngine>(scene, sleeping);
    });
}

// Args: scene, sleeping, workers (0: every job on this thread; 2, 4, 8: a pool of that many, the last on
// every core of the machine; the calling thread takes part in each phase beside the workers, so the
// game's pool, made with one worker fewer than the cores, fills them).
void BM_PhysicsStepOurs(benchmark::State& state)
{
    const int workers = int(state.range(2));
    runBenchmark(state, [workers](const SceneDesc& scene, bool sleeping) {
        return std::make_unique<OursEngine>(scene, sleeping, workers);
    });
}

} // namespace

BENCHMARK(BM_PhysicsStepOurs)->ArgsProduct({{0, 1, 2}, {1, 0}, {0, 2, 4, 8}})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhysicsStepBullet)->ArgsProduct({{0, 1, 2}, {1, 0}})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
