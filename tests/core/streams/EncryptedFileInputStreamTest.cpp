// Scrambled twins: the rule, reading in pieces, the end rules, the twin name and the key setting. The
// twins are made here with the same rule (applying it twice gives the plain bytes back).
#include "core/streams/EncryptedFileInputStream.h"
#include "core/streams/ScrambleKey.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

const char otherA[] =
    "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdefABCDEF"
    "0123456789abcdefABCDEF0123456789abcdefab";
const char otherB[] = "fedcba9876543210FEDCBA9876543210fedcba9876543210FEDCBA987";

class EncryptedFileInputStreamTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = std::filesystem::temp_directory_path() / ("brokvale-twins-" + std::to_string(getpid()));
        std::filesystem::create_directories(mFolder);
    }
    void TearDown() override { std::filesystem::remove_all(mFolder); }

    // Writes plain scrambled with key as the twin of name and returns the twin's path.
    std::string makeTwin(const char* name, Bytes plain, const ScrambleKey& key = ScrambleKey())
    {
        unscrambleBuffer(reinterpret_cast<char*>(plain.data()), 0, plain.size(), key);
        const std::string path = scrambledTwinPath((mFolder / name).string().c_str()).c_str();
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(plain.data()), static_cast<long>(plain.size()));
        return path;
    }

    Bytes readRaw(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    std::filesystem::path mFolder;
};

Bytes sampleBytes(size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    return bytes;
}

}

TEST_F(EncryptedFileInputStreamTest, storedBytesFollowTheRule)
{
    // A zero byte at offset p is stored as A[p mod 128] ^ B[p mod 57].
    const std::string path = makeTwin("zeros.bin", Bytes(8000, 0));
    const Bytes stored = readRaw(path);
    ASSERT_EQ(stored.size(), 8000u);
    const ScrambleKey key;
    for (size_t p = 0; p < stored.size(); p++)
        ASSERT_EQ(stored[p], key.maskAt(p)) << p;
    // The key's characters are hexadecimal digit codes, so every mask is the exclusive-or of two of them.
    const std::string digits = "0123456789abcdefABCDEF";
    for (size_t p = 0; p < 185; p++) {
        bool found = false;
        for (char a : digits)
            for (char b : digits)
                found = found || static_cast<uint8_t>(a ^ b) == stored[p];
        ASSERT_TRUE(found) << p;
    }
    // Offsets 0 and 128 use the same character of A but different characters of B (128 mod 57 = 14):
    // the pattern does not repeat at 128, only at 128 * 57 = 7296.
    bool differsAt128 = false;
    for (size_t p = 0; p + 128 < 7296; p++)
        differsAt128 = differsAt128 || stored[p] != stored[p + 128];
    EXPECT_TRUE(differsAt128);
    for (size_t p = 0; p + 7296 < stored.size(); p++)
        ASSERT_EQ(stored[p], stored[p + 7296]);
}

TEST_F(EncryptedFileInputStreamTest, readsThePlainBytesInAnyPieces)
{
    const Bytes plain = sampleBytes(10000);
    const std::string path = makeTwin("sample.png", plain);
    EXPECT_NE(readRaw(path), plain);

    EncryptedFileInputStream whole(path.c_str());
    ASSERT_TRUE(whole.isOpen());
    EXPECT_EQ(whole.size(), 10000);
    Bytes once(plain.size());
    EXPECT_TRUE(whole.readData(once.data(), once.size()));
    EXPECT_EQ(once, plain);

    // 100 + 28 bytes give the same as one read of 128, and the position carries over between reads.
    EncryptedFileInputStream pieces(path.c_str());
    Bytes split(plain.size());
    EXPECT_TRUE(pieces.readData(split.data(), 100));
    EXPECT_TRUE(pieces.readData(split.data() + 100, 28));
    EXPECT_EQ(pieces.size(), 10000);  // measuring leaves the read position alone
    EXPECT_TRUE(pieces.readData(split.data() + 128, plain.size() - 128));
    EXPECT_EQ(split, plain);
    EXPECT_EQ(pieces.bytesRead(), plain.size());

    // Read exactly to the end: eof turns true only once a read runs into it.
    EXPECT_FALSE(pieces.eof());
    uint8_t byte = 0;
    EXPECT_FALSE(pieces.readData(&byte, 1));
    EXPECT_TRUE(pieces.eof());
}

TEST_F(EncryptedFileInputStreamTest, shortReadUnscramblesWhatArrived)
{
    const Bytes plain = sampleBytes(300);
    const std::string path = makeTwin("short.ogg", plain);
    EncryptedFileInputStream stream(path.c_str());
    Bytes buffer(500, 0);
    EXPECT_FALSE(stream.readData(buffer.data(), buffer.size()));
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), buffer.begin()));
    EXPECT_EQ(stream.readUint8(), 0);
    EXPECT_TRUE(stream.error());
}

TEST_F(EncryptedFileInputStreamTest, emptyMissingAndClosedTwins)
{
    const std::string path = makeTwin("empty.wav", Bytes());
    EncryptedFileInputStream empty(path.c_str());
    ASSERT_TRUE(empty.isOpen());
    EXPECT_EQ(empty.size(), 0);
    uint8_t byte = 0;
    EXPECT_FALSE(empty.readData(&byte, 1));
    EXPECT_TRUE(empty.eof());
    EXPECT_TRUE(empty.readData(&byte, 0));

    EncryptedFileInputStream missing;
    EXPECT_FALSE(missing.open((mFolder / "missing.png.bve").string().c_str()));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.path(), (mFolder / "missing.png.bve").string().c_str());
    EXPECT_FALSE(missing.readData(&byte, 1));
    EXPECT_TRUE(missing.eof());
    EXPECT_EQ(missing.size(), -1);

    empty.close();
    EXPECT_FALSE(empty.isOpen());
    EXPECT_EQ(empty.path(), "");
    EXPECT_FALSE(empty.readData(&byte, 1));
}

TEST_F(EncryptedFileInputStreamTest, reopeningStartsAtOffsetZero)
{
    const Bytes plain = sampleBytes(200);
    const std::string path = makeTwin("again.lua", plain);
    EncryptedFileInputStream stream(path.c_str());
    Bytes first(50);
    EXPECT_TRUE(stream.readData(first.data(), first.size()));
    EXPECT_TRUE(stream.open(path.c_str()));
    EXPECT_EQ(stream.bytesRead(), 0u);
    Bytes all(200);
    EXPECT_TRUE(stream.readData(all.data(), all.size()));
    EXPECT_EQ(all, plain);
}

TEST(ScrambledTwin, nameCarriesTheWholePlainName)
{
    EXPECT_EQ(scrambledTwinPath("data/gfx/x.png"), "data/gfx/x.png.bve");
    EXPECT_EQ(scrambledTwinPath("a.ogg"), "a.ogg.bve");
    EXPECT_EQ(scrambledTwinPath("noextension"), "noextension.bve");
}

TEST(ScrambleKey, acceptsOnlyHexTextsOfTheRightLengths)
{
    ScrambleKey key;
    const ScrambleKey original;
    struct Case { const char* name; const char* a; const char* b; bool accepted; };
    const std::string shortA(otherA, 127);
    std::string badCharacterB = otherB;
    badCharacterB[3] = 'g';
    const Case cases[] = {
        {"both valid", otherA, otherB, true},
        {"a one short", shortA.c_str(), otherB, false},
        {"b with a non-hex character", otherA, badCharacterB.c_str(), false},
        {"b given as a", otherB, otherA, false},
        {"null", nullptr, otherB, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrambleKey attempt;
        EXPECT_EQ(attempt.set(c.a, c.b), c.accepted);
        // A refused setting leaves the key as it was.
        if (!c.accepted) {
            EXPECT_EQ(attempt.maskAt(5), original.maskAt(5));
        }
    }
    ASSERT_TRUE(key.set(otherA, otherB));
    EXPECT_EQ(key.maskAt(0), static_cast<uint8_t>('0' ^ 'f'));
    EXPECT_EQ(key.maskAt(130), static_cast<uint8_t>(otherA[2] ^ otherB[130 % 57]));
}

TEST_F(EncryptedFileInputStreamTest, twinsMadeWithAnotherKeyNeedThatKey)
{
    ScrambleKey other;
    ASSERT_TRUE(other.set(otherA, otherB));
    const Bytes plain = sampleBytes(1000);
    const std::string path = makeTwin("other.dds", plain, other);

    EncryptedFileInputStream withKey(path.c_str(), other);
    Bytes read(plain.size());
    EXPECT_TRUE(withKey.readData(read.data(), read.size()));
    EXPECT_EQ(read, plain);

    EncryptedFileInputStream withDefault(path.c_str());
    EXPECT_TRUE(withDefault.readData(read.data(), read.size()));
    EXPECT_NE(read, plain);
}
