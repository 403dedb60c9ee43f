// Save data: the byte layout of every value, round trips, short reads, and entity references.
#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/data/EntityIndex.h"
#include "core/math/TColor.h"
#include "core/streams/TMemoryStream.h"
#include "core/math/TQuat.h"
#include "core/text/TString.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Stand-ins for the scene's entity kinds; the game names the kind numbers.
constexpr uint8_t BodyKind = 1;
constexpr uint8_t ShapeKind = 2;

// Sets the identity that the reader, writer and index work with. The members belong to the base
// class, so they are assigned in the body, not in an initializer list.
struct FakeEntity : EntityIdentity
{
    FakeEntity(uint8_t kind, uint32_t id)
    {
        type = kind;
        handle = id;
    }
};
struct FakeBody : FakeEntity
{
    // The kind a reference field of this type accepts; the reader records it as the expected kind
    // when it reads into a FakeBody pointer.
    static constexpr uint8_t referenceType = BodyKind;
    explicit FakeBody(uint32_t id) : FakeEntity(BodyKind, id) {}
};
struct FakeShape : FakeEntity
{
    static constexpr uint8_t referenceType = ShapeKind;
    explicit FakeShape(uint32_t id) : FakeEntity(ShapeKind, id) {}
};

// Gives the in-memory bytes of each float in the order listed. The byte order is that of the
// machine running the test, unlike the integer expectations, which are spelled out byte by byte.
Bytes floatBytes(std::initializer_list<float> values)
{
    Bytes bytes;
    for (float value : values) {
        uint8_t raw[4];
        std::memcpy(raw, &value, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
    }
    return bytes;
}

// Runs one write against a fresh stream and returns a copy of the bytes, so nothing refers to the
// stream after it is gone.
Bytes written(const std::function<void(BinaryWriter&)>& write)
{
    TMemoryStream stream;
    BinaryWriter writer(&stream);
    write(writer);
    // The qualified name selects the error state of the stream's output side.
    EXPECT_FALSE(stream.TOutputStream::error());
    return Bytes(stream.data(), stream.data() + stream.size());
}

}

TEST(BinaryWriter, byteLayouts)
{
    // Four different handle bytes make the order visible: 0x01020304 is stored as 4, 3, 2, 1. It
    // is declared before the cases because a lambda holds a reference to it.
    const FakeBody body(0x01020304);
    struct Case { const char* name; std::function<void(BinaryWriter&)> write; Bytes bytes; };
    // Integers go low byte first, and negative ones in two's complement, so -2 is FE FF in 16
    // bits. Compound values are plain floats with no padding or tag: a transform is three position
    // floats and then x, y, z, w of the rotation. An entity is stored as its handle alone, with 0
    // for null.
    const Case cases[] = {
        {"true", [](BinaryWriter& w) { w.writeBool(true); }, {1}},
        {"false", [](BinaryWriter& w) { w.writeBool(false); }, {0}},
        {"int8 -2", [](BinaryWriter& w) { w.writeInt8(-2); }, {0xFE}},
        {"int16 -2", [](BinaryWriter& w) { w.writeInt16(-2); }, {0xFE, 0xFF}},
        {"uint16", [](BinaryWriter& w) { w.writeUint16(0x0102); }, {0x02, 0x01}},
        {"int32 -2", [](BinaryWriter& w) { w.writeInt32(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"uint32", [](BinaryWriter& w) { w.writeUint32(0x01020304); }, {4, 3, 2, 1}},
        {"float", [](BinaryWriter& w) { w.writeFloat(1.5f); }, floatBytes({1.5f})},
        {"vec2", [](BinaryWriter& w) { w.writeVec2(TVec2(1, 2)); }, floatBytes({1, 2})},
        {"vec3", [](BinaryWriter& w) { w.writeVec3(TVec3(1, 2, 3)); }, floatBytes({1, 2, 3})},
        {"vec4", [](BinaryWriter& w) { w.writeVec4(TVec4(1, 2, 3, 4)); }, floatBytes({1, 2, 3, 4})},
        {"quat x, y, z, w", [](BinaryWriter& w) { w.writeQuat(TQuat(1, 2, 3, 4)); }, floatBytes({1, 2, 3, 4})},
        {"colour r, g, b, a", [](BinaryWriter& w) { w.writeColor(TColor(0.25f, 0.5f, 0.75f, 1)); },
         floatBytes({0.25f, 0.5f, 0.75f, 1})},
        {"transform, identity rotation", [](BinaryWriter& w) { w.writeTransform(TTransform{TVec3(1, 2, 3), TQuat()}); },
         floatBytes({1, 2, 3, 0, 0, 0, 1})},
        {"string", [](BinaryWriter& w) { w.writeString("ab"); }, {'a', 'b', 0}},
        {"empty string", [](BinaryWriter& w) { w.writeString(""); }, {0}},
        {"bytes", [](BinaryWriter& w) { w.writeBytes("xyz", 3); }, {'x', 'y', 'z'}},
        {"entity", [&body](BinaryWriter& w) { w.writeEntity(&body); }, {4, 3, 2, 1}},
        {"null entity", [](BinaryWriter& w) { w.writeEntity(nullptr); }, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.write), c.bytes);
    }
}

TEST(BinaryReader, readsBackWhatWasWritten)
{
    // Nothing in the data marks where a value starts or what type it has, so the reads below have
    // to repeat the order of the writes exactly.
    TMemoryStream stream;
    BinaryWriter writer(&stream);
    writer.writeBool(true);
    writer.writeInt8(-5);
    // 250, like 60000 and 4000000000 below, does not fit the signed type of its width, so a reader
    // that mixed up the two would return a negative number.
    writer.writeUint8(250);
    writer.writeInt16(-30000);
    writer.writeUint16(60000);
    writer.writeInt32(-2000000000);
    writer.writeUint32(4000000000u);
    writer.writeFloat(-0.125f);
    writer.writeVec2(TVec2(1, -1));
    writer.writeVec3(TVec3(4, 5, 6));
    writer.writeVec4(TVec4(7, 8, 9, 10));
    writer.writeQuat(TQuat(0, 0.6f, 0, 0.8f));
    writer.writeColor(TColor(0.1f, 0.2f, 0.3f, 0.4f));
    writer.writeTransform(TTransform{TVec3(-1, -2, -3), TQuat(0.6f, 0, 0, 0.8f)});
    writer.writeString("a longer text than fifteen characters");
    writer.writeBytes("raw", 3);
    stream.writeUint8(7);  // a non-zero byte other than 1 reads as true

    BinaryReader reader(&stream);
    // The starting values differ from what was written, so a read that leaves its argument
    // untouched is noticed.
    bool flag = false;
    int8_t i8 = 0;
    uint8_t u8 = 0;
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    float f = 0;
    TVec2 v2;
    TVec3 v3;
    TVec4 v4;
    TQuat q;
    TColor color;
    TTransform transform;
    TString text;
    char raw[3] = {};
    bool seven = false;
    reader.readBool(flag);
    reader.readInt8(i8);
    reader.readUint8(u8);
    reader.readInt16(i16);
    reader.readUint16(u16);
    reader.readInt32(i32);
    reader.readUint32(u32);
    reader.readFloat(f);
    reader.readVec2(v2);
    reader.readVec3(v3);
    reader.readVec4(v4);
    reader.readQuat(q);
    reader.readColor(color);
    reader.readTransform(transform);
    reader.readString(text);
    EXPECT_TRUE(reader.readBytes(raw, 3));
    reader.readBool(seven);
    EXPECT_FALSE(reader.failed());
    // Reaching the end shows that the reads consumed as many bytes as the writes produced.
    EXPECT_TRUE(stream.eof());

    EXPECT_TRUE(flag);
    EXPECT_EQ(i8, -5);
    EXPECT_EQ(u8, 250);
    EXPECT_EQ(i16, -30000);
    EXPECT_EQ(u16, 60000);
    EXPECT_EQ(i32, -2000000000);
    EXPECT_EQ(u32, 4000000000u);
    EXPECT_EQ(f, -0.125f);
    EXPECT_EQ(v2.x, 1);
    EXPECT_EQ(v2.y, -1);
    EXPECT_EQ(v3.z, 6);
    EXPECT_EQ(v4.w, 10);
    // Exact comparison is right even for 0.6, which has no exact float form, because the stored
    // bytes come back unchanged.
    EXPECT_EQ(q.y, 0.6f);
    EXPECT_EQ(q.w, 0.8f);
    EXPECT_EQ(color.a, 0.4f);
    EXPECT_EQ(transform.position.z, -3);
    EXPECT_EQ(transform.rotation.x, 0.6f);
    EXPECT_EQ(transform.rotation.w, 0.8f);
    EXPECT_EQ(text, "a longer text than fifteen characters");
    EXPECT_EQ(std::memcmp(raw, "raw", 3), 0);
    EXPECT_TRUE(seven);

    // A string read at the end of the data is empty.
    reader.readString(text);
    // The variable still held the long text from before, so the read has to clear it and not
    // merely return.
    EXPECT_EQ(text, "");
}

TEST(BinaryReader, shortReadLeavesZerosAndSetsTheError)
{
    // A transform cut after the position and one rotation component.
    TMemoryStream stream;
    // 16 bytes of floats plus 2 stray ones make 18 of the 28 a transform needs, so the data ends
    // halfway through rotation.y.
    const Bytes bytes = floatBytes({1, 2, 3, 0.5f});
    stream.writeData(bytes.data(), bytes.size());
    stream.writeData("\x01\x02", 2);
    BinaryReader reader(&stream);
    TTransform transform{TVec3(9, 9, 9), TQuat(9, 9, 9, 9)};
    reader.readTransform(transform);
    EXPECT_TRUE(reader.failed());
    // Components read in full before the cut keep their values. The half-read one becomes 0 rather
    // than a number built from two bytes, and those after it lose their old 9.
    EXPECT_EQ(transform.position.x, 1);
    EXPECT_EQ(transform.position.z, 3);
    EXPECT_EQ(transform.rotation.x, 0.5f);
    EXPECT_EQ(transform.rotation.y, 0);
    EXPECT_EQ(transform.rotation.z, 0);
    EXPECT_EQ(transform.rotation.w, 0);

    // Once a read has come up short, later ones yield zero as well, so a caller can check failed()
    // once at the end instead of after each value.
    int32_t value = 5;
    reader.readInt32(value);
    EXPECT_EQ(value, 0);
    // An arbitrary non-null address that is never dereferenced; it shows that the failed read
    // resets the pointer and records no fix-up for it.
    FakeBody* body = reinterpret_cast<FakeBody*>(0x10);
    reader.readEntity(body);
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(reader.fixupCount(), 0);
    char buffer[4];
    EXPECT_FALSE(reader.readBytes(buffer, 4));
}

TEST(BinaryReader, resolvesReferencesByHandleAndKind)
{
    FakeBody body(7);
    FakeShape shape(9);
    EntityIndex index;
    EXPECT_TRUE(index.add(&body));
    EXPECT_TRUE(index.add(&shape));

    TMemoryStream stream;
    BinaryWriter writer(&stream);
    writer.writeEntity(&body);    // two references to one entity
    writer.writeEntity(&body);
    writer.writeEntity(nullptr);  // none
    // Has the same four-byte layout as an entity reference, so the reader cannot tell it apart
    // until the handle is looked up.
    writer.writeUint32(1234);     // a handle no entity has
    writer.writeEntity(&body);    // a body where a shape belongs: a damaged or edited file
    writer.writeEntity(&shape);   // a field of the base type takes any kind

    // Resolution writes into these members later, so the struct has to stay in place until then.
    struct Fields
    {
        FakeBody* first = nullptr;
        FakeBody* second = nullptr;
        FakeBody* none = nullptr;
        FakeBody* unknown = nullptr;
        FakeShape* wrongKind = nullptr;
        EntityIdentity* anyKind = nullptr;
    } fields;
    BinaryReader reader(&stream);
    reader.readEntity(fields.first);
    reader.readEntity(fields.second);
    reader.readEntity(fields.none);
    reader.readEntity(fields.unknown);
    // The data holds handle 7, which belongs to a body. The fix-up expects ShapeKind, so the
    // lookup finds no match and the field stays null instead of pointing to an object of the wrong
    // type.
    reader.readEntity(fields.wrongKind);
    reader.readEntity(fields.anyKind);
    EXPECT_EQ(reader.fixupCount(), 5);  // the null reference records nothing
    EXPECT_EQ(reader.fixup(0).handle, 7u);
    EXPECT_EQ(reader.fixup(0).expected, BodyKind);
    EXPECT_EQ(fields.first, nullptr);  // nothing resolves before the whole tree exists

    // Returns true although two references found no target: an unknown handle or a wrong kind
    // leaves a null field but does not fail the read. The list is emptied, so each fix-up is
    // applied once.
    EXPECT_TRUE(reader.resolveFixups(index));
    EXPECT_EQ(reader.fixupCount(), 0);
    EXPECT_EQ(fields.first, &body);
    EXPECT_EQ(fields.second, &body);
    EXPECT_EQ(fields.none, nullptr);
    EXPECT_EQ(fields.unknown, nullptr);
    EXPECT_EQ(fields.wrongKind, nullptr);
    EXPECT_EQ(fields.anyKind, &shape);
}

TEST(BinaryReader, referencesOfAFailedReadAreNeverResolved)
{
    FakeBody body(3);
    EntityIndex index;
    index.add(&body);
    TMemoryStream stream;
    BinaryWriter writer(&stream);
    writer.writeEntity(&body);
    writer.writeUint8(1);  // then the data ends in the middle of a value

    BinaryReader reader(&stream);
    FakeBody* field = nullptr;
    reader.readEntity(field);
    int32_t cut = 0;
    // Needs four bytes where one is left, which marks the whole read as failed even though the
    // reference before it was complete.
    reader.readInt32(cut);
    EXPECT_TRUE(reader.failed());
    // The body is in the index and could be found, but after a failure the fix-ups are dropped
    // without touching the field.
    EXPECT_FALSE(reader.resolveFixups(index));
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(reader.fixupCount(), 0);

    // The caller's own checks can fail a read too: it drops the fix-ups before deleting what it built.
    TMemoryStream again;
    BinaryWriter(&again).writeEntity(&body);
    BinaryReader second(&again);
    second.readEntity(field);
    second.discardFixups();
    // The stream itself was read without error, so resolving an empty list succeeds; the null
    // field shows that the discarded reference was not applied.
    EXPECT_TRUE(second.resolveFixups(index));
    EXPECT_EQ(field, nullptr);
}

TEST(EntityIndex, firstEntityWithAHandleKeepsIt)
{
    FakeBody first(5);
    FakeShape repeated(5);
    // Handle 0 is how a null reference is written, so an entity carrying it could never be
    // referred to and the index refuses it.
    FakeBody noHandle(0);
    EntityIndex index;
    EXPECT_TRUE(index.add(&first));
    EXPECT_FALSE(index.add(&repeated));
    EXPECT_FALSE(index.add(&noHandle));
    EXPECT_FALSE(index.add(nullptr));
    EXPECT_EQ(index.count(), 1);
    EXPECT_EQ(index.find(5, BodyKind), &first);
    EXPECT_EQ(index.find(5, AnyEntityKind), &first);
    // The refused shape was not kept under handle 5 as a second candidate; the lookup finds the
    // body, whose kind does not match, and returns null.
    EXPECT_EQ(index.find(5, ShapeKind), nullptr);
    EXPECT_EQ(index.find(6, AnyEntityKind), nullptr);
}

#ifndef NDEBUG
// Limited to builds without NDEBUG, where assert is active. EXPECT_DEATH runs the statement in a
// child process and matches the text against its error output.
TEST(BinaryReaderDeathTest, aFieldThatChangedBeforeResolutionIsCaught)
{
    // A payload reader that moves or overwrites a field after reading a reference into it breaks the
    // fix-up rule; the resolution catches the symptom.
    FakeBody body(1);
    EntityIndex index;
    index.add(&body);
    TMemoryStream stream;
    BinaryWriter(&stream).writeEntity(&body);
    BinaryReader reader(&stream);
    FakeBody* field = nullptr;
    reader.readEntity(field);
    FakeBody other(2);
    // Any non-null value would do: the field was null after the read and must still be null when
    // the reference is resolved.
    field = &other;
    EXPECT_DEATH(reader.resolveFixups(index), "out == nullptr");
}
#endif
