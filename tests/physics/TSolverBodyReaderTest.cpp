#include "physics/TSolver.h"

#include "core/threads/TThreadPool.h"
#include "support/CapturedOutput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

const TVec3 up(0.0f, 1.0f, 0.0f);

// Takes each body as it is handed over, with what readBody gives at that moment.
class RecordingReader : public TSolver::BodyReader
{
public:
    struct Seen
    {
        int body;
        void* user;
        TTransform pose, anchor;
        TVec3 velocity, spin;
    };

    explicit RecordingReader(const TSolver& solver) : mSolver(solver) {}

    void bodySolved(int bodyIndex, void* user) override
    {
        Seen seen{bodyIndex, user, {}, {}, {}, {}};
        mSolver.readBody(bodyIndex, seen.pose, seen.velocity, seen.spin, seen.anchor, nullptr);
        std::lock_guard<std::mutex> lock(mMutex);
        handed.push_back(seen);
    }

    std::vector<Seen> handed;

private:
    const TSolver& mSolver;
    std::mutex mMutex;
};

void* tag(int n)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(n + 1));
}

bool sameBits(const void* a, const void* b, size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

// A static floor under 40 boxes: pairs of boxes stacked on the floor (two-body islands) and single boxes
// (one-body islands), so that the islands spread over several tasks.
void buildScene(TSolver& solver)
{
    solver.clear();
    solver.dt = 1.0f / 60.0f;
    solver.gravity = TVec3(0.0f, -10.0f, 0.0f);
    solver.maxCorrection = 0.02f;
    const int floor = solver.addBody(TTransform(), TTransform(), 0.0f, TVec3(), TVec3(), TVec3(), TTransform(), tag(0));
    for (int i = 0; i < 40; i++) {
        const TVec3 position(float(i) * 2.0f, 0.5f, 0.0f);
        const int box = solver.addBody(TTransform(position, TQuat()), TTransform(), 1.0f, TVec3(6, 6, 6),
                                       TVec3(0, -0.1f, 0), TVec3(), TTransform(), tag(solver.bodyCount()));
        solver.addContact(i % 4, floor, box, position - TVec3(0, 0.5f, 0), up, -0.01f, 1e30f, uint64_t(i), 0);
        if (i % 2 == 0) {
            const TVec3 above = position + TVec3(0, 1.0f, 0);
            const int top = solver.addBody(TTransform(above, TQuat()), TTransform(), 1.0f, TVec3(6, 6, 6), TVec3(),
                                           TVec3(), TTransform(), tag(solver.bodyCount()));
            solver.addContact(i % 4, box, top, position + TVec3(0, 0.5f, 0), up, -0.01f, 1e30f, uint64_t(100 + i), 0);
        }
    }
}

} // namespace

// The reader gets every registered body once, with its user pointer, and what it reads at that moment is
// the solved result the solve leaves behind; the same on no pool and on pools of 1 and 3 workers. A
// refused solve hands nothing over; without a reader nothing is handed over either.
TEST(TSolverBodyReader, everyBodyIsHandedOverOnceWithItsSolvedValues)
{
    for (int workers : {0, 1, 3}) {
        SCOPED_TRACE(workers);
        std::unique_ptr<TThreadPool> pool = workers > 0 ? std::make_unique<TThreadPool>(workers) : nullptr;
        TSolver solver;
        buildScene(solver);
        RecordingReader reader(solver);
        solver.setBodyReader(&reader);
        bool solved = false;
        printedBy([&] { solved = solver.solve(pool.get()); });
        ASSERT_TRUE(solved);
        EXPECT_GT(solver.islandCount(), 20);
        ASSERT_EQ(int(reader.handed.size()), solver.bodyCount());
        std::vector<int> times(size_t(solver.bodyCount()), 0);
        for (const RecordingReader::Seen& seen : reader.handed) {
            ASSERT_GE(seen.body, 0);
            ASSERT_LT(seen.body, solver.bodyCount());
            times[size_t(seen.body)]++;
            EXPECT_EQ(seen.user, tag(seen.body));
            TTransform pose, anchor;
            TVec3 velocity, spin;
            solver.readBody(seen.body, pose, velocity, spin, anchor, nullptr);
            EXPECT_TRUE(sameBits(&pose, &seen.pose, sizeof(pose)));
            EXPECT_TRUE(sameBits(&anchor, &seen.anchor, sizeof(anchor)));
            EXPECT_TRUE(sameBits(&velocity, &seen.velocity, sizeof(velocity)));
            EXPECT_TRUE(sameBits(&spin, &seen.spin, sizeof(spin)));
        }
        for (int count : times)
            EXPECT_EQ(count, 1);

        // Solved again without the reader: nothing more is handed over.
        solver.setBodyReader(nullptr);
        buildScene(solver);
        printedBy([&] { solver.solve(pool.get()); });
        EXPECT_EQ(int(reader.handed.size()), solver.bodyCount());
    }

    TSolver solver;
    solver.clear();
    solver.dt = 1.0f / 60.0f;
    for (int i = 0; i <= TSolver::maxBodyCount; i++)
        solver.addBody(TTransform(), TTransform(), 1.0f, TVec3(1, 1, 1), TVec3(), TVec3(), TTransform(), nullptr);
    RecordingReader reader(solver);
    solver.setBodyReader(&reader);
    bool solved = true;
    printedBy([&] { solved = solver.solve(nullptr); });
    EXPECT_FALSE(solved);
    EXPECT_TRUE(reader.handed.empty());
}
