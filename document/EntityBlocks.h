// document/EntityBlocks.h
// The storage a document read makes its entities in: a level holds tens of thousands of nodes, and one
// heap allocation each was a large share of reading it. Objects are carved front to back from blocks of
// 64 KiB; every object, in a block or made alone on the heap, starts after a 16-byte header naming its
// block (null for one made alone), so that deleting any entity gives its room back the same way. A block
// is freed with the last object made in it, once the blocks that fill it have moved on or gone: nothing
// outlives the entities, and an entity may outlive the blocks object that made it.
// Cost: O(1) per object. Room of an object deleted alone comes back only with its whole block.
// Threads: main thread only (the counts are plain integers).
#pragma once
#include <cstddef>

class EntityBlocks
{
public:
    EntityBlocks() = default;
    // Lets go of the block being filled; it is freed now when empty, else with its last object.
    ~EntityBlocks();
    EntityBlocks(const EntityBlocks&) = delete;
    EntityBlocks& operator=(const EntityBlocks&) = delete;

    // Room for size bytes, aligned to 16, in the block being filled (a new one when it is full). Never
    // null: running out of memory ends the process, as every internal allocation does.
    void* allocate(size_t size);
    // The same room from the heap alone, with the header that says so.
    static void* allocateAlone(size_t size);
    // Gives back room from either, of the size it was asked with; frees its block with the last object
    // in it. Null is allowed.
    static void release(void* object, size_t size);
    // The bytes this object took from the heap for what it made: its blocks whole, and the objects it
    // made alone with their headers.
    size_t bytesTaken() const { return mBytesTaken; }

private:
    struct Block;
    // Drops the blocks object's own hold on mCurrent.
    void letGoOfCurrent();

    Block* mCurrent = nullptr;
    size_t mBytesTaken = 0;
};
