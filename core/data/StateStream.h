// core/data/StateStream.h
// One field list for both directions of a saved record. A kind lists its stored values once, in file
// order, in a visitState(StateStream&); the stream writes each value through a BinaryWriter or reads it
// into place through a BinaryReader, in BinaryWriter's layout value for value. Reading stores as
// BinaryReader does: a short read leaves zeros and sets the reader's error flag, which failed() tells;
// checks and repairs of what was read stay with the kind, after its list.
// FieldStream is the part of the stream for plain values and references. It has two more directions,
// used by KeptState, which copies the fields to memory and back for a read that must leave them as they
// were when it fails. A kind whose list holds only such fields lists them in a visitFields(FieldStream&),
// which its visitState calls; strings and lists belong to StateStream alone, so a kept list cannot name
// one (it would not compile).
// Threads: one user at a time. The writer and reader are not owned.
#pragma once
#include "core/containers/TArray.h"
#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/system/Assert.h"

#include <cstdint>
#include <type_traits>

class FieldStream
{
public:
    bool reading() const { return mDirection == Direction::Read; }
    // The reader's error flag; false in the other directions.
    bool failed() const;

    void field(bool& value);
    void field(uint8_t& value);
    void field(int32_t& value);
    void field(uint32_t& value);
    void field(float& value);
    void field(TVec2& value);
    void field(TVec3& value);
    void field(TVec4& value);
    void field(TQuat& value);
    void field(TColor& value);
    void field(TTransform& value);
    // A value held in another type than it is stored as (a kind number in one byte, a counter as a bool,
    // an atomic): written as Stored(value), read as value = stored.
    template <class Stored, class T>
    void fieldAs(T& value);
    // A reference: the entity's handle, 0 for none. Read, the field is null until the reader's fix-ups
    // fill it (BinaryReader::readEntity).
    template <class T>
    void entity(T*& reference);

protected:
    enum class Direction : uint8_t { Write, Read, Keep, Restore };

    explicit FieldStream(BinaryWriter& writer);
    explicit FieldStream(BinaryReader& reader);
    // Keep appends the visited values to kept, references as pointers; Restore takes them back out in the
    // same order.
    FieldStream(TArray<uint8_t, 128>& kept, Direction direction);

    Direction mDirection;
    BinaryWriter* mWriter = nullptr;  // set in the Write direction only
    BinaryReader* mReader = nullptr;  // set in the Read direction only

private:
    friend class KeptState;

    template <class T, class Arg>
    void transfer(T& value, bool (BinaryWriter::*write)(Arg), void (BinaryReader::*read)(T&));
    void keepBytes(const void* data, int size);
    void restoreBytes(void* data, int size);

    TArray<uint8_t, 128>* mKept = nullptr;
    int mRestored = 0;  // bytes of mKept taken back so far
};

// A FieldStream that writes or reads, and nothing else: it alone carries strings and lists, whose
// records only a writer or a reader can hold.
class StateStream : public FieldStream
{
public:
    explicit StateStream(BinaryWriter& writer);
    explicit StateStream(BinaryReader& reader);

    using FieldStream::field;
    // Its characters and a zero byte.
    void field(TString& value);
    // An int32 count and the points; read, the count must lie in 0..max (BinaryReader::readVec2List).
    template <int N>
    void field(TArray<TVec2, N>& points, int32_t max);
    // An int32 count, then visit(stream, element) for each element. Read, the count must lie in 0..max
    // (BinaryReader::readCount), and the list is sized before its elements are read, so that references
    // read into it stay where their fix-ups point.
    template <class T, int N, class Visit>
    void list(TArray<T, N>& elements, int32_t max, Visit visit);
};

// Writes the fields owner.visitState lists. A write stream only reads the fields it visits, so an owner
// that is const to its caller is visited as it stands.
template <class Owner>
void writeFields(const Owner& owner, BinaryWriter& writer)
{
    StateStream out(writer);
    const_cast<Owner&>(owner).visitState(out);
}

// The fields an entity's visitFields lists, copied to memory before a read that must leave the entity as
// it was when the read fails: restore puts every value back, references included (a failed read never
// resolves its fix-ups, so the old pointers are simply put back). Plain values and references only, which
// is what a FieldStream offers.
class KeptState
{
public:
    template <class Owner>
        requires requires(Owner& owner, FieldStream& stream) { owner.visitFields(stream); }
    explicit KeptState(Owner& owner)
    {
        FieldStream keep(mBytes, FieldStream::Direction::Keep);
        owner.visitFields(keep);
    }

    template <class Owner>
    void restore(Owner& owner)
    {
        FieldStream back(mBytes, FieldStream::Direction::Restore);
        owner.visitFields(back);
    }

private:
    TArray<uint8_t, 128> mBytes;
};

template <class Stored, class T>
void FieldStream::fieldAs(T& value)
{
    if constexpr (std::is_trivially_copyable_v<T>) {
        if (mDirection == Direction::Keep)
            return keepBytes(&value, sizeof(T));
        if (mDirection == Direction::Restore)
            return restoreBytes(&value, sizeof(T));
    }
    Stored stored = mDirection == Direction::Read ? Stored() : Stored(value);
    field(stored);
    if (mDirection == Direction::Read || mDirection == Direction::Restore)
        value = stored;
}

template <class T>
void FieldStream::entity(T*& reference)
{
    switch (mDirection) {
    case Direction::Write:
        mWriter->writeEntity(reference);
        break;
    case Direction::Read:
        mReader->readEntity(reference);
        break;
    case Direction::Keep:
        keepBytes(&reference, sizeof(reference));
        break;
    case Direction::Restore:
        restoreBytes(&reference, sizeof(reference));
        break;
    }
}

template <int N>
void StateStream::field(TArray<TVec2, N>& points, int32_t max)
{
    if (mWriter)
        mWriter->writeVec2List(points);
    else
        mReader->readVec2List(points, max);
}

template <class T, int N, class Visit>
void StateStream::list(TArray<T, N>& elements, int32_t max, Visit visit)
{
    if (mWriter) {
        mWriter->writeInt32(elements.count());
    } else {
        int32_t count = 0;
        mReader->readCount(count, max);
        elements.resize(count);
    }
    for (T& element : elements)
        visit(*this, element);
}
