// core/containers/TArray.h
// Growable array with room for N elements inside the object, so that short lists (query results, the
// shapes of one body, a frame's input events) never allocate. Beyond that room the elements live in a
// buffer from memAllocInternal that grows to 2 * capacity + 1 when full and never shrinks while the array lives.
// Elements 0 .. count - 1 are constructed; the rest of the buffer is raw. Growing moves the elements;
// moving an array takes its heap buffer (elements in the inline room are moved one by one).
// Cost: append amortised O(1); insert and ordered removal O(count). Threads: one writer at a time.
#pragma once
#include "core/system/Assert.h"
#include "core/memory/Memory.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace tarray_detail {

// The inline room; absent when N is 0.
template <class T, int N>
struct InlineRoom
{
    T* elements() { return reinterpret_cast<T*>(bytes); }
    alignas(T) unsigned char bytes[sizeof(T) * N];
};

template <class T>
struct InlineRoom<T, 0>
{
    T* elements() { return nullptr; }
};

} // namespace tarray_detail

template <class T, int N = 0>
class TArray
{
    static_assert(N >= 0, "inline room cannot be negative");

public:
    TArray() = default;
    TArray(const TArray& other);
    TArray& operator=(const TArray& other);
    // other is left empty, with its inline room and no buffer.
    TArray(TArray&& other) noexcept;
    TArray& operator=(TArray&& other) noexcept;
    ~TArray();

    int count() const { return mCount; }
    int capacity() const { return mCapacity; }
    bool empty() const { return mCount == 0; }
    T* data() { return mData; }
    const T* data() const { return mData; }
    T& operator[](int index);
    const T& operator[](int index) const;
    T* begin() { return mData; }
    T* end() { return mData + mCount; }
    const T* begin() const { return mData; }
    const T* end() const { return mData + mCount; }

    // Copy-constructs element at the end, growing to 2 * capacity + 1 when full. Element may be one of
    // this array's own elements.
    void append(const T& element);
    void append(T&& element);
    // Grows like append, then default-constructs an element at the end and returns it to be filled.
    T& add();
    // Makes room for exactly n elements; nothing when the capacity already suffices.
    void reserve(int n);
    // reserve for a count taken from outside data (a file's): false, with the array unchanged, when the
    // memory cannot be had, where reserve ends the process (core/memory/Memory.h).
    [[nodiscard]] bool tryReserve(int n);
    // A larger count reserves exactly n and default-constructs the new elements (numbers and pointers
    // keep whatever the buffer holds); a smaller count destroys the dropped elements and keeps the buffer.
    void resize(int n);
    // A larger count reserves as append grows and leaves the new elements unwritten, for the caller to
    // write whole before any read (several threads may each write their own); a smaller count acts as
    // resize. Only for elements that need no construction or destruction, so that nothing is written twice.
    void resizeForOverwrite(int n)
        requires std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>;
    // Puts element at index (0 .. count), moving the later elements one place up; index = count appends.
    void insert(int index, const T& element);
    // For arrays of pointers kept in ascending address order: inserts element at its place unless it is
    // already present. Returns false when it was present (nothing changes).
    bool insertSorted(const T& element)
        requires std::is_pointer_v<T>;
    // Removes and returns the element at index. Without keepOrder the last element fills the hole.
    T removeAt(int index, bool keepOrder);
    // Destroys the elements; the buffer stays for reuse.
    void clear();

private:
    static constexpr bool plain = std::is_trivially_copyable_v<T>;

    T* inlineRoom() { return mInline.elements(); }
    void grow();
    // Moves the elements into buffer, of room for n, which becomes the array's.
    void adopt(T* buffer, int n);
    // Takes other's elements into this empty array that has no buffer of its own.
    void takeFrom(TArray& other) noexcept;
    // The slow half of append, kept out of line so that the common path stays small.
    [[gnu::noinline]] void appendGrowing(const T& element);

    int mCount = 0;
    int mCapacity = N;
    T* mData = inlineRoom();
    [[no_unique_address]] tarray_detail::InlineRoom<T, N> mInline;
};

template <class T, int N>
TArray<T, N>::TArray(const TArray& other)
{
    reserve(other.mCount);
    for (int i = 0; i < other.mCount; i++)
        new (mData + i) T(other.mData[i]);
    mCount = other.mCount;
}

template <class T, int N>
TArray<T, N>& TArray<T, N>::operator=(const TArray& other)
{
    if (this == &other)
        return *this;
    reserve(other.mCount);
    const int common = mCount < other.mCount ? mCount : other.mCount;
    for (int i = 0; i < common; i++)
        mData[i] = other.mData[i];
    for (int i = common; i < other.mCount; i++)
        new (mData + i) T(other.mData[i]);
    // Elements beyond the source count would otherwise never be destroyed.
    for (int i = other.mCount; i < mCount; i++)
        mData[i].~T();
    mCount = other.mCount;
    return *this;
}

template <class T, int N>
TArray<T, N>::TArray(TArray&& other) noexcept
{
    takeFrom(other);
}

template <class T, int N>
TArray<T, N>& TArray<T, N>::operator=(TArray&& other) noexcept
{
    if (this == &other)
        return *this;
    clear();
    if (mData != inlineRoom())
        memFree(mData);
    mData = inlineRoom();
    mCapacity = N;
    takeFrom(other);
    return *this;
}

template <class T, int N>
void TArray<T, N>::takeFrom(TArray& other) noexcept
{
    if (other.mData != other.inlineRoom()) {
        mData = other.mData;
        mCapacity = other.mCapacity;
        mCount = other.mCount;
        other.mData = other.inlineRoom();
        other.mCapacity = N;
        other.mCount = 0;
        return;
    }
    for (int i = 0; i < other.mCount; i++) {
        new (mData + i) T(std::move(other.mData[i]));
        other.mData[i].~T();
    }
    mCount = other.mCount;
    other.mCount = 0;
}

template <class T, int N>
TArray<T, N>::~TArray()
{
    clear();
    if (mData != inlineRoom())
        memFree(mData);
}

template <class T, int N>
T& TArray<T, N>::operator[](int index)
{
    TASSERT(index >= 0 && index < mCount);
    return mData[index];
}

template <class T, int N>
const T& TArray<T, N>::operator[](int index) const
{
    TASSERT(index >= 0 && index < mCount);
    return mData[index];
}

template <class T, int N>
void TArray<T, N>::grow()
{
    TASSERT(mCapacity <= (INT32_MAX - 1) / 2);
    reserve(2 * mCapacity + 1);
}

template <class T, int N>
void TArray<T, N>::append(const T& element)
{
    if (mCount >= mCapacity) [[unlikely]] {
        appendGrowing(element);
        return;
    }
    new (mData + mCount) T(element);
    mCount++;
}

template <class T, int N>
void TArray<T, N>::append(T&& element)
{
    if (mCount >= mCapacity) [[unlikely]] {
        // Growing frees the buffer element may live in, so it is moved out first.
        T moved(std::move(element));
        grow();
        new (mData + mCount) T(std::move(moved));
    } else {
        new (mData + mCount) T(std::move(element));
    }
    mCount++;
}

template <class T, int N>
void TArray<T, N>::appendGrowing(const T& element)
{
    // Growing frees the buffer element may live in, so it is copied first.
    T copy(element);
    grow();
    new (mData + mCount) T(std::move(copy));
    mCount++;
}

template <class T, int N>
T& TArray<T, N>::add()
{
    if (mCount >= mCapacity)
        grow();
    T* element = new (mData + mCount) T;
    mCount++;
    return *element;
}

template <class T, int N>
void TArray<T, N>::reserve(int n)
{
    if (mCapacity >= n)
        return;
    adopt(static_cast<T*>(memAllocInternal(sizeof(T) * static_cast<size_t>(n))), n);
}

template <class T, int N>
bool TArray<T, N>::tryReserve(int n)
{
    if (mCapacity >= n)
        return true;
    T* buffer = static_cast<T*>(memAlloc(sizeof(T) * static_cast<size_t>(n)));
    if (!buffer)
        return false;
    adopt(buffer, n);
    return true;
}

template <class T, int N>
void TArray<T, N>::adopt(T* buffer, int n)
{
    if constexpr (plain) {
        if (mCount > 0)
            std::memcpy(static_cast<void*>(buffer), mData, sizeof(T) * static_cast<size_t>(mCount));
    } else {
        for (int i = 0; i < mCount; i++) {
            new (buffer + i) T(std::move(mData[i]));
            mData[i].~T();
        }
    }
    if (mData != inlineRoom())
        memFree(mData);
    mData = buffer;
    mCapacity = n;
}

template <class T, int N>
void TArray<T, N>::resize(int n)
{
    TASSERT(n >= 0);
    if (n > mCount) {
        reserve(n);
        for (int i = mCount; i < n; i++)
            new (mData + i) T;
    } else {
        for (int i = n; i < mCount; i++)
            mData[i].~T();
    }
    mCount = n;
}

template <class T, int N>
void TArray<T, N>::resizeForOverwrite(int n)
    requires std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>
{
    TASSERT(n >= 0);
    if (n > mCapacity)
        reserve(n > 2 * mCapacity + 1 ? n : 2 * mCapacity + 1);
    mCount = n;
}

template <class T, int N>
void TArray<T, N>::insert(int index, const T& element)
{
    TASSERT(index >= 0 && index <= mCount);
    // Growing or shifting may overwrite the element when it is one of ours, so it is copied first.
    T copy(element);
    if (mCount >= mCapacity)
        grow();
    if (index == mCount) {
        new (mData + mCount) T(std::move(copy));
    } else {
        new (mData + mCount) T(std::move(mData[mCount - 1]));
        for (int i = mCount - 1; i > index; i--)
            mData[i] = std::move(mData[i - 1]);
        mData[index] = std::move(copy);
    }
    mCount++;
}

template <class T, int N>
bool TArray<T, N>::insertSorted(const T& element)
    requires std::is_pointer_v<T>
{
    int low = 0;
    int high = mCount;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (std::less<T>()(mData[middle], element))
            low = middle + 1;
        else
            high = middle;
    }
    if (low < mCount && mData[low] == element)
        return false;
    insert(low, element);
    return true;
}

template <class T, int N>
T TArray<T, N>::removeAt(int index, bool keepOrder)
{
    TASSERT(index >= 0 && index < mCount);
    T removed(std::move(mData[index]));
    if (keepOrder) {
        for (int i = index; i < mCount - 1; i++)
            mData[i] = std::move(mData[i + 1]);
    } else if (index != mCount - 1) {
        mData[index] = std::move(mData[mCount - 1]);
    }
    mCount--;
    mData[mCount].~T();
    return removed;
}

template <class T, int N>
void TArray<T, N>::clear()
{
    for (int i = 0; i < mCount; i++)
        mData[i].~T();
    mCount = 0;
}
