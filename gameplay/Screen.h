// gameplay/Screen.h
// An in-world screen drawn by its own script: an entity of kind 10. Its picture and input come with the
// gameplay subsystem.
// Threads: main thread.
#pragma once
#include "game/Entity.h"

class Input;

class Screen : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityScreen;

    explicit Screen(Entity* parent) : Entity(EntityScreen, parent) {}
    // Leaves the Scene while the whole screen is there for the Scene to look at.
    ~Screen() override { leaveScene(); }

    // The screen's interface script for one drawn frame, with the frame's input.
    void tick(float dt, Input& input) { (void)dt, (void)input; }
    // The interface script's fixed step.
    void update(float dt) { (void)dt; }
    // Draws the interface into the screen's texture.
    void draw() {}
};
