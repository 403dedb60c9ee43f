// The script entity: its scene-file payload with the host's state, the quick load, hostile payloads, and
// scripts that delete entities while the scene walks its lists.
#include "script/Script.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/streams/TMemoryStream.h"
#include "game/Scene.h"
#include "gameplay/Location.h"
#include "lua/TLuaArgs.h"
#include "platform/Input.h"
#include "support/CapturedOutput.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"
#include "game/TestGame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes scripts as real files into a temporary folder and loads them as entities of the scene,
// which is then saved and read back or driven by its update.
class ScriptEntityTest : public testing::Test
{
protected:
    Script* makeScript(const char* file)
    {
        Script* script = new Script(scene);
        script->fileName = file;
        // The result of load is not checked: a script whose file is missing still comes back as an
        // entity, and core.loaded tells the difference. What load prints is kept out of the test's
        // output.
        printedBy([&] { script->load(); });
        return script;
    }
    // The scene written and read back into the same Scene.
    bool roundTrip()
    {
        TMemoryStream stream;
        scene.writeBin(stream);
        // Script and entity pointers taken before this point are dead afterwards, so callers look
        // the entities up again, as with onlyScript.
        scene.clear();
        bool ok = false;
        const std::string printed = printedBy([&] { ok = scene.readBin(stream); });
        EXPECT_TRUE(ok) << printed;
        return ok;
    }
    Script* onlyScript()
    {
        return scene.entitiesOfType(EntityScript).count() == 1 ? static_cast<Script*>((scene.entitiesOfType(EntityScript))[0]) : nullptr;
    }

    // Members are built in this order and destroyed in reverse: the folder exists before it
    // becomes the working directory, and the world is gone before either is.
    TempFolder folder;
    ScopedWorkingDirectory inFolder{folder.path()};
    TestGame world;
    Scene& scene = world.scene();
    Input input;
};

TEST_F(ScriptEntityTest, aQuickLoadRestoresTheScriptWithoutItsInit)
{
    folder.writeFile("data/script/main.lua", "inits = 0\ncommands = ''\nticks = 0\n"
                                             "function init() inits = inits + 1 end\n"
                                             "function tick() ticks = ticks + 1 end\n"
                                             "function handleCommand(c) commands = commands .. c end\n");
    Script* script = makeScript("main.lua");
    script->core.parameters.set({"words", "with blanks in it"});
    Entity* target = new Location(scene);
    const int handle = script->core.getHandle(target);
    script->init();
    script->tick(0.5f, input);
    script->tick(0.25f, input);

    ASSERT_TRUE(roundTrip());
    Script* back = onlyScript();
    ASSERT_TRUE(back);
    back->quickload();
    // A script that merely ran afresh would have 0 here, and one whose init ran again would have
    // 2.
    EXPECT_EQ(back->core.lua.getGlobalInt("inits"), 1);
    EXPECT_EQ(back->core.lua.getGlobalInt("ticks"), 2);
    EXPECT_EQ(std::string(back->core.lua.getGlobalString("commands").c_str()), "quickload");
    EXPECT_EQ(back->core.tickTime, 0.75f);
    EXPECT_EQ(std::string(back->core.getParameter("words", "").c_str()), "with blanks in it");
    // The handle table points at the entity read back in the target's place.
    ASSERT_EQ(scene.entitiesOfType(EntityLocation).count(), 1);
    EXPECT_EQ(back->core.getEntity(handle), scene.entitiesOfType(EntityLocation)[0]);
}

TEST_F(ScriptEntityTest, aTweenIsNotSavedAndItsValueStays)
{
    folder.writeFile("data/script/main.lua", "x = 0\n");
    Script* script = makeScript("main.lua");
    script->core.setValue("x", 100.0f, "linear", 1.0f);
    script->tick(0.5f, input);
    // Half of the one-second tween towards 100 has passed, so x is under way. Its value is read
    // here rather than assumed.
    const float saved = script->core.lua.getGlobalNumber("x");
    ASSERT_TRUE(roundTrip());
    Script* back = onlyScript();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->core.lua.getGlobalNumber("x"), saved);
    // A tween that had come back with the scene would move x on towards 100 in this tick.
    back->tick(0.5f, input);
    EXPECT_EQ(back->core.lua.getGlobalNumber("x"), saved);
}

TEST_F(ScriptEntityTest, aMissingScriptStillKeepsItsPayload)
{
    Script* script = makeScript("missing.lua");
    EXPECT_FALSE(script->core.loaded);
    TMemoryStream stream;
    BinaryWriter writer(&stream);
    // The 45 bytes expected below count 12 for the name: its 11 characters and one byte more.
    script->writeState(writer);
    // Flags, "missing.lua", no parameters, then the record with the 4-byte empty globals block.
    EXPECT_EQ(stream.size(), 1u + 12u + 4u + 28u);
    Script* back = new Script(scene);
    BinaryReader reader(&stream);
    printedBy([&] { back->readState(reader); });
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(std::string(back->fileName.c_str()), "missing.lua");
    EXPECT_EQ(back->core.parameters.count(), 0);
}

TEST_F(ScriptEntityTest, hostilePayloadsFailQuickly)
{
    // The file lies in the temporary folder's root, two levels above data/script, so the path in
    // the third case leads to it and would set escaped if it were run.
    folder.writeFile("outside.lua", "escaped = true\n");
    const struct
    {
        const char* file;
        int32_t parameters;
        bool fails;
    } cases[] = {
        {"main.lua", 0x7fffffff, true},
        {"main.lua", -1, true},
        {"../../outside.lua", 0, true},  // refused: the record after it is not there
    };
    for (const auto& c : cases) {
        TMemoryStream stream;
        BinaryWriter writer(&stream);
        // The payload stops after the parameter count. With 0x7fffffff parameters announced and no
        // bytes behind them, the reader has to run out and fail instead of working through the
        // count.
        writer.writeUint8(0);
        writer.writeString(c.file);
        writer.writeInt32(c.parameters);
        Script* script = new Script(scene);
        BinaryReader reader(&stream);
        const std::string printed = printedBy([&] { script->readState(reader); });
        EXPECT_EQ(reader.failed(), c.fails) << c.file << " " << c.parameters;
        EXPECT_FALSE(script->core.lua.getGlobalBool("escaped"));
        EXPECT_EQ(std::string(script->fileName.c_str()).find(".."), std::string::npos);
        delete script;
    }
}

// The script's "Delete"(handle) for the tests: what the interface's deletion does.
void deleteEntity(void* owner, TLuaArgs& args, TLuaResult& result)
{
    (void)result;
    // The owner is the ScriptCore of the calling script, and a handle means something only in that
    // core's table.
    g_game->scene()->deleteEntity(static_cast<ScriptCore*>(owner)->getEntity(args.getInt(0)));
}

// Deletes at once, bypassing the scene's wait: a removal in the middle of the walk.
void deleteNow(void* owner, TLuaArgs& args, TLuaResult& result)
{
    (void)result;
    delete static_cast<ScriptCore*>(owner)->getEntity(args.getInt(0));
}

// Note is a plain function with no way to the fixture, so the names go into a global, which build
// clears because it outlives a test.
std::vector<std::string> g_ticked;

void noteTick(void* owner, TLuaArgs& args, TLuaResult& result)
{
    (void)owner, (void)result;
    g_ticked.push_back(args.getString(0).c_str());
}

class ScriptWalkTest : public ScriptEntityTest
{
protected:
    // Five scripts 1..5, each noting its name when it ticks; the third deletes what victims names.
    void build(const char* deleter, const char* victims)
    {
        g_ticked.clear();
        folder.writeFile("data/script/plain.lua", "function tick() Note(name) end\n");
        // victims and the registered functions are looked up when tick runs, so build can set them
        // after the script has loaded.
        folder.writeFile("data/script/deleter.lua",
                         std::string("function tick() Note(name) for _, h in ipairs(victims) do ") + deleter +
                             "(h) end end\n");
        for (int i = 1; i <= 5; i++) {
            Script* script = makeScript(i == 3 ? "deleter.lua" : "plain.lua");
            script->core.lua.registerFunction("Note", noteTick);
            script->core.lua.registerFunction("Delete", deleteEntity);
            script->core.lua.registerFunction("DeleteNow", deleteNow);
            script->core.lua.setGlobalString("name", TString() + i);
            scripts.push_back(script);
        }
        Script* deleter3 = scripts[2];
        std::string list = "victims = {";
        // Each digit picks a script, '2' - '1' = 1 giving scripts[1], and is turned into a handle
        // of the third script, because that one does the deleting.
        for (const char* v = victims; *v; v++)
            list += std::to_string(deleter3->core.getHandle(scripts[size_t(*v - '1')])) + ",";
        deleter3->core.lua.runString((list + "}").c_str());
    }
    std::vector<Script*> scripts;
};

TEST_F(ScriptWalkTest, aScriptDeletingItselfAndItsNeighboursDuringTheTick)
{
    build("Delete", "234");
    scene.update(0.01f, input);
    // The deletions wait for the end of the walk: every script ticks once.
    EXPECT_EQ(g_ticked, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(scene.entitiesOfType(EntityScript).count(), 2);
    g_ticked.clear();
    scene.step(0.01f);
    scene.update(0.01f, input);
    EXPECT_EQ(g_ticked, (std::vector<std::string>{"1", "5"}));
}

TEST_F(ScriptWalkTest, entitiesRemovedDuringTheWalkAreSkippedAndNoneIsMissed)
{
    // Script 1 (already ticked) and 4 (not yet) leave while 3 runs: the last moves into their places.
    build("DeleteNow", "14");
    scene.update(0.01f, input);
    // Removing 1 turns the list 1 2 3 4 5 into 5 2 3 4, and removing 4 then cuts off the end.
    // Script 5 now stands in a place the walk has already passed and must still tick once.
    EXPECT_EQ(g_ticked, (std::vector<std::string>{"1", "2", "3", "5"}));
    EXPECT_EQ(scene.entitiesOfType(EntityScript).count(), 3);
}

} // namespace
