// audio/TAudioBank.h
// A set of interchangeable one-shot sounds played at a world position. Loading, variants, attenuation
// and mixing come with the audio subsystem; so far a play only records its volume, as an accepted play
// does.
// Threads: main thread.
#pragma once

struct TVec3;

struct TAudioBank
{
    // Plays one variant at position with distance attenuation; trackLoudest lets the loudest sound of
    // the frame be noted.
    void play(const TVec3& position, float volume, float pitch, bool trackLoudest)
    {
        (void)position, (void)pitch, (void)trackLoudest;
        lastVolume = volume;
    }

    float minInterval = 0.2f;  // seconds between two accepted plays
    float lastVolume = 0.0f;   // volume of the last accepted play
    float range = 10.0f;       // metres within which the bank plays at full loudness
};
