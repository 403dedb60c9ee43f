// bench/WarmMemory.h
// For benchmarks of parsers beside a peer: both sides take tens of megabytes per document. With glibc's
// defaults whether those pages go back to the system between iterations depends on the sizes involved, so
// the page faults of one side and not the other (very costly in a virtual machine) would decide the
// result. Including this header keeps memory with the process, so both sides are measured on warm memory.
#pragma once
#include <malloc.h>

namespace {

const bool keepMemory = [] {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    return true;
}();

} // namespace
