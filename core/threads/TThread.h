// core/threads/TThread.h
// A long-lived thread running the virtual run() of a subclass once: the pool's workers, the background
// data-file reader, the capture writers and the audio streaming thread.
// Threads: start, join and destruction belong to the owning thread.
#pragma once
#include <cstdint>
#include <thread>

class TThread
{
public:
    TThread() = default;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    // Joins a started thread. By then the subclass part is already destroyed, so a subclass whose run()
    // uses its own members joins in its own destructor (or its owner joins before deleting it).
    virtual ~TThread();

    // Starts run() on a new thread. Returns false (and runs nothing) when the thread cannot be created.
    // A thread is started at most once before join.
    bool start();
    // Waits until run() has returned and releases the thread. The thread must have been started; the
    // owner first makes run() end (its own stop flag).
    void join();
    bool isStarted() const;

    // Identifies the calling thread: FNV-1a over the 4 bytes of the kernel's thread id. Only equality means
    // anything.
    static uint64_t getCurrentThreadId();

protected:
    virtual void run() = 0;

private:
    std::thread* mThread = nullptr;
};

// The same value as TThread::getCurrentThreadId.
uint64_t getThreadId();
