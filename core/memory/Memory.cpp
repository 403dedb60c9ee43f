#include "core/memory/Memory.h"

#include "core/memory/AllocationCounter.h"
#include "core/system/Print.h"
#include "core/text/TString.h"

#include <cstdio>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BROKVALE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BROKVALE_ASAN 1
#endif
#endif
#if defined(BROKVALE_ASAN)
// The sanitizer runtime's (clang's and gcc's alike); gcc installs no header for them.
extern "C" void __sanitizer_purge_allocator();
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Sits directly in front of the memory handed out by memAllocTracked.
struct TrackedHeader
{
    uint64_t size;
    const char* file;
    int32_t line;
    TrackedHeader* newer;
    TrackedHeader* older;
};
static_assert(sizeof(TrackedHeader) == 40, "the tracked header is 40 bytes");

std::mutex trackedMutex;
TrackedHeader* trackedNewest = nullptr;
std::atomic<std::atomic<int64_t>*> allocationCounter = nullptr;

void countAllocation()
{
    if (std::atomic<int64_t>* counter = allocationCounter.load(std::memory_order_relaxed)) [[unlikely]]
        counter->fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void memSetAllocationCounter(std::atomic<int64_t>* counter)
{
    allocationCounter.store(counter, std::memory_order_relaxed);
}

void* memAlloc(uint64_t size)
{
    countAllocation();
    return std::malloc(size);
}

void* memAllocZeroed(uint64_t size)
{
    countAllocation();
    return std::calloc(1, size);
}

void memOutOfMemory()
{
    // Short enough to stay inside the string: printing must not need the memory that ran out.
    printText("Out of memory\n");
    std::fflush(stdout);
    std::abort();
}

void* memAllocInternal(uint64_t size)
{
    countAllocation();
    void* block = std::malloc(size);
    if (!block) [[unlikely]]
        memOutOfMemory();
    return block;
}

void memFree(void* memory)
{
    std::free(memory);
}

void memReturnFreed()
{
#if defined(BROKVALE_ASAN)
    // The sanitizer's allocator serves malloc: its quarantine holds up to 256 MB of freed blocks.
    __sanitizer_purge_allocator();
#elif defined(__GLIBC__)
    malloc_trim(0);
#endif
}

int64_t memProcessBytes()
{
#if defined(BROKVALE_ASAN)
    // Resident memory there holds each block's red zones and their shadow, and a quarantine of freed
    // blocks: two to three times what the program asked for, in small blocks. What the allocator handed
    // out is what a build without the sanitizer would hold.
    return int64_t(__sanitizer_get_current_allocated_bytes());
#elif defined(__linux__)
    // "size resident shared text lib data dt", in pages. Read whole in one call: the file is made anew
    // for each read, so there is no half-written state to meet.
    const int file = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return -1;
    char text[128];
    const ssize_t length = read(file, text, sizeof(text) - 1);
    close(file);
    if (length <= 0)
        return -1;
    text[length] = 0;
    long long sizePages = 0;
    long long residentPages = 0;
    if (std::sscanf(text, "%lld %lld", &sizePages, &residentPages) != 2 || residentPages < 0)
        return -1;
    const long pageBytes = sysconf(_SC_PAGESIZE);
    return pageBytes > 0 ? int64_t(residentPages) * pageBytes : -1;
#else
    return -1;
#endif
}

void* memRealloc(void* old, int oldSize, int newSize)
{
    // The C runtime grows a block in place or moves its pages where it can, which a copy into a new
    // block never does. Every block of memAlloc is malloc's own, so realloc may take it, and what it gives
    // back keeps malloc's alignment. A size of zero, whose realloc is the runtime's choice, keeps the
    // plain form: a new (empty) block, the old one freed.
    if (old && newSize > 0) {
        countAllocation();
        return std::realloc(old, size_t(newSize));
    }
    void* block = memAlloc(uint64_t(newSize > 0 ? newSize : 0));
    if (!block) {
        return nullptr;
    }
    if (old) {
        std::memcpy(block, old, size_t(oldSize < newSize ? oldSize : newSize));
    }
    memFree(old);
    return block;
}

void* memAllocTracked(uint64_t size, const char* file, int line)
{
    TrackedHeader* header = static_cast<TrackedHeader*>(std::malloc(size + sizeof(TrackedHeader)));
    if (!header) {
        return nullptr;
    }
    header->size = size;
    header->file = file;
    header->line = line;
    header->newer = nullptr;

    std::lock_guard<std::mutex> lock(trackedMutex);
    header->older = trackedNewest;
    if (trackedNewest) {
        trackedNewest->newer = header;
    }
    trackedNewest = header;
    return header + 1;
}

void memFreeTracked(void* memory)
{
    if (!memory) {
        return;
    }
    TrackedHeader* header = static_cast<TrackedHeader*>(memory) - 1;
    {
        std::lock_guard<std::mutex> lock(trackedMutex);
        if (header->newer) {
            header->newer->older = header->older;
        } else {
            trackedNewest = header->older;
        }
        if (header->older) {
            header->older->newer = header->newer;
        }
    }
    std::free(header);
}

void memReport()
{
    struct Location
    {
        const char* file;
        int line;
        unsigned count;
        size_t bytes;
    };

    std::lock_guard<std::mutex> lock(trackedMutex);
    // Walking from the newest block adds each location at its newest block, which gives the row order.
    std::vector<Location> locations;
    for (const TrackedHeader* header = trackedNewest; header; header = header->older) {
        Location* found = nullptr;
        for (Location& location : locations) {
            if (location.file == header->file && location.line == header->line) {
                found = &location;
                break;
            }
        }
        if (!found) {
            locations.push_back({header->file, header->line, 0, 0});
            found = &locations.back();
        }
        found->count++;
        found->bytes += header->size;
    }

    TString report("Count\tBytes\tLocation\n");
    for (const Location& location : locations) {
        char row[64];
        std::snprintf(row, sizeof row, "%u\t%zu\t", location.count, location.bytes);
        report += row;
        report += location.file ? location.file : "(null)";
        std::snprintf(row, sizeof row, ":%u\n", static_cast<unsigned>(location.line));
        report += row;
    }
    printText(report);
}
