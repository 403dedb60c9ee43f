// audio/TAudioLoop.h
// A looping sound that sounds only while it is requested every frame or fixed step. Mixing comes with the
// audio subsystem; so far a request plays nothing.
// Threads: main thread.
#pragma once

struct TVec3;

class TAudioLoop
{
public:
    // Requests the loop for this frame or step at position; the loop fades to the loudest request.
    void play(const TVec3& position, float volume, bool trackLoudest)
    {
        (void)position, (void)volume, (void)trackLoudest;
    }
};
