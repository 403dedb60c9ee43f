// core/system/OperatingSystem.h
// The thin layer over the operating system: processor count, sleeping, calendar time, the user's folders,
// the machine's and user's names, opening web addresses and the floating-point mode. A TString result is
// empty whenever the system call fails. Nothing here prints except the refusals of openUrl and shellOpen.
// Threads: any thread (setFpuMode changes only the calling thread's mode).
#pragma once
#include "core/text/TString.h"

#include <cstdint>

// Number of logical processors online; at least 1.
int getProcessorCount();
// Suspends the calling thread for at least the given time.
void sleepMs(int milliseconds);

// Calendar time in seconds since 1970.
int64_t getCurrentTime();
// The local calendar time of a date (month 1..12, year in full), daylight saving time taken as not in
// force; -1 when the date cannot be represented.
int64_t makeTime(int year, int month, int day, int hour, int minute, int second);
// The local time as "%Y-%m-%d %H:%M:%S"; empty when the time cannot be converted.
TString formatTime(int64_t time);

// The user's documents folder (the XDG documents folder, else $HOME/Documents), not created here.
TString getDocumentsFolder();
// The user's home folder ($HOME, else the password database).
TString getProfileFolder();
// Full path of the running program.
TString getExecutablePath();
TString getComputerName();
// Name of the effective user.
TString getUserName();
// Always "Linux".
TString getOsName();
int getProcessId();
// Always true: kept for callers that ask about the operating system's generation.
bool isVistaOrLater();

// Starts a program without waiting for it and without a shell: arguments[0] is the program (searched in
// PATH when it holds no slash), the list ends with a null pointer. True when the program was started.
using TProgramLauncher = bool (*)(const char* const* arguments);
bool launchProgram(const char* const* arguments);

// Opens a web address in the user's browser through xdg-open. Only "http://" and "https://" addresses
// without blanks or control characters are opened: the address may come from a level script, and any
// other target (a file, a program) would run with the user's rights. Anything else is refused with a
// printed line. Returns true when the opener was started. Tests pass their own launcher.
bool openUrl(const TString& target, TProgramLauncher launcher = launchProgram);
// Opens a file or folder with its default application through xdg-open, always by its absolute path. A
// path to nothing that exists here (an address of any scheme, an option-like text) is refused with a
// printed line and nothing is started. Returns true when the opener was started.
bool shellOpen(const TString& path, TProgramLauncher launcher = launchProgram);
// Puts text on the clipboard. The clipboard needs the platform layer's window system, which core does not
// use: always false for now.
bool setClipboardText(const TString& text);

// x87 precision: 0 gives 24 bits, 1 gives 53 bits, anything else 64 bits. Every floating-point exception
// is masked except divide-by-zero when trapDivideByZero is set (it then raises SIGFPE); denormal results
// and operands are flushed to zero.
void setFpuMode(int precision, bool trapDivideByZero);
