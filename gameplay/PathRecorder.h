// gameplay/PathRecorder.h
// Records the player's path through a level, owned by the Game. Recording and the path file come with the
// gameplay subsystem; the Scene resets it for every level.
#pragma once

class TString;

class PathRecorder
{
public:
    // Forgets the recorded path.
    void reset() {}

    // --- The script commands "game.path.*" call these; recording and the path file come with the
    // recorder's own work, until then they keep no path.
    void startRecording() {}
    void stopRecording() {}
    // Writes the path file of name in the user folder.
    void save(const TString& name) { (void)name; }
    // Reads the path file of name; false when it is missing or invalid.
    bool load(const TString& name)
    {
        (void)name;
        return false;
    }
    // Whether a valid path file of name exists.
    bool exists(const TString& name)
    {
        (void)name;
        return false;
    }
};
