// physics/PhysicsEvents.h
// The sounds physics asks for, recorded where they happen and played by the game after the step: contact
// hits and slides (the step's sound pass), joint squeaks (the joints' rows) and rope snaps (the rope's
// fixed step). Physics knows no sound banks: an event names what sounded, where and how loud, and the
// player of the events (Scene::playPhysicsEvents) picks the bank or loop.
// Order: events are appended in the order the step meets them, which is the order they are played in.
// PhysicsWorld::step empties the list as it starts, so a world stepped without a player of its events
// (a benchmark, a test) does not grow it.
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TVec3.h"

#include <cstdint>

enum class PhysicsSoundKind : uint8_t
{
    ContactHit,    // one-shot hit of materialKind's sound set in sizeClass, at pitch
    ContactSlide,  // sliding loop of materialKind's sound set in sizeClass
    JointSqueak,   // a joint's squeak loop of soundSet
    RopeSnap,      // a stretched rope snapping
};

struct PhysicsSoundEvent
{
    PhysicsSoundKind kind = PhysicsSoundKind::ContactHit;
    int materialKind = 0;  // contacts: the voxel material kind that sounded
    int soundSet = 0;      // squeaks: the sound set of the joint's shapes
    int sizeClass = 0;     // contacts: 0 small, 1 medium, 2 large
    TVec3 point;
    float volume = 0.0f;
    float pitch = 1.0f;
};

struct PhysicsEvents
{
    TArray<PhysicsSoundEvent> sounds;

    void addSound(const PhysicsSoundEvent& event) { sounds.append(event); }
    void clear() { sounds.clear(); }
};
