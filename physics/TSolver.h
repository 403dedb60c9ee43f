// physics/TSolver.h
// The constraint solver of the physics world. Each step the world clears it, registers the step's bodies,
// the near phase, joints and gameplay code add constraints (contacts, point constraints, linear, angular
// and wheel rows), and solve() groups bodies and constraints into islands, orders each island's rows by
// sort key (equal keys in the order they were added), spreads the islands over 32 tasks and runs 8 sequential-impulse passes per island, then
// integrates the poses. Afterwards the caller reads bodies, impulses and islands back.
//
// Ids: an add operation returns (thread << 24) + index, index being the record's place in that thread
// row. Body indices, ids and island numbers hold until the next clear; impulse and island queries hold
// only after a successful solve.
//
// Cost: adds are a memcpy into a per-row byte buffer; solve is linear in bodies and rows plus the sort of
// each island's rows. Every array and buffer keeps its capacity across clear, so a warmed-up solver does
// not allocate. Nothing recurses.
//
// Threads: everything runs on the thread that owns the solver, except that during the near phase each
// pool task may add constraints to a thread row of its own (one writer per row, no lock), addBody
// may be called from a worker while the caller holds a lock that orders it against every other addBody,
// and the bodies of one addBodies may be set by several workers at once, each its own.
// solve() hands islands to tasks on the pool (any worker may run any task) and
// returns once all have run; without a pool it runs them in turn on the calling thread. One island is
// solved by exactly one task, in a fixed order, so the result does not depend on the pool.
#pragma once
#include "core/containers/TArray.h"
#include "core/geometry/TIslandGraph.h"
#include "core/threads/TTask.h"
#include "physics/SolverConstraintList.h"
#include "physics/SolverIsland.h"
#include "physics/SolverRecord.h"
#include "physics/TSolverBody.h"
#include "physics/TSolverBodyState.h"

#include <cstdint>

class TThreadPool;
struct SolverLinearRow;

class TSolver
{
public:
    static constexpr int threadListCount = 16;
    static constexpr int taskCount = 32;
    static constexpr int passCount = 8;
    // Island numbers are 16-bit: a step may take part with at most this many bodies.
    static constexpr int maxBodyCount = TIslandGraph::maxNodeCount;
    // Records per thread row: the index must stay below the thread bits of an id.
    static constexpr int maxRecordsPerThread = 1 << 24;
    // Islands solved side by side: small ones share their passes up to this many constraints.
    static constexpr int maxBatchConstraints = 256;
    static constexpr int maxBatchIslands = 64;

    // Zero gravity; dt and maxCorrection are 0 until the caller writes them before a solve.
    TSolver();
    ~TSolver();
    TSolver(const TSolver&) = delete;
    TSolver& operator=(const TSolver&) = delete;

    // Step settings, written before each solve: seconds, metres per second², metres (the largest
    // position error one step corrects).
    float dt = 0.0f;
    TVec3 gravity;
    float maxCorrection = 0.0f;

    // The passes update two-sided contacts on 256-bit lanes where the processor has them (decided when the
    // solver is made), with the very floats of the four-lane form. Turning them off is for comparing the
    // two forms; turning them on has no effect on a processor without them.
    void allowWideLanes(bool allow);

    // Forgets the step's bodies and constraints; capacities stay.
    void clear();

    // Registers a body for this step and returns its body index. invMass 0 requires a zero invInertia
    // (such a body is static). velocity and angularVelocity are in world axes; invInertia along massFrame.
    int addBody(const TTransform& pose, const TTransform& massFrame, float invMass, const TVec3& invInertia,
                const TVec3& velocity, const TVec3& angularVelocity, const TTransform& anchor, void* user);
    // Registers count bodies at once and returns the first one's index, for setBody to fill each before the
    // solve: a caller that counted its bodies ahead sets them on several threads, at the indices that one
    // addBody after another would have given them.
    int addBodies(int count);
    // Fills a body of addBodies as addBody registers it.
    void setBody(int bodyIndex, const TTransform& pose, const TTransform& massFrame, float invMass,
                 const TVec3& invInertia, const TVec3& velocity, const TVec3& angularVelocity,
                 const TTransform& anchor, void* user);

    // Constraint adds: thread is the row (0..15), bodies are body indices; each returns the id.
    // A contact at point (world, between the surfaces), normal from A to B, signed separation.
    int addContact(int thread, int bodyA, int bodyB, const TVec3& point, const TVec3& normal, float separation,
                   float maxNormalImpulse, uint64_t sortKey, uint64_t user);
    // Holds two body points (each in its body's frame) together.
    int addPointConstraint(int thread, int bodyA, int bodyB, const TVec3& localPointA, const TVec3& localPointB,
                           uint64_t sortKey, uint64_t user);
    // Drives direction · (velocity of B's point - velocity of A's point) towards targetVelocity.
    int addLinearRow(int thread, int bodyA, int bodyB, const TVec3& localPointA, const TVec3& localPointB,
                     const TVec3& direction, float targetVelocity, float minImpulse, float maxImpulse,
                     uint64_t sortKey, uint64_t user);
    // Drives axis · (angular velocity of B - angular velocity of A) towards targetVelocity.
    int addAngularRow(int thread, int bodyA, int bodyB, const TVec3& axis, float targetVelocity, float minImpulse,
                      float maxImpulse, uint64_t sortKey, uint64_t user);
    // A linear row whose impulse may grow only as far as |velocity error × slipFactor|.
    int addWheelConstraint(int thread, int bodyA, int bodyB, const TVec3& localPointA, const TVec3& localPointB,
                           const TVec3& direction, float targetVelocity, float slipFactor, float minImpulse,
                           float maxImpulse, uint64_t sortKey, uint64_t user);

    // Solves the step on pool (null: on this thread, printing each busy task's cost). False, with a
    // printed message and nothing solved (bodies read back as registered, no islands), when more than
    // maxBodyCount bodies are registered.
    bool solve(TThreadPool* pool);

    // The body's solved pose, world velocities and anchor (relative to the body), and its user pointer
    // when user is not null. Before a successful solve: the values it was registered with.
    void readBody(int bodyIndex, TTransform& pose, TVec3& velocity, TVec3& angularVelocity, TTransform& anchor,
                  void** user) const;
    // For a contact: (normal impulse, impulse along the first and the second friction direction).
    // Any other kind, or a step that was not solved, leaves out as it was.
    void contactImpulse(int id, TVec3& out) const;
    // For a linear, angular or wheel row: its accumulated impulse. Any other kind, or a step that was not
    // solved, leaves out as it was.
    void constraintImpulse(int id, float& out) const;
    int islandCount() const;
    // Bodies registered since the last clear.
    int bodyCount() const { return mBodies.count(); }
    // Records added on the thread row since the last clear.
    int threadRecordCount(int thread) const { return mThreadLists[thread].count(); }
    // The contact record of id as it was added; false for another kind or an id not added since the
    // last clear.
    bool contactRecord(int id, SolverContactRecord& out) const;
    // Appends the user pointers of the island's bodies in slot order.
    void islandBodies(int island, TArray<void*>& out) const;
    // The record's position among all of the step's constraints: the records of the lower thread rows,
    // then its index.
    int constraintIndex(int id) const;

private:
    class TSolverTask : public TTask
    {
    public:
        TSolverTask() { workerCount = 1; }
        void run() override;
        TSolver* solver = nullptr;
        TArray<int, 64> islands;
        int cost = 0;
    };

    // Numbers the islands for read-back beside the solver's tasks on a pool: it reads only the islands'
    // sizes, which no task writes, and writes only mIslandOrder, which no task reads.
    class TIslandOrderTask : public TTask
    {
    public:
        void run() override { solver->orderIslandsBySize(); }
        TSolver* solver = nullptr;
    };

    int addRecord(int thread, const void* record, int size);
    // Room for a record of size bytes at the end of the thread row, to be written in place; id is set.
    uint8_t* newRecord(int thread, int size, int& id);
    bool buildIslands();
    void layOutRows();
    // Orders each island's rows by key and lays them out in the island's range of the row buffer: the
    // first work of the task that solves the islands.
    void arrangeIslands(const int* islands, int count);
    // Orders an island's entries (in merge order) into slots by sorting its ascending runs and merging
    // the ones that overlap, in the island's own range of the sort scratch (from first); false, with slots
    // untouched, when that would take too many moves.
    bool sortByRuns(const SolverSortEntry* entries, int first, int count, int* slots);
    // The islands' numbers as read back: by falling constraint count (mIslandOrder).
    void orderIslandsBySize();
    void assignIslands();
    void runTasks(TThreadPool* pool);
    const uint8_t* constraintRow(int id, SolverConstraintKind& kind) const;

    // The island pipeline (TSolverRows.cpp).
    // Solves the given islands in batches of a few hundred constraints.
    void solveIslands(const int* islands, int count);
    void solveBatch(const int* islands, int count);
    void initBodyState(int slot);
    void prepareIsland(const SolverIsland& island);
    void prepareContact(int slot, const SolverContactRecord& record);
    void preparePoint(int slot, const SolverPointRecord& record);
    void prepareLinear(int slot, const SolverLinearRecord& record);
    void prepareAngular(int slot, const SolverAngularRecord& record);
    void fillLinearRow(SolverLinearRow& row, SolverConstraintKind kind, const SolverRecordHeader& header,
                       const TVec3& localPointA, const TVec3& localPointB, const TVec3& direction, float target,
                       float minImpulse, float maxImpulse);
    void prepareWheel(int slot, const SolverWheelRecord& record);
    void applyGravity(const SolverIsland& island);
    // Writes the row offsets of the islands' constraints to schedule in the order the passes run them;
    // rowWave and waveStart are scratch of one entry per row. Returns the number of rows.
    int scheduleWaves(const int* islands, int count, int* rowWave, int* waveStart, int* schedule);
    // One pass over the rows at these offsets of the row table, in the order given, the contacts of each
    // group (groupSizes at its first row) row by row in turn.
    void iterateRows(const int* rowOffsets, const int* groupSizes, int count);
    void clampAngularVelocities(const SolverIsland& island);
    void finishIsland(const SolverIsland& island);

    // Island build work.
    enum BodyKind : uint8_t
    {
        bodyWithoutMass = 1, // invMass 0: links to it join no islands
        bodyStatic = 2,      // no mass and no inertia
    };
    TArray<uint8_t> mBodyKinds; // per body index, written as the body is added
    TArray<int> mConstraintIsland; // the moving body of each merged constraint, whose island it joins
    TArray<uint8_t> mConstraintKinds; // kind of each merged constraint, for its row size
    TArray<int> mBodyConstraints;     // per body: the constraints it brings to its island
    TArray<int64_t> mBodyRowBytes, mIslandRowBytes;
    TArray<int> mSortScratch;
    TArray<int> mIslandCounters;

    TArray<TSolverBody> mBodies;
    TArray<TSolverBodyState> mStates;
    TArray<TSolverVelocity> mVelocities;

    SolverConstraintList mThreadLists[threadListCount];
    // The step's records in merge order (thread rows in turn, each in the order added): where each lies
    // in its thread row, which nothing changes while solve runs, so no record is copied to merge them.
    TArray<const uint8_t*> mMerged;
    SolverConstraintList mRows; // one prepared row per constraint slot

    TArray<int> mBodyToSlot, mSlotToBody, mConstraintToSlot, mSlotToConstraint;
    // In body slot order. The islands' read-back numbers order them by falling constraint count: island n
    // of islandBodies is mIslands[mIslandOrder[n]]. On a pool that order is sorted beside the solver's tasks.
    TArray<SolverIsland> mIslands;
    TArray<int> mIslandOrder;
    TSolverTask mTasks[taskCount];
    TIslandOrderTask mIslandOrderTask;

    TIslandGraph mGraph;
    TArray<SolverSortEntry> mSortEntries; // per constraint slot: the island's constraints while they are sorted
    // The ascending runs of the islands being sorted (arrangeIslands), at most one per constraint, with
    // the scratch of their sort, the entries laid out in order and the scratch of one merge: each island
    // in its own constraint range.
    TArray<SolverSortRun> mSortRuns, mSortRunScratch;
    TArray<SolverSortEntry> mSortOutput, mSortMerge;
    // The pass order of islands too big for a task's scratch: one entry per constraint slot, the next
    // free wave of each body slot (TSolverRows.cpp).
    TArray<int> mRowWave, mWaveStart, mSchedule;
    TArray<int> mBodyWave;

    bool mSolved = false;             // the states hold this step's solution
    bool mWideLanes = false;          // the passes take the 256-bit form (allowWideLanes)

    int mRowSize[solverConstraintKindCount] = {}; // bytes of each kind's prepared row

    // Task assignment on a pool (assignIslandRuns): set by solve when it has a pool; and the order in which
    // runTasks adds the tasks, busiest first.
    void assignIslandRuns();
    bool mIslandRuns = false;
    int mTaskOrder[taskCount] = {};

public:
    // Read-back as the islands finish: a reader set before solve is handed every body of each island by
    // the task that solved it, on that task's thread, as soon as the task's islands are finished (readBody
    // then gives the solved values). It may touch only what belongs to that body. The reader stays until
    // it is set again (null: none).
    class BodyReader
    {
    public:
        virtual void bodySolved(int bodyIndex, void* user) = 0;

    protected:
        ~BodyReader() = default;
    };
    void setBodyReader(BodyReader* reader) { mBodyReader = reader; }

private:
    void handSolvedBodies(const int* islands, int count) const;
    BodyReader* mBodyReader = nullptr;
};
