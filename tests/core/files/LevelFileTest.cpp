// The one reader of a level's files: a file at its kind's bound is read whole, one byte more is refused
// with one line and nothing read, a scrambled twin is read for the kinds that have one, and what is read
// for a level is on its account until it is given back (never to the next level's total).
#include "core/data/LevelAccount.h"
#include "core/files/LevelFile.h"
#include "core/streams/ScrambleKey.h"

#include "support/CapturedOutput.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TString text(const std::string& path)
{
    return TString(path.c_str());
}

TEST(LevelFile, aFileAtItsBoundIsReadAndOneByteMoreIsRefusedUnread)
{
    TempFolder folder;
    const int64_t bound = levelFileRule(LevelFileKind::Script).maxBytes;
    folder.writeFile("at.lua", "-- x\n");
    std::filesystem::resize_file(folder / "at.lua", uint64_t(bound));
    folder.writeFile("over.lua", "-- x\n");
    std::filesystem::resize_file(folder / "over.lua", uint64_t(bound) + 1);

    LevelFileBytes bytes;
    EXPECT_EQ(printedBy([&] { EXPECT_TRUE(readLevelFile(LevelFileKind::Script, text(folder / "at.lua"), bytes)); }), "");
    EXPECT_EQ(int64_t(bytes.size()), bound);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 5), "-- x\n");

    LevelFile file;
    const std::string printed = printedBy([&] { EXPECT_FALSE(file.open(LevelFileKind::Script, text(folder / "over.lua"))); });
    EXPECT_EQ(printed, "Error: Refused " + (folder / "over.lua") +
                           ": the file holds 4.1 MB, more than a script may (4.0 MB)\n");
    EXPECT_TRUE(file.refused());
    EXPECT_FALSE(file.isOpen());

    // A missing file says nothing: its caller knows what was missing.
    EXPECT_EQ(printedBy([&] { EXPECT_FALSE(file.open(LevelFileKind::Script, text(folder / "none.lua"))); }), "");
    EXPECT_FALSE(file.refused());
}

TEST(LevelFile, readsStopAtTheSizeItHadWhenOpenedAndSkipsSeek)
{
    TempFolder folder;
    folder.writeFile("a.xml", "0123456789");
    LevelFile file;
    ASSERT_TRUE(file.open(LevelFileKind::LevelXml, text(folder / "a.xml")));
    folder.writeFile("a.xml", "0123456789 and more written after the open");
    char got[16] = {};
    EXPECT_TRUE(file.skipBytes(4));
    EXPECT_EQ(file.readAvailable(got, sizeof(got)), 6u);
    EXPECT_EQ(std::string(got, 6), "456789");
    EXPECT_TRUE(file.eof());
    EXPECT_FALSE(file.read(got, 1));
    EXPECT_FALSE(file.skipBytes(1));
}

TEST(LevelFile, aSkyMapIsReadFromItsScrambledTwin)
{
    TempFolder folder;
    std::string plain = "DDS sky bytes";
    std::string scrambled = plain;
    unscrambleBuffer(scrambled.data(), 0, scrambled.size(), ScrambleKey());
    folder.writeFile("sky.dds.bve", scrambled);
    LevelFileBytes bytes;
    ASSERT_TRUE(readLevelFile(LevelFileKind::SkyMap, text(folder / "sky.dds"), bytes));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), plain);
    // Scripts have no twins.
    folder.writeFile("s.lua.bve", scrambled);
    EXPECT_FALSE(readLevelFile(LevelFileKind::Script, text(folder / "s.lua"), bytes));
}

// A sound's reader looks at the file's end, then goes back to its start: a plain file and a twin (which
// unscrambles by position) both give their bytes again from the start, in pieces.
TEST(LevelFile, plainFilesAndTwinsRewindToTheirStart)
{
    TempFolder folder;
    std::string plain(10000, '\0');
    for (size_t i = 0; i < plain.size(); i++)
        plain[i] = char(i * 7 + i / 251);
    std::string scrambled = plain;
    unscrambleBuffer(scrambled.data(), 0, scrambled.size(), ScrambleKey());
    folder.writeFile("plain.ogg", plain);
    folder.writeFile("twin.ogg.bve", scrambled);
    for (const char* name : {"plain.ogg", "twin.ogg"}) {
        SCOPED_TRACE(name);
        LevelFile file;
        ASSERT_TRUE(file.open(LevelFileKind::Sound, text(folder / name)));
        EXPECT_EQ(file.scrambled(), std::string(name) == "twin.ogg");
        std::string tail(100, '\0');
        ASSERT_TRUE(file.skipBytes(9900));
        EXPECT_EQ(file.readAvailable(tail.data(), 1000), 100u);
        EXPECT_EQ(tail, plain.substr(9900));
        ASSERT_TRUE(file.rewind());
        std::string whole(plain.size(), '\0');
        EXPECT_EQ(file.readAvailable(whole.data(), whole.size()), plain.size());
        EXPECT_EQ(whole, plain);
        EXPECT_TRUE(file.eof());
    }
}

TEST(LevelFile, whatIsReadForALevelIsOnItsAccountWhileHeld)
{
    TempFolder folder;
    folder.writeFile("a.lua", std::string(1000, 'x'));
    LevelAccount account;
    account.startLevel("one");
    {
        LevelFileBytes bytes;
        ASSERT_TRUE(readLevelFile(LevelFileKind::Script, text(folder / "a.lua"), bytes, &account));
        EXPECT_EQ(account.heldBytes(LevelAccount::Held::Files), 1000);
    }
    EXPECT_EQ(account.heldBytes(LevelAccount::Held::Files), 0);

    // Held across a level's start, the bytes give nothing back to the next level's total.
    LevelFileBytes kept;
    ASSERT_TRUE(readLevelFile(LevelFileKind::Script, text(folder / "a.lua"), kept, &account));
    account.startLevel("two");
    ASSERT_TRUE(account.charge(LevelAccount::Held::Files, 10, "test"));
    kept.release();
    EXPECT_EQ(account.heldBytes(LevelAccount::Held::Files), 10);

    // A file the account cannot take is not read.
    ASSERT_TRUE(account.charge(LevelAccount::Held::Sounds, LevelAccount::maxHeldBytes - 500, "test"));
    LevelFileBytes refused;
    const std::string printed =
        printedBy([&] { EXPECT_FALSE(readLevelFile(LevelFileKind::Script, text(folder / "a.lua"), refused, &account)); });
    EXPECT_NE(printed.find("A level file refused: level two holds"), std::string::npos) << printed;
    EXPECT_EQ(refused.size(), 0u);
}

} // namespace
