/*
 * Checks the system functions for time, sleeping, machine and user names, folders, opening links
 * and files, starting programs and the floating-point mode against values from the C library or a
 * prepared environment. Scoped helpers prepare variables, the working folder and temporary files
 * for a single test. The opening functions get recordLaunch as their launcher, so the tests
 * compare the arguments in the shared launched list and no program starts; launchProgram itself is
 * tested with a real one.
 */
#include "core/system/OperatingSystem.h"

#include "core/files/FileSystem.h"
#include "core/system/TTimer.h"
#include "support/CapturedOutput.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <pwd.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#include <xmmintrin.h>
#endif

namespace {

// The launcher the URL tests inject: records the argument vector instead of starting anything.
std::vector<std::string> launched;
// The vector ends with a null pointer, as for exec. The strings are copied, because the tests look
// at them after the opener has returned.
bool recordLaunch(const char* const* arguments)
{
    launched.clear();
    for (const char* const* argument = arguments; *argument; argument++)
        launched.emplace_back(*argument);
    return true;
}

} // namespace

TEST(OperatingSystem, timeConversionInAFixedZone)
{
    ScopedEnvironment zone("TZ", "UTC");
    EXPECT_EQ(makeTime(1970, 1, 1, 0, 0, 0), 0);
    // A leap day: 19782 days * 86400 + 49507 seconds = 1709214307.
    EXPECT_EQ(makeTime(2024, 2, 29, 13, 45, 7), 1709214307);
    EXPECT_STREQ(formatTime(1709214307).c_str(), "2024-02-29 13:45:07");
    EXPECT_STREQ(formatTime(0).c_str(), "1970-01-01 00:00:00");
    // A year far beyond what the calendar functions can hold gives the empty text.
    EXPECT_STREQ(formatTime(INT64_MAX).c_str(), "");

    const int64_t now = getCurrentTime();
    EXPECT_LE(std::abs(now - int64_t(std::time(nullptr))), 1);
}

TEST(OperatingSystem, makeTimeTakesDaylightSavingAsNotInForce)
{
    // Central European time: one hour east of UTC, two in summer.
    ScopedEnvironment zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    const int64_t summerNoonUtc = 1719835200;  // 2024-07-01 12:00:00 UTC
    // 13:00 is taken as CET, one hour ahead, and gives 12:00 UTC. formatTime applies summer time,
    // two hours ahead, so the same moment reads 14:00 and the two are not inverse in summer.
    EXPECT_EQ(makeTime(2024, 7, 1, 13, 0, 0), summerNoonUtc);
    EXPECT_STREQ(formatTime(summerNoonUtc).c_str(), "2024-07-01 14:00:00");
}

TEST(OperatingSystem, sleepMsSleepsAtLeastTheTimeAsked)
{
    TTimer timer;
    sleepMs(20);
    EXPECT_GE(timer.getSeconds(), 0.020f);
    sleepMs(0);
    // A negative time must not turn into a huge unsigned wait.
    sleepMs(-5);
}

TEST(OperatingSystem, machineAndUser)
{
    EXPECT_GE(getProcessorCount(), 1);
    EXPECT_EQ(getProcessorCount(), int(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(getProcessId(), int(getpid()));
    EXPECT_STREQ(getOsName().c_str(), "Linux");
    EXPECT_TRUE(isVistaOrLater());

    // Zeroed and passed one byte short, so the name stays terminated even if it is cut.
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    EXPECT_STREQ(getComputerName().c_str(), host);

    const passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(getUserName().c_str(), entry->pw_name);

    const TString executable = getExecutablePath();
    EXPECT_TRUE(executable.startsWith("/", true));
    EXPECT_TRUE(executable.endsWith("/core_tests", true)) << executable.c_str();
}

TEST(OperatingSystem, documentsFolderFollowsTheXdgSettingElseHomeDocuments)
{
    TempFolder home;
    ScopedEnvironment homeVariable("HOME", home.path().c_str());
    ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(getProfileFolder().c_str(), home.path());
    // No settings file exists yet, so the Documents folder under HOME is the answer.
    EXPECT_EQ(getDocumentsFolder().c_str(), home / "Documents");

    struct Case { const char* line; std::string folder; };
    // A leading $HOME is replaced, other keys and comments are skipped, a trailing slash is cut,
    // and a path that is not absolute falls back to Documents.
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", home / "Papers"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs"},
        // "$HOME/" means the folder is not set.
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", home / "Documents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        home.writeFile(".config/user-dirs.dirs", c.line);
        EXPECT_EQ(getDocumentsFolder().c_str(), c.folder);
    }

    // XDG_CONFIG_HOME moves the settings file.
    TempFolder elsewhere;
    elsewhere.writeFile("user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Moved\"\n");
    ScopedEnvironment moved("XDG_CONFIG_HOME", elsewhere.path().c_str());
    EXPECT_EQ(getDocumentsFolder().c_str(), home / "Moved");
}

TEST(OperatingSystem, openUrlOpensOnlyWebAddresses)
{
    struct Case { const char* target; bool opened; };
    // Only http and https with something after the slashes pass, in either letter case. Blanks and
    // control characters are refused, and so is text in front of the scheme, which the opener
    // could read as an option.
    const Case cases[] = {
        {"https://example.com/a?b=c#d", true},
        {"http://example.com", true},
        {"HTTPS://example.com", true},
        {"https://", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"data/level.xml", false},
        {"-e https://example.com", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n--help", false},
        {"https://example.com/\t", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        launched.clear();
        EXPECT_EQ(openUrl(c.target, recordLaunch), c.opened);
        if (c.opened)
            EXPECT_EQ(launched, (std::vector<std::string>{"xdg-open", c.target}));
        else
            EXPECT_TRUE(launched.empty());
    }
}

TEST(OperatingSystem, shellOpenHandsTheOpenerAnAbsolutePath)
{
    // Files whose names look like an option or an address exist here: they open as files.
    TempFolder temp;
    temp.writeFile("-rf", "");
    temp.writeFile("javascript:alert(1)", "");
    temp.makeFolder("folder");
    ScopedWorkingDirectory inTemp(temp.path());
    // Asked after the change of folder, since the system may report the temporary path in another
    // form, such as with links resolved.
    const std::string current = currentDirectory().c_str();
    struct Case { const char* path; std::string opened; };
    // The leading slash keeps -rf from looking like an option and the other name from looking like
    // an address; the slash after folder is dropped.
    const Case cases[] = {
        {"-rf", current + "/-rf"},
        {"javascript:alert(1)", current + "/javascript:alert(1)"},
        {"folder/", current + "/folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        launched.clear();
        EXPECT_TRUE(shellOpen(c.path, recordLaunch));
        EXPECT_EQ(launched, (std::vector<std::string>{"xdg-open", c.opened}));
    }
}

TEST(OperatingSystem, shellOpenLaunchesNothingButAnExistingLocalFile)
{
    TempFolder temp;
    ScopedWorkingDirectory inTemp(temp.path());
    const char* refused[] = {"-x:y", "--help", "javascript:alert(1)", "file:///etc/passwd", "smb://server/share",
                             "http://example.com/", "c:\\windows", "", "missing.txt", "/no/such/file"};
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        launched.clear();
        bool opened = true;
        const std::string printed = printedBy([&] { opened = shellOpen(path, recordLaunch); });
        EXPECT_FALSE(opened);
        EXPECT_TRUE(launched.empty());
        EXPECT_EQ(printed, std::string("Refused to open \"") + path + "\": not an existing local file or folder\n");
    }
}

TEST(OperatingSystem, launchProgramStartsAProgramFromThePathWithoutAShell)
{
    TempFolder temp;
    // A shell would split this name at the blanks and the semicolon; handed over as one argument
    // it becomes one file name.
    const std::string marker = temp / "touched; echo no shell";
    const char* touch[] = {"touch", marker.c_str(), nullptr};
    ASSERT_TRUE(launchProgram(touch));
    // The program runs on its own; give it a moment.
    for (int i = 0; i < 500 && access(marker.c_str(), F_OK) != 0; i++)
        sleepMs(10);
    EXPECT_EQ(access(marker.c_str(), F_OK), 0);

    const char* missing[] = {"brokvale-no-such-program", nullptr};
    EXPECT_FALSE(launchProgram(missing));
}

TEST(OperatingSystem, clipboardIsNotAvailableInCore)
{
    EXPECT_FALSE(setClipboardText("text"));
}

#if defined(__x86_64__) || defined(__i386__)
TEST(OperatingSystem, setFpuModeSelectsPrecisionMasksExceptionsAndFlushesDenormals)
{
    fpu_control_t savedControl;
    _FPU_GETCW(savedControl);
    // The mode belongs to the thread, which later tests share, so both control registers are saved
    // and put back at the end.
    const unsigned savedCsr = _mm_getcsr();

    setFpuMode(1, false);
    fpu_control_t control;
    _FPU_GETCW(control);
    EXPECT_EQ(control & (_FPU_EXTENDED | _FPU_DOUBLE | _FPU_SINGLE), fpu_control_t(_FPU_DOUBLE));
    // The low six bits mask the six x87 exceptions; all set means none traps.
    EXPECT_EQ(control & 0x3f, 0x3f);
    // volatile forces the arithmetic to happen at run time under the new mode. The product, about
    // 1e-41, is below the normal float range and is flushed to 0.
    volatile float tiny = 1e-38f;
    volatile float product = tiny * 1e-3f;
    EXPECT_EQ(product, 0.0f);
    volatile double zero = 0.0;
    volatile double infinite = 1.0 / zero;  // masked: no trap
    EXPECT_GT(infinite, 1e308);

    setFpuMode(0, false);
    _FPU_GETCW(control);
    EXPECT_EQ(control & (_FPU_EXTENDED | _FPU_DOUBLE | _FPU_SINGLE), fpu_control_t(_FPU_SINGLE));

    _FPU_SETCW(savedControl);
    _mm_setcsr(savedCsr);
}

TEST(OperatingSystem, setFpuModeCanTrapDivisionByZero)
{
    // Runs in a child process, so the trap and the changed mode do not reach later tests. Exit
    // code 0 means the division went through; a signal or another code passes.
    EXPECT_EXIT(
        {
            setFpuMode(1, true);
            volatile double zero = 0.0;
            volatile double result = 1.0 / zero;
            (void)result;
            std::exit(0);
        },
        [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }, "");
}
#endif
