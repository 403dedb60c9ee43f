/*
 * Reports a broken precondition on standard error, flushing it before abort ends the process.
 */
#include "core/system/Assert.h"

#include <cstdio>
#include <cstdlib>

void assertFailed(const char* expression, const char* file, int line)
{
    std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", expression, file, line);
    std::fflush(stderr);
    std::abort();
}
