// core/data/BinaryWriter.h
// Writes save data over an output stream: every value little-endian and unpadded. bool 1 byte (1 or 0);
// integers 1, 2 or 4 bytes; float 4; TVec2/TVec3/TVec4 8/12/16 (x, y, z, w); TQuat 16 (x, y, z, w);
// TColor 16 (r, g, b, a); TTransform 28 (position, then rotation); TString its characters and one zero
// byte; an entity reference its 32-bit handle, 0 for none. BinaryReader reads the same layout.
// Each writer returns the result of the stream operation beneath; a failed typed value also sets the
// stream's error flag. Threads: one user at a time. The stream is not owned.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TVec2.h"

#include <cstdint>

class EntityIdentity;
class TOutputStream;
class TString;
struct TColor;
struct TQuat;
struct TTransform;
struct TVec3;
struct TVec4;

class BinaryWriter
{
public:
    explicit BinaryWriter(TOutputStream* stream);

    bool writeBool(bool value);
    bool writeInt8(int8_t value);
    bool writeUint8(uint8_t value);
    bool writeInt16(int16_t value);
    bool writeUint16(uint16_t value);
    bool writeInt32(int32_t value);
    bool writeUint32(uint32_t value);
    bool writeFloat(float value);
    bool writeVec2(const TVec2& value);
    bool writeVec3(const TVec3& value);
    bool writeVec4(const TVec4& value);
    bool writeQuat(const TQuat& value);
    bool writeColor(const TColor& value);
    bool writeTransform(const TTransform& value);
    bool writeString(const TString& value);
    bool writeBytes(const void* data, uint64_t size);
    // An int32 count, then each point.
    template <int N>
    bool writeVec2List(const TArray<TVec2, N>& points)
    {
        bool ok = writeInt32(points.count());
        for (const TVec2& p : points)
            ok = writeVec2(p) && ok;
        return ok;
    }
    // The entity's handle, or 0 for null.
    bool writeEntity(const EntityIdentity* entity);

    TOutputStream* stream() const { return mStream; }

private:
    TOutputStream* mStream;
};
