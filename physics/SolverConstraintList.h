// physics/SolverConstraintList.h
// A list of packed, variable-sized records in one growing byte buffer, with the offset of each record.
// The solver keeps one per thread row (so that near-phase workers add without a lock) and one of
// prepared rows. Cost: an append is a memcpy; the buffer grows in fixed steps and keeps its
// capacity across clear. Threads: one writer at a time per list.
#pragma once
#include "core/containers/TArray.h"
#include "core/memory/TByteBuffer.h"

#include <cstdint>
#include <cstring>

// Aligned to a cache line: the near-phase jobs write neighbouring lists at once, and a list's counters
// change with every record.
class alignas(64) SolverConstraintList
{
public:
    // Appends size bytes (a positive multiple of 4) and returns the new record's position in the list.
    // Full buffers grow by growStep bytes at a time. Inline, so that a record of known size is copied
    // with a few moves instead of a call.
    int append(const void* record, int size, int growStep)
    {
        const int index = allocate(size, growStep);
        std::memcpy(bytes.data + offsets[index], record, static_cast<size_t>(size));
        return index;
    }
    // Reserves size bytes at the end without writing them and returns their offset; for records built in
    // place. Full buffers grow by growStep bytes at a time.
    int allocate(int size, int growStep)
    {
        if (static_cast<int64_t>(usedBytes) + size > bytes.size || size <= 0 || size % 4 != 0)
            growFor(size, growStep);
        offsets.append(usedBytes);
        usedBytes += size;
        return offsets.count() - 1;
    }
    // Copies the record at position index out, size bytes. Inline, so that the copy of a record of known
    // size becomes a few moves instead of a call.
    void read(int index, void* out, int size) const
    {
        std::memcpy(out, bytes.data + offsets[index], static_cast<size_t>(size));
    }
    // The first bytes of the record at position index.
    const uint8_t* recordBytes(int index) const { return bytes.data + offsets[index]; }
    uint8_t* recordBytes(int index) { return bytes.data + offsets[index]; }
    int count() const { return offsets.count(); }
    // Forgets the records; the buffer and the offsets keep their capacity.
    void clear();
    // Forgets the records and holds recordCount new ones of totalBytes in all, in a buffer grown in whole
    // growStep steps, whose offsets the caller writes (they are left unwritten: a record's place may be
    // known only later, on another thread). The old bytes are not kept, so a buffer that must grow is not
    // copied.
    void clearFor(int recordCount, int totalBytes, int growStep);

    int usedBytes = 0;
    TArray<int> offsets;
    TByteBuffer bytes;

private:
    void growFor(int size, int growStep);
};
