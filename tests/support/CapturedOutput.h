// tests/support/CapturedOutput.h
// Runs code with standard output and standard error captured and returns what it printed to standard
// output (messages through printText); what the libraries wrote to standard error is dropped. Check the
// results after the call: a failed check inside would print into the capture and go unseen.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>

template <class Function>
std::string printedBy(Function&& function)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::forward<Function>(function)();
    testing::internal::GetCapturedStderr();
    return testing::internal::GetCapturedStdout();
}

// all without the lines a game without a GL context prints for the palette textures it cannot make
// ("Cannot create a texture of format ..."), which a headless game's load prints whatever the level.
inline std::string withoutPaletteLines(const std::string& all)
{
    std::string kept;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        end = end == std::string::npos ? all.size() : end + 1;
        const std::string line = all.substr(start, end - start);
        if (line.rfind("Cannot create a texture of format ", 0) != 0)
            kept += line;
        start = end;
    }
    return kept;
}
