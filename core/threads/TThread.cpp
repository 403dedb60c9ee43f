/*
 * Runs a subclass's run() on a standard thread built in memAlloc memory; mThread is non-null from
 * a successful start until join, after which start may be called again.
 */
#include "core/threads/TThread.h"

#include "core/system/Assert.h"
#include "core/memory/Memory.h"

#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>

TThread::~TThread()
{
    if (mThread)
        join();
}

bool TThread::start()
{
    TASSERT(!mThread);
    void* memory = memAlloc(sizeof(std::thread));
    if (!memory)
        return false;
    // The standard thread reports a failed creation (no resources) only by throwing; it becomes a false
    // result here.
    try {
        mThread = new (memory) std::thread([this] { run(); });
    } catch (const std::system_error&) {
        memFree(memory);
        return false;
    }
    return true;
}

void TThread::join()
{
    TASSERT(mThread);
    mThread->join();
    // Placement new built the thread, so its destructor is called by hand before the memory goes
    // back to memFree.
    mThread->~thread();
    memFree(mThread);
    mThread = nullptr;
}

bool TThread::isStarted() const
{
    return mThread != nullptr;
}

uint64_t TThread::getCurrentThreadId()
{
    const uint32_t id = uint32_t(gettid());
    uint64_t hash = 14695981039346656037ull;
    // Lowest byte first: id 0x1234 feeds in 0x34, 0x12, 0, 0.
    for (int i = 0; i < 4; i++) {
        hash ^= (id >> (8 * i)) & 0xff;
        hash *= 1099511628211ull;
    }
    return hash;
}

uint64_t getThreadId()
{
    return TThread::getCurrentThreadId();
}
