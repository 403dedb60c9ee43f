// audioengine/TAudioDeviceWavFile.h
// The deterministic offline output: pulls exactly the frames that the advanced time calls for, and
// appends them to a WAV file while recording (the screen recorder's sound). The rendered total follows
// the accumulated time, round(time * 44,100), kept in double precision so that it never drifts against
// the video, whatever the length of the recording.
// Threads: the owner's thread (advance mixes on it).
#pragma once
#include "audioengine/TAudioDevice.h"

#include <cstdint>

class TOutputStream;

class TAudioDeviceWavFile : public TAudioDevice
{
public:
    TAudioDeviceWavFile();
    // Finishes a recording still pending.
    ~TAudioDeviceWavFile() override;

    // Remembers the mixer; always true.
    bool open(TAudioMixer* mixer) override;
    void close() override;

    // Starts collecting 2-channel, 44,100 Hz, 16-bit PCM for out (not owned).
    void startRecording(TOutputStream* out);
    // Writes the file; false when nothing was recorded or the target refused a write.
    bool stopRecording();
    // Mixes the frames seconds more call for (in pieces, however long the step); nothing without a
    // mixer. Frames mixed while not recording move the voices on and are dropped.
    void advance(double seconds);

    // Frames rendered so far.
    int64_t framesDone() const;

private:
    struct State;
    State* mState;
};
