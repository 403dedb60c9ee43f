// Every kind's scene-file payload as a level makes it: written, read into a fresh entity of the kind,
// written again byte for byte; and cut short anywhere, which fails the read, and leaves a body, shape or
// joint as it was.
#include "SmallLevel.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/data/EntityIndex.h"
#include "core/streams/TMemoryStream.h"
#include "entity/Entity.h"
#include "game/Scene.h"
#include "support/CapturedOutput.h"
#include "support/SceneTestAccess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes payloadOf(Entity& e)
{
    TMemoryStream stream;
    BinaryWriter writer(&stream);
    e.writeState(writer);
    return Bytes(stream.data(), stream.data() + stream.size());
}

// Reads bytes into e as the scene-file reader does, its references resolved against index; false when
// the read failed.
bool readInto(Entity& e, const Bytes& bytes, const EntityIndex& index)
{
    TMemoryStream stream;
    stream.write(bytes.data(), bytes.size());
    BinaryReader reader(&stream);
    printedBy([&] { e.readState(reader); });
    return reader.resolveFixups(index);
}

// Every kind with a payload, each with values of its own: a level author's attributes, the joints and
// the rope as level loading sets them up, the vehicle with its wheel, the script with its parameters
// and state.
const char* const EveryKind = R"(
<script file="state.lua" param0="speed=2 name=crate">
  <body pos="1 2 3" rot="0 30 0" dynamic="true" tags="crate">
    <voxbox size="4 2 2" pos="0.1 0 0" material="wood" color="0.5 0.3 0.1" density="2" strength="3" tags="box"/>
    <voxbox size="2 2 2" pos="0 0.2 0" material="metal" tags="lid"/>
    <light type="cone" color="1 0.5 0" scale="2" angle="60" penumbra="10" glare="0.5" sound="hum.ogg 0.5"/>
    <location pos="0 1 0" tags="spot"/>
    <screen pos="0 0.3 0" size="0.4 0.3" resolution="320 240" script="ui/screen.lua" emissive="2"/>
  </body>
  <body pos="1 0 3" tags="ground"><voxbox size="20 1 20" pos="-1 -0.1 -1"/></body>
  <joint type="hinge" pos="1.05 2.1 3.05" limits="-45 45" rotstrength="0.3"/>
  <joint type="ball" pos="1.1 2.1 3.1" size="0.3"/>
  <rope pos="0 0 0" color="1 0 0" slack="0.5">
    <location pos="1.1 2.05 3.1"/><location pos="1.2 0.05 3.5"/>
  </rope>
  <water type="polygon" pos="20 0 0" depth="2" wave="0.3" ripple="0.2" motion="0.1" foam="0.4">
    <vertex pos="0 0"/><vertex pos="4 0"/><vertex pos="0 5"/>
  </water>
  <trigger type="polygon" pos="-20 0 0" size="3" sound="snd/outdoor/birds.ogg 2" tags="zone">
    <vertex pos="0 0"/><vertex pos="2 0"/><vertex pos="0 2"/>
  </trigger>
  <vehicle pos="40 1 0" topspeed="72" spring="1.5" damping="0.8" sound="truck 1.5" antispin="0.3">
    <body><voxbox size="10 4 20" pos="-0.5 0 -1"/>
      <wheel pos="0.6 0 0.5" drive="1" steer="0.5" travel="-0.1 0.2"><voxbox size="4 4 2" tags="tyre"/></wheel>
    </body>
    <location pos="0 1.5 0" tags="player"/>
  </vehicle>
</script>)";

const char* const StateScript = R"(
counter = 0
function tick() counter = counter + 1 end
)";

class EntityStateTest : public SmallLevel
{
protected:
    EntityStateTest()
    {
        folder.writeFile("data/script/state.lua", StateScript);
        folder.writeFile("data/ui/screen.lua", "");
        bool played = false;
        printedBy([&] { played = play("every", EveryKind); });
        EXPECT_TRUE(played);
        for (const TArray<Entity*>& list : insideOf(world.scene()).entitiesByType)
            for (Entity* e : list)
                index.add(e);
    }

    EntityIndex index;
};

struct KindCase
{
    EntityType type;
    bool unchangedWhenCutShort;  // the kind promises to keep every field when its read fails
};

const KindCase Kinds[] = {
    {EntityBody, true},    {EntityShape, true},    {EntityLight, false},  {EntityLocation, false},
    {EntityWater, false},  {EntityJoint, true},    {EntityVehicle, false}, {EntityWheel, false},
    {EntityScreen, false}, {EntityTrigger, false}, {EntityScript, false},
};

TEST_F(EntityStateTest, everyKindReadsBackIntoAFreshEntityByteForByte)
{
    for (const KindCase& c : Kinds) {
        SCOPED_TRACE(entityTypeName(c.type).c_str());
        // A copy: each fresh entity joins the kind's list.
        const TArray<Entity*> made = world.scene().entitiesOfType(c.type);
        EXPECT_FALSE(made.empty());
        for (Entity* source : made) {
            const Bytes written = payloadOf(*source);
            Entity* fresh = createEntity(c.type, *g_game->scene());
            ASSERT_TRUE(fresh);
            // The level gave the entity values a fresh one lacks, so a field the reader skipped would show.
            EXPECT_NE(payloadOf(*fresh), written);
            EXPECT_TRUE(readInto(*fresh, written, index));
            EXPECT_EQ(payloadOf(*fresh), written);
            delete fresh;
        }
    }
}

TEST_F(EntityStateTest, aPayloadCutShortAnywhereFailsTheRead)
{
    for (const KindCase& c : Kinds) {
        SCOPED_TRACE(entityTypeName(c.type).c_str());
        const TArray<Entity*> made = world.scene().entitiesOfType(c.type);
        for (Entity* source : made) {
            const Bytes written = payloadOf(*source);
            Entity* fresh = createEntity(c.type, *g_game->scene());
            ASSERT_TRUE(fresh);
            ASSERT_TRUE(readInto(*fresh, written, index));
            for (size_t length = 0; length < written.size(); length++) {
                SCOPED_TRACE(length);
                EXPECT_FALSE(readInto(*fresh, Bytes(written.begin(), written.begin() + long(length)), index));
                if (c.unchangedWhenCutShort) {
                    EXPECT_EQ(payloadOf(*fresh), written);
                }
                if (HasFailure())
                    break;
            }
            delete fresh;
        }
    }
}

} // namespace
