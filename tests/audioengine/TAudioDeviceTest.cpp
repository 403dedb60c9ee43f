#include "MixerSupport.h"
#include "support/CapturedOutput.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioBus.h"
#include "audioengine/TAudioDeviceWavFile.h"
#include "audioengine/TAudioDeviceSdl.h"
#include "audioengine/TAudioEffect.h"
#include "audioengine/TAudioVoice.h"
#include "audioengine/TWavReader.h"
#include "core/streams/TMemoryStream.h"
#include "core/system/OperatingSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// Counts the blocks that pass the master node and remembers their sizes.
class BlockCounter : public TAudioEffect
{
public:
    void process(float* left, float* right, int frames) override
    {
        (void)left, (void)right;
        calls++;
        if (frames != 1024)
            otherSizes++;
        totalFrames += frames;
    }
    std::atomic<int> calls = 0;
    std::atomic<int> otherSizes = 0;
    std::atomic<int64_t> totalFrames = 0;
};

// Waits until the device has pulled count blocks; false after two seconds (a hung device).
bool waitForBlocks(const BlockCounter& counter, int count)
{
    for (int i = 0; i < 400 && counter.calls < count; i++)
        sleepMs(5);
    return counter.calls >= count;
}

struct AdvanceCase
{
    const char* name;
    std::vector<double> steps;
    std::vector<int64_t> frames;  // rendered after each step
};

} // namespace

TEST(TAudioDeviceWavFile, advanceRendersWhatTheTimeCallsFor)
{
    const AdvanceCase cases[] = {
        {"1/30 s three times", {1.0 / 30, 1.0 / 30, 1.0 / 30}, {1470, 1470, 1470}},
        {"one frame", {1.0 / 44100}, {1}},
        {"less than half a frame renders nothing yet", {0.00001, 0.00001, 0.00001}, {0, 1, 0}},
        {"a step longer than one block", {0.5}, {22050}},
        {"NaN changes nothing", {std::nan(""), 1.0 / 44100}, {0, 1}},
    };
    for (const AdvanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TAudioMixer mixer(nullptr);
        BlockCounter counter;
        mixer.addEffect(&counter);
        TAudioDeviceWavFile device;
        mixer.setDevice(&device);
        int64_t before = 0;
        for (size_t i = 0; i < c.steps.size(); i++) {
            device.advance(c.steps[i]);
            EXPECT_EQ(device.framesDone() - before, c.frames[i]) << i;
            EXPECT_EQ(counter.totalFrames, device.framesDone()) << i;
            before = device.framesDone();
        }
        mixer.setDevice(nullptr);
    }
}

TEST(TAudioDeviceWavFile, anHourOfFramesDoesNotDrift)
{
    TAudioMixer mixer(nullptr);
    TAudioDeviceWavFile device;
    device.open(&mixer);
    for (int i = 0; i < 108000; i++)
        device.advance(1.0 / 30);
    EXPECT_EQ(device.framesDone(), int64_t(3600) * 44100);
    device.close();
}

TEST(TAudioDeviceWavFile, recordsASineThroughGainsAndRamps)
{
    // A 1 kHz tone at volume 0.5, then 1: the recorded file holds the closed form, sample by sample.
    TAudioMixer mixer(nullptr);
    std::vector<int16_t> tone(44100);
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = int16_t(std::lround(20000.0 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 44100.0)));
    TAudioVoice* voice = mixer.createBus()->createVoice();
    voice->setBuffer(makeBuffer(mixer, tone, 44100, 1));
    voice->volume = 0.5f;
    voice->play();

    TMemoryStream file;
    TAudioDeviceWavFile device;
    mixer.setDevice(&device);
    device.startRecording(&file);
    device.advance(1024.0 / 44100);
    voice->volume = 1.0f;
    device.advance(1024.0 / 44100);
    ASSERT_TRUE(device.stopRecording());

    TWavReader reader;
    ASSERT_TRUE(reader.open(&file));
    EXPECT_EQ(reader.channels, 2);
    EXPECT_EQ(reader.rate, 44100);
    ASSERT_EQ(reader.bytesLeft, 2048 * 4);
    std::vector<int16_t> recorded(2048 * 2);
    reader.read(recorded.data(), 2048 * 4);
    for (int i = 0; i < 2048; i++) {
        const float t = float(i % 1024) / 1024.0f;
        const float gain = i < 1024 ? 0.5f : (1.0f - t) * 0.5f + t * 1.0f;
        ASSERT_EQ(recorded[size_t(2 * i)], expectedOutput(sampleValue(tone[size_t(i)]) * gain)) << i;
    }
    mixer.setDevice(nullptr);
}

TEST(TAudioDeviceWavFile, resampledToneHasTheExpectedFrequency)
{
    // A 441 Hz tone at 22,050 Hz played at pitch 1.5 sounds at 661.5 Hz: count the rising zero crossings
    // of one recorded second.
    TAudioMixer mixer(nullptr);
    std::vector<int16_t> tone(22050 * 2);
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = int16_t(std::lround(16000.0 * std::sin(2.0 * M_PI * 441.0 * double(i) / 22050.0 + 0.1)));
    TAudioVoice* voice = mixer.createBus()->createVoice();
    voice->setBuffer(makeBuffer(mixer, tone, 22050, 1));
    voice->pitch = 1.5f;
    voice->play();
    TMemoryStream file;
    TAudioDeviceWavFile device;
    device.open(&mixer);
    device.startRecording(&file);
    device.advance(1.0);
    ASSERT_TRUE(device.stopRecording());
    const int16_t* samples = reinterpret_cast<const int16_t*>(file.data() + 44);
    int crossings = 0;
    for (int i = 1; i < 44100; i++)
        crossings += samples[2 * (i - 1)] < 0 && samples[2 * i] >= 0;
    EXPECT_NEAR(crossings, 661.5, 1.0);
    device.close();
}

TEST(TAudioDeviceWavFile, notRecordingStillMovesTheVoicesOn)
{
    TAudioMixer mixer(nullptr);
    TAudioVoice* voice = mixer.createBus()->createVoice();
    voice->setBuffer(makeBuffer(mixer, std::vector<int16_t>(44100, 1000), 44100, 1));
    voice->play();
    TMemoryStream file;
    TAudioDeviceWavFile device;
    device.open(&mixer);
    device.advance(0.1);
    EXPECT_NEAR(voice->position, 0.1, 1e-9);
    device.startRecording(&file);
    EXPECT_FALSE(device.stopRecording());
    EXPECT_EQ(file.size(), 0u);
    device.close();
    // Without a mixer nothing is rendered.
    device.advance(0.1);
    EXPECT_EQ(device.framesDone(), 4410);
}

TEST(TAudioDeviceSdl, dummyDriverPullsBlocksOfOneThousandFrames)
{
    ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    TAudioMixer mixer(nullptr);
    BlockCounter counter;
    mixer.addEffect(&counter);
    TAudioDeviceSdl device;
    ASSERT_TRUE(device.open(&mixer));
    EXPECT_TRUE(waitForBlocks(counter, 3));
    device.close();
    EXPECT_EQ(counter.otherSizes, 0);
    // No mix runs after close.
    const int calls = counter.calls;
    sleepMs(100);
    EXPECT_EQ(counter.calls, calls);
}

TEST(TAudioDeviceSdl, failedOpenPrintsOnceAndClosesAtOnce)
{
    ScopedEnvironment driver("SDL_AUDIODRIVER", "no-such-driver");
    TAudioMixer mixer(nullptr);
    TAudioDeviceSdl device;
    bool opened = true;
    const std::string printed = printedBy([&] { opened = device.open(&mixer); });
    EXPECT_FALSE(opened);
    EXPECT_EQ(printed, "unable to open WAVE_MAPPER device\n"
                       "No sound device opened (Audio target 'no-such-driver' not available): the game runs "
                       "without sound\n");
    device.close();
    device.close();
    // The mixer's constructor ignores the failure; its destructor closes.
    printedBy([&] {
        TAudioDeviceSdl output;
        TAudioMixer silent(&output);
    });
}

// Without SDL_AUDIODRIVER the drivers are tried one by one. On a machine without a sound card the player
// reads our two lines, not ALSA's errors on standard error; on one with a card the device opens quietly.
TEST(TAudioDeviceSdl, theDefaultProbeFailsQuietlyWithoutACard)
{
    ScopedEnvironment driver("SDL_AUDIODRIVER", nullptr);
    // PulseAudio and PipeWire look for a server at these: none is there.
    TempFolder folder;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.path().c_str());
    ScopedEnvironment pulse("PULSE_SERVER", "unix:/nonexistent/pulse");
    TAudioMixer mixer(nullptr);
    TAudioDeviceSdl device;
    bool opened = false;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    opened = device.open(&mixer);
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string printed = testing::internal::GetCapturedStdout();
    device.close();
    if (opened) {
        EXPECT_EQ(printed, "");
        return;
    }
    EXPECT_EQ(printed.find("unable to open WAVE_MAPPER device\nNo sound device opened ("), 0u) << printed;
    EXPECT_NE(printed.find("): the game runs without sound\n"), std::string::npos) << printed;
    EXPECT_EQ(errors.find("ALSA lib"), std::string::npos) << errors;
}

TEST(TAudioDeviceSdl, switchingDevicesWhileAVoicePlays)
{
    // The screen recorder's switch, many times over, while SDL's thread pulls: no deadlock between the
    // device's lock and the mixer's.
    ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    TAudioDeviceSdl card;
    TAudioMixer mixer(&card);
    TAudioVoice* voice = mixer.createBus()->createVoice();
    voice->setBuffer(makeBuffer(mixer, std::vector<int16_t>(4096, 3000), 44100, 1));
    voice->loop = true;
    voice->play();
    TAudioDeviceWavFile file;
    for (int i = 0; i < 50; i++) {
        mixer.setDevice(&file);
        file.advance(1.0 / 60);
        mixer.setDevice(&card);
    }
    EXPECT_TRUE(voice->playing);
}

TEST(TAudioDeviceSdl, diskDriverWritesWhatTheMixerPlays)
{
    // SDL's disk driver writes the pulled stream to a file: the voice's samples must be in it, in order.
    TempFolder folder;
    const std::string path = folder / "out.raw";
    ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
    ScopedEnvironment file("SDL_DISKAUDIOFILE", path.c_str());
    std::vector<int16_t> pattern(4096);
    for (size_t i = 0; i < pattern.size(); i++)
        pattern[i] = int16_t((i * 7919) % 30000 - 15000);
    {
        TAudioMixer mixer(nullptr);
        BlockCounter counter;
        mixer.addEffect(&counter);
        TAudioVoice* voice = mixer.createBus()->createVoice();
        voice->setBuffer(makeBuffer(mixer, pattern, 44100, 1));
        voice->loop = true;
        voice->play();
        TAudioDeviceSdl device;
        ASSERT_TRUE(device.open(&mixer));
        EXPECT_TRUE(waitForBlocks(counter, 4));
        device.close();
    }
    const std::string raw = folder.readFile("out.raw");
    ASSERT_GE(raw.size(), 4096u * 4);
    // The first 64 frames of the pattern, as the mixer writes them.
    std::vector<int16_t> expected;
    for (int i = 0; i < 64; i++) {
        expected.push_back(expectedOutput(sampleValue(pattern[size_t(i)])));
        expected.push_back(expected.back());
    }
    const std::string needle(reinterpret_cast<const char*>(expected.data()), expected.size() * 2);
    EXPECT_NE(raw.find(needle), std::string::npos);
}
