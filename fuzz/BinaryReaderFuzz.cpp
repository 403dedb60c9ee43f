// Random bytes as save data. The bytes also choose which value to read next, so every reader meets every
// kind of damage, and every typed reader is checked against the bytes it stood on. References are
// resolved against a few entities of two kinds: a field must never end up holding an entity of a kind it
// does not accept, and a failed read must leave every field null.
#include "core/data/BinaryReader.h"
#include "core/data/EntityIndex.h"
#include "core/math/TColor.h"
#include "core/streams/TMemoryStream.h"
#include "core/math/TQuat.h"
#include "core/text/TString.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

constexpr uint8_t BodyKind = 1;
constexpr uint8_t ShapeKind = 2;

struct FuzzBody : EntityIdentity
{
    static constexpr uint8_t referenceType = BodyKind;
};
struct FuzzShape : EntityIdentity
{
    static constexpr uint8_t referenceType = ShapeKind;
};

const int fieldCount = 64;

// A scalar read: its bytes when they were all there, else 0 (a bool: false; any non-zero byte is true).
template <class T>
void expectScalar(const BinaryReader& reader, T value, const uint8_t* at, size_t left, size_t width)
{
    T expected = 0;
    if (left >= width) {
        if constexpr (std::is_same_v<T, bool>)
            expected = at[0] != 0;
        else
            std::memcpy(&expected, at, width);
    }
    if (value != expected || reader.failed() != (left < width))
        __builtin_trap();
}

// count floats read one after the other: those whose four bytes were there are exactly them, the rest 0.
void expectFloats(const float* values, int count, const uint8_t* at, size_t left)
{
    for (int i = 0; i < count; i++) {
        const size_t start = size_t(i) * 4;
        uint32_t expected = 0;
        if (left >= start + 4)
            std::memcpy(&expected, at + start, 4);
        uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        if (bits != expected)
            __builtin_trap();
    }
}

// The read of a value of width bytes failed exactly when fewer were left.
void expectFailure(const BinaryReader& reader, size_t left, size_t width)
{
    if (reader.failed() != (left < width))
        __builtin_trap();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzBody bodies[4];
    FuzzShape shapes[4];
    EntityIndex index;
    for (int i = 0; i < 4; i++) {
        bodies[i].type = BodyKind;
        bodies[i].handle = static_cast<uint32_t>(1 + 2 * i);
        shapes[i].type = ShapeKind;
        shapes[i].handle = static_cast<uint32_t>(2 + 2 * i);
        index.add(&bodies[i]);
        index.add(&shapes[i]);
    }

    TMemoryStream stream;
    stream.writeData(data, size);
    BinaryReader reader(&stream);
    // Fields sized up front: fix-ups point into these arrays, which never move.
    FuzzBody* bodyFields[fieldCount] = {};
    FuzzShape* shapeFields[fieldCount] = {};
    EntityIdentity* anyFields[fieldCount] = {};
    int references = 0;
    while (!stream.eof() && !reader.failed()) {
        uint8_t op = 0;
        reader.readUint8(op);
        // Where the value's bytes start: a typed read that succeeds gives exactly them (the save data
        // is little-endian, as the machine), one that fails gives 0 in every component it did not finish.
        const uint8_t* at = data + stream.bytesRead();
        const size_t left = size - size_t(stream.bytesRead());
        switch (op % 19) {
        case 0: { bool v = true; reader.readBool(v); expectScalar(reader, v, at, left, 1); break; }
        case 1: { int16_t v = 1; reader.readInt16(v); expectScalar(reader, v, at, left, 2); break; }
        case 2: { int32_t v = 1; reader.readInt32(v); expectScalar(reader, v, at, left, 4); break; }
        case 3: { TVec2 v; reader.readVec2(v); expectFloats(&v.x, 2, at, left); expectFailure(reader, left, 8); break; }
        case 4: { TVec4 v; reader.readVec4(v); expectFloats(&v.x, 4, at, left); expectFailure(reader, left, 16); break; }
        case 5: { TColor v; reader.readColor(v); expectFloats(&v.r, 4, at, left); expectFailure(reader, left, 16); break; }
        case 6: {
            TTransform v;
            reader.readTransform(v);
            expectFloats(&v.position.x, 3, at, left);
            expectFloats(&v.rotation.x, 4, at + 12, left < 12 ? 0 : left - 12);
            expectFailure(reader, left, 28);
            break;
        }
        case 7: { TString v; reader.readString(v); break; }
        case 8: { uint8_t v[17]; reader.readBytes(v, op % 17); break; }
        case 9: if (references < fieldCount) reader.readEntity(bodyFields[references++]); break;
        case 10: if (references < fieldCount) reader.readEntity(shapeFields[references++]); break;
        case 11: if (references < fieldCount) reader.readEntity(anyFields[references++]); break;
        case 12: { int8_t v = 1; reader.readInt8(v); expectScalar(reader, v, at, left, 1); break; }
        case 13: { uint8_t v = 1; reader.readUint8(v); expectScalar(reader, v, at, left, 1); break; }
        case 14: { uint16_t v = 1; reader.readUint16(v); expectScalar(reader, v, at, left, 2); break; }
        case 15: { uint32_t v = 1; reader.readUint32(v); expectScalar(reader, v, at, left, 4); break; }
        case 16: { float v = 1; reader.readFloat(v); expectFloats(&v, 1, at, left); expectFailure(reader, left, 4); break; }
        case 17: { TVec3 v; reader.readVec3(v); expectFloats(&v.x, 3, at, left); expectFailure(reader, left, 12); break; }
        case 18: { TQuat v; reader.readQuat(v); expectFloats(&v.x, 4, at, left); expectFailure(reader, left, 16); break; }
        }
    }
    const bool failed = reader.failed();
    const bool resolved = reader.resolveFixups(index);
    if (resolved == failed)
        __builtin_trap();
    for (int i = 0; i < fieldCount; i++) {
        if (bodyFields[i] && (failed || bodyFields[i]->type != BodyKind))
            __builtin_trap();
        if (shapeFields[i] && (failed || shapeFields[i]->type != ShapeKind))
            __builtin_trap();
        if (anyFields[i] && failed)
            __builtin_trap();
    }
    return 0;
}
