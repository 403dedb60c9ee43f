// A level's content on its account: the entities, grids, tag entries and handles a level makes the game
// hold, at load and after, against the one cap of the level's account. A level past it is refused at load
// with one line and the running level plays on; a script's tags past it are refused while frames keep
// coming; and a level that starts a level never holds the two past the cap: the running level kept for a
// failed load goes first, and a load refused then lands at the menu. The outlines of waters and triggers
// are content like the rest, and the level's document is charged at what it holds, not its file's size.
#include "core/data/LevelAccount.h"
#include "core/math/TVec2.h"
#include "document/EditorDocument.h"
#include "entity/Entity.h"
#include "entity/EntityType.h"
#include "game/HeadlessGame.h"
#include "lua/TLuaState.h"
#include "script/Script.h"
#include "support/CapturedOutput.h"
#include "support/VoxFiles.h"
#include "tools/SkyGenerator.h"
#include "voxel/VoxelVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// One grid of 97,336,000 cells, within the level's cell budget: about 292 MB of the account (its cells,
// face flags and texture), so that a level reaches the cap with few more objects.
const char* const BigBox = "<body><voxbox size=\"460 460 460\"/></body>";
const int64_t BigBoxBytes = VoxelVolume::heldBytes(460, 460, 460);

// The lights that take the account past its cap beside the big box.
std::string lightsPastTheCap()
{
    const int64_t count = (LevelAccount::maxHeldBytes - BigBoxBytes) / entityHeldBytes(EntityLight) + 100;
    std::string lights;
    for (int64_t i = 0; i < count; i++)
        lights += "<light/>";
    return lights;
}

std::string level(const std::string& content, const char* script)
{
    return std::string("<scene version=\"3\">") + content + (script ? "<script file=\"" + std::string(script) + "\"/>" : "") +
           "</scene>";
}

int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

class LevelContentAccount : public HeadlessGame
{
protected:
    LevelContentAccount()
    {
        EXPECT_TRUE(writeSkies(TString((folder / "data").c_str())));
        folder.writeFile("data/level/small.xml",
                         level("<body tags=\"floor\"><voxbox size=\"40 2 40\"/></body>"
                               "<body dynamic=\"true\" tags=\"crate\"><voxbox size=\"4 4 4\"/></body>",
                               "case.lua"));
        folder.writeFile("data/level/past.xml", level(BigBox + lightsPastTheCap(), nullptr));
    }
    LevelAccount& account() { return game().levelAccount(); }
    bool hasTagged(const char* tag)
    {
        TArray<Entity*> found;
        world.scene().findEntitiesWithTag(tag, found);
        return !found.empty();
    }
};

// A level whose content passes the account is refused at load with one line, whichever way it is asked
// for, and the running level plays on with its entities.
TEST_F(LevelContentAccount, aLevelPastTheAccountIsRefusedAndTheRunningOneKept)
{
    struct Case
    {
        const char* name;
        const char* script;  // the running level's
    };
    const Case cases[] = {
        {"started by the running level's script",
         "function tick() n = (n or 0) + 1 if n == 2 then Command(\"game.startlevel\", \"past.xml\") end end"},
        {"a restart of the running level, now past the account",
         "function tick() n = (n or 0) + 1 if n == 2 then Command(\"game.restart\") end end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.writeFile("data/script/case.lua", c.script);
        play("data/level/small.xml", 0);
        ASSERT_EQ(game().state(), GameState::Play);
        const std::string expectedLevel = std::string(c.name).find("restart") != std::string::npos
                                              ? "data/level/small.xml"
                                              : "data/level/past.xml";
        if (expectedLevel == "data/level/small.xml")
            folder.writeFile("data/level/small.xml", level(BigBox + lightsPastTheCap(), "case.lua"));
        const std::string printed = withoutPaletteLines(printedBy([&] {
            for (int i = 0; i < 30; i++)
                frame();
        }));
        const std::string line = "Error: Failed to load: " + expectedLevel +
                                 ": the level is refused: its content passes its account: it holds ";
        EXPECT_EQ(printed.find(line), 0u) << printed;
        EXPECT_EQ(countOf(printed, "\n"), 1) << printed;
        EXPECT_NE(printed.find(" MB), and a level may hold 384 MB\n"), std::string::npos) << printed;
        // The running level, its entities and its account as they were.
        EXPECT_EQ(game().state(), GameState::Play);
        EXPECT_TRUE(hasTagged("crate"));
        EXPECT_EQ(world.scene().entitiesOfType(EntityLight).count(), 1);  // the flashlight
        EXPECT_LT(account().heldBytes(), int64_t(8) << 20);
        folder.writeFile("data/level/small.xml",
                         level("<body tags=\"floor\"><voxbox size=\"40 2 40\"/></body>"
                               "<body dynamic=\"true\" tags=\"crate\"><voxbox size=\"4 4 4\"/></body>",
                               "case.lua"));
    }
}

// A level whose script sets many short tags on many locations: the tags' entries are charged as well
// as their texts, the account refuses the rest with its one line, nothing held passes the cap and the
// frames keep coming.
TEST_F(LevelContentAccount, aScriptsTagsPastTheAccountAreRefusedAndFramesGoOn)
{
    std::string locations;
    for (int i = 0; i < 200; i++)
        locations += "<location tags=\"m\"/>";
    folder.writeFile("data/level/tags.xml", level(BigBox + locations, "tags.lua"));
    // A few thousand tags a tick, going on where the last tick ended.
    folder.writeFile("data/script/tags.lua", R"(
local value = string.rep("v", 4000)
local keys = {}
for t = 1, 254 do keys[t] = "t" .. t end
local at = 0
function tick()
    local locations = FindLocations("m", true)
    for k = 1, 2000 do
        local i = math.floor(at / 254) % #locations + 1
        SetTag(locations[i], keys[at % 254 + 1], value)
        at = at + 1
    end
end)");
    const int64_t loaded = [&] {
        play("data/level/tags.xml", 1);
        return account().heldBytes();
    }();
    ASSERT_EQ(game().state(), GameState::Play);
    EXPECT_GE(loaded, BigBoxBytes);
    // Until the account is full (a few ticks; more on a busy machine, where a frame's time budget ends a
    // tick early), then 40 frames more of refused tags.
    const int64_t full = LevelAccount::maxHeldBytes - 4100 - 64;
    const int framesBefore = game().frameCount();
    int framesRun = 0;
    const std::string printed = printedBy([&] {
        for (; framesRun < 2000 && account().heldBytes() <= full && game().state() == GameState::Play; framesRun++)
            frame();
        for (int i = 0; i < 40; i++, framesRun++)
            frame();
    });
    EXPECT_EQ(countOf(printed, "Tag refused: level tags holds "), 1) << printed;
    EXPECT_EQ(game().state(), GameState::Play);
    EXPECT_EQ(game().frameCount(), framesBefore + framesRun);
    EXPECT_LE(account().heldBytes(), LevelAccount::maxHeldBytes);
    // Within a tag's held bytes of the cap: every tag that fit was taken.
    EXPECT_GT(account().heldBytes(), full);
    EXPECT_EQ(world.scene().entitiesOfType(EntityLocation).count(), 200);
}

// Finds past the account: once the level's account has no room for a new script handle, a global find
// leaves out the entities the script has no handle for yet, so that its table holds live, tagged entities
// and never 0, and a second find gives the same table. The account fills with tags, big ones first and
// then small ones, until a small tag is refused: what is left is less than a small tag's bytes, room for a
// handle at most.
TEST_F(LevelContentAccount, findsPastTheAccountReturnAShorterTableOfLiveHandles)
{
    std::string locations;
    for (int i = 0; i < 48; i++)
        locations += "<location tags=\"f\"/>";
    for (int i = 0; i < 1000; i++)
        locations += "<location tags=\"m\"/>";
    folder.writeFile("data/level/finds.xml", level(BigBox + locations, "finds.lua"));
    // The script's heap is on the account too: what the last tick needs comes from a pad it held until then
    // (its charge stays for the run), and its keys are made while the account has room: enough of them on
    // enough locations that the small tags fill what the pad gave back, whatever the big ones left.
    folder.writeFile("data/script/finds.lua", R"(
local big = string.rep("v", 60000)
local keys = {}
for i = 1, 48 * 254 do keys[i] = "t" .. i end
pad = string.rep("p", 256 * 1024)
local fillers = nil
local at = 0
local small = false
found, zeros, strays, same, single = -1, 0, 0, false, -1
function tick()
    if found >= 0 then return end
    fillers = fillers or FindLocations("f", true)
    if not small then
        for k = 1, 400 do
            at = at + 1
            local location = fillers[math.floor((at - 1) / 254) + 1]
            SetTag(location, keys[at], big)
            if not HasTag(location, keys[at]) then
                small = true
                return
            end
        end
        return
    end
    pad = nil
    collectgarbage("collect")
    repeat
        at = at + 1
        local location = fillers[math.floor((at - 1) / 254) + 1]
        SetTag(location, keys[at], "")
    until not HasTag(location, keys[at])
    -- Set as a whole at the end, so that a run ended early leaves found at -1.
    local all = FindLocations("m", true)
    local z, s = 0, 0
    for i = 1, #all do
        if all[i] == 0 then z = z + 1
        elseif not IsHandleValid(all[i]) or not HasTag(all[i], "m") then s = s + 1 end
    end
    local again = FindLocations("m", true)
    local equal = #again == #all
    for i = 1, #all do equal = equal and again[i] == all[i] end
    zeros, strays, same, single = z, s, equal, FindLocation("m", true)
    found = #all
end)");
    play("data/level/finds.xml", 1);
    ASSERT_EQ(game().state(), GameState::Play);
    const auto scripts = world.scene().entitiesOfType(EntityScript);
    ASSERT_EQ(scripts.count(), 1);
    TLuaState& lua = static_cast<Script*>(scripts[0])->core.lua;
    const std::string printed = printedBy([&] {
        for (int i = 0; i < 200 && lua.getGlobalInt("found") < 0; i++)
            frame();
    });
    ASSERT_GE(lua.getGlobalInt("found"), 0) << printed;
    // Less than a small tag's bytes were left: a handle or none.
    EXPECT_LE(lua.getGlobalInt("found"), 1);
    EXPECT_EQ(lua.getGlobalInt("zeros"), 0);
    EXPECT_EQ(lua.getGlobalInt("strays"), 0);
    EXPECT_TRUE(lua.getGlobalBool("same"));
    // The single find gives the one handle there is, or 0 when there is none.
    EXPECT_EQ(lua.getGlobalInt("single") != 0, lua.getGlobalInt("found") == 1);
    // The account's one line a level, the first tag's refusal.
    EXPECT_EQ(countOf(printed, " refused: "), 1) << printed;
    EXPECT_NE(printed.find("Tag refused: "), std::string::npos) << printed;
    EXPECT_EQ(game().state(), GameState::Play);
}

// A level that starts a level while it holds much: the kept running level and the new build together
// never pass the cap. The running level goes first; the new level loads when it fits alone, and when it
// does not, the load's line is printed and the game is back at the menu.
TEST_F(LevelContentAccount, aLevelStartedByALevelNeverHoldsTheTwoPastTheCap)
{
    struct Case
    {
        const char* name;
        const char* target;
        bool loads;
    };
    const Case cases[] = {
        {"the new level fits alone", "boxes.xml", true},
        {"the new level passes the account alone", "past.xml", false},
    };
    // 40 locations of 254 tags of 12,000 bytes: about 122 MB held, and as much in the kept level.
    std::string locations;
    for (int i = 0; i < 40; i++)
        locations += "<location tags=\"m\"/>";
    folder.writeFile("data/level/boxes.xml", level(BigBox, nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.writeFile("data/level/heavy.xml", level(locations, "heavy.lua"));
        folder.writeFile("data/script/heavy.lua", std::string(R"(
local value = string.rep("v", 12000)
local keys = {}
for t = 1, 254 do keys[t] = "t" .. t end
local at = 0
function tick()
    local locations = FindLocations("m", true)
    if at == #locations * 254 then
        Command("game.startlevel", ")") + c.target + R"(")
        at = at + 1
    end
    for k = 1, 1000 do
        if at >= #locations * 254 then return end
        SetTag(locations[math.floor(at / 254) + 1], keys[at % 254 + 1], value)
        at = at + 1
    end
end)");
        // The tags are set over some frames (more on a busy machine, where a frame's time budget ends a
        // tick early); the start is asked for in the frame after, and the heavy level is gone once it ran.
        play("data/level/heavy.xml", 0);
        int64_t mostHeld = 0;
        const std::string printed = withoutPaletteLines(printedBy([&] {
            for (int i = 0; i < 2000; i++) {
                frame();
                mostHeld = std::max(mostHeld, account().heldBytes());
                if (game().state() != GameState::Play || world.scene().entitiesOfType(EntityLocation).count() == 0)
                    break;
            }
            frame();
        }));
        EXPECT_GT(mostHeld, int64_t(110) << 20);
        EXPECT_LE(account().heldBytes(), LevelAccount::maxHeldBytes);
        if (c.loads) {
            EXPECT_EQ(printed.find("refused"), std::string::npos) << printed;
            EXPECT_EQ(game().state(), GameState::Play);
            EXPECT_EQ(world.scene().entitiesOfType(EntityLocation).count(), 0);
            EXPECT_GE(account().heldBytes(), BigBoxBytes);
        } else {
            // On a busy machine the heavy level's ticks may also end at the frame's time budget, each with
            // its line.
            EXPECT_NE(printed.find("Error: Failed to load: data/level/past.xml: the level is refused: its content "
                                   "passes its account: it holds "),
                      std::string::npos)
                << printed;
            EXPECT_EQ(countOf(printed, "Failed to load"), 1) << printed;
            EXPECT_EQ(game().state(), GameState::Menu);
            EXPECT_TRUE(world.scene().rootEntities().empty());
        }
    }
}

// The heaps of a level's scripts are on its account: however many scripts each stay within their own
// machine's budget, together they hold no more than the account, from their growth while the level loads
// on. Past it a script's allocation ends its run with Lua's "not enough memory" and the account's one
// line, frames keep coming, and the next level starts with nothing of theirs held.
TEST_F(LevelContentAccount, theHeapsOfALevelsScriptsAreOnItsAccount)
{
    // Six scripts of 2 MB each at load, then 4 MB more each a tick. The big box takes most of the
    // account, so that they reach it in a few ticks.
    folder.writeFile("data/script/grow.lua", R"(
local block = string.rep("x", 1024)
held = {}
local function grow(megabytes)
    for i = 1, megabytes do held[#held + 1] = string.rep(block, 1024) .. #held end
end
function init() grow(2) end
function tick() grow(4) end
)");
    std::string scripts;
    for (int i = 0; i < 6; i++)
        scripts += "<script file=\"grow.lua\"/>";
    folder.writeFile("data/level/heaps.xml", level(BigBox + scripts, nullptr));
    int64_t heldAtLoad = 0;
    int64_t mostHeld = 0;
    const std::string printed = printedBy([&] {
        play("data/level/heaps.xml", 0);
        heldAtLoad = account().heldBytes(LevelAccount::Held::Scripts);
        for (int i = 0; i < 40; i++) {
            frame();
            mostHeld = std::max(mostHeld, account().heldBytes());
        }
    });
    EXPECT_GE(heldAtLoad, int64_t(12) << 20) << printed;
    EXPECT_EQ(countOf(printed, "A script's memory refused: level heaps holds "), 1) << printed;
    EXPECT_NE(printed.find("grow.lua\"]:5: not enough memory"), std::string::npos) << printed;
    EXPECT_EQ(game().state(), GameState::Play);
    // Counted from the level's start.
    EXPECT_GE(game().frameCount(), 40);
    EXPECT_LE(mostHeld, LevelAccount::maxHeldBytes);
    // Within a few strings of the cap: the scripts took all the account had room for.
    EXPECT_GT(account().heldBytes(), LevelAccount::maxHeldBytes - (int64_t(8) << 20));

    // The next level holds nothing of theirs.
    folder.writeFile("data/level/plain.xml", level("<body><voxbox size=\"40 2 40\"/></body>", nullptr));
    printedBy([&] { play("data/level/plain.xml", 5); });
    EXPECT_LT(account().heldBytes(), int64_t(1) << 20);
}

// A string.rep that would pass the account is refused before it builds anything, as the allocation it asks
// for would be: with Lua's "not enough memory" and the account's one line, however the scripts' runs and
// their allocations fall in the frames.
TEST_F(LevelContentAccount, aStringRepPastTheAccountIsRefusedWithTheAccountsLine)
{
    // 150 MB: within a script machine's own budget, past what the big box leaves of the account.
    folder.writeFile("data/script/rep.lua", R"(
function tick()
    if not asked then asked = true held = string.rep("x", 150 * 1024 * 1024) end
end
)");
    folder.writeFile("data/level/rep.xml", level(BigBox, "rep.lua"));
    const std::string printed = printedBy([&] { play("data/level/rep.xml", 5); });
    EXPECT_EQ(countOf(printed, "A script's memory refused: level rep holds "), 1) << printed;
    EXPECT_NE(printed.find("rep.lua\"]:3: not enough memory"), std::string::npos) << printed;
    EXPECT_EQ(game().state(), GameState::Play);
    EXPECT_LE(account().heldBytes(), LevelAccount::maxHeldBytes);
}

// A level's .vox files keep their models and a copy of a model's voxels for each place it is put, on the
// level's account while the level is built: a file whose models and copies would pass it refuses the level
// as content past the account does, with the account's line and before a copy is made, and the running
// level plays on holding nothing of it. A file that fits is given back once the build ends, so the level
// and the next one hold their own files alone.
TEST_F(LevelContentAccount, aLevelsVoxFilesAreOnItsAccountWhileItIsBuilt)
{
    // A model of a million voxels (4 MB), placed 100 times (400 MB of copies) and 24 times (96 MB).
    folder.makeFolder("data/vox");
    ASSERT_TRUE(VoxWriter::save(folder / "data/vox/many.vox", voxPlacedManyTimes(256, 256, 16, 100)));
    ASSERT_TRUE(VoxWriter::save(folder / "data/vox/some.vox", voxPlacedManyTimes(256, 256, 16, 24)));
    ASSERT_TRUE(VoxWriter::save(folder / "data/vox/fits.vox", voxPlacedManyTimes(16, 16, 16, 3)));
    const struct
    {
        const char* name;
        std::string content;
    } cases[] = {
        {"its copies alone pass the account", "<body><vox file=\"many.vox\"/></body>"},
        // The one object it makes (3 MB of content) fits beside the box: the file's copies do not.
        {"its model and copies pass it beside a big box",
         std::string(BigBox) + "<body><vox file=\"some.vox\" object=\"one\"/></body>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.writeFile("data/level/voxpast.xml", level(c.content + "<location tags=\"voxpast\"/>", nullptr));
        folder.writeFile("data/script/case.lua",
                         "function tick() n = (n or 0) + 1 if n == 2 then Command(\"game.startlevel\", "
                         "\"voxpast.xml\") end end");
        play("data/level/small.xml", 0);
        ASSERT_EQ(game().state(), GameState::Play);
        const int64_t filesHeld = account().heldBytes(LevelAccount::Held::Files);
        const std::string printed = withoutPaletteLines(printedBy([&] {
            for (int i = 0; i < 30; i++)
                frame();
        }));
        EXPECT_NE(printed.find("A .vox model refused: level voxpast holds "), std::string::npos) << printed;
        EXPECT_EQ(countOf(printed, "model refused:"), 1) << printed;
        EXPECT_NE(printed.find("Error: Failed to load: data/level/voxpast.xml: the level is refused: its content "
                               "passes its account: it holds "),
                  std::string::npos)
            << printed;
        EXPECT_EQ(countOf(printed, "Failed to load"), 1) << printed;
        EXPECT_EQ(game().state(), GameState::Play);
        EXPECT_EQ(game().levelId(), TString("small"));
        EXPECT_TRUE(hasTagged("crate"));
        EXPECT_FALSE(hasTagged("voxpast"));
        // Nothing of the refused level's model file is held (its model alone took 4 MB).
        EXPECT_LE(account().heldBytes(LevelAccount::Held::Files), filesHeld);
        EXPECT_EQ(world.voxFileCache.heldBytes(), 0);
        EXPECT_LT(account().heldBytes(), int64_t(8) << 20);
    }

    folder.writeFile("data/level/vox.xml",
                     level("<body><vox file=\"fits.vox\"/></body><location tags=\"vox\"/>", nullptr));
    const std::string printed = printedBy([&] { play("data/level/vox.xml", 1); });
    ASSERT_EQ(game().levelId(), TString("vox")) << printed;
    EXPECT_EQ(printed.find("refused"), std::string::npos) << printed;
    EXPECT_TRUE(hasTagged("vox"));
    EXPECT_GE(world.scene().entitiesOfType(EntityShape).count(), 3);
    EXPECT_EQ(world.voxFileCache.heldBytes(), 0);
    // Of the level's files only its document is held: the model file went with the build.
    EXPECT_EQ(account().heldBytes(LevelAccount::Held::Files), game().editorDocument()->heldBytes);
    play("data/level/small.xml", 1);
    ASSERT_EQ(game().levelId(), TString("small"));
    EXPECT_EQ(account().heldBytes(LevelAccount::Held::Files), game().editorDocument()->heldBytes);
}

// An outline of count points, as a level gives it to a water or a trigger ("vertex" children). The
// points are one point again and again: the level's memory is the points, whatever their shape.
std::string outline(int count)
{
    std::string points;
    for (int i = 0; i < count; i++)
        points += "<vertex pos=\"0 0\"/>";
    return points;
}

const int64_t outlineBytes = int64_t(4096) * int64_t(sizeof(TVec2));

// The waters and triggers of a level as many as it likes, of 4,096 outline points each: their points,
// each water's surface mesh with them, are the level's, so a level of many is refused like any content
// past the account, with its line, the running level playing on. A level of the same entities without
// their points loads, with room left on the account that the document alone of the outlines does not
// fill.
TEST_F(LevelContentAccount, aLevelWhoseOutlinesPassTheAccountIsRefusedAndTheRunningOneKept)
{
    struct Case
    {
        const char* name;
        const char* plain;  // the entity without its points
        const char* open;   // the entity with its points, up to the points
        const char* close;
    };
    const Case cases[] = {
        {"waters", "<water size=\"2 2\"/>", "<water type=\"polygon\">", "</water>"},
        {"triggers", "<trigger type=\"box\" size=\"1 1 1\"/>", "<trigger type=\"polygon\">", "</trigger>"},
    };
    // 80 outlines take 6 MB of the file; the room is what the level of plain entities leaves on the
    // account: more than what the document keeps of the points (3 MB), less than the points' bytes in
    // the document and in the game together, and less than the file.
    const int count = 80;
    const int64_t room = int64_t(4) << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string plain, withPoints;
        for (int i = 0; i < count; i++) {
            plain += c.plain;
            withPoints += c.open + outline(4096) + c.close;
        }
        // The lights that leave the room beside the big box and the plain entities, at what a light
        // takes on the account, its node in the document included.
        folder.writeFile("data/level/plain.xml", level(plain, nullptr));
        play("data/level/plain.xml", 0);
        ASSERT_EQ(game().state(), GameState::Play);
        const int64_t plainHeld = account().heldBytes();
        std::string lights;
        for (int i = 0; i < 1000; i++)
            lights += "<light/>";
        folder.writeFile("data/level/lights.xml", level(plain + lights, nullptr));
        play("data/level/lights.xml", 0);
        ASSERT_EQ(game().state(), GameState::Play);
        const int64_t lightBytes = (account().heldBytes() - plainHeld) / 1000;
        ASSERT_GT(lightBytes, entityHeldBytes(EntityLight));
        const int64_t lightCount = (LevelAccount::maxHeldBytes - room - plainHeld - BigBoxBytes) / lightBytes;
        lights.clear();
        for (int64_t i = 0; i < lightCount; i++)
            lights += "<light/>";

        // The same entities without their points load, leaving about the room.
        folder.writeFile("data/level/full.xml", level(BigBox + lights + plain, nullptr));
        play("data/level/full.xml", 0);
        ASSERT_EQ(game().state(), GameState::Play);
        EXPECT_NEAR(double(LevelAccount::maxHeldBytes - account().heldBytes()), double(room), double(room / 4));

        // With their points, started by a running level's script: refused, the running level kept.
        folder.writeFile("data/level/outlines.xml", level(BigBox + lights + withPoints, nullptr));
        folder.writeFile("data/script/case.lua",
                         "function tick() n = (n or 0) + 1 if n == 2 then Command(\"game.startlevel\", \"outlines.xml\") end end");
        play("data/level/small.xml", 0);
        ASSERT_EQ(game().state(), GameState::Play);
        const std::string printed = withoutPaletteLines(printedBy([&] {
            for (int i = 0; i < 30; i++)
                frame();
        }));
        EXPECT_EQ(printed.find("Error: Failed to load: data/level/outlines.xml: the level is refused: its content "
                               "passes its account: it holds "),
                  0u)
            << printed;
        EXPECT_EQ(countOf(printed, "\n"), 1) << printed;
        EXPECT_EQ(game().state(), GameState::Play);
        EXPECT_TRUE(hasTagged("crate"));
        EXPECT_EQ(world.scene().entitiesOfType(EntityWater).count(), 0);
        EXPECT_EQ(world.scene().entitiesOfType(EntityTrigger).count(), 0);
        EXPECT_LT(account().heldBytes(), int64_t(8) << 20);
    }
}

// A water's and a trigger's outline points are held on the account from the level XML and from a quick
// load alike (at least the points), and a trigger a script deletes gives back with it what its points
// were charged, no more: the account then holds what the level without them holds.
TEST_F(LevelContentAccount, outlinePointsAreChargedFromEitherReaderAndGivenBackWithTheirEntity)
{
    struct Case
    {
        const char* name;
        bool quickLoads;  // a quick save and a quick load, as the in-game interface asks, before the delete
    };
    const Case cases[] = {
        {"read from the level XML", false},
        {"read from a quick save", true},
    };
    folder.writeFile("data/script/outlines.lua",
                     "function tick() n = (n or 0) + 1 if n == 30 then Delete(FindTrigger(\"t\", true)) end end");
    const std::string withPoints = "<water type=\"polygon\">" + outline(4096) +
                                   "</water><trigger type=\"polygon\" tags=\"t\">" + outline(4096) + "</trigger>";
    const std::string plain = "<water size=\"2 2\"/><trigger type=\"box\" size=\"1 1 1\" tags=\"t\"/>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The level's content with the trigger, and once the script deleted it.
        const auto contentOf = [&](const std::string& entities, int64_t& before, int64_t& after) {
            folder.writeFile("data/level/outlines.xml", level(entities, "outlines.lua"));
            play("data/level/outlines.xml", 1);
            ASSERT_EQ(game().state(), GameState::Play);
            if (c.quickLoads) {
                ASSERT_TRUE(quickSavedAndLoaded());
            }
            ASSERT_EQ(world.scene().entitiesOfType(EntityTrigger).count(), 1);
            before = account().heldBytes(LevelAccount::Held::Content);
            for (int i = 0; i < 60; i++)
                frame();
            ASSERT_EQ(world.scene().entitiesOfType(EntityTrigger).count(), 0);
            ASSERT_EQ(world.scene().entitiesOfType(EntityWater).count(), 1);
            after = account().heldBytes(LevelAccount::Held::Content);
        };
        int64_t pointsBefore = 0, pointsAfter = 0, plainBefore = 0, plainAfter = 0;
        contentOf(withPoints, pointsBefore, pointsAfter);
        contentOf(plain, plainBefore, plainAfter);
        EXPECT_GE(pointsBefore - plainBefore, 2 * outlineBytes);
        EXPECT_GE(pointsAfter - plainAfter, outlineBytes);
        // The deleted trigger gave back its points (at most the room its list grew to) and nothing more.
        const int64_t givenBack = (pointsBefore - pointsAfter) - (plainBefore - plainAfter);
        EXPECT_GE(givenBack, outlineBytes);
        EXPECT_LE(givenBack, 2 * outlineBytes + int64_t(sizeof(TVec2)));
    }
}

// The level's boundary is content too: its points are held once a level, from the level XML and again
// from a quick load, which starts the account anew.
TEST_F(LevelContentAccount, theBoundarysPointsAreHeldOnceALevelFromEitherReader)
{
    const auto contentOf = [&](const std::string& entities, bool quickLoads) {
        folder.writeFile("data/level/bounded.xml", level(entities, nullptr));
        play("data/level/bounded.xml", 1);
        EXPECT_EQ(game().state(), GameState::Play);
        if (quickLoads) {
            EXPECT_TRUE(quickSavedAndLoaded());
        }
        return account().heldBytes(LevelAccount::Held::Content);
    };
    for (const bool quickLoads : {false, true}) {
        SCOPED_TRACE(quickLoads ? "after a quick load" : "read from the level XML");
        const int64_t points = contentOf("<boundary>" + outline(4096) + "</boundary><location/>", quickLoads) -
                               contentOf("<location/>", quickLoads);
        EXPECT_GE(points, outlineBytes);
        EXPECT_LE(points, 2 * outlineBytes + int64_t(sizeof(TVec2)));
    }
}

// A level whose file is small but whose document is not: one group's value copied into each node below
// it, a prefab's text into each of its instances. The document is counted at what it holds, and its read
// is watched as it goes, so the level is refused before its document replaces the running level's, with
// one line, however far its file would multiply what it holds; the running level plays on with its
// document on its account.
TEST_F(LevelContentAccount, aLevelPastTheAccountThroughItsDocumentIsRefusedAndTheRunningOneKept)
{
    const std::string value(64000, 'v');
    const auto copies = [&](int count) {
        std::string locations;
        for (int i = 0; i < count; i++)
            locations += "<location/>";
        return "<group prop0=\"tags=" + value + "\">" + locations + "</group>";
    };
    std::string instances;
    for (int i = 0; i < 50000; i++)
        instances += "<instance file=\"LEVEL/text.xml\"/>";
    folder.writeFile("data/level/copies/text.xml", "<prefab><group><location tags=\"" + value + "\"/></group></prefab>");
    const struct
    {
        const char* name;
        std::string content;
    } cases[] = {
        {"a group's value over 3,200 nodes", copies(3200)},
        {"a group's value over 200,000 nodes (25 GB of copies)", copies(200000)},
        {"a prefab's text in 50,000 instances (6 GB of copies)", instances},
    };
    folder.writeFile("data/script/case.lua",
                     "function tick() n = (n or 0) + 1 if n == 2 then Command(\"game.startlevel\", \"copies.xml\") end end");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.writeFile("data/level/copies.xml", level(c.content, nullptr));
        ASSERT_LT(std::filesystem::file_size(folder / "data/level/copies.xml"), 4u << 20);
        play("data/level/small.xml", 0);
        ASSERT_EQ(game().state(), GameState::Play);
        const int64_t runningDocument = game().editorDocument()->heldBytes;
        const std::string printed = withoutPaletteLines(printedBy([&] {
            for (int i = 0; i < 30; i++)
                frame();
        }));
        const std::string head = "Error: Refused data/level/copies.xml: its document holds ";
        ASSERT_EQ(printed.find(head), 0u) << printed;
        EXPECT_NE(printed.find(" MB, more than a level may hold (384.0 MB)\nError: Failed to load: data/level/copies.xml\n"),
                  std::string::npos)
            << printed;
        EXPECT_EQ(countOf(printed, "\n"), 2) << printed;
        // The read stopped soon after the account's worth.
        const double held = std::atof(printed.c_str() + head.size());
        EXPECT_GT(held, 384.0) << printed;
        EXPECT_LT(held, 480.0) << printed;
        EXPECT_EQ(game().state(), GameState::Play);
        EXPECT_TRUE(hasTagged("crate"));
        EXPECT_EQ(game().editorDocument()->heldBytes, runningDocument);
        EXPECT_EQ(account().heldBytes(LevelAccount::Held::Files), runningDocument);
        EXPECT_LT(account().heldBytes(), int64_t(8) << 20);
    }
}

} // namespace
