// physics/Rope.h
// The rope record of a rope joint: up to 256 simulated points with their previous positions, the rest
// length and the release settings. The joint owns it and runs it (Joint::stepRope, layoutRope,
// buildRopeMesh in Rope.cpp). One fixed block: a rope never allocates after creation.
// Threads: main thread only.
#pragma once
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"

#include <cstdint>

class BinaryReader;
class BinaryWriter;
class StateStream;

class Rope
{
public:
    static constexpr int maxPoints = 256;
    // The steps a rope keeps simulating after the last movement before it freezes.
    static constexpr uint8_t settleSteps = 60;

    // The rope block of the joint's payload: 41 + 24 × pointCount bytes, the fields visitState lists,
    // then the point count and each point with its previous position.
    void writeState(BinaryWriter& writer) const;
    // False, with one printed line, the reader's error flag set and the rope unchanged, when the data runs
    // out or the stored point count lies outside 0..maxPoints.
    bool readState(BinaryReader& reader);
    // The settings before the points.
    void visitState(StateStream& stream);

    float reserved = 0.0f;       // carries no meaning; stored
    float segmentLength = 0.0f;  // restLength / (pointCount - 1)
    float restLength = 0.0f;
    TVec4 color = TVec4(1.0f, 1.0f, 1.0f, 1.0f);
    float strength = 0.0f;       // stiffness of the rope row; <= 0 unlimited
    float maxStretch = 0.0f;     // releases shape B beyond (1 + maxStretch) × restLength; <= 0 never
    float length = 0.0f;         // chain length after the last step
    bool attached = false;       // both shapes were set at the last step
    uint8_t settleCountdown = settleSteps;  // 0 = frozen
    int pointCount = 0;          // 10..256 once laid out
    TVec3 points[maxPoints];
    TVec3 previousPoints[maxPoints];
};
