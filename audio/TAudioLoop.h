// audio/TAudioLoop.h
// A looping sound that plays only while something asks for it: callers request it every frame or every
// fixed step with a position and a volume, and once per frame update fades the gain and pan toward the
// loudest request by at most fadeStep, starts the voice above 0.001 and stops it below (keeping its
// position, so the loop resumes where it stopped). Requests made inside a fixed step are kept apart and
// survive the frames that run no fixed step.
// Threads: load (without chargedAs) and loadStreaming run on the main thread or a pool worker and touch
// only this loop; everything else on the main thread.
#pragma once
#include "audioengine/TAudioFileStreamDecoder.h"

class SoundManager;
struct LevelSoundLoad;
class TAudioBuffer;
class TAudioBus;
class TAudioVoice;
class TString;
struct TVec3;

class TAudioLoop
{
public:
    TAudioLoop() = default;
    // Releases the voice, the buffer and the stream.
    ~TAudioLoop();
    TAudioLoop(const TAudioLoop&) = delete;
    TAudioLoop& operator=(const TAudioLoop&) = delete;

    // A whole-file loop on the world bus of sounds, silent until requested; it plays through sounds from
    // then on. False, after printing "Couldn't find sound loop: " + path, when the file does not load: the
    // voice stays, without a buffer.
    bool load(SoundManager& sounds, const TString& path);
    // As load; with chargedAs the file is judged from its header and charged to the level's account
    // (SoundManager::chargeLevelFile) here, and decoded on the manager's loading pool: the loop has no
    // buffer, and is silent however it is requested, until the manager hands it over (adopt). A refused
    // file prints no line of the loop's own.
    bool load(SoundManager& sounds, const TString& path, const char* chargedAs);
    // The buffer a decode made for the loop (null when it did not decode), from the manager.
    void adopt(TAudioBuffer* decoded);
    // A streamed loop on bus (the world bus when null) at the file's own rate and channels. False, after
    // the same message, when the file does not open.
    bool loadStreaming(SoundManager& sounds, const TString& path, TAudioBus* bus);
    // Requests the loop at position for this frame, or for this fixed step inside one.
    void play(const TVec3& position, float volume, bool trackLoudest);
    // Raises the request with a gain and pan given directly (ignored below 0.01).
    void requestGain(float gain, float pan);
    // The fade toward the loudest request, then the frame's request is cleared.
    void update();
    void stop();
    void clearFixedRequest() { requestFixed = 0.0f; }
    // Stops and destroys the voice, releases the buffer, deletes the stream; a decode still running is
    // waited for first.
    void release();

    SoundManager* sounds = nullptr;  // plays through it; set by load or by the manager's built-in set
    float fadeStep = 0.1f;  // largest change of gain, and of pan, per update
    float range = 10.0f;    // metres within which the loop plays at full loudness
    TAudioVoice* voice = nullptr;
    TAudioBuffer* buffer = nullptr;
    TAudioFileStreamDecoder<TVorbisDecoder>* stream = nullptr;
    float request = 0.0f;          // loudest gain requested outside fixed steps since the last update
    float requestFixed = 0.0f;     // loudest gain requested during the current fixed step
    float requestPan = 0.0f;
    float requestPanFixed = 0.0f;
    float gain = 0.0f;
    float pan = 0.0f;
    int64_t chargedBytes = 0;  // charged to the level's account by load with chargedAs, until release
    LevelSoundLoad* pendingLoad = nullptr;  // the file's decode, until the manager hands it over
};
