// core/memory/TPoolAllocator.h
// Small-block allocator of the script virtual machine: up to 8 banks of fixed-size blocks carved from one
// arena, each with a free list threaded through its free blocks. A request goes to the bank of the
// smallest block that holds it; an exhausted bank (or a size no bank serves) falls back to malloc and is
// counted, never to a larger bank.
// Cost: alloc is a table lookup and a list pop; free finds the bank in at most 8 comparisons.
// Threads: one thread at a time.
#pragma once
#include <cstdint>

struct TPoolAllocatorConfig
{
    static const int maxBanks = 8;
    static const int maxBlockSize = 128;

    int32_t bankCount = 0;            // at most 8
    int32_t blockSize[maxBanks] = {}; // strictly ascending, 4..128 (a free block holds a 4-byte index)
    int32_t blockCount[maxBanks] = {}; // at least 1

    // The script virtual machine's banks: 16 B x 128, 32 B x 512, 48 B x 256, 64 B x 64, one arena of
    // 34,816 bytes in 960 blocks.
    static TPoolAllocatorConfig scriptMachine();
};

class TPoolAllocator
{
public:
    explicit TPoolAllocator(const TPoolAllocatorConfig& config);
    // Frees the arena. Blocks that came from malloc must be freed through the pool before.
    ~TPoolAllocator();
    TPoolAllocator(const TPoolAllocator&) = delete;
    TPoolAllocator& operator=(const TPoolAllocator&) = delete;

    // Null only when malloc fails.
    void* alloc(int size);
    // Null is ignored. A pointer inside the arena must be a block this pool handed out.
    void free(void* memory);
    // Null is alloc(size); a pool block large enough comes back unchanged; otherwise the content moves to
    // a new block. On failure returns null and the old block stays valid.
    void* realloc(void* memory, int size);

    // Prints one line per bank ("Bank 16b:\t3/128  (2% of 2048b)") and the count of system allocations.
    void printStats() const;
    // Requests served by malloc minus blocks returned to free.
    int systemAllocations() const { return mSystemAllocations; }
    // Requests that found the bank exhausted.
    int bankOverflows(int bank) const;

private:
    static const uint8_t noBank = 255;

    bool inArena(const uint8_t* memory) const;
    int bankOfPointer(const uint8_t* memory) const;
    int32_t nextFree(int bank, int32_t block) const;
    void setNextFree(int bank, int32_t block, int32_t next);

    uint32_t mBankCount = 0;
    uint8_t* mArena = nullptr;
    uint8_t* mArenaEnd = nullptr;
    int32_t mBankOffset[TPoolAllocatorConfig::maxBanks] = {};
    int32_t mBlockSize[TPoolAllocatorConfig::maxBanks] = {};
    int32_t mBlockCount[TPoolAllocatorConfig::maxBanks] = {};
    int32_t mFreeHead[TPoolAllocatorConfig::maxBanks] = {};
    uint8_t mSizeToBank[TPoolAllocatorConfig::maxBlockSize + 1] = {};
    int32_t mSystemAllocations = 0;
    int32_t mBankOverflows[TPoolAllocatorConfig::maxBanks] = {};
};
