#include "core/system/TTimer.h"
#include "core/threads/TTask.h"
#include "core/threads/TThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records the order in which tasks start, and the thread each ran on and how often.
struct OrderTask : TTask
{
    void run() override
    {
        std::lock_guard<std::mutex> lock(*mutex);
        order->push_back(id);
        thread = std::this_thread::get_id();
        runs++;
    }
    int id = 0;
    int runs = 0;
    std::thread::id thread;
    std::mutex* mutex = nullptr;
    std::vector<int>* order = nullptr;
};

// Numbers count tasks from 0, all recording into order, and lists them in batch when one is given.
void numberTasks(OrderTask* tasks, int count, std::mutex& mutex, std::vector<int>& order, TTask** batch = nullptr)
{
    for (int i = 0; i < count; i++) {
        tasks[i].id = i;
        tasks[i].mutex = &mutex;
        tasks[i].order = &order;
        if (batch)
            batch[i] = &tasks[i];
    }
}

// Holds its worker until released, so a test controls what is running.
struct GateTask : TTask
{
    void run() override
    {
        started = true;
        while (!released)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        finished = true;
    }
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
    std::atomic<bool> finished{false};
};

struct CountTask : TTask
{
    void run() override { counter->fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int>* counter = nullptr;
};

// Spends the processor time it is given on its own thread's clock, then records which thread ran it.
struct SpendTask : TTask
{
    void run() override
    {
        const int64_t end = TTimer::getThreadProcessorTicks() + ticks;
        volatile uint64_t work = 0;
        while (TTimer::getThreadProcessorTicks() < end)
            work = work + 1;
        thread = std::this_thread::get_id();
    }
    int64_t ticks = 0;
    std::thread::id thread;
};

void waitUntil(const std::atomic<bool>& flag)
{
    while (!flag)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

} // namespace

TEST(TThreadPool, oneWorkerRunsTasksInTheOrderTheyWereAdded)
{
    TThreadPool pool(1);
    // The gate keeps the worker busy so every task below is queued before the first one starts.
    GateTask gate;
    pool.add(&gate);
    waitUntil(gate.started);

    std::mutex mutex;
    std::vector<int> order;
    OrderTask tasks[20];
    numberTasks(tasks, 20, mutex, order);
    for (OrderTask& task : tasks)
        pool.add(&task);
    gate.released = true;
    pool.waitAll();

    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(order[i], i);
}

TEST(TThreadPool, tasksKnowTheWorkerCountAndADistinctWorkerIndex)
{
    const int workers = 7;
    TThreadPool pool(workers);
    // Seven gates held at once must occupy all seven workers, each with its own index.
    GateTask gates[workers];
    for (GateTask& gate : gates)
        pool.add(&gate);
    for (GateTask& gate : gates)
        waitUntil(gate.started);

    bool seen[workers] = {};
    for (GateTask& gate : gates) {
        EXPECT_EQ(gate.workerCount, workers);
        ASSERT_GE(gate.workerIndex, 0);
        ASSERT_LT(gate.workerIndex, workers);
        EXPECT_FALSE(seen[gate.workerIndex]) << "two running tasks share worker " << gate.workerIndex;
        seen[gate.workerIndex] = true;
    }
    for (GateTask& gate : gates)
        gate.released = true;
    pool.waitAll();
}

TEST(TThreadPool, waitReturnsOnlyAfterTheTaskFinished)
{
    TThreadPool pool(2);
    GateTask task;
    EXPECT_TRUE(pool.isDone(&task));
    pool.add(&task);
    EXPECT_FALSE(pool.isDone(&task));

    std::thread releaser([&task] {
        waitUntil(task.started);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        task.released = true;
    });
    pool.wait(&task);
    EXPECT_TRUE(task.finished);
    EXPECT_TRUE(pool.isDone(&task));
    releaser.join();
}

TEST(TThreadPool, waitsOnNothingReturnAtOnce)
{
    TThreadPool pool(3);
    GateTask neverAdded;
    pool.wait(&neverAdded);
    pool.waitAll();
    EXPECT_FALSE(neverAdded.started);
}

TEST(TThreadPool, severalThreadsMayWaitAtOnce)
{
    TThreadPool pool(2);
    GateTask task;
    pool.add(&task);
    waitUntil(task.started);

    std::atomic<int> returned{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; i++)
        waiters.emplace_back([&, i] {
            if (i % 2)
                pool.wait(&task);
            else
                pool.waitAll();
            returned++;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(returned.load(), 0);
    task.released = true;
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(returned.load(), 4);
}

TEST(TThreadPool, destroyingThePoolFinishesRunningTasksAndDropsQueuedOnes)
{
    GateTask running;
    std::atomic<int> counter{0};
    CountTask queued[5];
    std::thread releaser;
    {
        TThreadPool pool(1);
        pool.add(&running);
        waitUntil(running.started);
        for (CountTask& task : queued) {
            task.counter = &counter;
            pool.add(&task);
        }
        releaser = std::thread([&running] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            running.released = true;
        });
    }
    releaser.join();
    EXPECT_TRUE(running.finished);
    EXPECT_EQ(counter.load(), 0);
}

TEST(TThreadPool, aPoolWithoutWorkersRunsTasksOnTheAddingThread)
{
    TThreadPool pool(0);
    std::atomic<int> counter{0};
    CountTask task;
    task.counter = &counter;
    pool.add(&task);
    EXPECT_EQ(counter.load(), 1);
    EXPECT_EQ(task.workerCount, 1);
    EXPECT_EQ(task.workerIndex, 0);
    pool.waitAll();
}

// Many tiny tasks in waves: every task runs exactly once per wave and waitAll covers all of them. Run this
// one under ThreadSanitizer too.
TEST(TThreadPool, stressManyTinyTasksWithRepeatedWaitAll)
{
    TThreadPool pool(7);
    const int waves = 100;
    const int perWave = 1000;
    std::vector<CountTask> tasks(perWave);
    std::atomic<int> counter{0};
    for (CountTask& task : tasks)
        task.counter = &counter;

    for (int wave = 1; wave <= waves; wave++) {
        for (CountTask& task : tasks)
            pool.add(&task);
        pool.waitAll();
        ASSERT_EQ(counter.load(), wave * perWave);
        for (int i = 0; i < perWave; i += 97)
            ASSERT_TRUE(pool.isDone(&tasks[i]));
    }
}

// Workers that ran out of work fall asleep; bursts added from several threads at once, after pauses long
// enough for that, must each be run in full, and wait on single tasks must see them through.
TEST(TThreadPool, burstsFromSeveralThreadsWakeSleepingWorkers)
{
    TThreadPool pool(4);
    const int adders = 3;
    const int perAdder = 200;
    std::atomic<int> counter{0};
    std::vector<CountTask> tasks(adders * perAdder);
    for (CountTask& task : tasks)
        task.counter = &counter;
    for (int burst = 1; burst <= 5; burst++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::vector<std::thread> threads;
        for (int a = 0; a < adders; a++)
            threads.emplace_back([&pool, &tasks, a] {
                for (int i = 0; i < perAdder; i++)
                    pool.add(&tasks[size_t(a * perAdder + i)]);
                pool.wait(&tasks[size_t(a * perAdder + perAdder - 1)]);
            });
        for (std::thread& thread : threads)
            thread.join();
        pool.waitAll();
        ASSERT_EQ(counter.load(), burst * adders * perAdder);
    }
}

// A batch is queued in its order and woken at once: with one busy worker it starts in order; on a pool
// of sleeping workers every task of every batch runs once; without workers it runs at once here.
TEST(TThreadPool, addAllQueuesTheBatchInOrderAndWakesSleepingWorkers)
{
    {
        TThreadPool pool(1);
        GateTask gate;
        pool.add(&gate);
        waitUntil(gate.started);
        std::mutex mutex;
        std::vector<int> order;
        OrderTask tasks[12];
        TTask* batch[12];
        numberTasks(tasks, 12, mutex, order, batch);
        pool.addAll(batch, 12);
        gate.released = true;
        pool.waitAll();
        ASSERT_EQ(order.size(), 12u);
        for (int i = 0; i < 12; i++)
            EXPECT_EQ(order[size_t(i)], i);
    }
    {
        TThreadPool pool(4);
        std::atomic<int> counter{0};
        std::vector<CountTask> tasks(40);
        std::vector<TTask*> batch;
        for (CountTask& task : tasks) {
            task.counter = &counter;
            batch.push_back(&task);
        }
        for (int round = 1; round <= 5; round++) {
            // Long enough for the workers to fall asleep between the batches.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            pool.addAll(batch.data(), round == 5 ? 3 : int(batch.size()));
            pool.addAll(batch.data(), 0);
            pool.waitAll();
            EXPECT_EQ(counter.load(), (round - 1) * 40 + (round == 5 ? 3 : 40));
            EXPECT_EQ(tasks[0].workerCount, 4);
        }
    }
    {
        TThreadPool pool(0);
        std::atomic<int> counter{0};
        CountTask tasks[3];
        TTask* batch[3] = {&tasks[0], &tasks[1], &tasks[2]};
        for (CountTask& task : tasks)
            task.counter = &counter;
        pool.addAll(batch, 3);
        EXPECT_EQ(counter.load(), 3);
        EXPECT_EQ(tasks[2].workerCount, 1);
    }
}

// runAll: the caller runs its batch's tasks from the end while no worker has taken them, on the extra row
// workerCount - 1; a task queued before the batch is left to the workers; every task runs once and the
// call returns after the last; without workers the batch runs here in order as worker 0 of 1.
TEST(TThreadPool, runAllRunsTheBatchOnTheCallerTooAndReturnsWhenAllFinished)
{
    {
        TThreadPool pool(1);
        GateTask gate;
        pool.add(&gate);
        waitUntil(gate.started);
        std::mutex mutex;
        std::vector<int> order;
        OrderTask earlier;
        earlier.id = -1;
        earlier.mutex = &mutex;
        earlier.order = &order;
        pool.add(&earlier);
        OrderTask tasks[6];
        TTask* batch[6];
        numberTasks(tasks, 6, mutex, order, batch);
        // The worker is held until the caller has run the whole batch, then takes the earlier task.
        std::thread releaser([&] {
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (order.size() == 6)
                        break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            gate.released = true;
        });
        pool.runAll(batch, 6);
        releaser.join();
        EXPECT_TRUE(gate.finished);
        ASSERT_EQ(order.size(), 7u);
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(order[size_t(i)], 5 - i);
            EXPECT_EQ(tasks[i].thread, std::this_thread::get_id());
            EXPECT_EQ(tasks[i].workerCount, 2);
            EXPECT_EQ(tasks[i].workerIndex, 1);
        }
        EXPECT_EQ(order[6], -1);
        EXPECT_NE(earlier.thread, std::this_thread::get_id());
        EXPECT_EQ(earlier.workerIndex, 0);
        EXPECT_EQ(earlier.workerCount, 1);
    }
    {
        TThreadPool pool(3);
        std::mutex mutex;
        std::vector<int> order;
        std::vector<OrderTask> tasks(24);
        std::vector<TTask*> batch(24);
        numberTasks(tasks.data(), 24, mutex, order, batch.data());
        for (int round = 1; round <= 20; round++) {
            if (round % 5 == 0)  // now and then the workers fall asleep between batches
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            pool.runAll(batch.data(), round == 20 ? 1 : 24);
            pool.runAll(batch.data(), 0);
            std::lock_guard<std::mutex> lock(mutex);
            ASSERT_EQ(order.size(), size_t((round - 1) * 24 + (round == 20 ? 1 : 24)));
        }
        for (const OrderTask& task : tasks) {
            EXPECT_EQ(task.workerCount, 4);
            EXPECT_GE(task.workerIndex, 0);
            EXPECT_LT(task.workerIndex, 4);
            EXPECT_EQ(task.runs, task.id == 0 ? 20 : 19);
        }
    }
    {
        TThreadPool pool(0);
        std::mutex mutex;
        std::vector<int> order;
        OrderTask tasks[3];
        TTask* batch[3];
        numberTasks(tasks, 3, mutex, order, batch);
        pool.runAll(batch, 3);
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(tasks[2].workerCount, 1);
        EXPECT_EQ(tasks[2].workerIndex, 0);
    }
}

// A hold wakes the sleeping workers, one waking the next, and keeps them looking for work for a while;
// holds from two threads nest. Batches run in full whether the workers are looking or have fallen asleep
// during a long pause of the hold, and after the last release a sleeping pool still wakes for its adds:
// the wakes of the hold left the pool's own count of workers on their way right.
TEST(TThreadPool, aHeldPoolRunsEveryBatchAndWakesAfterTheRelease)
{
    TThreadPool pool(4);
    std::atomic<int> counter{0};
    std::vector<CountTask> tasks(30);
    std::vector<TTask*> batch;
    for (CountTask& task : tasks) {
        task.counter = &counter;
        batch.push_back(&task);
    }
    int expected = 0;
    for (int round = 0; round < 4; round++) {
        // Long enough for the workers to fall asleep, held or not.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pool.hold();
        std::thread otherHolder([&pool] {
            pool.hold();
            pool.release();
        });
        pool.runAll(batch.data(), int(batch.size()));
        expected += int(batch.size());
        EXPECT_EQ(counter.load(), expected);
        if (round % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        pool.addAll(batch.data(), 10);
        pool.waitAll();
        expected += 10;
        EXPECT_EQ(counter.load(), expected);
        otherHolder.join();
        pool.release();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int i = 0; i < 5; i++)
            pool.add(batch[size_t(i)]);
        pool.waitAll();
        expected += 5;
        ASSERT_EQ(counter.load(), expected);
    }
}

// What the tasks cost is known whoever runs them: the workers' sum holds each task's processor time, in
// full before the wait that covers it returns, whatever the number of workers; the tasks the caller runs
// itself are in the caller's own clock; and the time the workers spend idle, looking or asleep, is no
// task's.
TEST(TThreadPool, theWorkersTaskTimeIsCountedWhateverTheirNumber)
{
    const int64_t spend = TTimer::getFrequency() / 50;  // 20 ms each
    const int taskCount = 8;
    const int64_t total = spend * taskCount;
    for (const int workers : {1, 3, 6}) {
        SCOPED_TRACE(workers);
        TThreadPool pool(workers);
        EXPECT_EQ(pool.taskProcessorTicks(), 0);
        SpendTask tasks[taskCount];
        TTask* batch[taskCount];
        for (int i = 0; i < taskCount; i++) {
            tasks[i].ticks = spend;
            batch[i] = &tasks[i];
        }
        // Queued one by one and waited for: every task ran on a worker.
        for (TTask* task : batch)
            pool.add(task);
        pool.waitAll();
        const int64_t added = pool.taskProcessorTicks();
        EXPECT_GE(added, total);
        // Only the bookkeeping between tasks is added to what they spent.
        EXPECT_LT(added, 2 * total);
        // Idle workers add nothing, however long they wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(pool.taskProcessorTicks(), added);

        // The caller's share of runAll is in its own clock: the two together hold the whole batch.
        const int64_t callerBefore = TTimer::getThreadProcessorTicks();
        pool.runAll(batch, taskCount);
        const int64_t caller = TTimer::getThreadProcessorTicks() - callerBefore;
        const int64_t onWorkers = pool.taskProcessorTicks() - added;
        int onCaller = 0;
        for (const SpendTask& task : tasks)
            onCaller += task.thread == std::this_thread::get_id() ? 1 : 0;
        EXPECT_GE(onWorkers, spend * (taskCount - onCaller));
        EXPECT_LT(onWorkers, 2 * spend * (taskCount - onCaller) + spend);
        EXPECT_GE(caller, spend * onCaller);

        // A wait for one task sees its time, though its worker went straight on to the tasks queued after
        // it without running out of work.
        const int64_t before = pool.taskProcessorTicks();
        for (TTask* task : batch)
            pool.add(task);
        pool.wait(batch[0]);
        EXPECT_GE(pool.taskProcessorTicks() - before, spend);
        pool.waitAll();
        EXPECT_GE(pool.taskProcessorTicks() - before, total);
    }
}
