// gameplay/LevelRules.h
// The tag-driven rules of a level (use action, bombs, explosives, security cameras), owned by the Scene.
// The rules themselves come with the gameplay subsystem.
// Threads: main thread.
#pragma once

class BinaryReader;
class BinaryWriter;
class Entity;
class Screen;
class Shape;

class LevelRules
{
public:
    // Back to the state of a level that has just started; the Scene calls it as it clears.
    void reset() {}
    // Once a level is built: collects the entities the rules act on by their tags.
    void load() {}
    // Drops e, which is leaving the Scene, from the rules' own lists.
    void forgetEntity(Entity* e) { (void)e; }
    // The level-rules block of a scene file's header, which holds nothing.
    void write(BinaryWriter& writer) const { (void)writer; }
    void read(BinaryReader& reader) { (void)reader; }
    // The per-frame rules (use action, bombs, cameras), dt seconds after the last frame.
    void update(float dt) { (void)dt; }
    // The fixed-step hook; nothing of the rules runs per fixed step.
    void step(float dt) { (void)dt; }

    Screen* lastUsedScreen = nullptr;  // the screen the use action reached this frame
    int cameraSightings = 0;           // times a security camera has seen the player

    // The shape the use action operated this frame, for the scripts' IsShapeOperated: set by the use
    // action (not when the press enters a vehicle), cleared after the level scripts' tick and when the
    // shape leaves the scene.
    Shape* usedShape = nullptr;
};
