// script/Script.h
// A level script placed in the level: an entity of kind 12 whose embedded host runs a Lua file below the
// data folder's "script/". The level builder sets the file name and parameters, the scene drives the host
// every frame and step, and the scene file carries the parameters and the host's state record.
// Threads: main thread.
#pragma once
#include "core/text/TString.h"
#include "entity/Entity.h"
#include "script/ScriptCore.h"

class Input;

class Script : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityScript;
    // Most parameters a scene file may give one script.
    static constexpr int32_t maxParameters = 1024;

    explicit Script(EntityPlace place) : Entity(EntityScript, place) { core.mayWriteOptions = false; }
    // Leaves the Scene while the host is whole, so the Scene's removal sees the whole script.
    ~Script() override { leaveScene(); }

    // Loads "script/" + fileName of the current level; false when it cannot be read (the host prints why).
    bool load();
    // Tells the script that the level was put back from the quick save.
    void quickload() { core.handleCommand("quickload"); }
    // Starts the loaded script (its "init").
    void init() { core.init(); }
    // The script's "tick" for one drawn frame, with the frame's input.
    void tick(float dt, const Input& input) { core.tick(dt, input); }
    // The script's "update" for one fixed step.
    void update(float dt) { core.update(dt); }

    // The scene-file payload: flags byte, file name, parameter count and pairs, then the host's state
    // record. Reading loads the script again before its state goes back in. A file name that could leave
    // the script folder reads as none; a count beyond maxParameters fails the read.
    void writeState(BinaryWriter& writer) override;
    void readState(BinaryReader& reader) override;
    // The fields before the state record: flags byte, file name, parameters.
    void visitState(StateStream& stream) override;

    TString fileName;   // below the data folder's "script/"
    ScriptCore core;    // the embedded host; its parameters are the script's
};
