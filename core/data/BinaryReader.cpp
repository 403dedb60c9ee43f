/*
 * Decodes typed values from an input stream, building compound ones from float reads, so the order
 * of the calls here is the layout. Entity references take a second path: readEntity queues a
 * record through addFixup, and resolveFixups later hands each record's callback what the index
 * finds. Both outcomes of resolveFixups end in discardFixups, and the destructor calls it too, for
 * a reader dropped midway.
 */
#include "core/data/BinaryReader.h"

#include "core/data/EntityIndex.h"
#include "core/memory/Memory.h"
#include "core/math/TColor.h"
#include "core/streams/TInputStream.h"
#include "core/math/TQuat.h"
#include "core/text/TString.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"

BinaryReader::BinaryReader(TInputStream* stream)
    : mStream(stream)
{
}

BinaryReader::~BinaryReader()
{
    discardFixups();
}

void BinaryReader::readBool(bool& out) { out = mStream->readBool(); }
void BinaryReader::readInt8(int8_t& out) { out = mStream->readInt8(); }
void BinaryReader::readUint8(uint8_t& out) { out = mStream->readUint8(); }
void BinaryReader::readInt16(int16_t& out) { out = mStream->readInt16(); }
void BinaryReader::readUint16(uint16_t& out) { out = mStream->readUint16(); }
void BinaryReader::readInt32(int32_t& out) { out = mStream->readInt32(); }
void BinaryReader::readUint32(uint32_t& out) { out = mStream->readUint32(); }
void BinaryReader::readFloat(float& out) { out = mStream->readFloat32(); }

void BinaryReader::readVec2(TVec2& out)
{
    readFloat(out.x);
    readFloat(out.y);
}

void BinaryReader::readVec3(TVec3& out)
{
    readFloat(out.x);
    readFloat(out.y);
    readFloat(out.z);
}

void BinaryReader::readVec4(TVec4& out)
{
    readFloat(out.x);
    readFloat(out.y);
    readFloat(out.z);
    readFloat(out.w);
}

void BinaryReader::readQuat(TQuat& out)
{
    readFloat(out.x);
    readFloat(out.y);
    readFloat(out.z);
    readFloat(out.w);
}

void BinaryReader::readColor(TColor& out)
{
    readFloat(out.r);
    readFloat(out.g);
    readFloat(out.b);
    readFloat(out.a);
}

void BinaryReader::readTransform(TTransform& out)
{
    readVec3(out.position);
    readQuat(out.rotation);
}

void BinaryReader::readString(TString& out) { out = mStream->readString(); }
bool BinaryReader::readBytes(void* buffer, uint64_t size) { return mStream->readData(buffer, size); }

bool BinaryReader::readCount(int32_t& out, int32_t max)
{
    readInt32(out);
    // The error flag counts as well as the range, because a short read leaves 0, which would pass
    // as a valid empty list. With max 100, a count of 100 is accepted while 101 and -1 fail.
    if (!failed() && out >= 0 && out <= max)
        return true;
    // Zero keeps a caller that ignores the result, as readVec2List does, from looping.
    out = 0;
    fail();
    return false;
}

bool BinaryReader::failed() const
{
    return mStream->error();
}

void BinaryReader::fail()
{
    mStream->setError();
}

uint32_t BinaryReader::readHandle()
{
    return mStream->readUint32();
}

void BinaryReader::addFixup(uint32_t handle, uint8_t expected, void* field, void (*store)(void*, EntityIdentity*))
{
    const int slot = mFixupCount % fixupsPerBlock;
    // A block is added only when the count has filled those present: at count 1024 with one block,
    // slot is 0 and 1024 / 1024 equals the block count, so a second is appended.
    if (slot == 0 && mFixupCount / fixupsPerBlock == mFixupBlocks.count())
        mFixupBlocks.append(static_cast<ReferenceFixup*>(memAllocInternal(sizeof(ReferenceFixup) * fixupsPerBlock)));
    mFixupBlocks[mFixupCount / fixupsPerBlock][slot] = ReferenceFixup{handle, expected, field, store};
    mFixupCount++;
}

void BinaryReader::discardFixups()
{
    for (ReferenceFixup* block : mFixupBlocks)
        memFree(block);
    // The array and the count are reset together: with a count left at 5, the next addFixup would
    // see slot 5, append no block and index an empty array.
    mFixupBlocks.clear();
    mFixupCount = 0;
}

bool BinaryReader::resolveFixups(const EntityIndex& index)
{
    if (failed()) {
        discardFixups();
        return false;
    }
    for (int i = 0; i < mFixupCount; i++) {
        const ReferenceFixup& fixup = mFixupBlocks[i / fixupsPerBlock][i % fixupsPerBlock];
        // The callback is called for a null result too; it restores the field's pointer type,
        // which the record keeps only as void.
        fixup.store(fixup.field, index.find(fixup.handle, fixup.expected));
    }
    discardFixups();
    return true;
}
