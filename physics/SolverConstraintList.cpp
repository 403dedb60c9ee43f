#include "physics/SolverConstraintList.h"

#include "core/memory/Memory.h"
#include "core/system/Assert.h"

void SolverConstraintList::growFor(int size, int growStep)
{
    TASSERT(size > 0 && size % 4 == 0 && growStep > 0);
    const int64_t needed = static_cast<int64_t>(usedBytes) + size;
    if (needed <= bytes.size)
        return;
    // Whole steps, so that the buffer size stays a multiple of the step and rarely changes.
    const int64_t steps = (needed - bytes.size + growStep - 1) / growStep;
    const int64_t newSize = bytes.size + steps * growStep;
    TASSERT(newSize <= INT32_MAX);
    // The solver's own records: running out of memory here ends the process, as for any internal growth.
    if (!bytes.reserve(static_cast<int>(newSize)))
        memOutOfMemory();
}

void SolverConstraintList::clear()
{
    usedBytes = 0;
    offsets.clear();
}

void SolverConstraintList::clearFor(int recordCount, int totalBytes, int growStep)
{
    TASSERT(recordCount >= 0 && totalBytes >= 0 && growStep > 0);
    clear();
    // Half as much room again: the count creeps up step by step, and an exact reserve would move the
    // offsets at nearly every step.
    if (offsets.capacity() < recordCount)
        offsets.reserve(recordCount + recordCount / 2);
    offsets.resize(recordCount);
    usedBytes = totalBytes;
    if (totalBytes <= bytes.size)
        return;
    // Whole steps, as in growFor, so that the buffer size stays a multiple of the step.
    const int64_t steps = (static_cast<int64_t>(totalBytes) - bytes.size + growStep - 1) / growStep;
    const int64_t newSize = bytes.size + steps * growStep;
    TASSERT(newSize <= INT32_MAX);
    bytes.release();
    // The solver's own records: running out of memory here ends the process, as for any internal growth.
    if (!bytes.reserve(static_cast<int>(newSize)))
        memOutOfMemory();
}
