// Screen capture without a window: frame names, the folder rule, every handed-over frame written before
// stop, and the WAV file in step with the frames.
#include "game/TScreenCapture.h"

#include "audioengine/TAudioMixer.h"
#include "audioengine/TWavReader.h"
#include "core/streams/TFileInputStream.h"
#include "graphics/TPngReader.h"

#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Points the user folder into a temporary home, so the folder rule and the emptying of old
// captures work on files of the test's own. No window or graphics context is set up: the tests
// hand the pixels over themselves.
class ScreenCapture : public testing::Test
{
protected:
    TempFolder home;
    // Declared after home because its initialiser reads home's path; the reverse order of
    // destruction also ends this setting before the folder object goes.
    ScopedEnvironment homeVariable{"HOME", home.path().c_str()};
    ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", nullptr};
    std::string userFolder() const { return home / "Documents/Brokvale"; }
};

TEST(ScreenCaptureNames, framesArePaddedToFourDigits)
{
    // Four digits are a minimum width, not a limit: 7 gains three zeros, while 10000 keeps all
    // five of its digits.
    const struct
    {
        int frame;
        const char* name;
    } cases[] = {{0, "0000.png"}, {7, "0007.png"}, {123, "0123.png"}, {1000, "1000.png"}, {10000, "10000.png"}};
    for (const auto& c : cases)
        EXPECT_EQ(TScreenCapture::frameFileName(c.frame, true), c.name);
    EXPECT_EQ(TScreenCapture::frameFileName(7, false), "0007.jpg");
}

TEST_F(ScreenCapture, onlyAFolderInsideTheUserFolderMayBeEmptied)
{
    // A bare prefix comparison would not pass these cases: "/../elsewhere" starts with the user
    // folder's text but leads to a sibling of it, and "/capture/../../.." climbs back to home. The
    // user folder itself is refused too, with or without a trailing slash.
    const std::string user = userFolder();
    const struct
    {
        std::string folder;
        bool allowed;
    } cases[] = {
        {user + "/capture", true},
        {user + "/takes/one", true},
        {user, false},
        {user + "/", false},
        {user + "/../elsewhere", false},
        {user + "/capture/../../..", false},
        {home.path(), false},
        {"/", false},
        {"", false},
        {"capture", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(TScreenCapture::isAllowedFolder(c.folder.c_str()), c.allowed);
    }
    // The refusal has to come before anything is deleted, so a file already in the refused folder
    // must survive the call.
    home.writeFile("keep/file.txt", "kept");
    TScreenCapture* capture = nullptr;
    EXPECT_FALSE(TScreenCapture::create(capture, (home / "keep").c_str(), 0, 0, 4, 4, nullptr, 60, true));
    EXPECT_EQ(capture, nullptr);
    EXPECT_EQ(home.readFile("keep/file.txt"), "kept");
}

TEST_F(ScreenCapture, everyFrameHandedOverIsWrittenBeforeStopAndAnOldFolderIsEmptied)
{
    const std::string folder = userFolder() + "/take";
    home.writeFile("Documents/Brokvale/take/old.txt", "old");
    constexpr int width = 5, height = 3;  // rows of 15 bytes: not a multiple of 4
    TScreenCapture* capture = nullptr;
    // The area is given by two corners, so 10 to 15 and 20 to 23 make an image of 5 by 3 pixels.
    ASSERT_TRUE(TScreenCapture::create(capture, folder.c_str(), 10, 20, 10 + width, 20 + height, nullptr, 60, true));
    EXPECT_EQ(home.readFile("Documents/Brokvale/take/old.txt"), "");
    std::vector<uint8_t> rgb(width * height * 3);
    for (int frame = 0; frame < 8; frame++) {
        // The 45 bytes of a frame run upwards from frame * 30, reaching 210 + 44 = 254 in the last
        // one. Nothing wraps, and the same byte differs in every frame, so a swapped or repeated
        // frame shows.
        for (size_t i = 0; i < rgb.size(); i++)
            rgb[i] = uint8_t(frame * 30 + i);
        // The next pass overwrites this same buffer, so a frame still read from it after the
        // return would come out with later bytes.
        capture->handOver(rgb.data());
    }
    TScreenCapture::stop(capture);
    EXPECT_EQ(capture, nullptr);

    for (int frame = 0; frame < 8; frame++) {
        SCOPED_TRACE(frame);
        const TString path = TString(folder.c_str()) + "/" + TScreenCapture::frameFileName(frame, true);
        TFileInputStream in;
        ASSERT_TRUE(in.open(path.c_str()));
        TPngReader reader;
        ASSERT_TRUE(reader.open(in, in.size(), false));
        ASSERT_EQ(reader.getWidth(), width);
        ASSERT_EQ(reader.getHeight(), height);
        std::vector<uint8_t> back(rgb.size());
        ASSERT_TRUE(reader.read(back.data(), true));
        for (size_t i = 0; i < back.size(); i++)
            ASSERT_EQ(back[i], uint8_t(frame * 30 + i)) << i;
    }
}

TEST_F(ScreenCapture, thirtyFramesAtThirtyPerSecondRecordOneSecondOfSound)
{
    const std::string folder = userFolder() + "/sound";
    auto mixer = std::make_unique<TAudioMixer>(nullptr);
    TScreenCapture* capture = nullptr;
    ASSERT_TRUE(TScreenCapture::create(capture, folder.c_str(), 0, 0, 2, 2, mixer.get(), 30, false));
    const uint8_t rgb[2 * 2 * 3] = {};
    // What frame does, with the pixels handed over directly: the read-back needs a window.
    for (int frame = 0; frame < 30; frame++) {
        capture->handOver(rgb);
        capture->advanceAudio();
    }
    TScreenCapture::stop(capture);
    EXPECT_EQ(mixer->device, nullptr);  // the mixer's own device is back

    TFileInputStream in;
    ASSERT_TRUE(in.open((folder + "/audio.wav").c_str()));
    TWavReader wav;
    ASSERT_TRUE(wav.open(&in));
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_EQ(wav.bits, 16);
    // Nothing has been read yet, so this is the whole sound: each frame adds 44100 / 30 = 1470
    // samples per channel, and 30 frames make 44100, at 2 channels of 2 bytes.
    EXPECT_EQ(wav.bytesLeft, 44100 * 4);
}

} // namespace
