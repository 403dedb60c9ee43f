// fuzz/QuietStandardOutput.h
// For fuzz targets whose code under test prints a line for nearly every input: standard output goes to
// /dev/null before the first input, so the log shows only libFuzzer's own report (on standard error).
// Include it in exactly one file of the target: it defines the target's LLVMFuzzerInitialize.
#pragma once
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // When it cannot be redirected the lines only clutter the log.
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    return 0;
}
