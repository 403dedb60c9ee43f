/*
 * Exercises the path functions on plain strings and the file functions on real entries in a
 * temporary folder. Path splitting is checked against a table and against std::filesystem. The
 * remaining tests create files, folders, links and a pipe, call one operation and then look at
 * what is left on disk. Listing and searching append to the caller's array, so several tests put
 * an entry in first and expect it to stay in front.
 */
#include "core/files/FileSystem.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

TString text(const std::string& value)
{
    return TString(value.c_str());
}

// The second template parameter is left open so that arrays declared with a different one, such as
// TArray<TString, 4>, convert too.
template <int N>
std::vector<std::string> toVector(const TArray<TString, N>& names)
{
    std::vector<std::string> result;
    for (const TString& name : names)
        result.emplace_back(name.c_str());
    return result;
}

// One input with the three results expected from it: the cleaned path, its folder and its last
// part.
struct PathCase
{
    const char* path;
    const char* normalized;
    const char* directory;
    const char* fileName;
};

// Backslashes become slashes and repeated slashes collapse, except that a leading pair of
// backslashes is kept for a server name. A slash at the end means the path names a folder, so a/b/
// gives the folder a/b and an empty file name, while a/b would give a and b.
const PathCase pathCases[] = {
    {"a\\b//c/", "a/b/c", "a/b/c", ""},
    {"\\\\server\\share", "\\\\server/share", "\\\\server", "share"},
    {"a///b", "a/b", "a", "b"},
    {"a/b/c.txt", "a/b/c.txt", "a/b", "c.txt"},
    {"a\\b\\c.txt", "a/b/c.txt", "a/b", "c.txt"},
    {"c.txt", "c.txt", "", "c.txt"},
    {"a/b/", "a/b", "a/b", ""},
    {"", "", "", ""},
    // The Linux root survives: a lone slash, and the folder of a file directly in it.
    {"/", "/", "/", ""},
    {"/a", "/a", "/", "a"},
    {"//usr//lib/", "/usr/lib", "/usr/lib", ""},
    {"/usr/lib/libz.so", "/usr/lib/libz.so", "/usr/lib", "libz.so"},
};

} // namespace

TEST(FileSystem, pathTable)
{
    for (const PathCase& c : pathCases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(normalizePath(c.path).c_str(), c.normalized);
        EXPECT_STREQ(pathDirectory(c.path).c_str(), c.directory);
        EXPECT_STREQ(pathFileName(c.path).c_str(), c.fileName);
    }
}

TEST(FileSystem, pathPartsAgreeWithTheStandardLibraryOnPlainPaths)
{
    const char* paths[] = {"a/b/c.txt", "/usr/lib/libz.so", "c.txt", "/a", "a//b//c", "x/.hidden", "/x/y/z"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        // The reference is built from the normalized path because the standard library keeps
        // doubled slashes: the parent of a//b//c would be a//b, not a/b.
        const std::filesystem::path reference(normalizePath(path).c_str());
        EXPECT_EQ(pathDirectory(path).c_str(), reference.parent_path().string());
        EXPECT_EQ(pathFileName(path).c_str(), reference.filename().string());
    }
}

TEST(FileSystem, existenceTests)
{
    TempFolder temp;
    temp.writeFile("dir/file.txt", "abc");
    const std::string file = temp / "dir/file.txt";
    // Existing and being a file are separate answers: /dev/null exists but is neither a regular
    // file nor a folder. Backslashes and a slash at the end must not change the result.
    struct Case { std::string path; bool exists, file, directory; };
    const Case cases[] = {
        {file, true, true, false},
        {temp / "dir\\file.txt", true, true, false},
        {temp / "dir", true, false, true},
        {temp / "dir/", true, false, true},
        {temp / "missing", false, false, false},
        {"", false, false, false},
        {"/dev/null", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fileExists(text(c.path)), c.exists);
        EXPECT_EQ(isFile(text(c.path)), c.file);
        EXPECT_EQ(isDirectory(text(c.path)), c.directory);
    }
}

TEST(FileSystem, createDirectoriesMakesTheParentsAndRefusesAnExistingFolder)
{
    TempFolder temp;
    EXPECT_TRUE(createDirectories(text(temp / "x/y/z")));
    EXPECT_TRUE(isDirectory(text(temp / "x")));
    EXPECT_TRUE(isDirectory(text(temp / "x/y")));
    EXPECT_TRUE(isDirectory(text(temp / "x/y/z")));
    // False here means that nothing was created, not that the folder is missing; a caller that
    // only needs the folder has to test for it separately.
    EXPECT_FALSE(createDirectories(text(temp / "x/y/z")));
    // An existing parent is no obstacle, as x is already there and only w is new.
    EXPECT_TRUE(createDirectories(text(temp / "x\\w\\")));
    EXPECT_TRUE(isDirectory(text(temp / "x/w")));
}

// Names are ordered by byte value, not by number or alphabet: 10 comes before 9 because 1 is less
// than 9, capitals come before small letters, and the underscore lies between them. Only the new
// names are sorted; the entry already in the array stays first.
TEST(FileSystem, listDirectoryAppendsNamesInByteOrder)
{
    TempFolder temp;
    for (const char* name : {"b", "B", "a.txt", "_z", "10", "9"})
        temp.writeFile(name, "x");
    temp.makeFolder("sub");

    TArray<TString> names;
    names.append(TString("kept"));
    ASSERT_TRUE(listDirectory(text(temp.path()), names, true));
    EXPECT_EQ(toVector(names), (std::vector<std::string>{"kept", "10", "9", "B", "_z", "a.txt", "b", "sub"}));

    TArray<TString, 4> files;
    // The last argument decides whether folders are listed, so sub is missing from this result.
    ASSERT_TRUE(listDirectory(text(temp.path() + "/"), files, false));
    EXPECT_EQ(toVector(files), (std::vector<std::string>{"10", "9", "B", "_z", "a.txt", "b"}));

    TArray<TString> empty;
    ASSERT_TRUE(listDirectory(text(temp / "sub"), empty, true));
    EXPECT_EQ(empty.count(), 0);
}

TEST(FileSystem, listDirectoryOfAFileOrAMissingPathFailsAndAddsNothing)
{
    TempFolder temp;
    temp.writeFile("file", "x");
    for (const std::string& path : {temp / "file", temp / "missing", std::string()}) {
        SCOPED_TRACE(path);
        TArray<TString> names;
        names.append(TString("kept"));
        EXPECT_FALSE(listDirectory(text(path), names, true));
        EXPECT_EQ(names.count(), 1);
    }
}

// A folder with contents must survive untouched when recursion is off. A missing path and an empty
// one count as failures even with recursion on, so true means something was removed.
TEST(FileSystem, deletePathWithoutRecursionRemovesOnlyFilesAndEmptyFolders)
{
    TempFolder temp;
    temp.writeFile("full/file", "x");
    temp.makeFolder("empty");
    temp.writeFile("single", "x");

    EXPECT_FALSE(deletePath(text(temp / "full"), false));
    EXPECT_TRUE(isFile(text(temp / "full/file")));
    EXPECT_TRUE(deletePath(text(temp / "empty"), false));
    EXPECT_FALSE(fileExists(text(temp / "empty")));
    EXPECT_TRUE(deletePath(text(temp / "single"), false));
    EXPECT_FALSE(fileExists(text(temp / "single")));
    EXPECT_FALSE(deletePath(text(temp / "missing"), true));
    EXPECT_FALSE(deletePath(TString(), true));
}

TEST(FileSystem, recursiveDeleteRemovesLinksButNeverWhatTheyPointTo)
{
    TempFolder temp;
    temp.writeFile("outside/keep.txt", "keep");
    temp.writeFile("tree/a/b/file", "x");
    temp.writeFile("tree/top", "x");
    ASSERT_EQ(symlink((temp / "outside").c_str(), (temp / "tree/a/folderLink").c_str()), 0);
    ASSERT_EQ(symlink((temp / "outside/keep.txt").c_str(), (temp / "tree/fileLink").c_str()), 0);
    ASSERT_EQ(symlink((temp / "nowhere").c_str(), (temp / "tree/dangling").c_str()), 0);

    EXPECT_TRUE(deletePath(text(temp / "tree"), true));
    // Looks at the entry itself without following links, so a leftover link would be noticed even
    // if its target were gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp / "tree")));
    EXPECT_EQ(temp.readFile("outside/keep.txt"), "keep");

    // A link given directly is removed itself, even a link to a folder.
    ASSERT_EQ(symlink((temp / "outside").c_str(), (temp / "link").c_str()), 0);
    EXPECT_TRUE(deletePath(text(temp / "link"), true));
    EXPECT_EQ(temp.readFile("outside/keep.txt"), "keep");
}

// Entries are visited in name order and a folder is searched at its place in that order, so
// everything below sub comes before zz.png. Results are relative to root even when the search
// starts in a subfolder: starting in sub still gives sub/e.png.
TEST(FileSystem, findFilesRecursiveReportsRelativePathsDepthFirst)
{
    TempFolder temp;
    temp.writeFile("root/b.txt", "x");
    temp.writeFile("root/a.png", "x");
    temp.writeFile("root/sub/e.png", "x");
    temp.writeFile("root/sub/deeper/d.png", "x");
    temp.writeFile("root/sub/c.txt", "x");
    temp.writeFile("root/zz.png", "x");
    temp.writeFile("outside/o.png", "x");
    // Neither a cycle back to root nor a way out of it is followed.
    ASSERT_EQ(symlink((temp / "root").c_str(), (temp / "root/sub/loop").c_str()), 0);
    // The link's name matches *.png, so its absence from the results shows that links are neither
    // reported nor followed.
    ASSERT_EQ(symlink((temp / "outside").c_str(), (temp / "root/out.png").c_str()), 0);
    const TString root = text(temp / "root");

    struct Case { const char* subdir; const char* pattern; std::vector<std::string> found; };
    // The pattern is tested against file names with case respected, so *.PNG finds nothing. The
    // pattern sub matches only a folder, and folders are not reported. An empty pattern matches
    // nothing, and a missing start folder gives an empty result.
    const Case cases[] = {
        {"", "*.png", {"a.png", "sub/deeper/d.png", "sub/e.png", "zz.png"}},
        {"", "*", {"a.png", "b.txt", "sub/c.txt", "sub/deeper/d.png", "sub/e.png", "zz.png"}},
        {"", "*.txt", {"b.txt", "sub/c.txt"}},
        {"", "b*", {"b.txt"}},
        {"", "sub", {}},
        {"", "", {}},
        {"", "*.PNG", {}},
        {"sub", "*.png", {"sub/deeper/d.png", "sub/e.png"}},
        {"missing", "*", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subdir) + " " + c.pattern);
        TArray<TString> out;
        findFilesRecursive(root, TString(c.subdir), out, c.pattern);
        EXPECT_EQ(toVector(out), c.found);
    }

    TArray<TString> out;
    out.append(TString("kept"));
    findFiles(root, out, "*.txt");
    EXPECT_EQ(toVector(out), (std::vector<std::string>{"kept", "b.txt", "sub/c.txt"}));
}

TEST(FileSystem, moveSizeAndModificationTime)
{
    TempFolder temp;
    temp.writeFile("a", "12345");
    EXPECT_EQ(fileSize(text(temp / "a")), 5);
    // A missing file and a folder both report size 0, so 0 alone does not prove that an empty file
    // exists.
    EXPECT_EQ(fileSize(text(temp / "missing")), 0);
    EXPECT_EQ(fileSize(text(temp.path())), 0);
    // A named pipe is measured from its entry: no open waits for a writer that never comes.
    ASSERT_EQ(mkfifo((temp / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(fileSize(text(temp / "pipe")), 0);

    struct stat status;
    ASSERT_EQ(stat((temp / "a").c_str(), &status), 0);
    // The time is in whole seconds, as in st_mtime, and 0 stands for a file that cannot be found.
    EXPECT_EQ(fileModificationTime(text(temp / "a")), uint64_t(status.st_mtime));
    EXPECT_EQ(fileModificationTime(text(temp / "missing")), 0u);

    EXPECT_TRUE(moveFile(text(temp / "a"), text(temp / "b")));
    EXPECT_FALSE(fileExists(text(temp / "a")));
    EXPECT_EQ(temp.readFile("b"), "12345");
    // The source was moved away just before, so the second move has nothing to work on and must
    // report failure.
    EXPECT_FALSE(moveFile(text(temp / "a"), text(temp / "c")));
}

TEST(FileSystem, currentAndAbsolutePaths)
{
    const std::string current = std::filesystem::current_path().string();
    EXPECT_EQ(currentDirectory().c_str(), current);
    // A relative path is joined to the current folder and normalized in the same step; one that is
    // already absolute is only normalized.
    EXPECT_EQ(absolutePath("x\\y//z").c_str(), current + "/x/y/z");
    EXPECT_STREQ(absolutePath("/a//b/").c_str(), "/a/b");
}
