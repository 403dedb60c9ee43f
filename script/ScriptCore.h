// script/ScriptCore.h
// The host of one Lua script. So far it offers what the Scene calls as entities leave; the virtual
// machine, the script interface and the handle table come with the scripting subsystem.
// Threads: main thread.
#pragma once

class Entity;

class ScriptCore
{
public:
    virtual ~ScriptCore() = default;

    // Empties the script's handle of entity, which is leaving the Scene; nothing when it has none.
    void forgetEntity(Entity* entity) { (void)entity; }
    // The script's "update" for one fixed step.
    void update(float dt) { (void)dt; }
};
