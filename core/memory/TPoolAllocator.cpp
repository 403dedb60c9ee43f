/*
 * Serves small requests from fixed-size blocks in one arena and passes the rest to malloc. The
 * constructor lays the banks end to end and fills a table from request size to bank; allocation
 * then pops the head of that bank's free list, and freeing pushes the block back. Blocks carry no
 * header, so a pointer's address alone tells whether it is the arena's, and from which bank.
 * Reallocation builds on the same two operations.
 */
#include "core/memory/TPoolAllocator.h"

#include "core/system/Assert.h"
#include "core/memory/Memory.h"
#include "core/system/Print.h"
#include "core/text/TString.h"

#include <cstdlib>
#include <cstring>

TPoolAllocatorConfig TPoolAllocatorConfig::scriptMachine()
{
    TPoolAllocatorConfig config;
    config.bankCount = 4;
    const int32_t sizes[] = {16, 32, 48, 64};
    const int32_t counts[] = {128, 512, 256, 64};
    for (int i = 0; i < 4; i++) {
        config.blockSize[i] = sizes[i];
        config.blockCount[i] = counts[i];
    }
    return config;
}

TPoolAllocator::TPoolAllocator(const TPoolAllocatorConfig& config)
{
    TASSERT(config.bankCount >= 0 && config.bankCount <= TPoolAllocatorConfig::maxBanks);
    mBankCount = config.bankCount;
    // Sizes that no bank claims below keep this mark, size 0 among them, and go to malloc.
    std::memset(mSizeToBank, noBank, sizeof mSizeToBank);

    int32_t total = 0;
    int32_t previousSize = 0;
    for (uint32_t bank = 0; bank < mBankCount; bank++) {
        const int32_t size = config.blockSize[bank];
        TASSERT(size >= 4 && size <= TPoolAllocatorConfig::maxBlockSize);
        TASSERT(size > previousSize);
        TASSERT(config.blockCount[bank] >= 1);
        mBlockSize[bank] = size;
        mBlockCount[bank] = config.blockCount[bank];
        // Each bank takes the sizes above the previous bank's: with banks of 16 and 32 bytes,
        // requests of 17 to 32 map to the second.
        for (int32_t request = previousSize + 1; request <= size; request++) {
            mSizeToBank[request] = static_cast<uint8_t>(bank);
        }
        // The script machine's banks start at 0, 2048, 18432 and 30720.
        mBankOffset[bank] = total;
        total += size * mBlockCount[bank];
        previousSize = size;
    }

    // The arena is the pool's own: without it the pool could only pass every request on to malloc.
    mArena = total > 0 ? static_cast<uint8_t*>(memAllocInternal(uint64_t(total))) : nullptr;
    mArenaEnd = mArena ? mArena + total : nullptr;
    for (uint32_t bank = 0; bank < mBankCount; bank++) {
        for (int32_t block = 0; block < mBlockCount[bank]; block++) {
            // Links each block to the one after it; -1 ends the list.
            setNextFree(bank, block, block + 1 < mBlockCount[bank] ? block + 1 : -1);
        }
        mFreeHead[bank] = 0;
    }
}

TPoolAllocator::~TPoolAllocator()
{
    memFree(mArena);
}

// The index is copied bytewise: a block size need not be a multiple of 4.
int32_t TPoolAllocator::nextFree(int bank, int32_t block) const
{
    int32_t next;
    std::memcpy(&next, mArena + mBankOffset[bank] + block * mBlockSize[bank], sizeof next);
    return next;
}

void TPoolAllocator::setNextFree(int bank, int32_t block, int32_t next)
{
    std::memcpy(mArena + mBankOffset[bank] + block * mBlockSize[bank], &next, sizeof next);
}

bool TPoolAllocator::inArena(const uint8_t* memory) const
{
    // Compared as integers, because the pointer may belong to another allocation. With no arena
    // both bounds are null and nothing matches.
    const uintptr_t address = reinterpret_cast<uintptr_t>(memory);
    return address >= reinterpret_cast<uintptr_t>(mArena) && address < reinterpret_cast<uintptr_t>(mArenaEnd);
}

int TPoolAllocator::bankOfPointer(const uint8_t* memory) const
{
    const int32_t offset = static_cast<int32_t>(memory - mArena);
    int bank = 0;
    // Offsets ascend, so the last bank starting at or before the pointer owns it: 18480 lies in
    // the bank at 18432, where 48-byte blocks make it block 1.
    while (bank + 1 < static_cast<int>(mBankCount) && mBankOffset[bank + 1] <= offset) {
        bank++;
    }
    return bank;
}

void* TPoolAllocator::alloc(int size)
{
    TASSERT(size >= 0);
    if (size <= TPoolAllocatorConfig::maxBlockSize) {
        const uint8_t bank = mSizeToBank[size];
        if (bank != noBank) {
            const int32_t block = mFreeHead[bank];
            if (block != -1) {
                // The link lies in the block's own first bytes, so it is read before the caller
                // can overwrite them.
                mFreeHead[bank] = nextFree(bank, block);
                return mArena + mBankOffset[bank] + block * mBlockSize[bank];
            }
            mBankOverflows[bank]++;
        }
    }
    void* memory = std::malloc(size);
    if (memory) {
        mSystemAllocations++;
    }
    return memory;
}

void TPoolAllocator::free(void* memory)
{
    if (!memory) {
        return;
    }
    uint8_t* bytes = static_cast<uint8_t*>(memory);
    if (inArena(bytes)) {
        const int bank = bankOfPointer(bytes);
        const int32_t block = static_cast<int32_t>(bytes - mArena - mBankOffset[bank]) / mBlockSize[bank];
        setNextFree(bank, block, mFreeHead[bank]);
        // The block freed last is handed out first.
        mFreeHead[bank] = block;
        return;
    }
    mSystemAllocations--;
    std::free(memory);
}

void* TPoolAllocator::realloc(void* memory, int size)
{
    TASSERT(size >= 0);
    if (!memory) {
        return alloc(size);
    }
    uint8_t* bytes = static_cast<uint8_t*>(memory);
    if (inArena(bytes)) {
        const int bank = bankOfPointer(bytes);
        // Measured against the whole block, not the size first asked for: a 20-byte request in a
        // 32-byte block can grow to 32 in place.
        if (mBlockSize[bank] >= size) {
            return memory;
        }
        void* moved = alloc(size);
        if (!moved) {
            return nullptr;
        }
        // The requested size is not recorded, so the whole old block is copied; it fits, since the
        // new size is larger.
        std::memcpy(moved, memory, mBlockSize[bank]);
        free(memory);
        return moved;
    }
    // A block from malloc stays there, even when its new size would suit a bank.
    return std::realloc(memory, size);
}

void TPoolAllocator::printStats() const
{
    for (uint32_t bank = 0; bank < mBankCount; bank++) {
        int freeBlocks = 0;
        // Used blocks are not tracked, so they are found by counting the free list.
        for (int32_t block = mFreeHead[bank]; block != -1; block = nextFree(bank, block)) {
            freeBlocks++;
        }
        const int used = mBlockCount[bank] - freeBlocks;
        printText(TString("Bank ") + mBlockSize[bank] + "b:\t" + used + "/" + mBlockCount[bank] + "  (" +
                  used * 100 / mBlockCount[bank] + "% of " + mBlockSize[bank] * mBlockCount[bank] + "b)\n");
    }
    printText(TString("System allocations: ") + mSystemAllocations + "\n");
}

int TPoolAllocator::bankOverflows(int bank) const
{
    TASSERT(bank >= 0 && bank < static_cast<int>(mBankCount));
    return mBankOverflows[bank];
}
