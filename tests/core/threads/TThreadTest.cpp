#include "core/threads/TMutex.h"
#include "core/threads/TScopedLock.h"
#include "core/threads/TSignal.h"
#include "core/threads/TThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Adds to a shared counter under a lock; without the lock the total comes out short.
class CountingThread : public TThread
{
public:
    CountingThread(TMutex& mutex, int& counter) : mMutex(mutex), mCounter(counter) {}
    ~CountingThread() override
    {
        if (isStarted())
            join();
    }
    uint64_t threadId = 0;

protected:
    void run() override
    {
        threadId = getCurrentThreadId();
        for (int i = 0; i < 10000; i++) {
            TScopedLock lock(mMutex);
            mCounter++;
        }
    }

private:
    TMutex& mMutex;
    int& mCounter;
};

class EmptyThread : public TThread
{
public:
    std::atomic<bool> ran{false};

protected:
    void run() override { ran = true; }
};

} // namespace

TEST(TThread, runsOnItsOwnThreadAndJoins)
{
    TMutex mutex;
    int counter = 0;
    CountingThread a(mutex, counter);
    CountingThread b(mutex, counter);
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    a.join();
    b.join();
    EXPECT_FALSE(a.isStarted());
    EXPECT_EQ(counter, 20000);

    // Ids are stable within a thread and differ between threads.
    EXPECT_EQ(TThread::getCurrentThreadId(), getThreadId());
    EXPECT_NE(a.threadId, b.threadId);
    EXPECT_NE(a.threadId, TThread::getCurrentThreadId());
}

TEST(TThread, destroyingAFinishedThreadReturns)
{
    EmptyThread thread;
    ASSERT_TRUE(thread.start());
    while (!thread.ran)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The destructor joins. (Destroying the subclass before run() has started is the owner's fault: the
    // subclass part would be gone.)
}

TEST(TThread, destroyingAThreadNeverStartedDoesNothing)
{
    EmptyThread thread;
    EXPECT_FALSE(thread.isStarted());
}

#ifndef NDEBUG
TEST(TThread, joiningAThreadNeverStartedIsAProgrammerError)
{
    EmptyThread thread;
    EXPECT_DEATH(thread.join(), "Assertion failed");
}
#endif

TEST(TRecursiveMutex, theOwnerMayLockAgain)
{
    TRecursiveMutex mutex;
    {
        TScopedLock outer(mutex);
        TScopedLock inner(mutex);
    }
    // Both levels were released: another thread can take it.
    std::atomic<bool> taken{false};
    std::thread other([&] {
        TScopedLock lock(mutex);
        taken = true;
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST(TSignal, waitReturnsOnceSetAndStaysSetUntilReset)
{
    TSignal signal;
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        signal.wait();
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(woke);
    signal.set();
    waiter.join();
    EXPECT_TRUE(woke);
    signal.wait();  // still set
    signal.reset();
    signal.set();
    signal.wait();
}
