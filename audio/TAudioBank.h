// audio/TAudioBank.h
// A bank of sound variants played at a point. Loading and mixing come with the audio subsystem; so far a
// bank plays nothing.
// Threads: main thread.
#pragma once

struct TVec3;

class TAudioBank
{
public:
    // Plays one variant at position with distance attenuation; trackLoudest lets the loudest sound of the
    // frame drive the listener's ducking.
    void play(const TVec3& position, float volume, float pitch, bool trackLoudest)
    {
        (void)position, (void)volume, (void)pitch, (void)trackLoudest;
    }
};
