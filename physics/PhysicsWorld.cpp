// The world's life and its step: integration, the two job phases and the order of the passes.
#include "physics/PhysicsWorld.h"

#include "core/memory/Memory.h"
#include "core/memory/Prefetch.h"
#include "core/system/Assert.h"
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "core/threads/TThreadPool.h"
#include "collision/CollisionContext.h"
#include "physics/Joint.h"
#include "physics/PhysicsScene.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

#include <algorithm>
#include <cmath>

namespace {

// The trees' margin: a proxy that moves less than this keeps its place in the tree.
constexpr float TreeMargin = 0.02f;
constexpr float StepGravity = -10.0f;
constexpr float StepMaxCorrection = 0.02f;
// Angular speed limit of the integration, per axis, rad/s.
constexpr float MaxAngularSpeed = 40.0f;
// Spin damping of a body a contact touched in the last step, and the extra damping of very light inertia.
constexpr float TouchedSpinDamping = 0.999f;
constexpr float LightInertiaSpinDamping = 0.93f;
constexpr float LightInertiaLimit = 100.0f;
// Below this squared angular speed the predicted pose keeps its rotation.
constexpr float MinSpinSquared = 0.0001f;

// Takes the body's touched mark of the last step and clears it. Integration runs while no contact job
// marks bodies, so a plain read, and a store only when the mark was set, do what an exchange would
// without its locked instruction for every body.
bool takeTouched(Body& body)
{
    if (!body.touched.load(std::memory_order_relaxed))
        return false;
    body.touched.store(0, std::memory_order_relaxed);
    return true;
}

void* allocateContext(std::size_t size)
{
    return memAlloc(size);
}

// The quick test of every step: a sum is finite when each term is (a sum that overflows only sends the
// body to the exact test of keepBodyFinite).
bool quickFinite(const Body& body)
{
    const TTransform& t = body.transform;
    const TVec3& v = body.velocity;
    const TVec3& w = body.angularVelocity;
    const float sum = t.position.x + t.position.y + t.position.z + t.rotation.x + t.rotation.y + t.rotation.z +
                      t.rotation.w + v.x + v.y + v.z + w.x + w.y + w.z;
    const float massSum = body.dynamic ? body.invMass + body.invInertia.x + body.invInertia.y + body.invInertia.z +
                                             body.massFrame.position.x + body.massFrame.position.y +
                                             body.massFrame.position.z + body.massFrame.rotation.x +
                                             body.massFrame.rotation.y + body.massFrame.rotation.z +
                                             body.massFrame.rotation.w
                                       : 0.0f;
    return std::isfinite(sum + massSum);
}

// A body whose pose, velocities or mass are not finite numbers (a script, a damaged save or a broken solve
// put them there) would carry them into every body it touches through their contacts and joints. Its
// velocities are zeroed, a pose that is not finite goes back to the pose of the frame's start or else the
// last predicted one when finite (else to the origin), and mass values that are not finite make it static; one line says so.
// True when the pose was put back.
bool keepBodyFinite(Body& body)
{
    if (quickFinite(body))
        return false;
    const bool poseFinite = isFinite(body.transform);
    const bool velocityFinite = isFinite(body.velocity) && isFinite(body.angularVelocity);
    const bool massFinite = !body.dynamic || (std::isfinite(body.invMass) && isFinite(body.invInertia) &&
                                              isFinite(body.massFrame));
    if (poseFinite && velocityFinite && massFinite)
        return false;
    printText("Body " + TString() + int(body.handle) + ": its " +
              (!poseFinite ? "pose" : !velocityFinite ? "velocity" : "mass") +
              " is not a finite number; the body is stopped" + (massFinite ? "" : " and made static") + "\n");
    body.velocity = TVec3();
    body.angularVelocity = TVec3();
    if (!poseFinite) {
        body.transform = isFinite(body.previousTransform)    ? body.previousTransform
                         : isFinite(body.predictedTransform) ? body.predictedTransform
                                                           : TTransform();
        body.predictedTransform = body.transform;
    }
    if (!massFinite) {
        body.dynamic = false;
        body.invMass = 0.0f;
        body.invInertia = TVec3();
        body.massFrame = TTransform();
    }
    return !poseFinite;
}

// Runs the jobs on the pool, woken together, with the calling thread taking part as one more worker, and
// waits for them; without a pool runs them in turn here as the only worker.
void runJobs(TThreadPool* pool, TTask* const* jobs, int count)
{
    if (pool) {
        if (count > 0)
            pool->runAll(jobs, count);
        return;
    }
    for (int j = 0; j < count; j++) {
        jobs[j]->workerIndex = 0;
        jobs[j]->workerCount = 1;
        jobs[j]->run();
    }
}

// The per-body passes run as this many jobs of consecutive bodies, whatever the pool: each body's result
// depends on that body alone, so the split changes nothing but who computes it.
constexpr int bodyJobCount = 16;
// Below this many bodies a pass runs on the calling thread: waking the workers would cost more.
constexpr int minBodiesForJobs = 64;

// The bodies whose per-body half of PhysicsWorld::integrate may run apart from the rest: the awake dynamic
// bodies with finite values.
bool predictedApart(const Body& body)
{
    return body.dynamic && body.isAwake() && quickFinite(body);
}

// How the integration on a pool takes each body of the scene, as the prediction jobs found it.
enum BodyIntegration : uint8_t
{
    integrateHere,      // PhysicsWorld::integrate on the calling thread: a value may not be finite
    integrateAsleep,    // a sleeping dynamic body: restSleepingBody
    integrateStatic,    // a static body: holdStaticBody
    integrateAwake,     // predicted here: enterAwakeBody, then updateBodyProxies on the calling thread
    integrateAwakeLeaf, // the same, filed from its LeafFiling
};

// The first, per-body half of PhysicsWorld::integrate for the bodies predictedApart takes: the spin limit
// and damping, the predicted pose and the bounds. how[i] says how the rest of each body's integration
// goes; the range's counts of solver entries and awake bodies place its bodies in the solver and in
// steppedBodies, in scene order.
class PredictJob : public TTask
{
public:
    void run() override
    {
        solverBodies = 0;
        awakeBodies = 0;
        unsure = false;
        for (int i = first; i < end; i++) {
            Body* body = static_cast<Body*>(bodies[i]);
            if (predictedApart(*body)) {
                PhysicsWorld::prepareAwakeBody(*body, dt);
                how[i] = PhysicsWorld::takeLeafFiling(*body, leafFilings[i]) ? integrateAwakeLeaf : integrateAwake;
                solverBodies++;
                awakeBodies++;
            } else if (!quickFinite(*body)) {
                // keepBodyFinite may yet make it static or move it in the trees.
                how[i] = integrateHere;
                unsure = true;
            } else if (!body->dynamic) {
                how[i] = integrateStatic;
                solverBodies++;
            } else {
                how[i] = integrateAsleep;
            }
        }
    }

    Entity* const* bodies = nullptr;
    uint8_t* how = nullptr;
    PhysicsWorld::LeafFiling* leafFilings = nullptr;
    int first = 0, end = 0;
    float dt = 0.0f;
    // Out: the range's solver entries and awake bodies, and whether some body is integrateHere.
    int solverBodies = 0, awakeBodies = 0;
    bool unsure = false;
};

// The solver half of the integration of a range of bodies that PredictJob took, at the solver indices
// and places in steppedBodies that the counts of the ranges before it give.
class RegisterJob : public TTask
{
public:
    void run() override;

    PhysicsWorld* world = nullptr;
    Entity* const* bodies = nullptr;
    const uint8_t* how = nullptr;
    int first = 0, end = 0;
    int firstSolverIndex = 0, firstSteppedIndex = 0;
};

// The tree half, in scene order: the trees' shape follows the order of their updates.
class FilingJob : public TTask
{
public:
    void run() override;

    PhysicsWorld* world = nullptr;
    Entity* const* bodies = nullptr;
    const uint8_t* how = nullptr;
    const PhysicsWorld::LeafFiling* leafFilings = nullptr;
    int count = 0;
};

// Reads the solved bodies of a range of steppedBodies back.
class ReadBackJob : public TTask
{
public:
    void run() override
    {
        for (int i = first; i < end; i++) {
            Body* body = bodies[i];
            solver->readBody(body->solverIndex, body->transform, body->velocity, body->angularVelocity,
                             body->solverPose, nullptr);
        }
    }

    Body* const* bodies = nullptr;
    const TSolver* solver = nullptr;
    int first = 0, end = 0;
};

// The registration of the integrated bodies in scene order reads, for each body, the body, its first
// shape, that shape's leaf in the awake tree and the leaf's parent, each found through the one before,
// and on a pool another worker wrote most of them: one cache miss after another. Before body i it
// fetches the body registrationFetchLead places ahead, and for the nearer ones the next link of the
// chain through what the earlier fetches brought in. Fetching reads nothing the step computes with.
constexpr int registrationFetchLead = 16;

const Shape* firstShapeOf(const Entity* body)
{
    const Entity* child = body->firstChild;
    return child && child->type == EntityShape ? static_cast<const Shape*>(child) : nullptr;
}

__attribute__((always_inline)) inline void prefetchRegistration(Entity* const* bodies, int count, int i)
{
    constexpr int lead = registrationFetchLead;
    if (i + lead < count)
        prefetchBytes(bodies[i + lead], sizeof(Body));
    if (i + lead * 3 / 4 < count) {
        if (const Shape* shape = firstShapeOf(bodies[i + lead * 3 / 4]))
            prefetchBytes(shape, sizeof(Shape));
    }
    if (i + lead / 2 < count) {
        const Shape* shape = firstShapeOf(bodies[i + lead / 2]);
        if (shape && shape->awakeProxy.node)
            prefetchBytes(shape->awakeProxy.node, sizeof(TAabbTreeNode));
    }
    if (i + lead / 4 < count) {
        const Shape* shape = firstShapeOf(bodies[i + lead / 4]);
        const TAabbTreeNode* leaf = shape ? shape->awakeProxy.node : nullptr;
        if (leaf && leaf->parent)
            prefetchBytes(leaf->parent, sizeof(TAabbTreeNode));
    }
}

// Runs job(first, end) for bodyJobCount ranges of count items on the pool (in turn here without one, or
// for few items), and waits for them.
template <class Job, class Setup>
void runBodyJobs(TThreadPool* pool, int count, Setup setup)
{
    Job jobs[bodyJobCount];
    TTask* tasks[bodyJobCount];
    const int jobCount = count >= minBodiesForJobs ? bodyJobCount : 1;
    for (int j = 0; j < jobCount; j++) {
        setup(jobs[j], int(int64_t(count) * j / jobCount), int(int64_t(count) * (j + 1) / jobCount));
        tasks[j] = &jobs[j];
    }
    runJobs(jobCount > 1 ? pool : nullptr, tasks, jobCount);
}

} // namespace

PhysicsWorld::PhysicsWorld(PhysicsScene* scene) : scene(scene), sleepingTree(TreeMargin), awakeTree(TreeMargin)
{
    collision = CollisionContext::create(allocateContext, memFree);
    mStepReader.world = this;
}

PhysicsWorld::~PhysicsWorld()
{
    // The other members go in the reverse of their order, after the context.
    CollisionContext::destroy(collision);
}

void PhysicsWorld::clear()
{
    sleepingTree.clear();
    awakeTree.clear();
}

void PhysicsWorld::addStepListener(PhysicsStepListener* listener, PhysicsStepListener::Group group)
{
    TASSERT(listener && group >= 0 && group < PhysicsStepListener::GroupCount);
    mStepListeners[group].append(listener);
}

void PhysicsWorld::removeStepListener(PhysicsStepListener* listener)
{
    for (TArray<PhysicsStepListener*>& group : mStepListeners) {
        for (int i = group.count() - 1; i >= 0; i--) {
            if (group[i] == listener) {
                group.removeAt(i, false);
                return;
            }
        }
    }
}

TThreadPool* PhysicsWorld::threadPool() const
{
    TThreadPool* pool = scene ? scene->workerPool() : nullptr;
    if (!pool || pool->workerCount() <= TSolver::threadListCount)
        return pool;
    if (!mPoolRefusalPrinted) {
        mPoolRefusalPrinted = true;
        printText(TString("Physics: the thread pool has ") + pool->workerCount() + " workers, more than the " +
                  TSolver::threadListCount + " the solver has rows for; the physics step runs on this thread\n");
    }
    return nullptr;
}

float PhysicsWorld::gameStep() const
{
    return scene ? scene->fixedStepLength() : fixedStep;
}

void PhysicsWorld::predictPose(Body& body, float dt)
{
    const TTransform& massFrame = body.massFrame;
    const TVec3 centre = body.massFrameOrigin();
    TQuat q;
    body.transform.rotation.multiply(q, massFrame.rotation);
    const TVec3 movedCentre = centre + body.velocity * dt;
    const float spinSquared = dot(body.angularVelocity, body.angularVelocity);
    if (spinSquared > MinSpinSquared) {
        const float spin = std::sqrt(spinSquared);
        TQuat turn;
        quatFromAxisAngle(turn, body.angularVelocity * (1.0f / spin), spin * dt);
        turn.multiply(q, q);
    }
    TTransform m;
    massFrame.inverse(m);
    q.multiply(body.predictedTransform.rotation, m.rotation);
    TVec3 offset;
    q.rotate(offset, m.position);
    body.predictedTransform.position = movedCentre + offset;
}

void PhysicsWorld::integrate(Body* body)
{
    const bool touchedLastStep = takeTouched(*body);
    if (keepBodyFinite(*body) && (!body->dynamic || !body->isAwake()))
        bodyMoved(body);  // an awake body is re-filed below from its predicted pose
    if (!body->dynamic) {
        holdStaticBody(body, solver.addBodies(1));
        return;
    }
    if (!body->isAwake()) {
        restSleepingBody(*body);
        return;
    }
    limitSpin(*body, touchedLastStep);
    predictPose(*body, dt);
    body->updateBounds(true);
    registerAwakeBody(body);
}

void PhysicsWorld::limitSpin(Body& body, bool touchedLastStep)
{
    TVec3& w = body.angularVelocity;
    w = TVec3(std::clamp(w.x, -MaxAngularSpeed, MaxAngularSpeed), std::clamp(w.y, -MaxAngularSpeed, MaxAngularSpeed),
              std::clamp(w.z, -MaxAngularSpeed, MaxAngularSpeed));
    if (touchedLastStep) {
        w = w * TouchedSpinDamping;
        const TVec3& ii = body.invInertia;
        if (ii.x > LightInertiaLimit || ii.y > LightInertiaLimit || ii.z > LightInertiaLimit)
            w = w * LightInertiaSpinDamping;
    }
}

void PhysicsWorld::prepareAwakeBody(Body& body, float dt)
{
    limitSpin(body, takeTouched(body));
    predictPose(body, dt);
    body.updateBounds(true);
}

void PhysicsWorld::registerAwakeBody(Body* body)
{
    body->solverIndex = solver.addBody(body->transform, body->massFrame, body->invMass, body->invInertia,
                                       body->velocity, body->angularVelocity, body->solverPose, body);
    body->inSolver.store(1, std::memory_order_release);
    updateBodyProxies(body);
    steppedBodies.append(body);
    while (mReadBack.count() <= body->solverIndex)
        mReadBack.append(0);
    mReadBack[body->solverIndex] = 1;
}

void PhysicsWorld::enterAwakeBody(Body* body, int solverIndex, int steppedIndex)
{
    solver.setBody(solverIndex, body->transform, body->massFrame, body->invMass, body->invInertia, body->velocity,
                   body->angularVelocity, body->solverPose, body);
    body->solverIndex = solverIndex;
    body->inSolver.store(1, std::memory_order_release);
    steppedBodies[steppedIndex] = body;
    mReadBack[solverIndex] = 1;
}

void PhysicsWorld::holdStaticBody(Body* body, int solverIndex)
{
    body->awakeCountdown.store(0, std::memory_order_relaxed);
    body->predictedTransform = body->transform;
    solver.setBody(solverIndex, body->transform, body->massFrame, 0.0f, TVec3(), body->velocity,
                   body->angularVelocity, TTransform(), body);
    body->solverIndex = solverIndex;
}

void PhysicsWorld::restSleepingBody(Body& body)
{
    body.velocity = TVec3();
    body.angularVelocity = TVec3();
    body.predictedTransform = body.transform;
    body.solverIndex = -1;
    body.inSolver.store(0, std::memory_order_relaxed);
}

void RegisterJob::run()
{
    int solverIndex = firstSolverIndex;
    int steppedIndex = firstSteppedIndex;
    for (int i = first; i < end; i++) {
        Body* body = static_cast<Body*>(bodies[i]);
        switch (how[i]) {
        case integrateAwake:
        case integrateAwakeLeaf:
            world->enterAwakeBody(body, solverIndex++, steppedIndex++);
            break;
        case integrateStatic:
            takeTouched(*body);
            world->holdStaticBody(body, solverIndex++);
            break;
        default:
            takeTouched(*body);
            PhysicsWorld::restSleepingBody(*body);
            break;
        }
    }
}

void FilingJob::run()
{
    // The leaves were last written by the filing of the step before: fetch them, and their parents,
    // ahead of the updates that read them.
    constexpr int lead = registrationFetchLead;
    for (int i = 0; i < count; i++) {
        if (i + lead < count && how[i + lead] == integrateAwakeLeaf)
            prefetchBytes(leafFilings[i + lead].proxy.node, sizeof(TAabbTreeNode));
        if (i + lead / 2 < count && how[i + lead / 2] == integrateAwakeLeaf) {
            const TAabbTreeNode* parent = leafFilings[i + lead / 2].proxy.node->parent;
            if (parent)
                prefetchBytes(parent, sizeof(TAabbTreeNode));
        }
        if (how[i] == integrateAwakeLeaf)
            world->fileLeaf(leafFilings[i]);
        else if (how[i] == integrateAwake)
            world->updateBodyProxies(static_cast<Body*>(bodies[i]));
    }
}

void PhysicsWorld::integrateOnPool(TThreadPool* pool)
{
    const TArray<Entity*>& bodies = scene->bodyEntities();
    const int count = bodies.count();
    mPrepared.resize(count);
    mLeafFilings.resizeForOverwrite(count);
    PredictJob predict[bodyJobCount];
    TTask* tasks[bodyJobCount + 1];
    for (int j = 0; j < bodyJobCount; j++) {
        PredictJob& job = predict[j];
        job.bodies = bodies.data();
        job.how = mPrepared.data();
        job.leafFilings = mLeafFilings.data();
        job.first = int(int64_t(count) * j / bodyJobCount);
        job.end = int(int64_t(count) * (j + 1) / bodyJobCount);
        job.dt = dt;
        tasks[j] = &job;
    }
    runJobs(pool, tasks, bodyJobCount);

    bool unsure = false;
    for (const PredictJob& job : predict)
        unsure |= job.unsure;
    if (unsure) {
        // A body keepBodyFinite may change: everything after the prediction in scene order here.
        for (int i = 0; i < count; i++) {
            prefetchRegistration(bodies.data(), count, i);
            Body* body = static_cast<Body*>(bodies[i]);
            if (mPrepared[i] == integrateAwake || mPrepared[i] == integrateAwakeLeaf)
                registerAwakeBody(body);
            else
                integrate(body);
        }
        return;
    }

    // Each range's bodies take the solver indices and places in steppedBodies that registering them one
    // by one in scene order would give: the ranges' counts, summed in order.
    int solverBodies = 0, awakeBodies = 0;
    for (const PredictJob& job : predict) {
        solverBodies += job.solverBodies;
        awakeBodies += job.awakeBodies;
    }
    const int firstSolverIndex = solver.addBodies(solverBodies);
    const int firstSteppedIndex = steppedBodies.count();
    steppedBodies.resizeForOverwrite(firstSteppedIndex + awakeBodies);
    const int readBackMarks = mReadBack.count();
    if (readBackMarks < firstSolverIndex + solverBodies) {
        mReadBack.resizeForOverwrite(firstSolverIndex + solverBodies);
        std::fill(mReadBack.begin() + readBackMarks, mReadBack.end(), uint8_t(0));
    }
    RegisterJob enter[bodyJobCount];
    int solverIndex = firstSolverIndex, steppedIndex = firstSteppedIndex;
    for (int j = 0; j < bodyJobCount; j++) {
        RegisterJob& job = enter[j];
        job.world = this;
        job.bodies = bodies.data();
        job.how = mPrepared.data();
        job.first = predict[j].first;
        job.end = predict[j].end;
        job.firstSolverIndex = solverIndex;
        job.firstSteppedIndex = steppedIndex;
        solverIndex += predict[j].solverBodies;
        steppedIndex += predict[j].awakeBodies;
        tasks[j] = &job;
    }
    // The filing goes last, where the calling thread takes it, as the tree's nodes are in its cache. It
    // writes only the trees and the shapes' proxies, the register jobs only the bodies' solver halves.
    FilingJob filing;
    filing.world = this;
    filing.bodies = bodies.data();
    filing.how = mPrepared.data();
    filing.leafFilings = mLeafFilings.data();
    filing.count = count;
    tasks[bodyJobCount] = &filing;
    runJobs(pool, tasks, bodyJobCount + 1);
}

void PhysicsWorld::StepReader::bodySolved(int bodyIndex, void* user)
{
    if (bodyIndex >= world->mReadBack.count() || !world->mReadBack[bodyIndex])
        return;
    Body* body = static_cast<Body*>(user);
    world->solver.readBody(bodyIndex, body->transform, body->velocity, body->angularVelocity, body->solverPose,
                           nullptr);
}

void PhysicsWorld::dealPairs(const TArray<ShapePair>* lists, int listCount, NearPhaseJob* jobs, int jobCount)
{
    // Each list deals from the first job on, pair j to job j % jobCount, counted without a division.
    for (int list = 0; list < listCount; list++) {
        const TArray<ShapePair>& pairList = lists[list];
        int job = 0;
        for (const ShapePair& pair : pairList) {
            jobs[job].pairs.append(pair);
            if (++job == jobCount)
                job = 0;
        }
    }
}

void PhysicsWorld::step(float stepDt)
{
    TThreadPool* pool = threadPool();
    // The phases' jobs come with serial stretches between them: held, the workers look for the next phase
    // through each stretch instead of falling asleep and being woken again, one wake-up at a time.
    if (pool)
        pool->hold();

    resetStep(stepDt);
    integrateBodies(pool);
    broadPhase(pool);
    nearPhase(pool);
    addListenerAndJointRows();
    fileWokenBodies();
    solveAndReadBack(pool);
    processImpacts();
    // The listeners read back in the order of their rows.
    for (const TArray<PhysicsStepListener*>& group : mStepListeners)
        for (PhysicsStepListener* listener : group)
            listener->readStepResults(solver);
    if (!alwaysAwake)
        sleepTest();
    recordContactSounds();
    if (pool)
        pool->release();
}

// Empties the last step's records and sets the solver up for a step of stepDt.
void PhysicsWorld::resetStep(float stepDt)
{
    contactSounds.clear();
    debugContacts.clear();
    events.clear();
    dt = stepDt;
    solver.clear();
    solver.dt = stepDt;
    solver.gravity = TVec3(0.0f, StepGravity, 0.0f);
    solver.maxCorrection = StepMaxCorrection;
    steppedBodies.clear();
    mReadBack.clear();
}

// Integration: the awake bodies to their predicted poses, every body registered with the solver.
void PhysicsWorld::integrateBodies(TThreadPool* pool)
{
    // On a pool, jobs predict the awake bodies and then register every body with the solver at the index
    // that scene order gives it, while the calling thread files the awake shapes in the trees in scene
    // order (see integrateOnPool). Where the jobs would all run on this thread, each
    // body is predicted and registered in one visit instead, as a pass of its own would fetch every body,
    // shape and leaf a second time: a body's prediction reads nothing that another body's registration or
    // integration writes, so the results are those of the two passes.
    if (scene && (!pool || scene->bodyEntities().count() < minBodiesForJobs)) {
        const TArray<Entity*>& bodies = scene->bodyEntities();
        const int count = bodies.count();
        for (int i = 0; i < count; i++) {
            prefetchRegistration(bodies.data(), count, i);
            Body* body = static_cast<Body*>(bodies[i]);
            if (predictedApart(*body)) {
                prepareAwakeBody(*body, dt);
                registerAwakeBody(body);
            } else {
                integrate(body);
            }
        }
    } else if (scene) {
        integrateOnPool(pool);
    }
}

// The broad phase: the candidate pairs of awake shapes against sleeping and static ones (pairs[0]) and
// against each other (pairs[1]).
void PhysicsWorld::broadPhase(TThreadPool* pool)
{
    // On a pool, with minBodiesForBroadParts bodies stepped, each of the two queries is walked in parts,
    // whose pairs are joined in order (the pairs and their order are those of the whole query).
    pairs[0].clear();
    pairs[1].clear();
    const TAabbTree* treesA[2] = {&sleepingTree, &awakeTree};
    // Every awake shape was filed with its current group by integrateBodies, or by a contact job of the last
    // step.
    const uint32_t skipGroups[2] = {0, debrisTreeGroup};
    // With nothing awake both queries are empty: the pool's workers are not woken for them.
    if (!awakeTree.isEmpty()) {
        TThreadPool* broadPool = steppedBodies.count() >= minBodiesForBroadParts ? pool : nullptr;
        bool capped = false;
        auto aim = [&](BroadPhaseJob& job, int query) {
            job.world = this;
            job.treeA = treesA[query];
            job.treeB = &awakeTree;
            job.skipGroups = skipGroups[query];
        };
        BroadPhaseJob broad[2 * broadPhasePartCount];
        TTask* tasks[2 * broadPhasePartCount];
        int taskCount = 0;
        for (int query = 0; query < 2; query++) {
            const int parts = broadPool ? broadPhasePartCount : 1;
            if (broadPool)
                treesA[query]->splitPairs(awakeTree, mBroadWalks[query], 4 * parts, skipGroups[query]);
            const int walkCount = mBroadWalks[query].count();
            for (int part = 0; part < parts; part++) {
                BroadPhaseJob& job = broad[query * broadPhasePartCount + part];
                aim(job, query);
                if (broadPool) {
                    const int first = int(int64_t(walkCount) * part / parts);
                    const int end = int(int64_t(walkCount) * (part + 1) / parts);
                    if (first == end)
                        continue;
                    job.walks = mBroadWalks[query].data() + first;
                    job.walkCount = end - first;
                    job.out = &mBroadPairs[query * broadPhasePartCount + part];
                    job.treePairs = &mBroadRawPairs[query * broadPhasePartCount + part];
                    job.out->clear();
                } else {
                    job.out = &pairs[query];
                    job.treePairs = &treePairs[query];
                }
                tasks[taskCount++] = &job;
            }
        }
        runJobs(broadPool, tasks, taskCount);
        for (int query = 0; query < 2; query++) {
            if (!broadPool) {
                capped |= broad[query * broadPhasePartCount].capped;
                continue;
            }
            // Past the cap the whole query's first maxTreePairs pairs are taken, as when walked whole.
            int64_t rawPairs = 0;
            bool partCapped = false;
            for (int part = 0; part < broadPhasePartCount; part++) {
                const BroadPhaseJob& job = broad[query * broadPhasePartCount + part];
                if (job.walks) {
                    rawPairs += job.treePairs->count();
                    partCapped |= job.capped;
                }
            }
            if (partCapped || rawPairs > maxTreePairs) {
                BroadPhaseJob whole;
                aim(whole, query);
                whole.out = &pairs[query];
                whole.treePairs = &treePairs[query];
                whole.run();
                capped |= whole.capped;
                continue;
            }
            for (int part = 0; part < broadPhasePartCount; part++) {
                const BroadPhaseJob& job = broad[query * broadPhasePartCount + part];
                if (!job.walks)
                    continue;
                for (const ShapePair& pair : *job.out)
                    pairs[query].append(pair);
            }
        }
        if (capped && !mPairCapPrinted) {
            mPairCapPrinted = true;
            printText(TString("Physics: more than ") + maxTreePairs +
                      " pairs of shapes overlap in one broad-phase query; the pairs past that are left out\n");
        }
    }
}

// The near phase: the candidate pairs into solver contacts and contact sounds.
void PhysicsWorld::nearPhase(TThreadPool* pool)
{
    // A job without pairs writes nothing, so only those with pairs go to the pool. The bodies its jobs (and
    // the joints after them) wake are filed in the awake tree after them, in handle order.
    fileWokenLater = true;
    // Each solver row takes two jobs, run one after the other as one task: the rows then hold the same
    // contacts in the same order on any pool, as no row depends on which worker ran what.
    constexpr int rowCount = TSolver::threadListCount;
    static_assert(nearPhaseJobCount == 2 * rowCount);
    NearPhaseJob jobs[nearPhaseJobCount];
    dealPairs(pairs, 2, jobs, nearPhaseJobCount);
    TTask* tasks[rowCount];
    int taskCount = 0;
    for (int row = 0; row < rowCount; row++) {
        NearPhaseJob& job = jobs[row];
        job.world = this;
        job.row = row;
        job.next = &jobs[row + rowCount];
        if (!job.pairs.empty() || !job.next->pairs.empty())
            tasks[taskCount++] = &job;
    }
    runJobs(pool, tasks, taskCount);
    // The jobs append their sound records as they run: put them in the order of the pairs' handles.
    std::sort(contactSounds.begin(), contactSounds.end(), [](const ContactSound& x, const ContactSound& y) {
        return x.a->handle != y.a->handle ? x.a->handle < y.a->handle : x.b->handle < y.b->handle;
    });
}

// The rows the step listeners add, group by group, then those of the joints that take part.
void PhysicsWorld::addListenerAndJointRows()
{
    // All on thread row 0.
    for (const TArray<PhysicsStepListener*>& group : mStepListeners)
        for (PhysicsStepListener* listener : group)
            listener->addStepRows(solver);
    if (scene) {
        for (Entity* e : scene->jointEntities()) {
            Joint* joint = static_cast<Joint*>(e);
            if (jointTakesPart(*joint))
                joint->addConstraints(this);
        }
    }
}

// Solves the step and reads the solved bodies back.
void PhysicsWorld::solveAndReadBack(TThreadPool* pool)
{
    // The bodies this step integrated are read back (not those woken by contacts): by the solver's tasks
    // as their islands finish, or after a refused solve, as registered, by jobs.
    solver.setBodyReader(&mStepReader);
    const bool solved = solver.solve(pool);
    solver.setBodyReader(nullptr);
    if (!solved) {
        runBodyJobs<ReadBackJob>(pool, steppedBodies.count(), [&](ReadBackJob& job, int first, int end) {
            job.bodies = steppedBodies.data();
            job.solver = &solver;
            job.first = first;
            job.end = end;
        });
    }
}

void PhysicsWorld::fileWokenBodies()
{
    fileWokenLater = false;
    std::sort(wokenInStep.begin(), wokenInStep.end(),
              [](const Body* x, const Body* y) { return x->handle < y->handle; });
    for (Body* body : wokenInStep)
        updateBodyProxies(body);
    wokenInStep.clear();
}

bool PhysicsWorld::jointTakesPart(const Joint& joint)
{
    if (!joint.shapeA || !joint.shapeB)
        return false;
    const Body* a = joint.shapeA->body();
    const Body* b = joint.shapeB->body();
    return (a && a->isAwake()) || (b && b->isAwake());
}
