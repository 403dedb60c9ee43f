// core/data/BinaryReader.h
// Reads save data in BinaryWriter's layout over an input stream. Readers store into the destination and
// report nothing: a short read leaves zeros (in the later components of a compound value too) and sets
// the stream's error flag, which the caller tests after a run of reads.
// Entity references are read as handles and resolved only once the whole entity tree exists: readEntity
// leaves the field null and records a fix-up; resolveFixups fills the fields. A reference resolves to
// null when no entity has its handle or when that entity is of another kind than the field accepts, and
// the fix-ups of a failed read are never resolved. The fix-ups are kept in blocks of 1024 that never
// move: a scene with a hundred thousand references appends them without copying the ones before.
// Threads: one user at a time. The stream is not owned.
#pragma once
#include "core/system/Assert.h"
#include "core/data/EntityIdentity.h"
#include "core/data/ReferenceFixup.h"
#include "core/containers/TArray.h"
#include "core/math/TVec2.h"
#include "core/text/TVersion.h"

#include <cstdint>
#include <type_traits>

class EntityIndex;
class TInputStream;
class TString;
struct TColor;
struct TQuat;
struct TTransform;
struct TVec3;
struct TVec4;

class BinaryReader
{
public:
    explicit BinaryReader(TInputStream* stream);
    ~BinaryReader();
    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;

    void readBool(bool& out);  // any non-zero byte is true
    void readInt8(int8_t& out);
    void readUint8(uint8_t& out);
    void readInt16(int16_t& out);
    void readUint16(uint16_t& out);
    void readInt32(int32_t& out);
    void readUint32(uint32_t& out);
    void readFloat(float& out);
    void readVec2(TVec2& out);
    void readVec3(TVec3& out);
    void readVec4(TVec4& out);
    void readQuat(TQuat& out);
    void readColor(TColor& out);
    void readTransform(TTransform& out);
    // Empty at the end of the data.
    void readString(TString& out);
    // An int32 count of records that follow, which must lie in 0..max: out = 0 and the read marked failed
    // (fail) otherwise, so a damaged count never sizes an allocation or a loop.
    bool readCount(int32_t& out, int32_t max);
    // A count (readCount with max) and that many points, replacing out; stops at the first failed read.
    template <int N>
    void readVec2List(TArray<TVec2, N>& out, int32_t max);
    // The result of the stream's readData (the error flag is not touched).
    bool readBytes(void* buffer, uint64_t size);

    // Sets field to null and, for a non-zero handle, records a fix-up that accepts entities of
    // T::referenceType. field must stay where it is until resolveFixups (see ReferenceFixup.h).
    template <class T>
    void readEntity(T*& field);

    // Fills every recorded field, in reading order, with the entity index finds for its handle and kind
    // (null when none), then forgets the fix-ups. When the stream's error flag is set the read failed: the
    // fix-ups are dropped unresolved, every field stays null, and the result is false.
    bool resolveFixups(const EntityIndex& index);
    // Drops the fix-ups unresolved: for a read that failed by the caller's own checks, before it deletes
    // the entities it built.
    void discardFixups();
    int fixupCount() const { return mFixupCount; }
    const ReferenceFixup& fixup(int index) const
    {
        TASSERT(index >= 0 && index < mFixupCount);
        return mFixupBlocks[index / fixupsPerBlock][index % fixupsPerBlock];
    }

    TInputStream* stream() const { return mStream; }
    bool failed() const;
    // Marks the read as failed, as a short read does: for a reader that meets a value it cannot accept
    // (a count beyond what its record holds), so that the whole load fails like a truncated one.
    void fail();

    // The version of the data being read: its owner fills the three bytes from the data's header.
    TVersion version;

private:
    void addFixup(uint32_t handle, uint8_t expected, void* field, void (*store)(void*, EntityIdentity*));
    uint32_t readHandle();

    static const int fixupsPerBlock = 1024;

    TInputStream* mStream;
    TArray<ReferenceFixup*, 0> mFixupBlocks;
    int mFixupCount = 0;
};

template <int N>
void BinaryReader::readVec2List(TArray<TVec2, N>& out, int32_t max)
{
    out.clear();
    int32_t count = 0;
    readCount(count, max);
    for (int32_t i = 0; i < count && !failed(); i++)
        readVec2(out.add());
}

template <class T>
void BinaryReader::readEntity(T*& field)
{
    static_assert(std::is_base_of_v<EntityIdentity, T>, "references point at entities");
    field = nullptr;
    const uint32_t handle = readHandle();
    if (handle == 0)
        return;
    addFixup(handle, T::referenceType, &field, [](void* target, EntityIdentity* entity) {
        T*& out = *static_cast<T**>(target);
        // Still null unless the field moved or was overwritten since it was read: a container that
        // grew after its references were read leaves its fix-ups pointing at freed memory.
        TASSERT(out == nullptr);
        out = static_cast<T*>(entity);
    });
}
