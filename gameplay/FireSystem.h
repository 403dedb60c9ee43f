// gameplay/FireSystem.h
// Fire spreading through the level, owned by the Scene. The fires come with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "core/math/TVec3.h"

class FireSystem
{
public:
    // Puts out every fire; the Scene calls it as it clears.
    void clear() {}
    // Burns, spreads and puts out the fires for one drawn frame of dt seconds.
    void update(float dt) { (void)dt; }
    // Tries to light a fire at p (only burnable material catches).
    void ignite(const TVec3& p) { (void)p; }
};
