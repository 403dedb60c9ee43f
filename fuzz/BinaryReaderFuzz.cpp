// Random bytes as save data. The bytes also choose which value to read next, so every reader meets every
// kind of damage. References are resolved against a few entities of two kinds: a field must never end up
// holding an entity of a kind it does not accept, and a failed read must leave every field null.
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
        switch (op % 12) {
        case 0: { bool v; reader.readBool(v); break; }
        case 1: { int16_t v; reader.readInt16(v); break; }
        case 2: { int32_t v; reader.readInt32(v); break; }
        case 3: { TVec2 v; reader.readVec2(v); break; }
        case 4: { TVec4 v; reader.readVec4(v); break; }
        case 5: { TColor v; reader.readColor(v); break; }
        case 6: { TTransform v; reader.readTransform(v); break; }
        case 7: { TString v; reader.readString(v); break; }
        case 8: { uint8_t v[17]; reader.readBytes(v, op % 17); break; }
        case 9: if (references < fieldCount) reader.readEntity(bodyFields[references++]); break;
        case 10: if (references < fieldCount) reader.readEntity(shapeFields[references++]); break;
        case 11: if (references < fieldCount) reader.readEntity(anyFields[references++]); break;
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
