#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// Every file a level names is read through the one bounded reader (core/files/LevelFile.h): the check
// lists any other file read in the game's sources, and none may be found.
TEST(FileReads, everyLevelFileGoesThroughTheBoundedReader)
{
    const std::string command = std::string("python3 ") + BROKVALE_SOURCE_DIR + "/tools/file-reads.py 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string printed;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        printed.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << printed;
    EXPECT_EQ(printed, "");
}
