// core/threads/TWorkStop.h
// A stop asked of long work that one thread, its owner, sets going on the pool's workers and on itself: the
// owner's question says when the work must end early (a level's load past its ceiling of processor time).
// The work looks every cellsPerLook cells or so (stopped) and, once told, returns at once, leaving what it
// made whole enough to be freed. The owner asks while it waits for the pool (waitAll), and at each look
// of work it runs itself, so a stop comes as soon without workers as with them. Once stopped it stays so.
// Cost: a look on a worker is one atomic load; on the owner, one question (the load net's, some
// microseconds), every few tens of thousands of cells.
// Threads: construction and waitAll on the owner's thread; stopped on any.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class TThreadPool;

class TWorkStop
{
public:
    // The cells a long loop walks between two looks: some tens of microseconds of work.
    static constexpr int64_t cellsPerLook = int64_t(1) << 16;
    // The processor time the pool's workers spend on tasks between two of the waiting owner's questions
    // (it looks at their clock every half of it, in real time).
    static constexpr double askSeconds = 0.002;

    // ask, on the owner's thread (the constructing one) only, says the work must stop.
    explicit TWorkStop(std::function<bool()> ask);
    TWorkStop(const TWorkStop&) = delete;
    TWorkStop& operator=(const TWorkStop&) = delete;

    // True once the work must stop; on the owner's thread, asks first. Any thread.
    bool stopped();
    // Waits until the pool has no task queued or running, asking each time its workers have spent
    // askSeconds more on tasks (once stopped too, until the tasks have returned), so that its tasks that
    // look at stopped end early: false when the work was stopped.
    bool waitAll(TThreadPool& pool);

    // A loop's looks at a stop (none for a null one): walked counts the cells walked since the last look
    // and looks once cellsPerLook have passed; true once the work must stop.
    class Looks
    {
    public:
        explicit Looks(TWorkStop* stop) : mStop(stop) {}
        bool walked(int64_t cells)
        {
            if (mStop == nullptr)
                return false;
            mCells += cells;
            if (mCells < cellsPerLook)
                return false;
            mCells = 0;
            return mStop->stopped();
        }

    private:
        TWorkStop* mStop;
        int64_t mCells = 0;
    };

private:
    std::function<bool()> mAsk;
    std::thread::id mOwner;
    std::atomic<bool> mStopped{false};
};
