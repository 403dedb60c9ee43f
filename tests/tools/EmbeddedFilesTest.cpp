/*
 * Checks the generated C++ table of embedded files: its exact text, when it is rewritten and how
 * it fails. Each test puts small inputs in a TempFolder, has t.h and t.cpp generated beside them,
 * and reads both back as text. The expected text contains the folder's own absolute paths, so it
 * is built at run time. The last argument of the writers is true only in the staleness test, where
 * an up-to-date table must be left alone.
 */
#include "tools/EmbeddedFiles.h"

#include "support/CapturedOutput.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Gives full paths in the order of names, which the expected table entries and offsets depend on.
TArray<TString> list(const TempFolder& folder, std::initializer_list<const char*> names)
{
    TArray<TString> files;
    for (const char* name : names)
        files.append(TString((folder / name).c_str()));
    return files;
}

// Explicit times make one file older or newer than another without waiting, and do not depend on
// how finely the file system records writes.
void setTime(const std::string& path, int secondsFromNow)
{
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() +
                                               std::chrono::seconds(secondsFromNow));
}

} // namespace

TEST(EmbeddedFiles, writesTheTableInItsFixedForm)
{
    TempFolder folder;
    folder.writeFile("a.glsl", "AB");
    // The explicit length keeps both bytes: built from the bare literal, the string would end at
    // its leading zero.
    folder.writeFile("b.glsl", std::string("\0\xff", 2));
    const TArray<TString> files = list(folder, {"a.glsl", "b.glsl"});
    ASSERT_TRUE(writeEmbeddedFileHeader((folder / "t.h").c_str(), (folder / "t.cpp").c_str(), files, false));

    const std::string a = folder / "a.glsl";
    const std::string b = folder / "b.glsl";
    // The contents lie end to end: a.glsl takes bytes 0 and 1, so b.glsl starts at offset 2 and
    // the array holds 2 + 2 = 4 bytes. The last byte, 0xff, must appear as 255, not as a negative
    // number.
    EXPECT_EQ(folder.readFile("t.cpp"), "int INCBIN_COUNT = 2;\n"
                                        "#include <cstddef>\n"
                                        "const char* INCBIN_PATH[2] = {\"" + a + "\", \"" + b + "\"};\n"
                                        "size_t INCBIN_OFFSET[2] = {0, 2};\n"
                                        "size_t INCBIN_SIZE[2] = {2, 2};\n"
                                        "unsigned char INCBIN_CONTENT[4] = {\n65,66,0,255};\n");
    EXPECT_EQ(folder.readFile("t.h"), "#define INCBIN\n"
                                      "#include <cstddef>\n"
                                      "extern int INCBIN_COUNT;\n"
                                      "extern const char* INCBIN_PATH[];\n"
                                      "extern size_t INCBIN_OFFSET[];\n"
                                      "extern size_t INCBIN_SIZE[];\n"
                                      "extern unsigned char INCBIN_CONTENT[];\n");
}

// With 33 bytes, one more than a full line, exactly one break must fall inside the content.
TEST(EmbeddedFiles, breaksTheContentEvery32BytesAndEscapesPaths)
{
    TempFolder folder;
    folder.writeFile("q\"\t.glsl", std::string(33, 'x'));
    ASSERT_TRUE(writeEmbeddedFileHeader((folder / "t.h").c_str(), (folder / "t.cpp").c_str(),
                                        list(folder, {"q\"\t.glsl"}), false));
    const std::string source = folder.readFile("t.cpp");
    std::string bytes = "\n";
    // Byte 32 opens the second line, and its comma stays at the end of the first: "120,", a line
    // break, then "120". 120 is the code of 'x'.
    for (int i = 0; i < 33; i++)
        bytes += std::string(i == 0 ? "" : ",") + (i == 32 ? "\n" : "") + "120";
    EXPECT_NE(source.find("INCBIN_CONTENT[33] = {" + bytes + "};\n"), std::string::npos) << source;
    // The quote gets a backslash and the tab becomes \011. An octal escape takes at most three
    // digits, so with all three written it cannot swallow a digit that follows in the name.
    EXPECT_NE(source.find("q\\\"\\011.glsl\"}"), std::string::npos) << source;
}

// The readable file comes first in the list, so the failure is met only at the second entry, and
// still neither output may exist.
TEST(EmbeddedFiles, anUnreadableFileFailsAndWritesNothing)
{
    TempFolder folder;
    folder.writeFile("a.glsl", "A");
    bool written = true;
    const std::string printed = printedBy([&] {
        written = writeEmbeddedFileHeader((folder / "t.h").c_str(), (folder / "t.cpp").c_str(),
                                          list(folder, {"a.glsl", "gone.glsl"}), false);
    });
    EXPECT_FALSE(written);
    EXPECT_EQ(printed, "Cannot read embedded file " + (folder / "gone.glsl") + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "t.cpp"));
    EXPECT_FALSE(std::filesystem::exists(folder / "t.h"));
}

// A header that begins with the table's own first line stays as it is, here shown by the extra "//
// kept" line; one that begins otherwise is replaced.
TEST(EmbeddedFiles, rewritesOnlyAHeaderThatIsNotTheTablesOwn)
{
    TempFolder folder;
    folder.writeFile("a.glsl", "A");
    const TArray<TString> files = list(folder, {"a.glsl"});
    folder.writeFile("t.h", "#define INCBIN\n// kept\n");
    ASSERT_TRUE(writeEmbeddedFileHeader((folder / "t.h").c_str(), (folder / "t.cpp").c_str(), files, false));
    EXPECT_EQ(folder.readFile("t.h"), "#define INCBIN\n// kept\n");
    folder.writeFile("t.h", "// something else\n");
    ASSERT_TRUE(writeEmbeddedFileHeader((folder / "t.h").c_str(), (folder / "t.cpp").c_str(), files, false));
    // rfind from position 0 can match only at the start, so this checks how the header begins.
    EXPECT_EQ(folder.readFile("t.h").rfind("#define INCBIN\n#include <cstddef>\n", 0), 0u);
}

TEST(EmbeddedFiles, regeneratesOnlyWhenStale)
{
    struct Case
    {
        const char* name;
        const char* header;
        const char* sourceFirstLine;
        int fileAge;  // seconds from now of a.glsl's time; the source is at now
        bool listExtraFile;
        bool stale;
    };
    // Each stale row departs from "current" in a single respect, so a failure points at the one
    // condition that was missed.
    const Case cases[] = {
        {"current", "#define INCBIN\n", "int INCBIN_COUNT = 1;", -100, false, false},
        {"a file newer than the source", "#define INCBIN\n", "int INCBIN_COUNT = 1;", 100, false, true},
        {"another count", "#define INCBIN\n", "int INCBIN_COUNT = 2;", -100, false, true},
        {"a file more in the list", "#define INCBIN\n", "int INCBIN_COUNT = 1;", -100, true, true},
        {"no count line", "#define INCBIN\n", "// int INCBIN_COUNT = 1;", -100, false, true},
        {"count in another case", "#define INCBIN\n", "int incbin_count = 1;", -100, false, true},
        {"another header", "#pragma once\n", "int INCBIN_COUNT = 1;", -100, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.writeFile("a.glsl", "A");
        folder.writeFile("b.glsl", "B");
        folder.writeFile("t.h", c.header);
        // The second line never occurs in a generated table, so any rewrite of t.cpp shows as a
        // difference from marker, even when the count line comes out the same.
        const std::string marker = std::string(c.sourceFirstLine) + "\n// old table\n";
        folder.writeFile("t.cpp", marker);
        // The times are set after all the writes, since a later write would refresh them. b.glsl
        // is always older than the source, so the row that lists it is stale through its two files
        // against a count of 1, not through age.
        setTime(folder / "t.cpp", 0);
        setTime(folder / "a.glsl", c.fileAge);
        setTime(folder / "b.glsl", -100);
        const TArray<TString> files = c.listExtraFile ? list(folder, {"a.glsl", "b.glsl"}) : list(folder, {"a.glsl"});
        ASSERT_TRUE(writeEmbeddedFileHeader((folder / "t.h").c_str(), (folder / "t.cpp").c_str(), files, true));
        // The call returns true whether it rewrites or not, so only the content tells the two
        // apart.
        EXPECT_EQ(folder.readFile("t.cpp") != marker, c.stale);
    }
}

// The files are created in another order than the one expected: by byte value 'B' (66) comes
// before 'a' (97) and 'b' (98), where an order that ignores case would put a.glsl first.
TEST(EmbeddedFiles, folderListsItsPlainFilesInByteOrder)
{
    TempFolder folder;
    folder.writeFile("s/b.glsl", "B");
    folder.writeFile("s/B.glsl", "C");
    folder.writeFile("s/a.glsl", "A");
    folder.writeFile("s/sub/c.glsl", "D");
    const TString shaders = (folder / "s").c_str();
    ASSERT_TRUE(writeEmbeddedFolder((folder / "t.h").c_str(), (folder / "t.cpp").c_str(), shaders, false));
    const std::string source = folder.readFile("t.cpp");
    const std::string s = folder / "s/";
    EXPECT_NE(source.find("{\"" + s + "B.glsl\", \"" + s + "a.glsl\", \"" + s + "b.glsl\"}"), std::string::npos)
        << source;
    // The contents follow the same order: C, A, B give 67,65,66. The size of 3 also shows that the
    // file in the subfolder was left out.
    EXPECT_NE(source.find("INCBIN_CONTENT[3] = {\n67,65,66};"), std::string::npos) << source;
    bool written = true;
    // A folder that does not exist is an error with a message of its own, not an empty table.
    const std::string printed = printedBy([&] {
        written = writeEmbeddedFolder((folder / "t.h").c_str(), (folder / "t.cpp").c_str(), (folder / "none").c_str(), false);
    });
    EXPECT_FALSE(written);
    EXPECT_EQ(printed, "Cannot list embedded folder " + (folder / "none") + "\n");
}
