#include "document/EntityBlocks.h"

#include "core/memory/Memory.h"
#include "core/system/Assert.h"

#include <cstdint>

// AddressSanitizer is told which room is not handed out, so that a deleted entity in a block is caught
// when used, as one freed on the heap is.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define ENTITY_BLOCKS_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define ENTITY_BLOCKS_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#endif
#endif
#ifndef ENTITY_BLOCKS_POISON
#define ENTITY_BLOCKS_POISON(address, size) ((void)(address), (void)(size))
#define ENTITY_BLOCKS_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

struct EntityBlocks::Block
{
    // Objects in the block not yet released, plus one while a blocks object fills it.
    int holds;
    size_t used;
};

namespace {

constexpr size_t blockSize = 64 * 1024;
constexpr size_t headerSize = 16;
// The block's own record takes the first header's worth of room, keeping objects 16-byte aligned.
constexpr size_t blockStart = 16;
// Larger objects are made alone rather than leaving much of a block empty.
constexpr size_t largestInBlock = blockSize / 8;

static_assert(sizeof(EntityBlocks*) <= headerSize, "a header holds a block pointer");

size_t roundUp(size_t size)
{
    return (size + 15) & ~size_t(15);
}

} // namespace

EntityBlocks::~EntityBlocks()
{
    letGoOfCurrent();
}

namespace {

void freeBlock(void* block)
{
    ENTITY_BLOCKS_UNPOISON(block, blockSize);
    memFree(block);
}

} // namespace

void EntityBlocks::letGoOfCurrent()
{
    if (mCurrent && --mCurrent->holds == 0)
        freeBlock(mCurrent);
    mCurrent = nullptr;
}

void* EntityBlocks::allocate(size_t size)
{
    const size_t needed = headerSize + roundUp(size);
    if (size > largestInBlock) {
        mBytesTaken += headerSize + size;
        return allocateAlone(size);
    }
    if (!mCurrent || mCurrent->used + needed > blockSize) {
        letGoOfCurrent();
        static_assert(sizeof(Block) <= blockStart, "the block's record fits before its first object");
        mCurrent = static_cast<Block*>(memAllocInternal(blockSize));
        mBytesTaken += blockSize;
        mCurrent->holds = 1;
        mCurrent->used = blockStart;
        ENTITY_BLOCKS_POISON(reinterpret_cast<char*>(mCurrent) + blockStart, blockSize - blockStart);
    }
    char* header = reinterpret_cast<char*>(mCurrent) + mCurrent->used;
    ENTITY_BLOCKS_UNPOISON(header, needed);
    mCurrent->used += needed;
    mCurrent->holds++;
    Block* owner = mCurrent;
    __builtin_memcpy(header, &owner, sizeof owner);
    return header + headerSize;
}

void* EntityBlocks::allocateAlone(size_t size)
{
    char* header = static_cast<char*>(memAllocInternal(headerSize + size));
    Block* owner = nullptr;
    __builtin_memcpy(header, &owner, sizeof owner);
    return header + headerSize;
}

void EntityBlocks::release(void* object, size_t size)
{
    if (!object)
        return;
    char* header = static_cast<char*>(object) - headerSize;
    Block* owner = nullptr;
    __builtin_memcpy(&owner, header, sizeof owner);
    if (!owner) {
        memFree(header);
        return;
    }
    TASSERT(owner->holds > 0);
    // The room stays closed until its block goes: a use of the deleted entity is caught.
    ENTITY_BLOCKS_POISON(header, headerSize + roundUp(size));
    if (--owner->holds == 0)
        freeBlock(owner);
}
