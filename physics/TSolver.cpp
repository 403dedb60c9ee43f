#include "physics/TSolver.h"

#include "core/system/Assert.h"
#include "core/system/CpuFeatures.h"
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "core/threads/TThreadPool.h"
#include "physics/SolverQuicksort.h"
#include "physics/SolverRadixSort.h"
#include "physics/SolverRows.h"

#include <cstddef>
#include <cstring>

namespace {

// Record buffers grow by 64 KB, the row buffer by 1 MB: few, large steps, after which nothing grows.
constexpr int recordGrowStep = 65536;
constexpr int rowGrowStep = 1048576;

SolverRecordHeader headerAt(const uint8_t* record)
{
    SolverRecordHeader header;
    std::memcpy(&header, record, sizeof(header));
    return header;
}

// Rows are built in place back to back, so each must fit any 4-byte boundary.
static_assert(alignof(SolverContactRow) <= 4 && alignof(SolverPointRow) <= 4 && alignof(SolverWheelRow) <= 4 &&
              alignof(SolverAngularRow) <= 4);
static_assert(sizeof(SolverContactRow) % 4 == 0 && sizeof(SolverPointRow) % 4 == 0 && sizeof(SolverLinearRow) % 4 == 0 &&
              sizeof(SolverAngularRow) % 4 == 0 && sizeof(SolverWheelRow) % 4 == 0);

// Resizes an array of the step to count, reserving half as much again when it must grow: the counts creep
// up step by step as a scene settles, and reserving exactly the count would move (and fault in) the array
// at nearly every step.
template <class T, int N>
void resizeWithRoom(TArray<T, N>& array, int count)
{
    if (array.capacity() < count)
        array.reserve(count + count / 2);
    array.resize(count);
}

// The order of an island's rows: ascending keys, equal keys in merge order.
bool entryBefore(const SolverSortEntry& a, const SolverSortEntry& b)
{
    return a.key < b.key || (a.key == b.key && a.constraint < b.constraint);
}

int kindIndex(SolverConstraintKind kind)
{
    return static_cast<int>(kind);
}

} // namespace

TSolver::TSolver()
{
    mRowSize[kindIndex(SolverConstraintKind::contact)] = sizeof(SolverContactRow);
    mRowSize[kindIndex(SolverConstraintKind::point)] = sizeof(SolverPointRow);
    mRowSize[kindIndex(SolverConstraintKind::linear)] = sizeof(SolverLinearRow);
    mRowSize[kindIndex(SolverConstraintKind::angular)] = sizeof(SolverAngularRow);
    mRowSize[kindIndex(SolverConstraintKind::wheel)] = sizeof(SolverWheelRow);
    mWideLanes = cpuHasAvx();
}

TSolver::~TSolver() = default;

void TSolver::allowWideLanes(bool allow)
{
    mWideLanes = allow && cpuHasAvx();
}

void TSolver::clear()
{
    mBodies.clear();
    mBodyKinds.clear();
    mVelocities.clear();
    for (SolverConstraintList& list : mThreadLists)
        list.clear();
    mMerged.clear();
    mRows.clear();
    mIslands.clear();
    mSolved = false;
}

int TSolver::addBody(const TTransform& pose, const TTransform& massFrame, float invMass, const TVec3& invInertia,
                     const TVec3& velocity, const TVec3& angularVelocity, const TTransform& anchor, void* user)
{
    const int index = addBodies(1);
    setBody(index, pose, massFrame, invMass, invInertia, velocity, angularVelocity, anchor, user);
    return index;
}

int TSolver::addBodies(int count)
{
    TASSERT(count >= 0);
    const int first = mBodies.count();
    mBodies.resizeForOverwrite(first + count);
    mBodyKinds.resizeForOverwrite(first + count);
    return first;
}

void TSolver::setBody(int bodyIndex, const TTransform& pose, const TTransform& massFrame, float invMass,
                      const TVec3& invInertia, const TVec3& velocity, const TVec3& angularVelocity,
                      const TTransform& anchor, void* user)
{
    const bool noInertia = invInertia.x == 0.0f && invInertia.y == 0.0f && invInertia.z == 0.0f;
    // A body without mass but with inertia would be left out of the island graph and yet be moved by
    // rows of several islands at once.
    TASSERT(invMass != 0.0f || noInertia);
    TSolverBody& body = mBodies[bodyIndex];
    body.pose = pose;
    body.massFrame = massFrame;
    body.anchor = anchor;
    body.velocity = velocity;
    body.angularVelocity = angularVelocity;
    body.invMass = invMass;
    body.invInertia = invInertia;
    body.isStatic = invMass == 0.0f && noInertia ? 1 : 0;
    body.user = user;
    // What the island build asks of a body, in one byte per body read in order, written while the body's
    // values are at hand rather than read back from its record at the solve.
    mBodyKinds[bodyIndex] = uint8_t((invMass == 0.0f ? bodyWithoutMass : 0) | (body.isStatic ? bodyStatic : 0));
}

int TSolver::addRecord(int thread, const void* record, int size)
{
    int id = 0;
    std::memcpy(newRecord(thread, size, id), record, static_cast<size_t>(size));
    return id;
}

uint8_t* TSolver::newRecord(int thread, int size, int& id)
{
    TASSERT(thread >= 0 && thread < threadListCount);
    SolverConstraintList& list = mThreadLists[thread];
    // The index shares the id with the thread row: past 2^24 records it would spill into the row bits.
    TASSERT(list.count() < maxRecordsPerThread);
    const int index = list.allocate(size, recordGrowStep);
    id = (thread << 24) + index;
    return list.recordBytes(index);
}

int TSolver::addContact(int thread, int bodyA, int bodyB, const TVec3& point, const TVec3& normal, float separation,
                        float maxNormalImpulse, uint64_t sortKey, uint64_t user)
{
    // Written field by field where it lies: a record put together on the stack and copied whole was read
    // back in wider pieces than it had been written in, which waited for the writes to land first.
    int id = 0;
    uint8_t* bytes = newRecord(thread, sizeof(SolverContactRecord), id);
    const auto put = [&](size_t offset, const auto& value) { std::memcpy(bytes + offset, &value, sizeof(value)); };
    const SolverConstraintKind kind = SolverConstraintKind::contact;
    put(offsetof(SolverRecordHeader, kind), kind);
    put(offsetof(SolverRecordHeader, bodyA), bodyA);
    put(offsetof(SolverRecordHeader, bodyB), bodyB);
    put(offsetof(SolverRecordHeader, sortKey), sortKey);
    put(offsetof(SolverRecordHeader, user), user);
    put(offsetof(SolverContactRecord, point), point);
    put(offsetof(SolverContactRecord, normal), normal);
    put(offsetof(SolverContactRecord, separation), separation);
    put(offsetof(SolverContactRecord, maxNormalImpulse), maxNormalImpulse);
    return id;
}

int TSolver::addPointConstraint(int thread, int bodyA, int bodyB, const TVec3& localPointA, const TVec3& localPointB,
                                uint64_t sortKey, uint64_t user)
{
    const SolverPointRecord record = {{SolverConstraintKind::point, bodyA, bodyB, sortKey, user}, localPointA, localPointB};
    return addRecord(thread, &record, sizeof(record));
}

int TSolver::addLinearRow(int thread, int bodyA, int bodyB, const TVec3& localPointA, const TVec3& localPointB,
                          const TVec3& direction, float targetVelocity, float minImpulse, float maxImpulse,
                          uint64_t sortKey, uint64_t user)
{
    const SolverLinearRecord record = {{SolverConstraintKind::linear, bodyA, bodyB, sortKey, user},
                                       localPointA, localPointB, direction, targetVelocity, minImpulse, maxImpulse};
    return addRecord(thread, &record, sizeof(record));
}

int TSolver::addAngularRow(int thread, int bodyA, int bodyB, const TVec3& axis, float targetVelocity, float minImpulse,
                           float maxImpulse, uint64_t sortKey, uint64_t user)
{
    const SolverAngularRecord record = {{SolverConstraintKind::angular, bodyA, bodyB, sortKey, user},
                                        axis, targetVelocity, minImpulse, maxImpulse};
    return addRecord(thread, &record, sizeof(record));
}

int TSolver::addWheelConstraint(int thread, int bodyA, int bodyB, const TVec3& localPointA, const TVec3& localPointB,
                                const TVec3& direction, float targetVelocity, float slipFactor, float minImpulse,
                                float maxImpulse, uint64_t sortKey, uint64_t user)
{
    const SolverWheelRecord record = {{SolverConstraintKind::wheel, bodyA, bodyB, sortKey, user},
                                      localPointA, localPointB, direction, targetVelocity, slipFactor, minImpulse,
                                      maxImpulse};
    return addRecord(thread, &record, sizeof(record));
}

int TSolver::constraintIndex(int id) const
{
    const int thread = id >> 24;
    TASSERT(thread >= 0 && thread < threadListCount);
    int index = id & 0xffffff;
    for (int t = 0; t < thread; t++)
        index += mThreadLists[t].count();
    return index;
}

bool TSolver::solve(TThreadPool* pool)
{
    TASSERT(dt > 0.0f);
    mSolved = false;
    mIslands.clear();
    if (!buildIslands())
        return false;
    layOutRows();

    // Static bodies are set up before any task starts: rows of many islands read them, none writes them.
    // A moving body's state and velocity are written whole by the task of its island before any row
    // reads them, so they are left to it (walked in body order, the registered bodies are read in turn).
    // The states keep their slots from step to step, so that only new slots are made (a state is three
    // cache lines): every field of a state is written before it is read. Velocities are made anew, with
    // their padding lanes zero.
    const int bodyCount = mBodies.count();
    resizeWithRoom(mStates, bodyCount);
    resizeWithRoom(mVelocities, bodyCount);
    const uint8_t* kinds = mBodyKinds.data();
    for (int body = 0; body < bodyCount; body++) {
        if (!(kinds[body] & bodyStatic))
            continue;
        const int slot = mBodyToSlot[body];
        initBodyState(slot);
        mVelocities[slot].linear = mStates[slot].velocity;
        mVelocities[slot].angular = mStates[slot].angularVelocity;
    }

    // On a pool the tasks are dealt for the workers' sake; without one, by the rule whose costs are printed.
    mIslandRuns = pool != nullptr;
    assignIslands();
    // Set before the tasks run: a body reader reads each island's bodies as soon as it is finished.
    mSolved = true;
    runTasks(pool);
    return true;
}

bool TSolver::buildIslands()
{
    const int bodyCount = mBodies.count();
    if (bodyCount > maxBodyCount) {
        printText(TString("Solver: ") + bodyCount + " bodies in one step, at most " + maxBodyCount +
                  " can be solved; the step is skipped\n");
        return false;
    }

    // One pass over the records' headers, in merge order (thread rows in turn, each in the order added):
    // where each record lies (the records stay in their rows), its kind for the size of its row, and its
    // moving body, whose island is the constraint's. Each body counts the constraints and row bytes it
    // brings to its island, so that the islands' ranges come from a pass over bodies, not constraints.
    // Only links between two moving bodies join islands: a static body would otherwise tie everything
    // that rests on it into one island. Contacts of one body pair come in a run, so a repeat of the
    // previous edge is dropped. The loop reads a body's kind byte, not its record.
    int constraintCount = 0;
    for (const SolverConstraintList& list : mThreadLists)
        constraintCount += list.count();
    resizeWithRoom(mMerged, constraintCount);
    resizeWithRoom(mConstraintKinds, constraintCount);
    resizeWithRoom(mConstraintIsland, constraintCount);
    resizeWithRoom(mBodyConstraints, bodyCount);
    resizeWithRoom(mBodyRowBytes, bodyCount);
    int* bodyConstraints = mBodyConstraints.data();
    int64_t* bodyRowBytes = mBodyRowBytes.data();
    if (bodyCount > 0) {
        std::memset(bodyConstraints, 0, sizeof(int) * static_cast<size_t>(bodyCount));
        std::memset(bodyRowBytes, 0, sizeof(int64_t) * static_cast<size_t>(bodyCount));
    }
    const uint8_t* kinds = mBodyKinds.data();
    const uint8_t** merged = mMerged.data();
    uint8_t* constraintKinds = mConstraintKinds.data();
    int* movingBody = mConstraintIsland.data();
    mGraph.nodeCount = bodyCount;
    mGraph.edges.clear();
    int previousA = -1, previousB = -1;
    int constraint = 0;
    for (const SolverConstraintList& list : mThreadLists) {
        const uint8_t* bytes = list.bytes.data;
        const int* offsets = list.offsets.data();
        const int count = list.count();
        for (int i = 0; i < count; i++, constraint++) {
            const uint8_t* record = bytes + offsets[i];
            merged[constraint] = record;
            const SolverRecordHeader header = headerAt(record);
            TASSERT(header.bodyA >= 0 && header.bodyA < bodyCount && header.bodyB >= 0 &&
                    header.bodyB < bodyCount);
            const int kind = kindIndex(header.kind);
            const int moving = (kinds[header.bodyA] & bodyStatic) ? header.bodyB : header.bodyA;
            constraintKinds[constraint] = uint8_t(kind);
            movingBody[constraint] = moving;
            bodyConstraints[moving]++;
            bodyRowBytes[moving] += mRowSize[kind];
            if ((kinds[header.bodyA] | kinds[header.bodyB]) & bodyWithoutMass)
                continue;
            if (header.bodyA == previousA && header.bodyB == previousB)
                continue;
            const uint32_t a = static_cast<uint32_t>(header.bodyA), b = static_cast<uint32_t>(header.bodyB);
            mGraph.edges.append(a | b << 16);
            mGraph.edges.append(b | a << 16);
            previousA = header.bodyA;
            previousB = header.bodyB;
        }
    }

    // Without a link between moving bodies (debris that meets only the scenery) each body is an island of
    // its own, numbered as the graph walk would number it, and its slot is its index: the walk and the
    // counting sort of bodies are skipped.
    const bool unlinked = mGraph.edges.empty();
    int islandCount = bodyCount;
    const uint16_t* islandOfBody = nullptr;
    if (!unlinked) {
        const bool found = mGraph.findIslands();
        TASSERT(found); // the count was checked above and every edge names a registered body
        islandCount = mGraph.islandCount;
        islandOfBody = mGraph.islandOfNode.data();
    }

    // Stable counting sorts by island: bodies, then constraints. The constraints' counts come from their
    // bodies'.
    resizeWithRoom(mIslands, islandCount);
    resizeWithRoom(mIslandCounters, islandCount);
    resizeWithRoom(mSortScratch, islandCount);
    resizeWithRoom(mIslandRowBytes, islandCount);
    resizeWithRoom(mBodyToSlot, bodyCount);
    resizeWithRoom(mSlotToBody, bodyCount);
    int* counters = mIslandCounters.data();
    int* cursor = mSortScratch.data();
    int64_t* rowBytes = mIslandRowBytes.data();
    SolverIsland* islands = mIslands.data();
    if (unlinked) {
        for (int body = 0; body < bodyCount; body++) {
            islands[body].firstBody = body;
            islands[body].bodyCount = 1;
            counters[body] = bodyConstraints[body];
            rowBytes[body] = bodyRowBytes[body];
            mBodyToSlot[body] = body;
            mSlotToBody[body] = body;
        }
    } else {
        if (islandCount > 0) {
            std::memset(counters, 0, sizeof(int) * static_cast<size_t>(islandCount));
            std::memset(rowBytes, 0, sizeof(int64_t) * static_cast<size_t>(islandCount));
        }
        if (islandCount > 0)
            std::memset(cursor, 0, sizeof(int) * static_cast<size_t>(islandCount));
        for (int body = 0; body < bodyCount; body++)
            cursor[islandOfBody[body]]++;
        int start = 0;
        for (int i = 0; i < islandCount; i++) {
            islands[i].firstBody = start;
            islands[i].bodyCount = cursor[i];
            cursor[i] = start;
            start += islands[i].bodyCount;
        }
        for (int body = 0; body < bodyCount; body++) {
            const int island = islandOfBody[body];
            const int slot = cursor[island]++;
            mBodyToSlot[body] = slot;
            mSlotToBody[slot] = body;
            counters[island] += bodyConstraints[body];
            rowBytes[island] += bodyRowBytes[body];
        }
    }

    // The rows of an island lie together in the row buffer, in island order.
    int start = 0;
    int64_t rowStart = 0;
    for (int i = 0; i < islandCount; i++) {
        islands[i].firstConstraint = start;
        islands[i].constraintCount = counters[i];
        islands[i].firstRowByte = static_cast<int>(rowStart);
        cursor[i] = start;
        start += counters[i];
        rowStart += rowBytes[i];
        TASSERT(rowStart <= INT32_MAX);
    }
    resizeWithRoom(mSlotToConstraint, constraintCount);
    int* slotToConstraint = mSlotToConstraint.data();
    if (unlinked) {
        for (int c = 0; c < constraintCount; c++)
            slotToConstraint[cursor[movingBody[c]]++] = c;
    } else {
        for (int c = 0; c < constraintCount; c++)
            slotToConstraint[cursor[islandOfBody[movingBody[c]]]++] = c;
    }
    return true;
}

void TSolver::arrangeIslands(const int* islandIndices, int count)
{
    // Within an island rows run in ascending key order (unsigned); rows of equal keys keep the order in
    // which they were merged, so that the order is total and the quicksort's result does not depend on
    // how it happens to partition. Each island works in its own ranges of the per-constraint arrays.
    const uint8_t* const* merged = mMerged.data();
    const uint8_t* constraintKinds = mConstraintKinds.data();
    int* rowOffsets = mRows.offsets.data();
    int* constraintToSlot = mConstraintToSlot.data();
    for (int n = 0; n < count; n++) {
        const SolverIsland& island = mIslands[islandIndices[n]];
        int* slots = mSlotToConstraint.data() + island.firstConstraint;
        if (island.constraintCount >= 2) {
            SolverSortEntry* entries = mSortEntries.data() + island.firstConstraint;
            bool sorted = true;
            for (int i = 0; i < island.constraintCount; i++) {
                // The key is read from the record, whose header the island's preparation reads next.
                entries[i] = {headerAt(merged[slots[i]]).sortKey, slots[i]};
                // Slots start in merge order, so equal keys are already in order.
                if (i > 0 && entries[i].key < entries[i - 1].key)
                    sorted = false;
            }
            if (!sorted && !sortByRuns(entries, island.firstConstraint, island.constraintCount, slots)) {
                solverQuicksort(entries, island.constraintCount, entryBefore);
                for (int i = 0; i < island.constraintCount; i++)
                    slots[i] = entries[i].constraint;
            }
        }
        int offset = island.firstRowByte;
        for (int i = 0; i < island.constraintCount; i++) {
            const int slot = island.firstConstraint + i;
            rowOffsets[slot] = offset;
            offset += mRowSize[constraintKinds[slots[i]]];
            constraintToSlot[slots[i]] = slot;
        }
    }
}

bool TSolver::sortByRuns(const SolverSortEntry* entries, int first, int count, int* slots)
{
    // The contacts of one body pair arrive together with consecutive keys, so an island's entries are a
    // few hundred runs of counted keys. Sorting the runs by their first entries and laying them end to end is
    // then most of the sort; a run that starts before the end of what is laid out (the two passes over
    // one body pair count from the same key) is merged into that tail. Either way the result is the one
    // total order of (key, merge position). Refuses, with slots untouched, when the merges would move
    // more than a few times the entries, which only input far from these runs does.
    SolverSortRun* runs = mSortRuns.data() + first;
    int runCount = 0;
    for (int i = 0; i < count; i++) {
        // The entries come in merge order, so runs of equal first keys do too.
        TASSERT(i == 0 || entries[i].constraint > entries[i - 1].constraint);
        // A run is a count from one key: taking any ascending stretch would join pairs whose key ranges
        // lie far apart, and the run would straddle the others.
        if (i == 0 || entries[i].key != entries[i - 1].key + 1)
            runs[runCount++] = {entries[i], i, 0};
        runs[runCount - 1].count++;
    }
    // Stable by key, so runs of equal first keys stay in merge order: the order entryBefore gives.
    solverRadixSort(runs, mSortRunScratch.data() + first, runCount,
                    [](const SolverSortRun& run) { return run.head.key; });

    SolverSortEntry* out = mSortOutput.data() + first;
    SolverSortEntry* merged = mSortMerge.data() + first;
    const int moveLimit = 4 * count;
    int size = 0, moved = 0;
    for (int r = 0; r < runCount; r++) {
        const SolverSortEntry* run = entries + runs[r].first;
        const int runSize = runs[r].count;
        int start = size;
        while (start > 0 && !entryBefore(out[start - 1], run[0]) && moved + (size - start) <= moveLimit)
            start--;
        moved += size - start;
        if (moved > moveLimit)
            return false;
        if (start == size) {
            std::memcpy(out + size, run, sizeof(SolverSortEntry) * static_cast<size_t>(runSize));
            size += runSize;
            continue;
        }
        int i = start, j = 0, k = 0;
        while (i < size && j < runSize)
            merged[k++] = entryBefore(run[j], out[i]) ? run[j++] : out[i++];
        while (i < size)
            merged[k++] = out[i++];
        while (j < runSize)
            merged[k++] = run[j++];
        std::memcpy(out + start, merged, sizeof(SolverSortEntry) * static_cast<size_t>(k));
        size = start + k;
    }
    for (int i = 0; i < count; i++)
        slots[i] = out[i].constraint;
    return true;
}

void TSolver::layOutRows()
{
    // The rows are ordered and laid out by the islands' tasks (arrangeIslands): here the arrays they fill
    // grow, and the row buffer takes the rows' total first, so that a buffer too small for them grows once
    // and copies nothing (the rows are all written anew).
    const int constraintCount = mMerged.count();
    int64_t totalBytes = 0;
    if (!mIslands.empty()) {
        const int last = mIslands.count() - 1;
        totalBytes = mIslands[last].firstRowByte + mIslandRowBytes[last];
    }
    TASSERT(totalBytes <= INT32_MAX);
    mRows.clearFor(constraintCount, static_cast<int>(totalBytes), rowGrowStep);
    resizeWithRoom(mConstraintToSlot, constraintCount);
    resizeWithRoom(mSortEntries, constraintCount);
    resizeWithRoom(mSortRuns, constraintCount);
    resizeWithRoom(mSortRunScratch, constraintCount);
    resizeWithRoom(mSortOutput, constraintCount);
    resizeWithRoom(mSortMerge, constraintCount);
    resizeWithRoom(mRowWave, constraintCount);
    resizeWithRoom(mWaveStart, constraintCount);
    resizeWithRoom(mSchedule, constraintCount);
    resizeWithRoom(mBodyWave, mBodies.count());
}

void TSolver::orderIslandsBySize()
{
    // The quicksort moves indices where it moved islands before, comparing the same sizes: the same
    // numbering, which the sleep test's order of re-filing depends on.
    const int islandCount = mIslands.count();
    resizeWithRoom(mIslandOrder, islandCount);
    int* order = mIslandOrder.data();
    for (int i = 0; i < islandCount; i++)
        order[i] = i;
    const SolverIsland* islands = mIslands.data();
    solverQuicksort(order, islandCount,
                    [islands](int a, int b) { return islands[a].constraintCount > islands[b].constraintCount; });
}

void TSolver::assignIslands()
{
    for (TSolverTask& task : mTasks) {
        task.solver = this;
        task.islands.clear();
        task.cost = 0;
    }
    if (mIslandRuns) {
        assignIslandRuns();
        return;
    }
    // Biggest islands first, so that the greedy assignment below sees the heavy ones early.
    orderIslandsBySize();
    // An island joins the first task that stays below half the busiest task's cost; islands that would not
    // fit anywhere join task 0, which therefore carries the biggest island and the leftovers.
    int maxCost = 0;
    for (int i = 0; i < mIslands.count(); i++) {
        const int island = mIslandOrder[i];
        const int cost = mIslands[island].bodyCount + mIslands[island].constraintCount;
        const int half = maxCost / 2;
        int chosen = 0;
        if (maxCost > 0) {
            for (int t = 0; t < taskCount; t++) {
                if (mTasks[t].cost + cost < half) {
                    chosen = t;
                    break;
                }
            }
        }
        TSolverTask& task = mTasks[chosen];
        task.islands.append(island);
        task.cost += cost;
        if (task.cost > maxCost)
            maxCost = task.cost;
    }
}

void TSolver::assignIslandRuns()
{
    // Each task takes a run of islands that lie next to each other in the body and row arrays, until it
    // holds an even share of the cost: two workers then seldom write one cache line, as they do when
    // neighbouring islands go to different tasks (a pit of debris is thousands of one-body islands side
    // by side). An island above the share makes a task of its own and its neighbours. The islands are in
    // slot order, and every body and constraint is in one island, so the costs add up to their counts.
    const int islandCount = mIslands.count();
    const int totalCost = mBodies.count() + mMerged.count();
    const int share = (totalCost + taskCount - 1) / taskCount;
    int t = 0;
    for (int island = 0; island < islandCount; island++) {
        if (mTasks[t].cost >= share && t < taskCount - 1)
            t++;
        mTasks[t].islands.append(island);
        mTasks[t].cost += mIslands[island].bodyCount + mIslands[island].constraintCount;
    }
}

void TSolver::runTasks(TThreadPool* pool)
{
    if (pool) {
        // Busiest first (ties in task order), so that a big task does not start last and hold the rest up.
        for (int t = 0; t < taskCount; t++)
            mTaskOrder[t] = t;
        solverQuicksort(mTaskOrder, taskCount, [this](int a, int b) {
            return mTasks[a].cost > mTasks[b].cost || (mTasks[a].cost == mTasks[b].cost && a < b);
        });
        TTask* busy[taskCount + 1];
        int busyCount = 0;
        for (int t : mTaskOrder) {
            if (!mTasks[t].islands.empty())
                busy[busyCount++] = &mTasks[t];
        }
        // The islands' read-back numbers are sorted last in the batch, by the calling thread as a rule,
        // while the workers wake.
        mIslandOrderTask.solver = this;
        busy[busyCount++] = &mIslandOrderTask;
        // The calling thread takes the last, smallest tasks itself (a task names no per-worker row).
        pool->runAll(busy, busyCount);
        return;
    }
    for (int t = 0; t < taskCount; t++) {
        if (mTasks[t].islands.empty())
            continue;
        printText(TString("Task ") + t + " cost " + mTasks[t].cost + "\n");
        mTasks[t].run();
    }
}

void TSolver::TSolverTask::run()
{
    solver->arrangeIslands(islands.data(), islands.count());
    solver->solveIslands(islands.data(), islands.count());
    solver->handSolvedBodies(islands.data(), islands.count());
}

void TSolver::handSolvedBodies(const int* islands, int count) const
{
    if (!mBodyReader)
        return;
    for (int i = 0; i < count; i++) {
        const SolverIsland& island = mIslands[islands[i]];
        for (int slot = island.firstBody; slot < island.firstBody + island.bodyCount; slot++) {
            const int body = mSlotToBody[slot];
            mBodyReader->bodySolved(body, mBodies[body].user);
        }
    }
}

void TSolver::readBody(int bodyIndex, TTransform& pose, TVec3& velocity, TVec3& angularVelocity, TTransform& anchor,
                       void** user) const
{
    const TSolverBody& body = mBodies[bodyIndex];
    if (user)
        *user = body.user;
    if (!mSolved) {
        pose = body.pose;
        velocity = body.velocity;
        angularVelocity = body.angularVelocity;
        anchor = body.anchor;
        return;
    }
    const TSolverBodyState& state = mStates[mBodyToSlot[bodyIndex]];
    TTransform massFrameInverse;
    state.massFrame.inverse(massFrameInverse);
    state.massPose.multiply(pose, massFrameInverse);
    // The iterations worked in the mass frame at the start of the step.
    TTransform startMassPose;
    state.pose.multiply(startMassPose, state.massFrame);
    startMassPose.rotation.rotate(velocity, state.velocity);
    startMassPose.rotation.rotate(angularVelocity, state.angularVelocity);
    pose.relativeTo(anchor, state.anchorWorld);
    anchor.rotation = anchor.rotation.normalizedSafe();
}

const uint8_t* TSolver::constraintRow(int id, SolverConstraintKind& kind) const
{
    // A refused step has no rows: its impulses are left as the caller had them.
    if (!mSolved)
        return nullptr;
    const int index = constraintIndex(id);
    const uint8_t* row = mRows.recordBytes(mConstraintToSlot[index]);
    kind = reinterpret_cast<const SolverRowHeader*>(row)->kind;
    return row;
}

void TSolver::contactImpulse(int id, TVec3& out) const
{
    SolverConstraintKind kind;
    const uint8_t* bytes = constraintRow(id, kind);
    if (!bytes || kind != SolverConstraintKind::contact)
        return;
    const SolverContactRow& row = *reinterpret_cast<const SolverContactRow*>(bytes);
    out = TVec3(row.normal.impulse, row.tangent1.impulse, row.tangent2.impulse);
}

bool TSolver::contactRecord(int id, SolverContactRecord& out) const
{
    const int thread = id >> 24;
    const int index = id & (maxRecordsPerThread - 1);
    if (id < 0 || thread >= threadListCount || index >= mThreadLists[thread].count())
        return false;
    SolverRecordHeader header;
    mThreadLists[thread].read(index, &header, int(sizeof(header)));
    if (header.kind != SolverConstraintKind::contact)
        return false;
    mThreadLists[thread].read(index, &out, int(sizeof(out)));
    return true;
}

void TSolver::constraintImpulse(int id, float& out) const
{
    SolverConstraintKind kind;
    const uint8_t* bytes = constraintRow(id, kind);
    if (!bytes)
        return;
    switch (kind) {
    case SolverConstraintKind::linear: out = reinterpret_cast<const SolverLinearRow*>(bytes)->axis.impulse; break;
    case SolverConstraintKind::angular: out = reinterpret_cast<const SolverAngularRow*>(bytes)->impulse; break;
    case SolverConstraintKind::wheel: out = reinterpret_cast<const SolverWheelRow*>(bytes)->linear.axis.impulse; break;
    default: break;
    }
}

int TSolver::islandCount() const
{
    return mIslands.count();
}

void TSolver::islandBodies(int island, TArray<void*>& out) const
{
    const SolverIsland& range = mIslands[mIslandOrder[island]];
    for (int slot = range.firstBody; slot < range.firstBody + range.bodyCount; slot++)
        out.append(mBodies[mSlotToBody[slot]].user);
}
