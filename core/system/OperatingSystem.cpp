#include "core/system/OperatingSystem.h"

#include "core/files/FileSystem.h"
#include "core/memory/Memory.h"
#include "core/system/Print.h"

#include <cerrno>
#include <cfenv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#include <xmmintrin.h>
#endif

extern char** environ;

namespace {

// Runs use(entry) on the password-database entry of the effective user; "" when there is none. The
// entry's texts live in a buffer that grows until they fit.
template <class Use>
TString withPasswordEntry(Use use)
{
    for (uint64_t size = 1024; size <= 1024 * 1024; size *= 2) {
        char* buffer = static_cast<char*>(memAlloc(size));
        if (!buffer)
            return TString();
        passwd entry;
        passwd* found = nullptr;
        const int error = getpwuid_r(geteuid(), &entry, buffer, size, &found);
        const TString result = error == 0 && found ? use(entry) : TString();
        memFree(buffer);
        if (error != ERANGE)
            return result;
    }
    return TString();
}

TString environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return TString(value ? value : "");
}

// The documents folder named in the XDG user-dirs file: XDG_DOCUMENTS_DIR="$HOME/..." or an absolute
// path. Empty when the file or the line is missing or names the home folder itself (which means unset).
TString xdgDocumentsFolder(const TString& home)
{
    TString config = environmentValue("XDG_CONFIG_HOME");
    if (!config.startsWith("/", true))
        config = home + "/.config";
    FILE* file = std::fopen((config + "/user-dirs.dirs").c_str(), "rb");
    if (!file)
        return TString();
    TString folder;
    char line[4096];
    while (std::fgets(line, sizeof(line), file)) {
        TString text(line);
        text.trim();
        const char* key = "XDG_DOCUMENTS_DIR=";
        if (!text.startsWith(key, true))
            continue;
        TString value = text.substr(int(std::strlen(key)));
        if (value.length() >= 2 && value.startsWith("\"", true) && value.endsWith("\"", true))
            value = value.substr(1, value.length() - 1);
        if (value == "$HOME" || value.startsWith("$HOME/", true))
            value = home + value.substr(5);
        else if (!value.startsWith("/", true))
            value = TString();
        folder = normalizePath(value);
        if (folder == normalizePath(home).c_str())
            folder = TString();
    }
    std::fclose(file);
    return folder;
}

// Finds a program in PATH; "" when it is not there. Empty PATH entries (the working folder, for a shell)
// are skipped, so that nothing in the game's folder is started by mistake.
TString findProgram(const char* name)
{
    if (std::strchr(name, '/'))
        return TString(name);
    TString path = environmentValue("PATH");
    if (path.length() == 0)
        path = "/usr/local/bin:/usr/bin:/bin";
    int start = 0;
    while (start < path.length()) {
        int end = path.find(":", start, true);
        if (end < 0)
            end = path.length();
        if (end > start) {
            const TString candidate = path.substr(start, end) + "/" + name;
            if (isFile(candidate) && access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return TString();
}

bool isWebAddress(const TString& target)
{
    if (!target.startsWith("http://", false) && !target.startsWith("https://", false))
        return false;
    const int prefix = target.startsWith("https://", false) ? 8 : 7;
    if (target.length() == prefix)
        return false;
    for (const char* c = target.c_str(); *c; c++) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte <= ' ' || byte == 0x7f)
            return false;
    }
    return true;
}

} // namespace

int getProcessorCount()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? int(count) : 1;
}

void sleepMs(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    timespec remaining;
    remaining.tv_sec = milliseconds / 1000;
    remaining.tv_nsec = long(milliseconds % 1000) * 1000000;
    // A signal cuts the sleep short; sleep on for what is left.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

int64_t getCurrentTime()
{
    return int64_t(std::time(nullptr));
}

int64_t makeTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm date = {};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_hour = hour;
    date.tm_min = minute;
    date.tm_sec = second;
    date.tm_isdst = 0;
    return int64_t(std::mktime(&date));
}

TString formatTime(int64_t time)
{
    const std::time_t value = std::time_t(time);
    std::tm date;
    if (!localtime_r(&value, &date))
        return TString();
    char text[256];
    const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &date);
    return length > 0 ? TString(text, int(length)) : TString();
}

TString getDocumentsFolder()
{
    const TString home = getProfileFolder();
    if (!home.c_str()[0])
        return TString();
    const TString folder = xdgDocumentsFolder(home);
    if (folder.c_str()[0])
        return folder;
    return normalizePath(home + "/Documents");
}

TString getProfileFolder()
{
    const TString home = environmentValue("HOME");
    if (home.startsWith("/", true))
        return normalizePath(home);
    return normalizePath(withPasswordEntry([](const passwd& entry) { return TString(entry.pw_dir); }));
}

TString getExecutablePath()
{
    // readlink fills the whole buffer when the path may have been cut, so the buffer grows until it fits.
    for (uint64_t size = 256; size <= 1024 * 1024; size *= 2) {
        char* buffer = static_cast<char*>(memAlloc(size));
        if (!buffer)
            return TString();
        const ssize_t length = readlink("/proc/self/exe", buffer, size);
        const TString result = length >= 0 && uint64_t(length) < size ? TString(buffer, int(length)) : TString();
        memFree(buffer);
        if (length < 0 || uint64_t(length) < size)
            return result;
    }
    return TString();
}

TString getComputerName()
{
    char name[HOST_NAME_MAX + 1];
    if (gethostname(name, sizeof(name)) != 0)
        return TString();
    name[HOST_NAME_MAX] = 0;
    return TString(name);
}

TString getUserName()
{
    return withPasswordEntry([](const passwd& entry) { return TString(entry.pw_name); });
}

TString getOsName()
{
    return TString("Linux");
}

int getProcessId()
{
    return int(getpid());
}

bool isVistaOrLater()
{
    return true;
}

bool launchProgram(const char* const* arguments)
{
    // Everything the children need is prepared here: between fork and exec a threaded process may only
    // make async-signal-safe calls.
    const TString program = findProgram(arguments[0]);
    if (!program.c_str()[0])
        return false;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The child starts the program as a grandchild and leaves at once, so the program is adopted by
        // init and nobody has to wait for it.
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            execve(program.c_str(), const_cast<char* const*>(arguments), environ);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool openUrl(const TString& target, TProgramLauncher launcher)
{
    if (!isWebAddress(target)) {
        printText(TString("Refused to open a target that is not an http or https address\n"));
        return false;
    }
    const char* arguments[] = {"xdg-open", target.c_str(), nullptr};
    return launcher(arguments);
}

bool shellOpen(const TString& path, TProgramLauncher launcher)
{
    // The opener takes text with a colon for an address of any scheme, and text starting with "-" for an
    // option, so it only ever gets an absolute path (which starts with "/") to something that exists here.
    const TString absolute = path.length() > 0 ? absolutePath(path) : TString();
    if (!absolute.startsWith("/", true) || !fileExists(absolute)) {
        printText("Refused to open \"" + path + "\": not an existing local file or folder\n");
        return false;
    }
    const char* arguments[] = {"xdg-open", absolute.c_str(), nullptr};
    return launcher(arguments);
}

bool setClipboardText(const TString& text)
{
    (void)text;
    return false;
}

void setFpuMode(int precision, bool trapDivideByZero)
{
#if defined(__x86_64__) || defined(__i386__)
    fpu_control_t control = 0;
    _FPU_GETCW(control);
    control &= ~fpu_control_t(_FPU_EXTENDED | _FPU_DOUBLE | _FPU_SINGLE);
    control |= precision == 0 ? _FPU_SINGLE : precision == 1 ? _FPU_DOUBLE : _FPU_EXTENDED;
    // Every x87 exception masked.
    control |= 0x3f;
    _FPU_SETCW(control);
    // SSE: every exception masked, flush-to-zero (bit 15) and denormals-are-zero (bit 6).
    _mm_setcsr(_mm_getcsr() | 0x1f80 | 0x8000 | 0x0040);
#else
    (void)precision;
#endif
    std::feclearexcept(FE_ALL_EXCEPT);
    if (trapDivideByZero)
        feenableexcept(FE_DIVBYZERO);
}
