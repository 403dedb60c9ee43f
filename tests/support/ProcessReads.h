// tests/support/ProcessReads.h
// What the process has read from files so far, for tests that a refused file was not read.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>

// The kernel's count of bytes the process has read ("rchar" of /proc/self/io), or 0 where it is not kept.
inline uint64_t bytesReadByProcess()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return 0;
}
