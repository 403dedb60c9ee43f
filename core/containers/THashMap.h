// core/containers/THashMap.h
// Open-addressing hash map with linear probing. A key's home slot is hash mod (capacity - 1), so the last
// slot is reached only by probing; the probe step is +1, wrapping. Before each insertion the table is
// rebuilt with count * 6 + 5 slots when (count + removed slots) * 3 + 3 reaches the capacity (5, 11, 23, 47,
// 95, ... while nothing is removed), which keeps it under a third full. Removal marks a slot removed so
// that probe chains stay intact until the next rebuild; counting those slots as full is what brings that
// rebuild, or a map that keeps adding and removing keys would fill with them and every search would walk
// the whole table. A search that is about to look at its 101st slot prints "Warning: more than 100 jumps":
// the keys cluster badly, and the search goes on.
// Hashes: pointers and integers are their own value (zero-extended); other keys provide hash() const
// (TString hashes its characters). Such a computed hash is kept in the slot beside the pair, so a rebuild
// never hashes a key again and a search compares characters only where the hashes agree. Keys compare
// exactly. A rebuild moves the pairs; moving a map takes its table.
// Cost: find and insert O(1) expected; the modulus costs four multiplications, no division. Threads: one writer at a time.
#pragma once
#include "core/system/Assert.h"
#include "core/memory/Memory.h"
#include "core/containers/TArray.h"

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

// Prints the probe warning through printText; kept out of line so that this header stays light.
void printHashMapJumpWarning();

// hash mod divisor without a division: the remainder read off the fraction hash / divisor, which a
// 128-bit reciprocal gives exactly for every 64-bit hash and 32-bit divisor (Lemire, Kaser and Kurz,
// "Faster remainder by direct computation", 2019). A 64-bit division costs tens of cycles, a search only
// a few more.
struct THashMapModulus
{
    THashMapModulus() = default;
    explicit THashMapModulus(uint32_t divisor) : divisor(divisor)
    {
        const unsigned __int128 reciprocal = ~static_cast<unsigned __int128>(0) / divisor + 1;
        high = static_cast<uint64_t>(reciprocal >> 64);
        low = static_cast<uint64_t>(reciprocal);
    }
    uint64_t of(uint64_t hash) const
    {
        const unsigned __int128 fraction = ((static_cast<unsigned __int128>(high) << 64) | low) * hash;
        const unsigned __int128 bottom = static_cast<unsigned __int128>(static_cast<uint64_t>(fraction)) * divisor;
        const unsigned __int128 top = static_cast<unsigned __int128>(static_cast<uint64_t>(fraction >> 64)) * divisor;
        return static_cast<uint64_t>((top + (bottom >> 64)) >> 64);
    }
    uint64_t high = 0;
    uint64_t low = 0;
    uint32_t divisor = 0;
};

template <class K>
uint64_t hashMapKeyHash(const K& key)
{
    if constexpr (std::is_pointer_v<K>)
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
    else if constexpr (std::is_integral_v<K>)
        return static_cast<uint64_t>(static_cast<std::make_unsigned_t<K>>(key));
    else
        return key.hash();
}

// Keys are equal when == says so; a TString key compares exactly, byte for byte, with the other's text.
template <class K>
bool hashMapKeysEqual(const K& a, const K& b)
{
    if constexpr (requires { a == b; })
        return a == b;
    else
        return a == b.c_str();
}

template <class K, class V>
class THashMap
{
public:
    struct Pair
    {
        K key;
        V value;
    };

    THashMap() = default;
    THashMap(const THashMap& other);
    THashMap& operator=(const THashMap& other);
    // other is left empty, without a table.
    THashMap(THashMap&& other) noexcept;
    THashMap& operator=(THashMap&& other) noexcept;
    ~THashMap();

    int count() const { return mCount; }
    int capacity() const { return mCapacity; }

    // The pair stored under key, or null.
    Pair* find(const K& key);
    const Pair* find(const K& key) const;
    // Returns the pair stored under pair.key untouched (existed = true), or a copy of pair in a new slot
    // (existed = false); the second form moves pair in instead. Never null: running out of memory ends
    // the process (core/memory/Memory.h).
    Pair* insert(const Pair& pair, bool& existed);
    Pair* insert(Pair&& pair, bool& existed);
    // As insert, but a present key gets the key and value of pair assigned.
    Pair* set(const Pair& pair);
    // False when key is not present.
    bool remove(const K& key);
    // Rebuilds the table with n slots, dropping removed slots. False, and nothing changes, when n is below
    // the count or below 2 (the modulus n - 1 must not be 0).
    bool rehash(int n);
    // Destroys every pair; the table stays.
    void clear();
    // Appends every key in slot order.
    template <int N>
    void collectKeys(TArray<K, N>& keys) const;

    // Iteration over the used slots in slot order. The map must not change meanwhile.
    template <class MapT, class PairT>
    class Iterator
    {
    public:
        Iterator(MapT* map, int index) : mMap(map), mIndex(index) { skipUnused(); }
        PairT& operator*() const { return mMap->mSlots[mIndex].pair; }
        PairT* operator->() const { return &mMap->mSlots[mIndex].pair; }
        Iterator& operator++()
        {
            mIndex++;
            skipUnused();
            return *this;
        }
        bool operator==(const Iterator& other) const { return mIndex == other.mIndex; }

    private:
        void skipUnused()
        {
            while (mIndex < mMap->mCapacity && mMap->mSlots[mIndex].state != Used)
                mIndex++;
        }
        MapT* mMap;
        int mIndex;
    };
    using iterator = Iterator<THashMap, Pair>;
    using const_iterator = Iterator<const THashMap, const Pair>;
    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, mCapacity); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, mCapacity); }

private:
    enum : uint32_t { Empty = 0, Used = 1, Removed = 2 };

    // Pointer and integer hashes cost nothing to recompute; the others are kept.
    static constexpr bool keepsHash = !std::is_pointer_v<K> && !std::is_integral_v<K>;
    struct NoHash
    {
    };
    using StoredHash = std::conditional_t<keepsHash, uint64_t, NoHash>;

    // The pair is constructed only while the state is Used.
    struct Slot
    {
        Slot() {}
        ~Slot() {}
        uint32_t state;
        [[no_unique_address]] StoredHash hash;
        union {
            Pair pair;
        };
    };

    // The slot hash mod (capacity - 1), with modulus made for that capacity.
    static int homeSlot(uint64_t hash, const THashMapModulus& modulus) { return static_cast<int>(modulus.of(hash)); }
    // A used slot holds key: the kept hashes are compared before the keys.
    static bool holds(const Slot& slot, const K& key, uint64_t hash)
    {
        if constexpr (keepsHash) {
            if (slot.hash != hash)
                return false;
        } else {
            (void)hash;
        }
        return hashMapKeysEqual(slot.pair.key, key);
    }
    int nextSlot(int index) const { return index + 1 == mCapacity ? 0 : index + 1; }
    int findSlot(const K& key) const;
    // Index of the slot for a new key with the given hash, after the growth rule; -1 with existing set to
    // the key's slot when the key is present.
    int slotForInsert(const K& key, uint64_t hash, int& existing);
    template <class P>
    Pair* insertPair(P&& pair, bool& existed);
    static Slot* allocateSlots(int n);
    void destroyTable();
    void copyFrom(const THashMap& other);

    int mCapacity = 0;
    int mCount = 0;
    int mRemoved = 0; // slots marked removed since the last rebuild
    Slot* mSlots = nullptr;
    THashMapModulus mModulus;
};

template <class K, class V>
THashMap<K, V>::THashMap(const THashMap& other)
{
    copyFrom(other);
}

template <class K, class V>
THashMap<K, V>& THashMap<K, V>::operator=(const THashMap& other)
{
    if (this != &other) {
        destroyTable();
        copyFrom(other);
    }
    return *this;
}

template <class K, class V>
THashMap<K, V>::THashMap(THashMap&& other) noexcept
    : mCapacity(other.mCapacity), mCount(other.mCount), mRemoved(other.mRemoved), mSlots(other.mSlots),
      mModulus(other.mModulus)
{
    other.mCapacity = 0;
    other.mCount = 0;
    other.mRemoved = 0;
    other.mSlots = nullptr;
}

template <class K, class V>
THashMap<K, V>& THashMap<K, V>::operator=(THashMap&& other) noexcept
{
    if (this != &other) {
        destroyTable();
        mCapacity = other.mCapacity;
        mCount = other.mCount;
        mRemoved = other.mRemoved;
        mSlots = other.mSlots;
        mModulus = other.mModulus;
        other.mCapacity = 0;
        other.mCount = 0;
        other.mRemoved = 0;
        other.mSlots = nullptr;
    }
    return *this;
}

template <class K, class V>
THashMap<K, V>::~THashMap()
{
    destroyTable();
}

template <class K, class V>
typename THashMap<K, V>::Slot* THashMap<K, V>::allocateSlots(int n)
{
    Slot* slots = static_cast<Slot*>(memAllocInternal(sizeof(Slot) * static_cast<size_t>(n)));
    for (int i = 0; i < n; i++) {
        new (slots + i) Slot;
        slots[i].state = Empty;
    }
    return slots;
}

template <class K, class V>
void THashMap<K, V>::destroyTable()
{
    clear();
    memFree(mSlots);
    mSlots = nullptr;
    mCapacity = 0;
}

// The copy keeps every slot where it is, removed ones included, so its iteration order and probe chains
// are those of the original.
template <class K, class V>
void THashMap<K, V>::copyFrom(const THashMap& other)
{
    if (other.mSlots == nullptr)
        return;
    mSlots = allocateSlots(other.mCapacity);
    mCapacity = other.mCapacity;
    mModulus = other.mModulus;
    for (int i = 0; i < mCapacity; i++) {
        mSlots[i].state = other.mSlots[i].state;
        if (mSlots[i].state == Used) {
            mSlots[i].hash = other.mSlots[i].hash;
            new (&mSlots[i].pair) Pair(other.mSlots[i].pair);
        }
    }
    mCount = other.mCount;
    mRemoved = other.mRemoved;
}

template <class K, class V>
int THashMap<K, V>::findSlot(const K& key) const
{
    if (mSlots == nullptr)
        return -1;
    const uint64_t hash = hashMapKeyHash(key);
    const int home = homeSlot(hash, mModulus);
    int index = home;
    int jumps = 0;
    while (mSlots[index].state != Empty) {
        if (jumps == 100)
            printHashMapJumpWarning();
        if (mSlots[index].state == Used && holds(mSlots[index], key, hash))
            return index;
        index = nextSlot(index);
        if (index == home)
            return -1;
        jumps++;
    }
    return -1;
}

template <class K, class V>
typename THashMap<K, V>::Pair* THashMap<K, V>::find(const K& key)
{
    const int index = findSlot(key);
    return index < 0 ? nullptr : &mSlots[index].pair;
}

template <class K, class V>
const typename THashMap<K, V>::Pair* THashMap<K, V>::find(const K& key) const
{
    const int index = findSlot(key);
    return index < 0 ? nullptr : &mSlots[index].pair;
}

template <class K, class V>
int THashMap<K, V>::slotForInsert(const K& key, uint64_t hash, int& existing)
{
    existing = -1;
    if ((static_cast<int64_t>(mCount) + mRemoved) * 3 + 3 >= mCapacity) {
        const int64_t grown = static_cast<int64_t>(mCount) * 6 + 5;
        TASSERT(grown <= INT32_MAX);
        rehash(static_cast<int>(grown));
    }
    const int home = homeSlot(hash, mModulus);
    int index = home;
    int firstFree = -1;
    do {
        const uint32_t state = mSlots[index].state;
        if (state != Used && firstFree < 0)
            firstFree = index;
        if (state == Empty)
            break;
        if (state == Used && holds(mSlots[index], key, hash)) {
            existing = index;
            return -1;
        }
        index = nextSlot(index);
    } while (index != home);
    return firstFree;
}

template <class K, class V>
template <class P>
typename THashMap<K, V>::Pair* THashMap<K, V>::insertPair(P&& pair, bool& existed)
{
    const uint64_t hash = hashMapKeyHash(pair.key);
    int existing;
    const int index = slotForInsert(pair.key, hash, existing);
    existed = existing >= 0;
    if (existed)
        return &mSlots[existing].pair;
    TASSERT(index >= 0);
    if (mSlots[index].state == Removed)
        mRemoved--;
    new (&mSlots[index].pair) Pair(std::forward<P>(pair));
    if constexpr (keepsHash)
        mSlots[index].hash = hash;
    mSlots[index].state = Used;
    mCount++;
    return &mSlots[index].pair;
}

template <class K, class V>
typename THashMap<K, V>::Pair* THashMap<K, V>::insert(const Pair& pair, bool& existed)
{
    return insertPair(pair, existed);
}

template <class K, class V>
typename THashMap<K, V>::Pair* THashMap<K, V>::insert(Pair&& pair, bool& existed)
{
    return insertPair(std::move(pair), existed);
}

template <class K, class V>
typename THashMap<K, V>::Pair* THashMap<K, V>::set(const Pair& pair)
{
    bool existed;
    Pair* stored = insert(pair, existed);
    if (existed && stored != &pair)
        *stored = pair;
    return stored;
}

template <class K, class V>
bool THashMap<K, V>::remove(const K& key)
{
    // A key never lies beyond an empty slot of its chain, so the search may stop there.
    if (mSlots == nullptr)
        return false;
    const uint64_t hash = hashMapKeyHash(key);
    const int home = homeSlot(hash, mModulus);
    int index = home;
    do {
        Slot& slot = mSlots[index];
        if (slot.state == Empty)
            return false;
        if (slot.state == Used && holds(slot, key, hash)) {
            slot.pair.~Pair();
            slot.state = Removed;
            mCount--;
            mRemoved++;
            return true;
        }
        index = nextSlot(index);
    } while (index != home);
    return false;
}

template <class K, class V>
bool THashMap<K, V>::rehash(int n)
{
    if (n < mCount || n < 2)
        return false;
    Slot* slots = allocateSlots(n);
    const THashMapModulus modulus(static_cast<uint32_t>(n - 1));
    for (int i = 0; i < mCapacity; i++) {
        Slot& old = mSlots[i];
        if (old.state != Used)
            continue;
        uint64_t hash;
        if constexpr (keepsHash)
            hash = old.hash;
        else
            hash = hashMapKeyHash(old.pair.key);
        int index = homeSlot(hash, modulus);
        while (slots[index].state == Used)
            index = index + 1 == n ? 0 : index + 1;
        new (&slots[index].pair) Pair(std::move(old.pair));
        slots[index].hash = old.hash;
        slots[index].state = Used;
        old.pair.~Pair();
    }
    memFree(mSlots);
    mSlots = slots;
    mCapacity = n;
    mRemoved = 0;
    mModulus = modulus;
    return true;
}

template <class K, class V>
void THashMap<K, V>::clear()
{
    for (int i = 0; i < mCapacity; i++) {
        if (mSlots[i].state == Used)
            mSlots[i].pair.~Pair();
        mSlots[i].state = Empty;
    }
    mCount = 0;
    mRemoved = 0;
}

template <class K, class V>
template <int N>
void THashMap<K, V>::collectKeys(TArray<K, N>& keys) const
{
    for (int i = 0; i < mCapacity; i++) {
        if (mSlots[i].state == Used)
            keys.append(mSlots[i].pair.key);
    }
}
