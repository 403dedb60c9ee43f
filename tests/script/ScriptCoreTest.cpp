// The script host: loading with includes, the refusal of files outside the data folder, callbacks and the
// clock, handles and searches, parameters, resources and the state record.
#include "script/ScriptCore.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/streams/TMemoryStream.h"
#include "entity/Entity.h"
#include "platform/Input.h"
#include "script/Hud.h"
#include "script/Script.h"
#include "audio/SoundManager.h"
#include "audio/TAudioBank.h"
#include "audio/TAudioLoop.h"
#include "support/CapturedOutput.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"
#include "game/TestGame.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ScriptCoreTest : public testing::Test
{
protected:
    // Loads data/<main> and returns what the host printed.
    std::string load(const std::string& main, bool* ok)
    {
        return printedBy([&] { *ok = host.load(("data/" + main).c_str()); });
    }
    std::string global(const char* name) { return host.lua.getGlobalString(name).c_str(); }

    TempFolder folder;
    ScopedWorkingDirectory inFolder{folder.path()};
    TestGame world;
    Input input;
    ScriptCore host;
};

TEST_F(ScriptCoreTest, resolvesNamesInTheScriptFolderThenBelowData)
{
    folder.writeFile("data/ui/menu.lua", "");
    folder.writeFile("data/ui/here.lua", "");
    folder.writeFile("data/ui/twin.lua.bve", "");
    folder.writeFile("data/up.lua", "");
    bool ok = false;
    load("ui/menu.lua", &ok);
    ASSERT_TRUE(ok);
    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {
        {"here.lua", "data/ui/here.lua"},
        {"twin.lua", "data/ui/twin.lua"},
        {"elsewhere.lua", "data/elsewhere.lua"},  // not checked
        {"../up.lua", "data/ui/../up.lua"},        // climbs, but stays inside data
        {"../../etc/hostname", ""},
        {"/etc/hostname", ""},
    };
    for (const auto& c : cases) {
        std::string resolved;
        printedBy([&] { resolved = host.resolvePath(c.name).c_str(); });
        EXPECT_EQ(resolved, c.expected) << c.name;
    }
}

TEST_F(ScriptCoreTest, includedFilesRunFirstAndEachOnce)
{
    folder.writeFile("data/self.lua", "#include self.lua\norder = (order or '') .. 'S'\n");
    folder.writeFile("data/a.lua", "#include b.lua\norder = (order or '') .. 'A'\n");
    folder.writeFile("data/b.lua", "#include \"a.lua\"\norder = (order or '') .. 'B'\n");
    folder.writeFile("data/quoted.lua", "#include \"common.lua\"\n#include common.lua\nx = common\n");
    folder.writeFile("data/common.lua", "common = (common or 0) + 1\n");
    bool ok = false;
    load("self.lua", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(global("order"), "S");
    load("a.lua", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(global("order"), "BA");
    EXPECT_EQ(host.loadedFiles.count(), 2);
    load("quoted.lua", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(host.lua.getGlobalInt("x"), 1);
}

TEST_F(ScriptCoreTest, badIncludeLinesFailTheLoad)
{
    // A name glued to the hash sign is an empty include: the script's folder, which is not a file.
    folder.writeFile("data/glued.lua", "#x.lua\nran = true\n");
    folder.writeFile("data/x.lua", "");
    // Without a final break the last line is not an include and the compiler meets the hash sign.
    folder.writeFile("data/last.lua", "ran = true\n#include x.lua");
    folder.writeFile("data/outside.lua", "#include ../../outside.lua\nran = true\n");
    folder.writeFile("outside.lua", "escaped = true\n");
    for (const char* name : {"glued.lua", "last.lua", "outside.lua"}) {
        bool ok = true;
        const std::string printed = load(name, &ok);
        EXPECT_FALSE(ok) << name;
        EXPECT_FALSE(host.loaded) << name;
        EXPECT_FALSE(host.lua.getGlobalBool("ran")) << name;
        EXPECT_FALSE(host.lua.getGlobalBool("escaped")) << name;
    }
    bool ok = true;
    EXPECT_EQ(load("../outside.lua", &ok), "Script not found: data/../outside.lua\n");
    EXPECT_FALSE(ok);
}

TEST_F(ScriptCoreTest, crLfFilesKeepTheirLineNumbers)
{
    folder.writeFile("data/common.lua", "");
    folder.writeFile("data/crlf.lua", "#include common.lua\r\n\r\n\r\n\r\n\r\n\r\nthis is wrong\r\n");
    bool ok = true;
    const std::string printed = load("crlf.lua", &ok);
    EXPECT_FALSE(ok);
    // The include line is blanked with its breaks kept, so Lua still puts the error on the 7th line.
    EXPECT_NE(printed.find("crlf.lua\"]:7:"), std::string::npos) << printed;
}

TEST_F(ScriptCoreTest, anErrorInAnIncludeIsReportedInOrderAndLeavesTheHostEmpty)
{
    folder.writeFile("data/main.lua", "#include broken.lua\nfunction tick() ticked = true end\n");
    folder.writeFile("data/broken.lua", "this is not lua\n");
    bool ok = true;
    const std::string printed = load("main.lua", &ok);
    EXPECT_FALSE(ok);
    const size_t lua = printed.find("broken.lua\"]:1:");
    const size_t compiling = printed.find("Error compiling: data/broken.lua\n");
    const size_t include = printed.find("Error loading include: data/broken.lua\n");
    ASSERT_NE(lua, std::string::npos) << printed;
    EXPECT_LT(lua, compiling);
    EXPECT_LT(compiling, include);
    EXPECT_NE(include, std::string::npos);
    host.tick(0.1f, input);
    EXPECT_EQ(host.tickTime, 0.0f);
    EXPECT_FALSE(host.lua.getGlobalBool("ticked"));
}

TEST_F(ScriptCoreTest, callbacksRunInTheirOrderAndTheClockRuns)
{
    folder.writeFile("data/main.lua", "log = ''\n"
                                      "function init() log = log .. 'i' end\n"
                                      "function tick(dt) log = log .. 't' end\n"
                                      "function update(dt) log = log .. 'u' end\n"
                                      "function handleCommand(c) log = log .. c end\n");
    bool ok = false;
    load("main.lua", &ok);
    ASSERT_TRUE(ok);
    host.init();
    EXPECT_EQ(host.timeStep, world.game.step());
    host.tick(0.25f, input);
    host.update(0.5f);
    EXPECT_EQ(host.time, 0.5f);
    host.tick(0.25f, input);
    EXPECT_EQ(host.time, 0.5f);
    EXPECT_EQ(host.timeStep, 0.25f);
    host.handleCommand("quickload");
    EXPECT_EQ(global("log"), "itutquickload");

    // A second load unloads, registers again and reads the file again.
    host.lua.runString("log = 'changed'");
    load("main.lua", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(global("log"), "");
    EXPECT_EQ(host.tickTime, 0.0f);
}

TEST_F(ScriptCoreTest, aScriptWithoutTickStillRunsItsClockAndTweens)
{
    folder.writeFile("data/main.lua", "x = 0\n");
    bool ok = false;
    load("main.lua", &ok);
    ASSERT_TRUE(ok);
    host.setValue("x", 100.0f, "linear", 1.0f);
    host.tick(0.5f, input);
    EXPECT_EQ(host.tickTime, 0.5f);
    EXPECT_EQ(host.time, 0.5f);
    EXPECT_NEAR(host.lua.getGlobalNumber("x"), 50.5f, 1e-4f);
}

TEST_F(ScriptCoreTest, handlesAreStableAndAnswerNullOnceTheirEntityIsGone)
{
    Script* script = new Script(world.scene());
    ScriptCore& core = script->core;
    Entity* first = new Entity(EntityLocation, world.scene());
    Entity* second = new Entity(EntityLocation, world.scene());
    EXPECT_EQ(core.getHandle(first), 1);
    EXPECT_EQ(core.getHandle(first), 1);
    EXPECT_EQ(core.getHandle(second), 2);
    EXPECT_EQ(core.getHandle(nullptr), 0);
    delete first;
    EXPECT_EQ(core.getEntity(1), nullptr);
    EXPECT_EQ(core.getEntity(2), second);
    Entity* third = new Entity(EntityLocation, world.scene());
    EXPECT_EQ(core.getHandle(third), 3);
    for (int handle : {0, -1, 4})
        EXPECT_EQ(core.getEntity(handle), nullptr) << handle;
}

TEST_F(ScriptCoreTest, everyHostForgetsADeletedEntity)
{
    // A menu interface, not the game's own, and a plain host that is gone before the entity.
    Hud menu;
    Entity* body = new Entity(EntityLocation, world.scene());
    const int handle = menu.getHandle(body);
    EXPECT_EQ(host.getHandle(body), 1);
    {
        ScriptCore shortLived;
        shortLived.getHandle(body);
    }
    delete body;
    EXPECT_EQ(menu.getEntity(handle), nullptr);
    EXPECT_EQ(host.getEntity(1), nullptr);
}

TEST_F(ScriptCoreTest, ownSearchesSeeOnlyOwnedEntitiesAndGlobalOnesTheScene)
{
    Entity* owned = new Entity(EntityLocation, world.scene());
    Entity* other = new Entity(EntityLocation, world.scene());
    Entity* otherKind = new Entity(EntityTrigger, world.scene());
    owned->setTag("t", "");
    other->setTag("t", "");
    otherKind->setTag("t", "");
    host.addOwnedEntity(owned);
    folder.writeFile("data/main.lua", "");
    bool ok = false;
    load("main.lua", &ok);
    ASSERT_TRUE(ok);

    TArray<int> found;
    host.findEntities("t", EntityLocation, found, false, false);
    ASSERT_EQ(found.count(), 1);
    EXPECT_EQ(host.getEntity(found[0]), owned);
    found.clear();
    // Without firstOnly, every match.
    host.findEntities("t", EntityLocation, found, true);
    ASSERT_EQ(found.count(), 2);
    EXPECT_EQ(host.getEntity(found[0]), owned);
    EXPECT_EQ(host.getEntity(found[1]), other);
    // The first alone ends the walk there: one tag looked at and one handle given. The handles found
    // again are the ones given before.
    found.clear();
    EXPECT_EQ(host.findEntities("t", EntityLocation, found, true, true), 2);
    ASSERT_EQ(found.count(), 1);
    EXPECT_EQ(host.getEntity(found[0]), owned);
    EXPECT_EQ(host.handleCount(), 2);
    found.clear();
    host.findEntities("t", EntityShape, found, true, false);
    host.findEntities("none", EntityLocation, found, true, true);
    EXPECT_EQ(found.count(), 0);
    // A dead owned entity is passed over.
    delete owned;
    host.findEntities("t", EntityLocation, found, false, false);
    EXPECT_EQ(found.count(), 0);
    // Its handle answers null, and the other's stays.
    host.findEntities("t", EntityLocation, found, true, false);
    ASSERT_EQ(found.count(), 1);
    EXPECT_EQ(host.getEntity(found[0]), other);
    EXPECT_EQ(found[0], 2);
}

TEST_F(ScriptCoreTest, parametersAndResources)
{
    host.parameters.set({"speed", "2"});
    EXPECT_EQ(std::string(host.getParameter("speed", "5").c_str()), "2");
    EXPECT_EQ(std::string(host.getParameter("missing", "5").c_str()), "5");
    TString value;
    EXPECT_EQ(printedBy([&] { value = host.getParameter("a b", "5"); }),
              "ERROR: Don't use spaces in parameter name: a b\n");
    EXPECT_EQ(std::string(value.c_str()), "5");

    const int sound = host.loadResource("a", ScriptResource::Sound);
    EXPECT_EQ(host.loadResource("a", ScriptResource::Sound), sound);
    const int loop = host.loadResource("a", ScriptResource::Loop);
    EXPECT_NE(loop, sound);
    EXPECT_EQ(host.getResource(sound, ScriptResource::Sound), world.soundManager.getScriptSound("a"));
    EXPECT_EQ(host.getResource(loop, ScriptResource::Loop), world.soundManager.getScriptLoop("a"));
    EXPECT_EQ(host.getResource(sound, ScriptResource::Loop), nullptr);
    EXPECT_EQ(host.getResource(0, ScriptResource::Sound), nullptr);
    EXPECT_EQ(host.getResource(3, ScriptResource::Sound), nullptr);

    // Unloading the level's sounds frees the script sounds: the host fetches them again by name, and a
    // use of what it returns reads a live object (AddressSanitizer would report a freed one).
    world.soundManager.unloadLevelSounds();
    auto* bank = static_cast<TAudioBank*>(host.getResource(sound, ScriptResource::Sound));
    auto* loopAgain = static_cast<TAudioLoop*>(host.getResource(loop, ScriptResource::Loop));
    ASSERT_NE(bank, nullptr);
    ASSERT_NE(loopAgain, nullptr);
    EXPECT_EQ(bank, world.soundManager.getScriptSound("a"));
    EXPECT_EQ(loopAgain, world.soundManager.getScriptLoop("a"));
    EXPECT_GT(bank->range + loopAgain->range, 0.0f);
}

TEST_F(ScriptCoreTest, anEmptyStateRecordHasItsExactSize)
{
    folder.writeFile("data/main.lua", "");
    bool ok = false;
    load("main.lua", &ok);
    TMemoryStream stream;
    BinaryWriter writer(&stream);
    host.saveState(writer);
    // Two times, the block's size and its end mark, and three empty lists.
    EXPECT_EQ(stream.size(), 4u + 4u + 4u + 4u + 4u + 4u + 4u);
}

// A record: two times, then the globals size and the rest as given.
void writeRecord(TMemoryStream& stream, std::initializer_list<int32_t> counts)
{
    BinaryWriter writer(&stream);
    writer.writeFloat(1.0f);
    writer.writeFloat(2.0f);
    for (int32_t count : counts)
        writer.writeInt32(count);
}

TEST_F(ScriptCoreTest, hostileCountsFailTheRecordWithoutLargeAllocations)
{
    const std::initializer_list<int32_t> cases[] = {
        {-1},                      // globals size
        {0x7fffffff},
        {1000},                    // more than the stream holds
        {0, -1},                   // owned handles
        {0, 0x7fffffff},
        {0, 1000},
        {0, 0, -5},                // handle table
        {0, 0, 0x7fffffff},
        {0, 0, 1000},
        {0, 0, 0, -1},             // resources
        {0, 0, 0, 1000},
    };
    for (const auto& counts : cases) {
        TMemoryStream stream;
        writeRecord(stream, counts);
        BinaryReader reader(&stream);
        host.restoreState(reader);
        EXPECT_TRUE(reader.failed()) << *counts.begin() << " " << counts.size();
        reader.discardFixups();
        for (int handle = 1; handle <= host.handleCount(); handle++)
            EXPECT_EQ(host.getEntity(handle), nullptr);
    }
}

} // namespace
