// The audio engine's two costs. Mixing: 64 voices on 4 buses (mono and stereo sounds at several pitches,
// pans and volumes, with volume ramps every block), one second of audio in 1,024-frame blocks, the size
// the sound card asks for. No peer mixes this graph; the budget is real time: "x_realtime" is how many
// seconds of audio one core mixes per second (2% of a core is 50x). Decoding: a 30-second stereo Ogg
// Vorbis file decoded whole by TVorbisDecoder::decodeAll, beside libvorbisfile's ov_read on the same
// bytes (start-up decodes some 130 sounds).
#include "VorbisFixture.h"

#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioBus.h"
#include "audioengine/TAudioMixer.h"
#include "audioengine/TAudioVoice.h"
#include "audioengine/TReverb.h"
#include "audioengine/TStereoEffect.h"
#include "audioengine/TVorbisDecoder.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TString.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

constexpr int voiceCount = 64;
constexpr int busCount = 4;
constexpr int blockFrames = 1024;

std::vector<int16_t> tone(int frames, int channels, double frequency)
{
    std::vector<int16_t> samples(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
            samples[size_t(i * channels + c)] = int16_t(8000.0 * std::sin(2.0 * M_PI * frequency * (i + c * 7) / 44100.0));
    return samples;
}

void BM_Mix64VoicesOneSecond(benchmark::State& state)
{
    TAudioMixer mixer(nullptr);
    TAudioBus* buses[busCount];
    for (TAudioBus*& bus : buses)
        bus = mixer.createBus();
    const std::vector<int16_t> mono = tone(44100, 1, 330.0);
    const std::vector<int16_t> stereo = tone(44100, 2, 550.0);
    TAudioBuffer* monoBuffer = mixer.createBuffer(mono.data(), int(mono.size() * 2), 44100, 1);
    TAudioBuffer* stereoBuffer = mixer.createBuffer(stereo.data(), int(stereo.size() * 2), 44100, 2);
    TAudioVoice* voices[voiceCount];
    for (int i = 0; i < voiceCount; i++) {
        TAudioVoice* voice = buses[i % busCount]->createVoice();
        voice->setBuffer(i % 3 == 0 ? stereoBuffer : monoBuffer);
        voice->loop = true;
        voice->pitch = 0.75f + 0.25f * float(i % 3);
        voice->pan = float(i % 5) * 0.5f - 1.0f;
        voice->volume = 0.1f;
        voice->play();
        voices[i] = voice;
    }
    std::vector<int16_t> block(blockFrames * 2);
    int64_t loud = 0;
    int step = 0;
    for (auto _ : state) {
        for (int done = 0; done < 44100; done += blockFrames) {
            const int frames = std::min(blockFrames, 44100 - done);
            // A quarter of the voices change volume each block, as positional sounds do.
            for (int i = step % 4; i < voiceCount; i += 4)
                voices[i]->volume = 0.05f + 0.01f * float(step % 7);
            step++;
            mixer.mix(block.data(), frames * 4);
            loud += block[2 * (frames - 1)] != 0;
        }
        benchmark::DoNotOptimize(block.data());
    }
    if (loud == 0)
        state.SkipWithError("the mix came out silent");
    state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Mix64VoicesOneSecond)->Unit(benchmark::kMicrosecond);

// The world bus's reverb on one 1,024-frame stereo block, as every mixed block runs it, with early
// reflections on. No peer runs this reverb; "x_realtime" is how many seconds of audio one core reverbs
// per second.
void BM_ReverbBlock(benchmark::State& state)
{
    TReverbConfig config;
    config.decayTime = 1.5f;
    config.earlyLevel = 0.5f;
    config.earlyCenter = 5.0f;
    config.earlyDamping = 0.3f;
    auto reverb = std::make_unique<TStereoEffect<TMonoReverb, TReverbConfig>>(config);
    const std::vector<int16_t> source = tone(blockFrames, 1, 440.0);
    std::vector<float> left(blockFrames), right(blockFrames);
    float tail = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < blockFrames; i++)
            left[size_t(i)] = right[size_t(i)] = float(source[size_t(i)]) / 32768.0f;
        reverb->process(left.data(), right.data(), blockFrames);
        tail += std::fabs(left[blockFrames - 1] - float(source[blockFrames - 1]) / 32768.0f);
        benchmark::DoNotOptimize(left.data());
    }
    if (!(tail > 0.0f))
        state.SkipWithError("the reverb added nothing");
    state.counters["x_realtime"] =
        benchmark::Counter(double(blockFrames) / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReverbBlock)->Unit(benchmark::kMicrosecond);

// The 30-second stereo file both decoders read, made once.
const std::string& thirtySeconds()
{
    static const std::string file = [] {
        std::vector<float> samples(size_t(30 * 44100) * 2);
        uint32_t seed = 7;
        for (size_t i = 0; i < samples.size(); i += 2) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = float(seed >> 8) / float(1 << 24) * 0.1f;
            const float value = 0.4f * float(std::sin(2.0 * M_PI * 220.0 * double(i / 2) / 44100.0)) + noise;
            samples[i] = value;
            samples[i + 1] = -value;
        }
        return encodeVorbis(samples, 2, 44100);
    }();
    return file;
}

void BM_DecodeOurs(benchmark::State& state)
{
    const std::string& file = thirtySeconds();
    TMemoryStream source;
    source.writeData(file.data(), file.size());
    TMemoryStream out;
    for (auto _ : state) {
        source.setReadPosition(0);
        out.clear();
        TVorbisDecoder decoder;
        if (!decoder.open(&source, int(file.size()))) {
            state.SkipWithError("our decoder refused the file");
            return;
        }
        decoder.decodeAll(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMillisecond);

// The largest sound a level may load whole: 60 s of stereo at 96,000 Hz, as Ogg Vorbis.
const std::string& largestAcceptedSound()
{
    static const std::string file = [] {
        std::vector<float> samples(size_t(60 * 96000) * 2);
        uint32_t seed = 11;
        for (size_t i = 0; i < samples.size(); i += 2) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = float(seed >> 8) / float(1 << 24) * 0.1f;
            const float value = 0.4f * float(std::sin(2.0 * M_PI * 440.0 * double(i / 2) / 96000.0)) + noise;
            samples[i] = value;
            samples[i + 1] = -value;
        }
        return encodeVorbis(samples, 2, 96000);
    }();
    return file;
}

// The largest sound loaded as a level's sound is (TAudioMixer::loadFromStream: decoded, then converted to
// 44,100 Hz): the work of one task on the sound manager's loading workers.
void BM_LoadLargestAcceptedSound(benchmark::State& state)
{
    const std::string& file = largestAcceptedSound();
    TMemoryStream source;
    source.writeData(file.data(), file.size());
    TAudioMixer mixer(nullptr);
    int frames = 0;
    for (auto _ : state) {
        source.setReadPosition(0);
        TAudioBuffer* buffer = mixer.loadFromStream(source, int(file.size()), TString("ogg"), "largest", nullptr,
                                                     60 * 96000);
        if (!buffer) {
            state.SkipWithError("the sound was refused");
            return;
        }
        frames = buffer->frames;
        // The next load's createBuffer frees it.
        buffer->release();
    }
    state.counters["frames"] = double(frames);
    state.counters["file_kb"] = double(file.size()) / 1024.0;
}
BENCHMARK(BM_LoadLargestAcceptedSound)->Unit(benchmark::kMillisecond);

// Refuses every load at the gate, after the header's judgement: nothing is decoded.
class HeaderOnly : public TAudioLoadGate
{
public:
    bool admit(int64_t) override { return false; }
};

// What a level script's load of the largest sound costs its call: the file's header judged and its bytes
// found (TAudioMixer::loadFile up to the gate, as SoundManager::chargeLevelFile runs it), from a file.
void BM_JudgeLargestAcceptedSound(benchmark::State& state)
{
    const std::string& file = largestAcceptedSound();
    char path[] = "/tmp/judge-XXXXXX.ogg";
    const int fd = mkstemps(path, 4);
    if (fd < 0 || write(fd, file.data(), file.size()) != ssize_t(file.size())) {
        state.SkipWithError("the file was not written");
        return;
    }
    close(fd);
    TAudioMixer mixer(nullptr);
    HeaderOnly gate;
    for (auto _ : state)
        benchmark::DoNotOptimize(mixer.loadFile(TString(path), &gate));
    unlink(path);
}
BENCHMARK(BM_JudgeLargestAcceptedSound)->Unit(benchmark::kMicrosecond);

struct MemoryFile
{
    const std::string* bytes;
    size_t position = 0;
};

size_t readMemory(void* out, size_t size, size_t count, void* source)
{
    MemoryFile& file = *static_cast<MemoryFile*>(source);
    const size_t n = std::min(size * count, file.bytes->size() - file.position);
    std::memcpy(out, file.bytes->data() + file.position, n);
    file.position += n;
    return size ? n / size : 0;
}

void BM_DecodeVorbisfile(benchmark::State& state)
{
    const std::string& file = thirtySeconds();
    std::vector<char> out(size_t(31 * 44100) * 4);
    size_t total = 0;
    for (auto _ : state) {
        MemoryFile memory{&file};
        OggVorbis_File vf;
        if (ov_open_callbacks(&memory, &vf, nullptr, 0, {readMemory, nullptr, nullptr, nullptr}) != 0) {
            state.SkipWithError("libvorbisfile refused the file");
            return;
        }
        total = 0;
        int section = 0;
        for (;;) {
            const long got = ov_read(&vf, out.data() + total, int(std::min<size_t>(8192, out.size() - total)), 0, 2, 1, &section);
            if (got <= 0)
                break;
            total += size_t(got);
        }
        ov_clear(&vf);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(total);
}
BENCHMARK(BM_DecodeVorbisfile)->Unit(benchmark::kMillisecond);

} // namespace
