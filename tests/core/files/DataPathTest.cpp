#include "core/files/DataPath.h"

#include "core/files/FileSystem.h"
#include "support/CapturedOutput.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>

namespace {

// While set, the user has no entry in the password database, as for a user id that was never named.
bool hideUserEntry = false;

} // namespace

// Replaces the C library's lookup for the whole test program; passes through unless told otherwise.
extern "C" int getpwuid_r(uid_t uid, passwd* entry, char* buffer, size_t size, passwd** result)
{
    if (hideUserEntry) {
        *result = nullptr;
        return 0;
    }
    using Lookup = int (*)(uid_t, passwd*, char*, size_t, passwd**);
    static const Lookup next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getpwuid_r"));
    return next(uid, entry, buffer, size, result);
}

TEST(DataPath, resolvesNamesInsideTheDataFolder)
{
    struct Case { const char* levelId; const char* name; const char* path; };
    const Case cases[] = {
        {"abc", "vox/x.vox", "data/vox/x.vox"},
        {"abc", "LEVEL/x.vox", "data/level/abc/x.vox"},
        {"abc", "LEVELx.vox", "data/level/abc/x.vox"},
        {"abc", "mods/LEVEL/x.vox", "data/level/abc/x.vox"},
        {"abc", "LEVEL/LEVEL/x.vox", "data/level/abc/LEVEL/x.vox"},
        {"abc", "level/x.vox", "data/level/x.vox"},
        {"abc", "vox\\x.vox", "data/vox\\x.vox"},
        // Steps back that stay inside the data folder are kept as written.
        {"abc", "LEVEL/../x.vox", "data/level/abc/../x.vox"},
        {"abc", "vox/../x.vox", "data/vox/../x.vox"},
        {"abc", "./x.vox", "data/./x.vox"},
        {"abc", "..x/y", "data/..x/y"},
        {"", "LEVEL/x.vox", "data/level//x.vox"},
        // Refused: absolute names and steps out of the data folder, through the name or the level id.
        {"abc", "../x.vox", ""},
        {"abc", "vox/../../x.vox", ""},
        {"abc", "LEVEL/../../../x.vox", ""},
        {"abc", "..\\..\\x.vox", ""},
        {"abc", "/etc/passwd", ""},
        {"abc", "\\etc\\passwd", ""},
        {"../../..", "LEVEL/x.vox", ""},
        {"abc", "..", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TString path;
        const std::string printed = printedBy([&] { path = dataPath(c.levelId, c.name); });
        EXPECT_STREQ(path.c_str(), c.path);
        EXPECT_EQ(printed.empty(), c.path[0] != '\0') << printed;
    }
    EXPECT_STREQ(dataFolder().c_str(), "data");
}

TEST(DataPath, userPathCreatesTheUserFolderOnce)
{
    TempFolder home;
    ScopedEnvironment homeVariable("HOME", home.path().c_str());
    ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
    const std::string folder = home / "Documents/Brokvale";

    EXPECT_EQ(userPath("abc", "options.xml").c_str(), folder + "/options.xml");
    ASSERT_TRUE(isDirectory(folder.c_str()));
    home.writeFile("Documents/Brokvale/options.xml", "<registry/>");
    struct stat before;
    ASSERT_EQ(stat(folder.c_str(), &before), 0);

    EXPECT_EQ(userPath("", "path-a.pth").c_str(), folder + "/path-a.pth");
    struct stat after;
    ASSERT_EQ(stat(folder.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(home.readFile("Documents/Brokvale/options.xml"), "<registry/>");
}

TEST(DataPath, userPathRefusesNamesThatLeaveTheUserFolder)
{
    TempFolder home;
    ScopedEnvironment homeVariable("HOME", home.path().c_str());
    ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
    const char* names[] = {"../x.pth", "path-/../../x.pth", "/tmp/x.pth", "a/../../x.pth"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TString path;
        const std::string printed = printedBy([&] { path = userPath("", name); });
        EXPECT_STREQ(path.c_str(), "");
        EXPECT_EQ(printed, std::string("Refused user path outside the user folder: ") + name + "\n");
    }
    EXPECT_EQ(userPath("", "path-..x.pth").c_str(), home / "Documents/Brokvale/path-..x.pth");
}

TEST(DataPath, userPathWithoutAHomeFolderIsEmptyAndCreatesNothing)
{
    // No HOME and no password entry: no documents folder can be found. A HOME that is not absolute does
    // not count.
    for (const char* homeValue : {static_cast<const char*>(nullptr), "relative/home"}) {
        SCOPED_TRACE(homeValue ? homeValue : "no HOME");
        ScopedEnvironment homeVariable("HOME", homeValue);
        ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
        hideUserEntry = true;
        TString path = "unchanged";
        const std::string printed = printedBy([&] { path = userPath("", "options.xml"); });
        hideUserEntry = false;
        EXPECT_STREQ(path.c_str(), "");
        EXPECT_EQ(printed, "No user folder for options.xml: the home folder cannot be found\n");
        EXPECT_FALSE(fileExists("/Brokvale"));
    }
}
