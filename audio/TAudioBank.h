// audio/TAudioBank.h
// A set of interchangeable one-shot sounds played at a world position: distance attenuation and pan from
// the camera, a minimum interval between accepted plays (counted in drawn frames of one fixed step each),
// and a random variant that never repeats the previous one. Plays go to the SoundManager's world pool;
// local plays (the player's own tool, grab and error sounds) to its UI pool.
// Threads: load runs on the main thread or a pool worker and touches only this bank; everything else, and
// loadFile, on the main thread.
#pragma once
#include "core/containers/TArray.h"

#include <cstdint>

class SoundManager;
struct LevelSoundLoad;
class TAudioBuffer;
class TString;
struct TVec3;

struct TAudioBank
{
    TAudioBank() = default;
    // Releases the variants.
    ~TAudioBank();
    TAudioBank(const TAudioBank&) = delete;
    TAudioBank& operator=(const TAudioBank&) = delete;

    // Loads path + ".ogg" as the only variant, else path0.ogg, path1.ogg, ... up to the first missing
    // number; each name through dataPath of the level. Prints "Couldn't find sound bank " + path when
    // nothing loads, and the bank stays silent. The bank plays through sounds from then on.
    void load(SoundManager& sounds, const TString& path);
    // As load, from file (resolved, ending in ".ogg") or its variants numbered before the ".ogg"; the
    // line names label. With chargedAs each variant is judged from its header and charged to the level's
    // account (SoundManager::chargeLevelFile) here, and decoded on the manager's loading pool: the bank
    // has no variant until the manager hands them over, so it is silent meanwhile. A refused variant ends
    // the variants, and no line of the bank's own is printed then. "" loads nothing.
    void loadFile(SoundManager& sounds, const TString& file, const TString& label, const char* chargedAs);
    // The variant to play now, or null when there is none or the interval refuses.
    TAudioBuffer* pick(float volume);
    // Like pick with the given variant; null outside 0..count - 1 and for a negative elapsed time too.
    TAudioBuffer* pickIndex(int index, float volume);
    // A positional one-shot: attenuated, picked, noted as the frame's loudest (unattenuated volume times
    // the variant's peak) when trackLoudest, and played on the world pool when the gain exceeds 0.01.
    void play(const TVec3& position, float volume, float pitch, bool trackLoudest);
    // An unpositioned one-shot on the UI pool, pan 0 and pitch 1.
    void playLocal(float volume);
    // Releases every variant and empties the list; a decode still running is waited for first.
    void releaseBuffers();

    SoundManager* sounds = nullptr;  // plays through it; set by load or by the manager's built-in set
    float minInterval = 0.2f;  // seconds between two accepted plays
    float lastVolume = 0.0f;   // volume of the last accepted play
    float range = 10.0f;       // metres within which the bank plays at full loudness
    TArray<TAudioBuffer*, 4> variants;
    int32_t lastIndex = 0;     // variant of the last accepted play
    int32_t lastFrame = 0;     // the world's frame count at the last accepted play
    int64_t chargedBytes = 0;  // charged to the level's account by loadFile, until releaseBuffers
    LevelSoundLoad* pendingLoad = nullptr;  // the variants' decode, until the manager hands it over

private:
    // Seconds since the last accepted play, or minInterval for a play more than twice as loud.
    float elapsed(float volume) const;
    // The world's frame count now; 0 without a manager or a world.
    int32_t frameCount() const;
    void accept(int index, float volume);
};
