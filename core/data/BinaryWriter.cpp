/*
 * Encodes typed values onto an output stream, passing single values straight through and splitting
 * compound ones into floats. The order of the calls is the format, so a change here needs the same
 * change in BinaryReader. No type tags or field names are written by this class, so a reader has
 * to ask for the same values in the same order.
 */
#include "core/data/BinaryWriter.h"

#include "core/data/EntityIdentity.h"
#include "core/math/TColor.h"
#include "core/streams/TOutputStream.h"
#include "core/math/TQuat.h"
#include "core/text/TString.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"

BinaryWriter::BinaryWriter(TOutputStream* stream)
    : mStream(stream)
{
}

bool BinaryWriter::writeBool(bool value) { return mStream->writeBool(value); }
bool BinaryWriter::writeInt8(int8_t value) { return mStream->writeInt8(value); }
bool BinaryWriter::writeUint8(uint8_t value) { return mStream->writeUint8(value); }
bool BinaryWriter::writeInt16(int16_t value) { return mStream->writeInt16(value); }
bool BinaryWriter::writeUint16(uint16_t value) { return mStream->writeUint16(value); }
bool BinaryWriter::writeInt32(int32_t value) { return mStream->writeInt32(value); }
bool BinaryWriter::writeUint32(uint32_t value) { return mStream->writeUint32(value); }
bool BinaryWriter::writeFloat(float value) { return mStream->writeFloat32(value); }

bool BinaryWriter::writeVec2(const TVec2& value)
{
    // Only the last component's result is returned, here and in the other compound writers; the
    // failure of an earlier one shows in the stream's error flag.
    writeFloat(value.x);
    return writeFloat(value.y);
}

bool BinaryWriter::writeVec3(const TVec3& value)
{
    writeFloat(value.x);
    writeFloat(value.y);
    return writeFloat(value.z);
}

bool BinaryWriter::writeVec4(const TVec4& value)
{
    writeFloat(value.x);
    writeFloat(value.y);
    writeFloat(value.z);
    return writeFloat(value.w);
}

bool BinaryWriter::writeQuat(const TQuat& value)
{
    writeFloat(value.x);
    writeFloat(value.y);
    writeFloat(value.z);
    return writeFloat(value.w);
}

bool BinaryWriter::writeColor(const TColor& value)
{
    writeFloat(value.r);
    writeFloat(value.g);
    writeFloat(value.b);
    return writeFloat(value.a);
}

bool BinaryWriter::writeTransform(const TTransform& value)
{
    writeVec3(value.position);
    return writeQuat(value.rotation);
}

bool BinaryWriter::writeString(const TString& value) { return mStream->writeString(value); }
// This class puts no length before the bytes, so whoever calls readBytes must already know the
// size.
bool BinaryWriter::writeBytes(const void* data, uint64_t size) { return mStream->writeData(data, size); }

bool BinaryWriter::writeEntity(const EntityIdentity* entity)
{
    // For a 0, readEntity records no fix-up and leaves its field null.
    return mStream->writeUint32(entity ? entity->handle : 0);
}
