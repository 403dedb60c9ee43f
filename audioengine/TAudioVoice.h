// audioengine/TAudioVoice.h
// One sound playing on a bus: a buffer read at a position and resampled by the product of the master's,
// the bus's and its own pitch. A decoded buffer is read at the source frame at or before each output
// frame's time and stops the voice at its end unless loop is set; a streamed buffer is taken from its
// ring block by block. Voices are created by TAudioBus::createVoice and freed by destroy.
// Threads: play, stop, setBuffer, rewind and destroy take the mixer's lock; volume, pitch, pan, loop and
// enabled are written without it; playing may be read without it.
#pragma once
#include "audioengine/TAudioNode.h"

class TAudioBuffer;
class TAudioBus;

class TAudioVoice : public TAudioNode
{
public:
    // Defaults as createVoice makes them, without joining the bus's list.
    explicit TAudioVoice(TAudioBus* bus);

    // playing = true; the first block starts at the current gain without a ramp.
    void play();
    // playing = false; the position stays, so a looping voice resumes where it stopped.
    void stop();
    // buffer (null plays silence) from position 0; playing is unchanged.
    void setBuffer(TAudioBuffer* buffer);
    void rewind();
    // Leaves the bus and frees the voice.
    void destroy();

    // Renders frames frames (at most TAudioMixer::blockFrames) into the block, then the voice's effects
    // and gain. The caller holds the lock.
    void render(float* left, float* right, int frames);

    TAudioBus* bus;
    TAudioBuffer* buffer = nullptr;
    AudioParameter<bool> playing = false;
    // Seconds into a decoded buffer; kept exactly in frames inside, written here after every block.
    double position = 0.0;
    // A decoded buffer starts again at its end instead of stopping the voice.
    AudioParameter<bool> loop = false;

private:
    void renderDecoded(float* left, float* right, int frames, float ratePitch);
    void renderStreamed(float* left, float* right, int frames, float ratePitch);
    // Renders one piece whose source frames fit the mixer's stream block.
    void renderStreamedPiece(float* left, float* right, int frames, float ratio);

    // The decoded position in frames, exact where seconds would drift, and the seconds last stored in
    // position from it (a different value there was written by someone else).
    double mFramePosition = 0.0;
    double mPositionWritten = 0.0;
};
