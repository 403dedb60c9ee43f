/*
 * Moves each field between an object and a writer, a reader or an array of kept bytes, as
 * mDirection says. The field overloads only pair a BinaryWriter method with its BinaryReader
 * counterpart; transfer picks the one to call or copies the raw bytes. Nothing marks where a value
 * ends in the kept bytes, so Restore must visit the same fields in the same order as Keep did.
 */
#include "core/data/StateStream.h"

#include "core/math/TColor.h"
#include "core/math/TQuat.h"
#include "core/math/TTransform.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"
#include "core/text/TString.h"

#include <cstring>

FieldStream::FieldStream(BinaryWriter& writer)
    : mDirection(Direction::Write)
    , mWriter(&writer)
{
}

FieldStream::FieldStream(BinaryReader& reader)
    : mDirection(Direction::Read)
    , mReader(&reader)
{
}

FieldStream::FieldStream(TArray<uint8_t, 128>& kept, Direction direction)
    : mDirection(direction)
    , mKept(&kept)
{
    // Write or Read here would leave mWriter and mReader null, and transfer would call through a
    // null pointer.
    TASSERT(direction == Direction::Keep || direction == Direction::Restore);
}

bool FieldStream::failed() const
{
    return mReader && mReader->failed();
}

void FieldStream::field(bool& value) { transfer(value, &BinaryWriter::writeBool, &BinaryReader::readBool); }
void FieldStream::field(uint8_t& value) { transfer(value, &BinaryWriter::writeUint8, &BinaryReader::readUint8); }
void FieldStream::field(int32_t& value) { transfer(value, &BinaryWriter::writeInt32, &BinaryReader::readInt32); }
void FieldStream::field(uint32_t& value) { transfer(value, &BinaryWriter::writeUint32, &BinaryReader::readUint32); }
void FieldStream::field(float& value) { transfer(value, &BinaryWriter::writeFloat, &BinaryReader::readFloat); }
void FieldStream::field(TVec2& value) { transfer(value, &BinaryWriter::writeVec2, &BinaryReader::readVec2); }
void FieldStream::field(TVec3& value) { transfer(value, &BinaryWriter::writeVec3, &BinaryReader::readVec3); }
void FieldStream::field(TVec4& value) { transfer(value, &BinaryWriter::writeVec4, &BinaryReader::readVec4); }
void FieldStream::field(TQuat& value) { transfer(value, &BinaryWriter::writeQuat, &BinaryReader::readQuat); }
void FieldStream::field(TColor& value) { transfer(value, &BinaryWriter::writeColor, &BinaryReader::readColor); }

void FieldStream::field(TTransform& value)
{
    transfer(value, &BinaryWriter::writeTransform, &BinaryReader::readTransform);
}

StateStream::StateStream(BinaryWriter& writer)
    : FieldStream(writer)
{
}

StateStream::StateStream(BinaryReader& reader)
    : FieldStream(reader)
{
}

void StateStream::field(TString& value)
{
    // Both StateStream constructors set exactly one of the two pointers, so no writer means there
    // is a reader.
    if (mWriter)
        mWriter->writeString(value);
    else
        mReader->readString(value);
}

// Arg is deduced apart from T, so a write method may take its value by copy or by const reference.
template <class T, class Arg>
void FieldStream::transfer(T& value, bool (BinaryWriter::*write)(Arg), void (BinaryReader::*read)(T&))
{
    static_assert(std::is_trivially_copyable_v<T>, "kept as bytes");
    switch (mDirection) {
    case Direction::Write:
        (mWriter->*write)(value);
        break;
    case Direction::Read:
        (mReader->*read)(value);
        break;
    case Direction::Keep:
        keepBytes(&value, sizeof(T));
        break;
    case Direction::Restore:
        restoreBytes(&value, sizeof(T));
        break;
    }
}

void FieldStream::keepBytes(const void* data, int size)
{
    // The old count is the new value's offset: a bool and then an int32_t land at 0 and 1, for 5
    // bytes in all.
    const int at = mKept->count();
    mKept->resize(at + size);
    std::memcpy(&(*mKept)[at], data, size_t(size));
}

void FieldStream::restoreBytes(void* data, int size)
{
    // Restore visits the list that was kept, so the bytes are always there.
    TASSERT(mRestored + size <= mKept->count());
    // Kept values are packed without padding and may lie unaligned, so they are copied out as
    // bytes rather than read through a typed pointer.
    std::memcpy(data, &(*mKept)[mRestored], size_t(size));
    mRestored += size;
}
