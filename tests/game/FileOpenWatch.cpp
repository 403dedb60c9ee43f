#include "game/FileOpenWatch.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <utility>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

class LevelAccount;
class LevelFile;
class LevelFileBytes;
class TString;
enum class LevelFileKind : int;

namespace {

// The open's own arguments of openat2 (linux/openat2.h, which older systems lack).
struct OpenHow
{
    uint64_t flags;
    uint64_t mode;
    uint64_t resolve;
};

constexpr int maxFolders = 4;
constexpr int maxOpens = 4096;
constexpr int maxPath = 512;

struct Note
{
    char path[maxPath];
    const char* how;
    bool throughReader;
};

// What a watch sees: everything but watching is read and written under the lock. Set up before any code
// runs, since the C library's openers are called before main.
struct Watch
{
    std::atomic<bool> watching{false};
    char folders[maxFolders][PATH_MAX] = {};
    size_t folderLengths[maxFolders] = {};
    int folderCount = 0;
    std::mutex lock;
    Note notes[maxOpens] = {};
    int noted = 0;
    int dropped = 0;
};
constinit Watch watch;

// The depth of the bounded reader's calls on this thread: an open made at a depth above 0 is its own.
thread_local int readerDepth = 0;

// The C library's own function of that name: the next definition after this program's.
void* realFunction(std::atomic<void*>& slot, const char* name)
{
    void* function = slot.load(std::memory_order_acquire);
    if (function)
        return function;
    function = dlsym(RTLD_NEXT, name);
    if (!function) {
        static const char message[] = "FileOpenWatch: the C library has no function the program interposes\n";
        (void)!write(2, message, sizeof(message) - 1);
        std::abort();
    }
    slot.store(function, std::memory_order_release);
    return function;
}

template <typename Function>
Function real(std::atomic<void*>& slot, const char* name)
{
    return reinterpret_cast<Function>(realFunction(slot, name));
}

bool readsWith(int flags)
{
    return (flags & O_PATH) == 0 && (flags & O_ACCMODE) != O_WRONLY;
}

bool readsWith(const char* mode)
{
    return mode && (std::strchr(mode, 'r') || std::strchr(mode, '+'));
}

// Notes the file behind descriptor when a watch runs and it is a regular file below a watched folder. The
// caller's errno is kept: the open's own result stays as the C library left it.
void note(int descriptor, bool reads, const char* how)
{
    if (descriptor < 0 || !reads || !watch.watching.load(std::memory_order_acquire))
        return;
    const int savedErrno = errno;
    struct stat status;
    char link[64];
    char path[PATH_MAX];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", descriptor);
    const ssize_t length = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)
                               ? readlink(link, path, sizeof(path) - 1)
                               : -1;
    if (length > 0) {
        path[length] = '\0';
        const std::lock_guard<std::mutex> held(watch.lock);
        for (int i = 0; i < watch.folderCount; i++) {
            const size_t folderLength = watch.folderLengths[i];
            if (size_t(length) <= folderLength || std::strncmp(path, watch.folders[i], folderLength) != 0 ||
                path[folderLength] != '/')
                continue;
            if (watch.noted == maxOpens) {
                watch.dropped++;
                break;
            }
            Note& kept = watch.notes[watch.noted++];
            std::snprintf(kept.path, sizeof(kept.path), "%s", path + folderLength + 1);
            kept.how = how;
            kept.throughReader = readerDepth > 0;
            break;
        }
    }
    errno = savedErrno;
}

void note(FILE* file, bool reads, const char* how)
{
    if (file)
        note(fileno(file), reads, how);
}

// The mode of an open that creates a file (or a nameless one), which then follows the flags.
bool takesMode(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

std::atomic<void*> realOpen, realOpen64, realOpenat, realOpenat64, realOpen2, realOpen64_2, realOpenat2,
    realOpenat64_2, realCreat, realCreat64, realFopen, realFopen64, realFreopen, realFreopen64, realSyscall;

// Looked up as the program starts, so that a first call from a signal handler or a thread the program did
// not make never waits in the dynamic linker; a call made before this runs looks its function up itself.
__attribute__((constructor)) void findRealFunctions()
{
    const std::pair<std::atomic<void*>*, const char*> functions[] = {
        {&realOpen, "open"}, {&realOpen64, "open64"}, {&realOpenat, "openat"}, {&realOpenat64, "openat64"},
        {&realOpen2, "__open_2"}, {&realOpen64_2, "__open64_2"}, {&realOpenat2, "__openat_2"},
        {&realOpenat64_2, "__openat64_2"}, {&realCreat, "creat"}, {&realCreat64, "creat64"}, {&realFopen, "fopen"},
        {&realFopen64, "fopen64"}, {&realFreopen, "freopen"}, {&realFreopen64, "freopen64"},
        {&realSyscall, "syscall"}};
    for (const auto& [slot, name] : functions)
        realFunction(*slot, name);
}

} // namespace

// The program's definitions of the C library's openers, under their C names whatever the headers make of
// them (a large-file build turns open into open64).
extern "C" {
int watchedOpen(const char* path, int flags, ...) __asm__("open");
int watchedOpen64(const char* path, int flags, ...) __asm__("open64");
int watchedOpenat(int folder, const char* path, int flags, ...) __asm__("openat");
int watchedOpenat64(int folder, const char* path, int flags, ...) __asm__("openat64");
int watchedOpen2(const char* path, int flags) __asm__("__open_2");
int watchedOpen64_2(const char* path, int flags) __asm__("__open64_2");
int watchedOpenat2(int folder, const char* path, int flags) __asm__("__openat_2");
int watchedOpenat64_2(int folder, const char* path, int flags) __asm__("__openat64_2");
int watchedCreat(const char* path, mode_t mode) __asm__("creat");
int watchedCreat64(const char* path, mode_t mode) __asm__("creat64");
FILE* watchedFopen(const char* path, const char* mode) __asm__("fopen");
FILE* watchedFopen64(const char* path, const char* mode) __asm__("fopen64");
FILE* watchedFreopen(const char* path, const char* mode, FILE* stream) __asm__("freopen");
FILE* watchedFreopen64(const char* path, const char* mode, FILE* stream) __asm__("freopen64");
long watchedSyscall(long number, ...) __asm__("syscall");
}

#define MODE_ARGUMENT(flags, last)                                                                                   \
    mode_t mode = 0;                                                                                               \
    if (takesMode(flags)) {                                                                                        \
        va_list arguments;                                                                                         \
        va_start(arguments, last);                                                                                 \
        mode = mode_t(va_arg(arguments, int));                                                                     \
        va_end(arguments);                                                                                         \
    }

int watchedOpen(const char* path, int flags, ...)
{
    MODE_ARGUMENT(flags, flags)
    const int result = real<int (*)(const char*, int, ...)>(realOpen, "open")(path, flags, mode);
    note(result, readsWith(flags), "open");
    return result;
}

int watchedOpen64(const char* path, int flags, ...)
{
    MODE_ARGUMENT(flags, flags)
    const int result = real<int (*)(const char*, int, ...)>(realOpen64, "open64")(path, flags, mode);
    note(result, readsWith(flags), "open64");
    return result;
}

int watchedOpenat(int folder, const char* path, int flags, ...)
{
    MODE_ARGUMENT(flags, flags)
    const int result = real<int (*)(int, const char*, int, ...)>(realOpenat, "openat")(folder, path, flags, mode);
    note(result, readsWith(flags), "openat");
    return result;
}

int watchedOpenat64(int folder, const char* path, int flags, ...)
{
    MODE_ARGUMENT(flags, flags)
    const int result = real<int (*)(int, const char*, int, ...)>(realOpenat64, "openat64")(folder, path, flags, mode);
    note(result, readsWith(flags), "openat64");
    return result;
}

#undef MODE_ARGUMENT

int watchedOpen2(const char* path, int flags)
{
    const int result = real<int (*)(const char*, int)>(realOpen2, "__open_2")(path, flags);
    note(result, readsWith(flags), "__open_2");
    return result;
}

int watchedOpen64_2(const char* path, int flags)
{
    const int result = real<int (*)(const char*, int)>(realOpen64_2, "__open64_2")(path, flags);
    note(result, readsWith(flags), "__open64_2");
    return result;
}

int watchedOpenat2(int folder, const char* path, int flags)
{
    const int result = real<int (*)(int, const char*, int)>(realOpenat2, "__openat_2")(folder, path, flags);
    note(result, readsWith(flags), "__openat_2");
    return result;
}

int watchedOpenat64_2(int folder, const char* path, int flags)
{
    const int result = real<int (*)(int, const char*, int)>(realOpenat64_2, "__openat64_2")(folder, path, flags);
    note(result, readsWith(flags), "__openat64_2");
    return result;
}

// creat opens for writing alone: nothing is read, so nothing is noted; it is here so that no road to a
// file passes the program by.
int watchedCreat(const char* path, mode_t mode)
{
    const int result = real<int (*)(const char*, mode_t)>(realCreat, "creat")(path, mode);
    note(result, false, "creat");
    return result;
}

int watchedCreat64(const char* path, mode_t mode)
{
    const int result = real<int (*)(const char*, mode_t)>(realCreat64, "creat64")(path, mode);
    note(result, false, "creat64");
    return result;
}

FILE* watchedFopen(const char* path, const char* mode)
{
    FILE* result = real<FILE* (*)(const char*, const char*)>(realFopen, "fopen")(path, mode);
    note(result, readsWith(mode), "fopen");
    return result;
}

FILE* watchedFopen64(const char* path, const char* mode)
{
    FILE* result = real<FILE* (*)(const char*, const char*)>(realFopen64, "fopen64")(path, mode);
    note(result, readsWith(mode), "fopen64");
    return result;
}

FILE* watchedFreopen(const char* path, const char* mode, FILE* stream)
{
    FILE* result = real<FILE* (*)(const char*, const char*, FILE*)>(realFreopen, "freopen")(path, mode, stream);
    note(result, readsWith(mode), "freopen");
    return result;
}

FILE* watchedFreopen64(const char* path, const char* mode, FILE* stream)
{
    FILE* result = real<FILE* (*)(const char*, const char*, FILE*)>(realFreopen64, "freopen64")(path, mode, stream);
    note(result, readsWith(mode), "freopen64");
    return result;
}

// The system call by its number: all six arguments are passed on, as the C library's own takes them, the
// last from the caller's stack whether it gave one or not (which the address checks would call an overflow).
__attribute__((no_sanitize("address"))) long watchedSyscall(long number, ...)
{
    va_list arguments;
    va_start(arguments, number);
    long a[6];
    for (long& argument : a)
        argument = va_arg(arguments, long);
    va_end(arguments);
    const long result = real<long (*)(long, ...)>(realSyscall, "syscall")(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    if (number == SYS_open)
        note(int(result), readsWith(int(a[1])), "syscall(open)");
    else if (number == SYS_openat)
        note(int(result), readsWith(int(a[2])), "syscall(openat)");
#ifdef SYS_openat2
    else if (number == SYS_openat2 && result >= 0)  // the kernel read its open_how: it is there to read
        note(int(result), readsWith(int(reinterpret_cast<const OpenHow*>(a[2])->flags)), "syscall(openat2)");
#endif
    return result;
}

// The bounded reader's three ways in: the link gives every call of them from another object to these
// (tests/CMakeLists.txt), which mark the span of the call on the thread.
extern "C" {
bool __real__ZN9LevelFile4openE13LevelFileKindRK7TString(LevelFile* file, LevelFileKind kind, const TString& path);
bool __real__ZN9LevelFile6rewindEv(LevelFile* file);
bool __real__Z13readLevelFile13LevelFileKindRK7TStringR14LevelFileBytesP12LevelAccount(
    LevelFileKind kind, const TString& path, LevelFileBytes& out, LevelAccount* account);

bool __wrap__ZN9LevelFile4openE13LevelFileKindRK7TString(LevelFile* file, LevelFileKind kind, const TString& path)
{
    readerDepth++;
    const bool opened = __real__ZN9LevelFile4openE13LevelFileKindRK7TString(file, kind, path);
    readerDepth--;
    return opened;
}

bool __wrap__ZN9LevelFile6rewindEv(LevelFile* file)
{
    readerDepth++;
    const bool back = __real__ZN9LevelFile6rewindEv(file);
    readerDepth--;
    return back;
}

bool __wrap__Z13readLevelFile13LevelFileKindRK7TStringR14LevelFileBytesP12LevelAccount(
    LevelFileKind kind, const TString& path, LevelFileBytes& out, LevelAccount* account)
{
    readerDepth++;
    const bool read = __real__Z13readLevelFile13LevelFileKindRK7TStringR14LevelFileBytesP12LevelAccount(kind, path, out, account);
    readerDepth--;
    return read;
}
}

FileOpenWatch::FileOpenWatch(const std::vector<std::string>& folders)
{
    const std::lock_guard<std::mutex> held(watch.lock);
    watch.folderCount = 0;
    for (const std::string& folder : folders) {
        if (watch.folderCount == maxFolders || !realpath(folder.c_str(), watch.folders[watch.folderCount]))
            continue;
        watch.folderLengths[watch.folderCount] = std::strlen(watch.folders[watch.folderCount]);
        watch.folderCount++;
    }
    watch.noted = 0;
    watch.dropped = 0;
    watch.watching.store(true, std::memory_order_release);
}

FileOpenWatch::~FileOpenWatch()
{
    watch.watching.store(false, std::memory_order_release);
    // An open being noted holds the lock: the folders change only after it is done.
    const std::lock_guard<std::mutex> held(watch.lock);
    watch.folderCount = 0;
}

std::vector<WatchedOpen> FileOpenWatch::opens() const
{
    const std::lock_guard<std::mutex> held(watch.lock);
    std::vector<WatchedOpen> opens;
    for (int i = 0; i < watch.noted; i++)
        opens.push_back({watch.notes[i].path, watch.notes[i].how, watch.notes[i].throughReader});
    return opens;
}

int FileOpenWatch::dropped() const
{
    const std::lock_guard<std::mutex> held(watch.lock);
    return watch.dropped;
}

std::string outsideReader(const std::vector<WatchedOpen>& opens)
{
    std::string lines;
    for (const WatchedOpen& open : opens)
        if (!open.throughReader)
            lines += open.path + " by " + open.how + "\n";
    return lines;
}

bool readThroughReader(const std::vector<WatchedOpen>& opens, const std::string& path)
{
    for (const WatchedOpen& open : opens)
        if (open.path == path && open.throughReader)
            return true;
    return false;
}
