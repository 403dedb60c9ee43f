// gameplay/Player.h
// The player, owned by the Game. So far it offers what the Scene calls so that the player never keeps a
// pointer to an entity that is gone; movement, tools and health come with the gameplay subsystem.
// Threads: main thread.
#pragma once

class Entity;
class TSolver;

class Player
{
public:
    // Drops every reference the player holds to e, which is leaving the Scene.
    void forgetEntity(Entity* e) { (void)e; }
    // Drops every reference to the level's entities; the Scene calls it as it clears.
    void clearReferences() {}
    // Adds the player's rows of this physics step on thread row 0, before the solve.
    void addConstraints(TSolver* solver) { (void)solver; }
    // Reads the player's bodies back after the solve.
    void readBack(TSolver* solver) { (void)solver; }
};
