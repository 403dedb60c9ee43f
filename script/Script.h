// script/Script.h
// A level script placed in the level: an entity of kind 12 with its own script host. So far it holds
// the file name and parameters the level builder sets and the scene file stores; loading and running the
// script come with the scripting subsystem.
// Threads: main thread.
#pragma once
#include "core/containers/THashMap.h"
#include "core/text/TString.h"
#include "game/Entity.h"
#include "script/ScriptCore.h"

class Input;

class Script : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityScript;
    // Most parameters a scene file may give one script.
    static constexpr int32_t maxParameters = 1024;

    explicit Script(Entity* parent) : Entity(EntityScript, parent) {}
    // Leaves the Scene while the host is whole, so the Scene's removal sees the whole script.
    ~Script() override { leaveScene(); }

    // Reads the script file; false when it cannot be read (the host prints why).
    bool load() { return true; }
    // Tells the script that the level was put back from the quick save.
    void quickload() {}
    // Starts the loaded script (its "init").
    void init() {}
    // The script's "tick" for one drawn frame, with the frame's input.
    void tick(float dt, Input& input) { (void)dt, (void)input; }
    // The script's "update" for one fixed step.
    void update(float dt) { (void)dt; }

    // The scene-file payload: flags byte, file name, parameter count and pairs. A file name that could
    // leave the script folder reads as none; a count beyond maxParameters fails the read.
    void writeState(BinaryWriter& writer) override;
    void readState(BinaryReader& reader) override;

    TString fileName;                          // below the data folder's "script/"
    THashMap<TString, TString> parameters;     // from the level's "param0" to "param3"
    ScriptCore core;                           // the embedded host
};
