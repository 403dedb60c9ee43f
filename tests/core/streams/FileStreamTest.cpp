/*
 * Checks the file input and output streams against real files in a temporary folder. The tests
 * prepare a file with the folder's helper or an output stream, run the stream under test, then
 * compare its results, counters and state with what was stored. An output stream has to be closed
 * or destroyed before its file is read back, because written bytes may still wait in a buffer. The
 * round-trip test joins both directions: values come back only when read with the types and in the
 * order they were written.
 */
#include "core/files/FileSystem.h"
#include "core/streams/TFileInputStream.h"
#include "core/streams/TFileOutputStream.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

TEST(TFileInputStream, aMissingFileLeavesTheStreamClosedWithItsPath)
{
    TempFolder temp;
    const std::string path = temp / "missing.bin";
    TFileInputStream stream(path.c_str());
    EXPECT_FALSE(stream.isOpen());
    EXPECT_EQ(stream.path().c_str(), path);
    // Nothing is dereferenced on a stream that never opened.
    char byte = 0;
    EXPECT_EQ(stream.size(), -1);
    EXPECT_FALSE(stream.read(&byte, 1));
    EXPECT_TRUE(stream.eof());
    EXPECT_EQ(stream.readInt32(), 0);
    EXPECT_TRUE(stream.error());
}

TEST(TFileInputStream, sizeKeepsTheReadPosition)
{
    TempFolder temp;
    temp.writeFile("empty", "");
    temp.writeFile("abc", "abcdef");

    TFileInputStream empty((temp / "empty").c_str());
    ASSERT_TRUE(empty.isOpen());
    EXPECT_EQ(empty.size(), 0);

    // Two bytes are read before and after measuring: getting "cd" next shows that size() leaves
    // the position at offset 2.
    TFileInputStream stream((temp / "abc").c_str());
    char bytes[4] = {};
    ASSERT_TRUE(stream.read(bytes, 2));
    EXPECT_EQ(stream.size(), 6);
    ASSERT_TRUE(stream.read(bytes, 2));
    EXPECT_EQ(std::string(bytes, 2), "cd");
}

TEST(TFileInputStream, endOfFileTurnsTrueOnlyAfterAReadRanIntoIt)
{
    TempFolder temp;
    temp.writeFile("five", "12345");
    TFileInputStream stream((temp / "five").c_str());
    char bytes[8] = {};
    ASSERT_TRUE(stream.read(bytes, 5));
    EXPECT_FALSE(stream.eof());
    EXPECT_FALSE(stream.read(bytes, 1));
    EXPECT_TRUE(stream.eof());
    // Asking for nothing succeeds even at the end of the file.
    EXPECT_TRUE(stream.read(bytes, 0));

    // A short read leaves what it got in the buffer.
    ASSERT_TRUE(stream.open((temp / "five").c_str()));
    // Clearing first puts a zero behind the five bytes that arrive, so they can be compared as a
    // string.
    std::memset(bytes, 0, sizeof(bytes));
    EXPECT_FALSE(stream.read(bytes, 8));
    EXPECT_STREQ(bytes, "12345");
}

TEST(TFileInputStream, aFileOfTwoGibibytesOrMoreHasNoSize)
{
    TempFolder temp;
    temp.writeFile("huge", "");
    // A sparse file: no disk space is used.
    ASSERT_EQ(truncate((temp / "huge").c_str(), 2147483648LL), 0);
    TFileInputStream stream((temp / "huge").c_str());
    ASSERT_TRUE(stream.isOpen());
    EXPECT_EQ(stream.size(), -1);
    EXPECT_EQ(fileSize(TString((temp / "huge").c_str())), -1);

    // The stream stays open while the file shrinks by one byte to the largest signed 32-bit value,
    // so size() has to measure at each call.
    ASSERT_EQ(truncate((temp / "huge").c_str(), 2147483647LL), 0);
    EXPECT_EQ(stream.size(), 2147483647);
}

TEST(TFileOutputStream, appendKeepsTheOldContentAndOtherwiseTheFileIsEmptied)
{
    TempFolder temp;
    const std::string path = temp / "out.txt";
    {
        // The inner braces destroy the stream, which stores its bytes before readFile looks; there
        // is no close() here.
        TFileOutputStream stream(path.c_str(), false);
        ASSERT_TRUE(stream.isOpen());
        EXPECT_TRUE(stream.writeData("abc", 3));
        EXPECT_EQ(stream.tell(), 3);
    }
    EXPECT_EQ(temp.readFile("out.txt"), "abc");
    {
        TFileOutputStream stream(path.c_str(), true);
        EXPECT_TRUE(stream.writeData("de", 2));
        EXPECT_TRUE(stream.close());
        EXPECT_STREQ(stream.path().c_str(), "");
    }
    EXPECT_EQ(temp.readFile("out.txt"), "abcde");
    {
        TFileOutputStream stream(path.c_str(), false);
        EXPECT_TRUE(stream.writeData("x", 1));
    }
    EXPECT_EQ(temp.readFile("out.txt"), "x");
}

TEST(TFileStreams, typedValuesRoundTripAndCountersRestartAtEachOpen)
{
    TempFolder temp;
    // Backslashes are normalised before the file is opened.
    const std::string written = temp.path() + "\\round.bin";
    TFileOutputStream out;
    ASSERT_TRUE(out.open(written.c_str(), false));
    // path() gives back the text as it was passed, backslash included, though the file opened is
    // round.bin inside the folder.
    EXPECT_EQ(out.path().c_str(), written);
    out.writeInt32(-123456);
    out.writeFloat32(1.5f);
    out.writeString("brokvale");
    out.writeUint16(513);
    // The string takes nine bytes, eight characters and a closing zero, which makes 19 in all.
    EXPECT_EQ(out.bytesWritten(), 4u + 4u + 9u + 2u);
    EXPECT_TRUE(out.close());
    ASSERT_TRUE(out.open((temp / "other.bin").c_str(), false));
    EXPECT_EQ(out.bytesWritten(), 0u);
    out.close();

    TFileInputStream in((temp / "round.bin").c_str());
    ASSERT_TRUE(in.isOpen());
    EXPECT_EQ(in.readInt32(), -123456);
    EXPECT_EQ(in.readFloat32(), 1.5f);
    EXPECT_STREQ(in.readString().c_str(), "brokvale");
    EXPECT_EQ(in.readUint16(), 513);
    EXPECT_FALSE(in.error());
    EXPECT_EQ(in.bytesRead(), 19u);
    ASSERT_TRUE(in.open((temp / "round.bin").c_str()));
    EXPECT_EQ(in.bytesRead(), 0u);
}

TEST(TFileOutputStream, aWriteThatCannotBeStoredIsReportedByClose)
{
    // /dev/full accepts the open and the buffered write, then fails when the bytes go out.
    TFileOutputStream stream("/dev/full", false);
    if (!stream.isOpen())
        GTEST_SKIP() << "no /dev/full";
    // Success here means only that the buffer took the bytes, so a caller learns of the failed
    // store from close().
    EXPECT_TRUE(stream.writeData("abc", 3));
    EXPECT_FALSE(stream.close());
    EXPECT_FALSE(stream.isOpen());
}

TEST(TFileOutputStream, aClosedStreamRefusesWrites)
{
    TFileOutputStream stream;
    EXPECT_FALSE(stream.isOpen());
    EXPECT_FALSE(stream.write("a", 1));
    EXPECT_EQ(stream.tell(), -1);
    // Closing a stream that was never opened counts as success.
    EXPECT_TRUE(stream.close());

    TempFolder temp;
    // Opening for writing does not create missing parent folders.
    EXPECT_FALSE(stream.open((temp / "no/such/folder/file").c_str(), false));
    EXPECT_FALSE(stream.isOpen());
}
