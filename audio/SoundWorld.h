// audio/SoundWorld.h
// What the SoundManager is given by the game that owns it, and when:
// - SoundServices, once at construction: the worker pool, the running level's id and account, and the
//   SoundWorld.
// - SoundWorld, asked while sounds play: what moves within a drawn frame (the listener follows the camera,
//   which moves after the fixed steps; the frame count and the fixed step flag change between plays), and
//   the probe rays of the acoustics.
// - SoundFrame, given to SoundManager::update once per drawn frame: the volume options and the state the
//   mix follows.
// Threads: main thread.
#pragma once
#include "core/math/TTransform.h"
#include "core/math/TVec3.h"

#include <cstdint>

class LevelAccount;
class TString;
class TThreadPool;

class SoundWorld
{
public:
    virtual ~SoundWorld() = default;
    // The pose every sound is heard from (the camera's), or null for the origin facing -Z.
    virtual const TTransform* listener() const = 0;
    // Drawn frames since the last entry into play, and the length of one fixed step: a bank's interval
    // between plays counts frames of one step each.
    virtual int32_t frameCount() const = 0;
    virtual float stepLength() const = 0;
    // True while a fixed step runs: a loop keeps the step's requests apart from the frame's.
    virtual bool inFixedStep() const = 0;
    // The first surface along a probe ray within reach (any body, any shape): its distance, its normal and
    // its voxel material kind.
    virtual bool probe(const TVec3& origin, const TVec3& direction, float reach, float& distance, TVec3& normal,
                       int& kind) const = 0;
};

struct SoundServices
{
    TThreadPool* pool = nullptr;        // runs the built-in set's loads; null loads on the calling thread
    const TString* levelId = nullptr;   // the running level's id: names with "LEVEL" resolve in its folder
    const SoundWorld* world = nullptr;  // null: listener at the origin, frame 0, no fixed step, no probes
    LevelAccount* levelAccount = nullptr;  // the running level's: what its scripts load is charged there
};

struct SoundFrame
{
    // The options, in percent; held to 0..1000 by update ("nan" reads as 0).
    float soundVolume = 100.0f;
    float ambienceVolume = 100.0f;
    float musicVolume = 100.0f;
    bool underwater = false;   // the player is under water: the world bus's low-pass fades in
    bool playState = false;    // the play state runs: the acoustics follow the listener
    float screenFocus = 0.0f;  // the fade of a screen taking the view, 0..1: the reverb fades out
    bool cabinView = false;    // driving, seen from the driver's seat: the cabin low-pass may close
};
