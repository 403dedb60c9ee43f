// The field-list stream: strings and lists exist only where a writer or a reader holds them, so a kept
// copy (KeptState) can never reach them; a list with strings and lists round-trips through the file
// directions, and a kept list of plain values and references comes back after a failed read.
#include "core/data/StateStream.h"

#include "core/data/EntityIdentity.h"
#include "core/math/TVec3.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

struct FakeBody : EntityIdentity
{
    static constexpr uint8_t referenceType = 1;
    explicit FakeBody(uint32_t id)
    {
        type = referenceType;
        handle = id;
    }
};

struct Point
{
    TVec3 position;
    TString label;
};

// A record of every sort of field a file holds.
struct NamedRecord
{
    int32_t count = 0;
    TString name;
    TArray<TVec2, 4> outline;
    TArray<Point, 2> points;

    void visitState(StateStream& stream)
    {
        stream.field(count);
        stream.field(name);
        stream.field(outline, 8);
        stream.list(points, 8, [](StateStream& s, Point& p) {
            s.field(p.position);
            s.field(p.label);
        });
    }
};

// A record a failed read must leave as it was: plain values and a reference.
struct PlainRecord
{
    float speed = 0.0f;
    uint8_t kind = 0;
    FakeBody* body = nullptr;

    void visitFields(FieldStream& stream)
    {
        stream.field(speed);
        stream.fieldAs<uint32_t>(kind);
        stream.entity(body);
    }
};

// A list of file fields offered to KeptState under the kept list's name: it takes a StateStream, which a
// kept copy is not.
struct MisnamedRecord
{
    TString name;
    void visitFields(StateStream& stream) { stream.field(name); }
};

template <class Stream>
concept CarriesStrings = requires(Stream& stream, TString& text) { stream.field(text); };
template <class Stream>
concept CarriesPointLists = requires(Stream& stream, TArray<TVec2, 4>& points) { stream.field(points, 4); };
template <class Stream>
concept CarriesLists = requires(Stream& stream, TArray<int32_t, 4>& list) {
    stream.list(list, 4, [](StateStream&, int32_t&) {});
};

static_assert(CarriesStrings<StateStream> && CarriesPointLists<StateStream> && CarriesLists<StateStream>);
static_assert(!CarriesStrings<FieldStream> && !CarriesPointLists<FieldStream> && !CarriesLists<FieldStream>,
              "the kept directions have no reader or writer for strings and lists");
static_assert(std::is_constructible_v<KeptState, PlainRecord&>);
static_assert(!std::is_constructible_v<KeptState, NamedRecord&>, "a list with strings cannot be kept");
static_assert(!std::is_constructible_v<KeptState, MisnamedRecord&>, "nor one that needs a file stream");
// The kept directions are made by KeptState alone.
static_assert(!std::is_constructible_v<FieldStream, BinaryReader&> && !std::is_constructible_v<FieldStream, BinaryWriter&>);

} // namespace

TEST(StateStream, stringsAndListsRoundTripInWriterLayout)
{
    NamedRecord record;
    record.count = 3;
    record.name = "crate";
    record.outline.append(TVec2(1, 2));
    record.outline.append(TVec2(3, 4));
    record.points.append(Point{TVec3(1, 2, 3), "a"});
    TMemoryStream stream;
    BinaryWriter writer(&stream);
    writeFields(record, writer);
    // int32, "crate\0", count 2 and two points, count 1, a vec3 and "a\0".
    EXPECT_EQ(stream.size(), uint64_t(4 + 6 + 4 + 16 + 4 + 12 + 2));

    NamedRecord read;
    BinaryReader reader(&stream);
    StateStream in(reader);
    read.visitState(in);
    EXPECT_FALSE(in.failed());
    EXPECT_EQ(read.count, 3);
    EXPECT_STREQ(read.name.c_str(), "crate");
    ASSERT_EQ(read.outline.count(), 2);
    EXPECT_EQ(read.outline[1].y, 4.0f);
    ASSERT_EQ(read.points.count(), 1);
    EXPECT_EQ(read.points[0].position.z, 3.0f);
    EXPECT_STREQ(read.points[0].label.c_str(), "a");
}

TEST(StateStream, aKeptListComesBackAfterAShortRead)
{
    FakeBody body(7);
    PlainRecord record;
    record.speed = 2.5f;
    record.kind = 9;
    record.body = &body;
    KeptState before(record);

    // Only the speed's four bytes: the rest reads as zeros and a null reference, and the read fails.
    TMemoryStream stream;
    BinaryWriter writer(&stream);
    writer.writeFloat(-1.0f);
    BinaryReader reader(&stream);
    StateStream in(reader);
    record.visitFields(in);
    ASSERT_TRUE(in.failed());
    EXPECT_EQ(record.speed, -1.0f);
    EXPECT_EQ(record.body, nullptr);

    before.restore(record);
    EXPECT_EQ(record.speed, 2.5f);
    EXPECT_EQ(record.kind, 9);
    EXPECT_EQ(record.body, &body);
}
