#include "audioengine/TAudioDeviceWavFile.h"

#include "audioengine/TAudioMixer.h"
#include "audioengine/TWavWriter.h"
#include "core/memory/TByteBuffer.h"

#include <algorithm>
#include <cmath>

struct TAudioDeviceWavFile::State
{
    TAudioMixer* mixer = nullptr;
    TWavWriter writer;
    TByteBuffer block;
    bool recording = false;
    double time = 0.0;
    int64_t framesDone = 0;
};

TAudioDeviceWavFile::TAudioDeviceWavFile() : mState(new State) {}

TAudioDeviceWavFile::~TAudioDeviceWavFile()
{
    delete mState;
}

bool TAudioDeviceWavFile::open(TAudioMixer* mixer)
{
    mState->mixer = mixer;
    return true;
}

void TAudioDeviceWavFile::close()
{
    mState->mixer = nullptr;
}

void TAudioDeviceWavFile::startRecording(TOutputStream* out)
{
    mState->writer.begin(out, 2, TAudioMixer::outputRate, 16);
    mState->recording = true;
}

bool TAudioDeviceWavFile::stopRecording()
{
    mState->recording = false;
    return mState->writer.finish();
}

void TAudioDeviceWavFile::advance(double seconds)
{
    State& s = *mState;
    // A NaN or infinite step would make the frame count undefined.
    if (!s.mixer || !std::isfinite(seconds))
        return;
    s.time += seconds;
    const int64_t due = int64_t(std::floor(s.time * double(TAudioMixer::outputRate) + 0.5));
    int64_t remaining = due - s.framesDone;
    s.framesDone = due;
    // One mix call's block holds up to blockFrames frames; a longer step is mixed in several, which
    // gives the same bytes as one long call.
    constexpr int pieceFrames = TAudioMixer::blockFrames;
    while (remaining >= 1) {
        const int frames = int(std::min<int64_t>(remaining, pieceFrames));
        if (!s.block.reserve(frames * 4))
            return;
        int16_t* pcm = reinterpret_cast<int16_t*>(s.block.data);
        s.mixer->mix(pcm, frames * 4);
        if (s.recording)
            s.writer.write(pcm, frames * 4);
        remaining -= frames;
    }
}

int64_t TAudioDeviceWavFile::framesDone() const
{
    return mState->framesDone;
}
