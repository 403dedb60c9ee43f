#include "core/data/Registry.h"
#include "core/data/LevelAccount.h"
#include "core/data/TXmlReader.h"

#include "support/CapturedOutput.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string str(const TString& text)
{
    return text.c_str();
}

TString path(const TempFolder& folder, const std::string& name)
{
    return TString((folder / name).c_str());
}

std::vector<std::string> allKeys(const Registry& registry)
{
    TArray<TString> keys;
    registry.listAllKeys(keys);
    std::vector<std::string> out;
    for (const TString& key : keys)
        out.push_back(str(key));
    return out;
}

using Keys = std::vector<std::string>;

// While set, every fsync and rename the process makes is listed here as "fsync <path>" and
// "rename <to>", so that a test sees the order in which a save reaches the disk.
std::vector<std::string>* recordedDiskCalls = nullptr;

} // namespace

// These replace the C library's calls for the whole test program and pass through to the kernel.
extern "C" int fsync(int fd)
{
    if (recordedDiskCalls) {
        char target[PATH_MAX] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        recordedDiskCalls->push_back("fsync " + std::string(target, length > 0 ? size_t(length) : 0));
    }
    return int(syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to)
{
    if (recordedDiskCalls)
        recordedDiskCalls->push_back(std::string("rename ") + to);
    return int(syscall(SYS_rename, from, to));
}

TEST(Registry, saveFlushesTheFileBeforeTheRenameAndTheFolderAfterIt)
{
    TempFolder folder;
    const std::string real = std::filesystem::canonical(folder.path()).string();
    Registry registry;
    registry.setString("options.gfx.fov", "90");
    std::vector<std::string> calls;
    recordedDiskCalls = &calls;
    const bool saved = registry.save("options", TString((real + "/options.xml").c_str()));
    recordedDiskCalls = nullptr;
    ASSERT_TRUE(saved);
    EXPECT_EQ(calls, (std::vector<std::string>{"fsync " + real + "/options.xml.tmp", "rename " + real + "/options.xml",
                                               "fsync " + real}));
}

TEST(Registry, keysSplitAtDotsAndIgnoreCase)
{
    struct KeyCase
    {
        const char* key;
        Keys created;
    };
    const KeyCase cases[] = {
        {"a..b", {"a", "a.", "a..b"}},
        {"a.b.", {"a", "a.b"}},
        {".a", {"", ".a"}},
        {"a..", {"a", "a."}},
        {"Options.GFX.Fov", {"options", "options.gfx", "options.gfx.fov"}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        Registry registry;
        registry.setString(c.key, "v");
        EXPECT_EQ(allKeys(registry), c.created);
        EXPECT_EQ(str(registry.getString(c.key)), "v");
    }

    Registry registry;
    registry.setInt("options.gfx.fov", 90);
    EXPECT_EQ(registry.getInt("OPTIONS.Gfx.FOV"), 90);
    // The empty key is the root itself.
    registry.setString("", "top");
    EXPECT_EQ(str(registry.getString("")), "top");
    EXPECT_EQ(allKeys(registry), (Keys{"options", "options.gfx", "options.gfx.fov"}));
}

TEST(Registry, absentKeysReadAsEmptyAndCreateNothing)
{
    Registry registry;
    EXPECT_EQ(str(registry.getString("a.b")), "");
    EXPECT_EQ(registry.getInt("a.b"), 0);
    EXPECT_EQ(registry.getFloat("a.b"), 0.0f);
    EXPECT_FALSE(registry.getBool("a.b"));
    EXPECT_FALSE(registry.hasKey("a.b"));
    EXPECT_FALSE(registry.isChanged("a"));
    EXPECT_EQ(registry.findNode("a.b", false), nullptr);
    EXPECT_TRUE(allKeys(registry).empty());
}

TEST(Registry, valuesAsText)
{
    Registry registry;
    struct FloatCase
    {
        float value;
        const char* text;
    };
    const FloatCase floats[] = {
        {0.5f, "0.5"}, {2.0f, "2.0"}, {1.0f / 3.0f, "0.33333"}, {-1.25f, "-1.25"}, {1e7f, "10000000.0"}, {0.0f, "0.0"},
    };
    for (const FloatCase& c : floats) {
        registry.setFloat("f", c.value);
        EXPECT_EQ(str(registry.getString("f")), c.text);
    }
    registry.setFloat("f", 2.5f);
    EXPECT_EQ(registry.getFloat("f"), 2.5f);

    registry.setInt("i", -7);
    EXPECT_EQ(str(registry.getString("i")), "-7");
    EXPECT_EQ(registry.getInt("i"), -7);

    registry.setBool("b", true);
    EXPECT_EQ(str(registry.getString("b")), "1");
    EXPECT_TRUE(registry.getBool("b"));
    registry.setBool("b", false);
    EXPECT_EQ(str(registry.getString("b")), "0");
    for (const char* notOne : {"true", "01", "1 ", "yes", ""}) {
        registry.setString("b", notOne);
        EXPECT_FALSE(registry.getBool("b")) << notOne;
    }
}

TEST(Registry, changeFlags)
{
    TempFolder folder;
    Registry registry;
    registry.setInt("options.gfx.fov", 90);
    registry.setInt("savegame.cash", 5);
    EXPECT_TRUE(registry.isChanged(""));
    EXPECT_TRUE(registry.isChanged("options"));
    EXPECT_TRUE(registry.isChanged("options.gfx"));
    EXPECT_TRUE(registry.isChanged("options.gfx.fov"));

    // Saving clears the saved subtree only.
    ASSERT_TRUE(registry.save("options", path(folder, "options.xml")));
    EXPECT_FALSE(registry.isChanged("options"));
    EXPECT_FALSE(registry.isChanged("options.gfx.fov"));
    EXPECT_TRUE(registry.isChanged("savegame"));
    ASSERT_TRUE(registry.save("savegame", path(folder, "savegame.xml")));

    // The same text again changes nothing; reading a missing key neither.
    registry.setInt("options.gfx.fov", 90);
    registry.setString("options.gfx.fov", "90");
    EXPECT_EQ(registry.getInt("options.gfx.missing"), 0);
    EXPECT_FALSE(registry.isChanged("options"));

    // A new text flags the node and its ancestors, not its siblings' subtrees.
    registry.setInt("options.sound.volume", 3);
    registry.save("options", path(folder, "options.xml"));
    registry.setInt("options.gfx.fov", 80);
    EXPECT_TRUE(registry.isChanged("options.gfx.fov"));
    EXPECT_TRUE(registry.isChanged("options.gfx"));
    EXPECT_TRUE(registry.isChanged("options"));
    EXPECT_FALSE(registry.isChanged("options.sound"));
    EXPECT_FALSE(registry.isChanged("savegame"));

    // Removing a key flags the chain above it.
    registry.save("options", path(folder, "options.xml"));
    registry.clearKey("options.gfx.fov");
    EXPECT_FALSE(registry.hasKey("options.gfx.fov"));
    EXPECT_TRUE(registry.isChanged("options.gfx"));
    EXPECT_TRUE(registry.isChanged("options"));

    // Nothing happens for an absent key or the root.
    registry.save("options", path(folder, "options.xml"));
    registry.clearKey("options.none");
    registry.clearKey("");
    EXPECT_FALSE(registry.isChanged("options"));
    EXPECT_TRUE(registry.hasKey("options.sound.volume"));
}

TEST(Registry, listsInInsertionOrder)
{
    Registry registry;
    registry.setString("a.b", "1");
    registry.setString("c", "2");
    registry.setString("a.d.e", "3");
    EXPECT_EQ(allKeys(registry), (Keys{"a", "a.b", "a.d", "a.d.e", "c"}));
    TArray<TString> children;
    children.append("kept");
    registry.listChildren("a", children);
    registry.listChildren("missing", children);
    ASSERT_EQ(children.count(), 3);
    EXPECT_EQ(str(children[1]), "b");
    EXPECT_EQ(str(children[2]), "d");
}

TEST(Registry, saveWritesTabIndentedElementsWithValues)
{
    TempFolder folder;
    Registry registry;
    registry.setInt("options.gfx.fov", 90);
    registry.setString("options.gfx.name", "a \"b\" & c");
    registry.setString("options", "top");
    registry.setBool("options.sound.mute", true);
    registry.setString("options.empty", "");
    registry.setInt("savegame.cash", 1);
    ASSERT_TRUE(registry.save("options", path(folder, "options.xml")));
    EXPECT_EQ(folder.readFile("options.xml"), "<registry version=\"0.4.6\">\n"
                                              "\t<options value=\"top\">\n"
                                              "\t\t<gfx>\n"
                                              "\t\t\t<fov value=\"90\"/>\n"
                                              "\t\t\t<name value='a \"b\" &amp; c'/>\n"
                                              "\t\t</gfx>\n"
                                              "\t\t<sound>\n"
                                              "\t\t\t<mute value=\"1\"/>\n"
                                              "\t\t</sound>\n"
                                              "\t\t<empty/>\n"
                                              "\t</options>\n"
                                              "</registry>\n");
    EXPECT_NE(access((folder / "options.xml.tmp").c_str(), F_OK), 0);

    // A key no top-level node has gives an empty registry element; the match is exact.
    ASSERT_TRUE(registry.save("Options", path(folder, "other.xml")));
    EXPECT_EQ(folder.readFile("other.xml"), "<registry version=\"0.4.6\"/>\n");
}

TEST(Registry, saveAndLoadRoundTrip)
{
    TempFolder folder;
    Registry first;
    first.setString("savegame.mission.one.score", "12");
    first.setString("savegame.mission.two", "x<y>'z'\"w\"&\ttab\nline");
    first.setString("savegame.slot.1", "digit first");
    first.setString("savegame", "root value");
    ASSERT_TRUE(first.save("savegame", path(folder, "savegame.xml")));

    Registry second;
    second.setString("savegame.stale", "gone after load");
    ASSERT_TRUE(second.load("savegame", path(folder, "savegame.xml")));
    EXPECT_EQ(allKeys(second), allKeys(first));
    TArray<TString> keys;
    first.listAllKeys(keys);
    for (const TString& key : keys)
        EXPECT_EQ(str(second.getString(key)), str(first.getString(key))) << key.c_str();
    // Loaded nodes start unchanged.
    EXPECT_FALSE(second.isChanged("savegame"));
    EXPECT_FALSE(second.isChanged("savegame.mission.one.score"));
}

TEST(Registry, loadFixtures)
{
    struct LoadCase
    {
        const char* name;
        const char* file; // null: no file
        bool loads;
        Keys keys;
    };
    const LoadCase cases[] = {
        {"missing file", nullptr, false, {}},
        {"not XML", "<registry version=\"0.4.6\"><options>", false, {}},
        {"another root element", "<settings version=\"0.4.6\"><options value=\"1\"/></settings>", false, {}},
        {"version 0.3.9", "<registry version=\"0.3.9\"><options value=\"1\"/></registry>", false, {}},
        {"no version", "<registry><options value=\"1\"/></registry>", false, {}},
        {"version 0.4.0", "<registry version=\"0.4.0\"><options value=\"1\"/></registry>", true, {"options"}},
        {"newer version", "<registry version=\"1.2.3\"><x/></registry>", true, {"options"}},
        {"empty registry", "<registry version=\"0.4.6\"/>", true, {"options"}},
        {"two children: only the first, under the key",
         "<registry version=\"0.4.6\"><first value=\"1\"><a/></first><second value=\"2\"/></registry>", true,
         {"options", "options.a"}},
        {"text is not a node",
         "<registry version=\"0.4.6\">\n  stray <options>text<gfx value=\"3\">more</gfx><![CDATA[x]]></options>"
         "</registry>",
         true,
         {"options", "options.gfx"}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (c.file)
            folder.writeFile("options.xml", c.file);
        Registry registry;
        registry.setString("options.old", "1");
        registry.setString("other", "kept");
        EXPECT_EQ(registry.load("options", path(folder, "options.xml")), c.loads);
        Keys expected = c.keys;
        expected.insert(expected.begin(), "other");
        EXPECT_EQ(allKeys(registry), expected);
    }

    TempFolder folder;
    folder.writeFile("options.xml",
                     "<registry version=\"0.4.6\"><first value=\"1\"/><second value=\"2\"/></registry>");
    Registry registry;
    ASSERT_TRUE(registry.load("options", path(folder, "options.xml")));
    EXPECT_EQ(registry.getInt("options"), 1);
}

TEST(Registry, namesFromFilesKeepTheirCase)
{
    TempFolder folder;
    const std::string file = "<registry version=\"0.4.6\">\n"
                             "\t<options>\n"
                             "\t\t<Gfx>\n"
                             "\t\t\t<fov value=\"75\"/>\n"
                             "\t\t</Gfx>\n"
                             "\t</options>\n"
                             "</registry>\n";
    folder.writeFile("options.xml", file);
    Registry registry;
    ASSERT_TRUE(registry.load("options", path(folder, "options.xml")));
    EXPECT_EQ(registry.getInt("options.gfx.fov"), 0);
    EXPECT_FALSE(registry.hasKey("options.gfx"));
    TArray<TString> children;
    registry.listChildren("options", children);
    ASSERT_EQ(children.count(), 1);
    EXPECT_EQ(str(children[0]), "Gfx");
    ASSERT_TRUE(registry.save("options", path(folder, "options.xml")));
    EXPECT_EQ(folder.readFile("options.xml"), file);
}

TEST(Registry, aFailedSaveKeepsTheOldFileAndTheChangeFlags)
{
    TempFolder folder;
    Registry registry;
    registry.setInt("options.gfx.fov", 90);

    // An unwritable place: the folder does not exist.
    EXPECT_FALSE(registry.save("options", path(folder, "missing/options.xml")));
    EXPECT_TRUE(registry.isChanged("options"));
    EXPECT_TRUE(registry.isChanged("options.gfx.fov"));

    ASSERT_TRUE(registry.save("options", path(folder, "options.xml")));
    const std::string old = folder.readFile("options.xml");
    registry.setInt("options.gfx.fov", 60);

    // A disk that fills while the file is written: the C runtime reports it only when the file closes.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(symlink("/dev/full", (folder / "options.xml.tmp").c_str()), 0);
    EXPECT_FALSE(registry.save("options", path(folder, "options.xml")));
    EXPECT_EQ(folder.readFile("options.xml"), old);
    EXPECT_TRUE(registry.isChanged("options.gfx.fov"));
    // The broken temporary file is gone, so the next save works.
    EXPECT_TRUE(registry.save("options", path(folder, "options.xml")));
    Registry reloaded;
    ASSERT_TRUE(reloaded.load("options", path(folder, "options.xml")));
    EXPECT_EQ(reloaded.getInt("options.gfx.fov"), 60);
}

TEST(Registry, keysThatCannotBeElementNamesNeverBreakTheFile)
{
    TempFolder folder;
    Registry registry;
    registry.setInt("savegame.good", 1);
    const char* badKeys[] = {"savegame.a..b", "savegame.with blank", "savegame.x<y", "savegame.q\"uote",
                             "savegame.amp&", "savegame.?pi", "savegame.!bang", "savegame.tab\there"};
    for (const char* key : badKeys)
        registry.setInt(key, 2);
    registry.setInt("savegame.fine.1", 3);

    testing::internal::CaptureStdout();
    ASSERT_TRUE(registry.save("savegame", path(folder, "savegame.xml")));
    const std::string warning = testing::internal::GetCapturedStdout();
    EXPECT_EQ(warning, "Warning: 8 registry keys were not saved to " + folder / "savegame.xml" +
                           " because their names cannot be XML names, such as \"savegame.a.\"\n");
    EXPECT_FALSE(registry.isChanged("savegame"));

    Registry reloaded;
    ASSERT_TRUE(reloaded.load("savegame", path(folder, "savegame.xml")));
    EXPECT_EQ(allKeys(reloaded), (Keys{"savegame", "savegame.good", "savegame.a", "savegame.fine", "savegame.fine.1"}));
    EXPECT_EQ(reloaded.getInt("savegame.fine.1"), 3);

    // Unchanged, the skipped keys are not reported again.
    registry.setInt("savegame.good", 5);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(registry.save("savegame", path(folder, "savegame.xml")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Registry, aFileThatFailsToLoadIsKeptAsideBeforeTheFirstSaveOverIt)
{
    struct BadFileCase
    {
        const char* name;
        const char* file;
        // The one line printed on loading, after the file's name.
        std::string reason;
    };
    const std::string separator = " \xE2\x80\x93\xC2\xA0";
    const BadFileCase cases[] = {
        {"not XML", "<registry version=\"0.4.6\"><savegame><mission value=\"won\"></registry",
         "Parse error: invalid closing tag name, Line: 1" + separator + "</registry"},
        {"cut short", "<registry version=\"0.4.6\">\n<savegame>\n<mission value=\"won\"/>\n",
         "Parse error: unexpected end of data, Line: 3" + separator + "<mission value=\"won\"/>"},
        {"another root", "<savegame><mission value=\"won\"/></savegame>",
         "the root element is \"savegame\", not \"registry\""},
        {"too old", "<registry version=\"0.3.0\"><savegame/></registry>", "version \"0.3.0\" is older than 0.4.0"},
    };
    for (const BadFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.writeFile("savegame.xml", c.file);
        folder.writeFile("savegame.xml.bad", "older");
        Registry registry;
        bool loaded = true;
        const std::string printed = printedBy([&] { loaded = registry.load("savegame", path(folder, "savegame.xml")); });
        EXPECT_FALSE(loaded);
        EXPECT_EQ(printed, "Warning: registry file " + folder / "savegame.xml" + " was not loaded: " + c.reason + "\n");
        registry.setInt("savegame.cash", 0);
        ASSERT_TRUE(registry.save("savegame", path(folder, "savegame.xml")));
        EXPECT_EQ(folder.readFile("savegame.xml.bad"), c.file);
        registry.setInt("savegame.cash", 10);
        ASSERT_TRUE(registry.save("savegame", path(folder, "savegame.xml")));
        EXPECT_EQ(folder.readFile("savegame.xml.bad"), c.file);
        Registry reloaded;
        EXPECT_TRUE(reloaded.load("savegame", path(folder, "savegame.xml")));
        EXPECT_EQ(reloaded.getInt("savegame.cash"), 10);
    }

    // A good file is simply replaced, and a missing one leaves nothing aside.
    TempFolder folder;
    Registry registry;
    EXPECT_FALSE(registry.load("savegame", path(folder, "savegame.xml")));
    registry.setInt("savegame.cash", 1);
    ASSERT_TRUE(registry.save("savegame", path(folder, "savegame.xml")));
    ASSERT_TRUE(registry.load("savegame", path(folder, "savegame.xml")));
    registry.setInt("savegame.cash", 2);
    ASSERT_TRUE(registry.save("savegame", path(folder, "savegame.xml")));
    EXPECT_EQ(folder.readFile("savegame.xml.bad"), "");
}

TEST(Registry, deepFilesLoadWithoutRecursion)
{
    auto nested = [](int depth) {
        std::string text = "<registry version=\"0.4.6\">";
        for (int i = 0; i < depth; ++i)
            text += "<n value=\"" + std::to_string(i) + "\">";
        for (int i = 0; i < depth; ++i)
            text += "</n>";
        return text + "</registry>";
    };
    TempFolder folder;
    folder.writeFile("deep.xml", nested(1000));
    Registry registry;
    ASSERT_TRUE(registry.load("deep", path(folder, "deep.xml")));
    TString key = "deep";
    for (int i = 0; i < 999; ++i)
        key += ".n";
    EXPECT_EQ(registry.getInt(key), 999);

    folder.writeFile("deeper.xml", nested(100000));
    EXPECT_FALSE(registry.load("deeper", path(folder, "deeper.xml")));
}

TEST(Registry, dumpPrintsTheTree)
{
    Registry registry;
    registry.setString("a.b", "1");
    testing::internal::CaptureStdout();
    registry.dumpAll();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "root: \n  a: \n    b: 1\n");
}

// A key of thousands of parts once cost its depth squared (every new part flagged each ancestor up to the
// root) and saved to a file nested deeper than the reader reads, so the player's progress was lost at the
// next start. Its parts cost one step each; clearing it takes no stack; the file leaves out what lies
// deeper than the reader's depth, says so once, and loads again with the rest.
TEST(Registry, aDeepKeyCostsItsLengthAndSavesWithinTheReadersDepth)
{
    TempFolder folder;
    Registry registry;
    registry.setInt("savegame.progress", 7);
    std::string deep = "savegame";
    for (int i = 0; i < 200000; ++i)
        deep += ".a";
    registry.setString(deep.c_str(), "x");
    EXPECT_EQ(str(registry.getString(deep.c_str())), "x");
    EXPECT_TRUE(registry.isChanged(deep.c_str()));
    EXPECT_TRUE(registry.isChanged("savegame.a"));

    const std::string printed = printedBy([&] { ASSERT_TRUE(registry.save("savegame", path(folder, "savegame.xml"))); });
    // The file's "registry" element is depth 1 and "savegame" depth 2: the deepest key kept has
    // maxDepth - 1 parts, and the first one left out names its first 64 bytes.
    std::string firstLeftOut = "savegame";
    for (int i = 0; i < TXmlReader::maxDepth - 1; ++i)
        firstLeftOut += ".a";
    EXPECT_EQ(printed, "Warning: 1 registry keys were not saved to " + folder / "savegame.xml" +
                           " because they are nested deeper than the file can be read, such as \"" +
                           firstLeftOut.substr(0, 64) + "...\"\n");
    EXPECT_FALSE(registry.isChanged("savegame"));

    Registry reloaded;
    ASSERT_TRUE(reloaded.load("savegame", path(folder, "savegame.xml")));
    EXPECT_EQ(reloaded.getInt("savegame.progress"), 7);
    const std::string deepestKept = firstLeftOut.substr(0, firstLeftOut.size() - 2);
    EXPECT_TRUE(reloaded.hasKey(deepestKept.c_str()));
    EXPECT_FALSE(reloaded.hasKey(firstLeftOut.c_str()));

    // Unchanged, the left-out keys are not reported again; cleared, they are gone without a trace.
    registry.setInt("savegame.progress", 8);
    EXPECT_EQ(printedBy([&] { ASSERT_TRUE(registry.save("savegame", path(folder, "savegame.xml"))); }), "");
    registry.clearKey("savegame.a");
    EXPECT_EQ(allKeys(registry), (Keys{"savegame", "savegame.progress"}));
}

// A level's keys, values and what it adds in all are bounded; a refused write changes nothing, and the
// first refusal of a level prints one line.
TEST(Registry, aLevelsWritesStayWithinTheirBounds)
{
    auto parts = [](int count) {
        std::string key = "level";
        for (int i = 1; i < count; ++i)
            key += ".p";
        return key;
    };
    struct Case
    {
        const char* what;
        std::string key;
        std::string value;
        const char* refusal; // null when the write is stored
    };
    const std::string longKey = "savegame." + std::string(Registry::maxLevelKeyBytes - 9, 'k');
    const Case cases[] = {
        {"a key of 256 bytes", longKey, "1", nullptr},
        {"a key of 257 bytes", longKey + "k", "1", "a level's keys are at most 256 bytes and 32 parts"},
        {"a key of 32 parts", parts(32), "1", nullptr},
        {"a key of 33 parts", parts(33), "1", "a level's keys are at most 256 bytes and 32 parts"},
        {"a key of 33 parts, the last empty", parts(32) + ".", "1", nullptr},
        {"a value of 64 KiB", "level.v", std::string(Registry::maxLevelValueBytes, 'v'), nullptr},
        {"a value past 64 KiB", "level.v", std::string(Registry::maxLevelValueBytes + 1, 'v'),
         "a level's values are at most 65536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Registry registry;
        LevelAccount account;
        registry.setInt("savegame.progress", 5);
        registry.setLevelString("level.v", "old", account);
        const Keys before = allKeys(registry);
        const int64_t held = account.heldBytes();
        const std::string printed = printedBy([&] {
            for (int i = 0; i < 3; ++i)
                registry.setLevelString(c.key.c_str(), c.value.c_str(), account);
        });
        if (!c.refusal) {
            EXPECT_EQ(printed, "");
            EXPECT_EQ(str(registry.getString(c.key.c_str())), c.value);
            continue;
        }
        const std::string excerpt = c.key.size() > 64 ? c.key.substr(0, 64) + "..." : c.key;
        EXPECT_EQ(printed, "Registry write refused: " + std::string(c.refusal) + " (\"" + excerpt +
                               "\"); later refusals of this level are not printed\n");
        EXPECT_EQ(allKeys(registry), before);
        EXPECT_EQ(account.heldBytes(), held);
        EXPECT_EQ(str(registry.getString("level.v")), "old");
        EXPECT_EQ(registry.getInt("savegame.progress"), 5);
        // The game's own writes are never refused.
        registry.setString(c.key.c_str(), c.value.c_str());
        EXPECT_EQ(str(registry.getString(c.key.c_str())), c.value);
    }
}

// What a level adds outside "savegame" is bounded per load and charged to its account; a clear gives back
// what the level paid for and no more, whoever wrote the key last.
TEST(Registry, whatALevelAddsInAllIsBounded)
{
    Registry registry;
    LevelAccount account;
    const TString value(std::string(60000, 'v').c_str());
    int stored = 0;
    std::string printed = printedBy([&] {
        for (int i = 0; i < 400; ++i)
            stored += registry.setLevelString(TString("level.k") + i, value, account) ? 1 : 0;
    });
    // Each write adds its value and a key of 2 to 4 bytes ("level" once): 279 of them fit below 16 MiB.
    EXPECT_EQ(stored, 279);
    EXPECT_EQ(account.heldBytes(LevelAccount::Held::Registry), registry.levelWrites().scene.bytes);
    EXPECT_GT(registry.levelWrites().scene.bytes + 60004, Registry::maxLevelAddedBytes);
    EXPECT_EQ(printed, "Registry write refused: a level's scripts add at most 10000 keys and 16777216 bytes (\"level.k" +
                           std::to_string(stored) + "\"); later refusals of this level are not printed\n");

    // A key the game wrote gives the level nothing when the level clears it, even after the level wrote
    // it short; a value the level wrote and the game replaced gives back what the level paid.
    registry.setString("level.interactinfo", value);
    EXPECT_TRUE(registry.setLevelString("level.interactinfo", "", account));
    registry.clearLevelKey("level.interactinfo", account);
    registry.setString("level.k0", "");
    registry.clearLevelKey("level.k0", account);
    EXPECT_TRUE(registry.setLevelString("level.again", value, account));
    EXPECT_FALSE(registry.setLevelString("level.again2", value, account));
    EXPECT_EQ(account.heldBytes(LevelAccount::Held::Registry), registry.levelWrites().scene.bytes);

    // The next load starts the scene's keys afresh (the scene's clear removed them).
    registry.clearKey("level");
    registry.startLevelWrites("next");
    account.startLevel("next");
    EXPECT_TRUE(registry.setLevelString("level.k0", value, account));
    EXPECT_EQ(account.heldBytes(), 60000 + 5 + 2);
}

// What levels add under "savegame" is bounded by the bytes it takes in the progress file, escaping
// included, once for the whole run: another level, a restart or a clear of the game's progress gives no
// new allowance.
TEST(Registry, whatLevelsAddToTheProgressFileIsBoundedOnceARun)
{
    TempFolder folder;
    const TString path = (folder.path() + "/savegame.xml").c_str();
    Registry registry;
    LevelAccount account;
    registry.setString("savegame.player", std::string(2000, '&').c_str());
    ASSERT_TRUE(registry.save("savegame", path));
    const auto before = std::filesystem::file_size(path.c_str());

    const TString escaped(std::string(10000, '&').c_str());
    int stored = 0;
    int written = 0;
    for (const char* level : {"first", "second", "first"}) {
        registry.startLevelWrites(level);
        account.startLevel(level);
        printedBy([&] {
            for (int i = 0; i < 10; ++i, ++written)
                stored += registry.setLevelString(TString("savegame.") + level + ".k" + written, escaped, account) ? 1 : 0;
        });
    }
    // 50,000 bytes in the file each: five fit in 256 KiB, whatever the levels.
    EXPECT_EQ(stored, 5);
    EXPECT_LE(registry.levelWrites().progress.bytes, Registry::maxLevelProgressFileBytes);
    ASSERT_TRUE(registry.save("savegame", path));
    const auto after = std::filesystem::file_size(path.c_str());
    EXPECT_LE(int64_t(after), int64_t(before) + Registry::maxLevelProgressFileBytes);
    EXPECT_GE(registry.levelWrites().progress.bytes, int64_t(after - before));
    // Clearing the progress the game recorded gives the levels nothing.
    registry.clearLevelKey("savegame.player", account);
    printedBy([&] { EXPECT_FALSE(registry.setLevelString("savegame.last", escaped, account)); });

    // The game's own writes pass.
    registry.setString("savegame.more", escaped);
    EXPECT_EQ(registry.getString("savegame.more").length(), 10000);
}
