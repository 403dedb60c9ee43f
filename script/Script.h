// script/Script.h
// A level script placed in the level: an entity of kind 12 with its own script host.
// Loading and running the script come with the scripting subsystem.
// Threads: main thread.
#pragma once
#include "game/Entity.h"
#include "script/ScriptCore.h"

class Input;

class Script : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityScript;

    explicit Script(Entity* parent) : Entity(EntityScript, parent) {}
    // Leaves the Scene while the host is whole, so the Scene's removal sees the whole script.
    ~Script() override { leaveScene(); }

    // Starts the loaded script (its "init").
    void init() {}
    // The script's "tick" for one drawn frame, with the frame's input.
    void tick(float dt, Input& input) { (void)dt, (void)input; }
    // The script's "update" for one fixed step.
    void update(float dt) { (void)dt; }

    ScriptCore core;  // the embedded host
};
