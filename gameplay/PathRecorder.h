// gameplay/PathRecorder.h
// Records the route the player takes through a level (one sample per drawn frame), saves it to and loads
// it from "path-<name>.pth" in the user folder, draws it in the world and publishes the point at a chosen
// time. Scripts drive it through the "game.path.*" commands and registry keys. Owned by the Game, it
// outlives levels: each call that reaches the registry, the player or the drawing is given the level's
// world. The level rules call update, the world draw calls draw, the Scene's clear and the state switch
// call reset.
//
// The path file, little-endian: "BVPTH" (5 bytes), version bytes 0, 4, 6, float length (seconds),
// int32 count, count records of 20 bytes (float time, int32 mode, float x, y, z).
// Limits on a file: at most maxSamples records, exactly as many bytes as its count says (or more), every
// number finite and every mode 0..2; anything else is refused with one line and the path held is kept.
// Names of paths come from scripts: one holding ":", "/" or "\" is refused by save, load and exists.
// What a level may leave in the user folder is bounded: at most maxFilesPerLevel path names and
// maxBytesPerLevel bytes in those files, counted per level id for the whole run (a restart does not start
// the count again); a save past either writes nothing, removes nothing, and says so once a level.
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"
#include "core/math/TVec3.h"

#include <cstdint>

class GameplayWorld;
class TInputStream;
class TString;

struct PathSample
{
    float time = 0.0f;    // seconds from the start of the recording
    int32_t mode = 0;     // 0 on foot, 1 driving a vehicle with wheels, 2 driving one without
    TVec3 position;       // the player's position plus (0, 0.5, 0)
};

class PathRecorder
{
public:
    // About 18 hours at 60 frames per second; recording stops taking samples there, so every recorded
    // path loads again.
    static constexpr int32_t maxSamples = 4'000'000;
    static constexpr int32_t headerBytes = 16;
    static constexpr int32_t sampleBytes = 20;
    // A level that saved under a new name every frame once left 54,667 files in the user folder in two
    // minutes. A level's own paths are a handful; one whole recording (about 80 MB) still fits.
    static constexpr int maxFilesPerLevel = 16;
    static constexpr int64_t maxBytesPerLevel = int64_t(96) << 20;

    // Starts a new recording ("game.path.record"): samples cleared, time 0.
    void startRecording(GameplayWorld& world);
    // Ends the recording ("game.path.stop"); the path is then available when it has samples.
    void stopRecording(GameplayWorld& world);
    // Forgets the path and ends any recording; length is kept, "game.path.pos" becomes 0.
    void reset(GameplayWorld& world);
    // Once per drawn frame: a sample while recording, then time advances by dt; publishes the state.
    void update(GameplayWorld& world, float dt);
    // Once per drawn frame: the path in red up to "game.path.pos" (and beyond in white while the map is
    // open), and the point at that time as "game.path.current.x/y/z"; nothing while "game.path.alpha" <= 0.
    void draw(GameplayWorld& world);

    // Writes the path through a temporary file that replaces the old one only once whole. False, with a
    // printed line, when the name is refused, the running level has written its bound of path files or
    // bytes (one line a level), or the file cannot be written (an old file stays in each case). The
    // world's level id is the level counted.
    bool save(const GameplayWorld& world, const TString& name);
    // Replaces the path by the file's. False when the name is refused, the file does not open (then
    // "game.path.loaded" and "game.path.length" become 0), or the file is refused (nothing changes).
    bool load(GameplayWorld& world, const TString& name);
    // The file opens and carries the magic and a version of 0.4.0 or newer; changes nothing.
    bool exists(const TString& name) const;

    // The file's contents from stream, whose whole length is streamSize bytes. False, with one printed
    // line and the outputs untouched, for a wrong magic, an old version or a damaged rest.
    static bool readFile(TInputStream& stream, int64_t streamSize, float& outLength, TArray<PathSample>& outSamples);
    // "path-" + name + ".pth" in the user folder; "" (with a printed line) for a refused name.
    static TString filePath(const TString& name);

    bool recording = false;
    float time = 0.0f;
    TArray<PathSample> samples;
    float length = 0.0f;

private:
    // The path files one level id has written in this run: the size of each by name, and their sum.
    struct LevelFiles
    {
        THashMap<TString, int64_t> sizes;
        int64_t bytes = 0;
        bool refusalSaid = false;
    };
    THashMap<TString, LevelFiles> mWrittenByLevel;
};
