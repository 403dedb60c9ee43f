// gameplay/FireSystem.h
// Fire spreading through the level, owned by the Scene. So far it holds the fires a scene file stores;
// lighting, spreading and putting out come with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TVec3.h"

#include <cstdint>

class BinaryReader;
class BinaryWriter;
class Shape;

// One fire, burning on a shape.
struct Fire
{
    Shape* shape = nullptr;
    TVec3 localPosition;  // in the shape's frame
    float lifetime = 0.0f;
    float age = 0.0f;
    uint8_t state[2] = {};  // the fire's two state flags
    int32_t generation = 0;
};

class FireSystem
{
public:
    // Most fires a scene file may hold.
    static constexpr int32_t maxFires = 65536;

    // Puts out every fire; the Scene calls it as it clears.
    void clear() { fires.clear(); }
    // Puts out the fires on shape, which is leaving the Scene.
    void removeShape(Shape* shape);

    // The fires block of a scene file's header: count, then per fire a shape reference, local position,
    // lifetime, age, the two flags and the generation. read replaces the fires; the shape references are
    // filled once the whole file is read (fires whose shape is then missing stay with a null shape). A
    // count beyond maxFires fails the read.
    void write(BinaryWriter& writer) const;
    void read(BinaryReader& reader);

    // Burns, spreads and puts out the fires for one drawn frame of dt seconds.
    void update(float dt) { (void)dt; }
    // Tries to light a fire at p (only burnable material catches).
    void ignite(const TVec3& p) { (void)p; }

    // --- Asked by the level rules (explosives that sit in a fire)
    // True when a fire burns within radius of point.
    bool anyWithin(const TVec3& point, float radius) const { (void)point, (void)radius; return false; }

    TArray<Fire> fires;
};
