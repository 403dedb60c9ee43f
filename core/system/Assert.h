// core/system/Assert.h
// Checks of our own preconditions. A broken one is a programmer error inside the system, never bad
// data from outside (bad data gets a false result and a message). Active unless NDEBUG is defined;
// the sanitizer test build keeps them on so that tests can catch them.
#pragma once

// Prints the failed expression and where it stands to standard error, then aborts.
[[noreturn]] void assertFailed(const char* expression, const char* file, int line);

#ifdef NDEBUG
// Not evaluated, but still seen by the compiler, so names used only in checks raise no warnings.
#define TASSERT(condition) ((void)sizeof(!(condition)))
#else
#define TASSERT(condition) ((condition) ? (void)0 : assertFailed(#condition, __FILE__, __LINE__))
#endif
