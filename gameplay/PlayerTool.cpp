/*
 * Supplies the fixed data of each tool and the arithmetic behind their poses, kicks and sizes.
 * Nothing here keeps state: results come from the arguments, the constant table and, for one
 * function, a Registry value. A tool number is checked before it indexes the table, so a number
 * out of range gives an empty result. The sledgehammer's pose blends three key poses chosen by
 * swing phase, and sprayAmount expects a radius that came from sprayRadius.
 */
#include "gameplay/PlayerTool.h"

#include "core/data/Registry.h"

#include <algorithm>
#include <cmath>

namespace {

struct ToolRow
{
    const char* id;
    const char* name;
    float kickA, kickB;
    TVec3 handOffset;
    float pitch, yaw;  // hand rotation: X(pitch) × Y(yaw)
    float cooldown;
};

// The tool number is the index, so the rows must stay in the order of PlayerToolId. A row left out
// at the end would be zero-filled and hand out a null id.
const ToolRow toolRows[PlayerToolCount] = {
    {"none", "None", 0.0f, 0.0f, TVec3(0.0f, 0.0f, 0.0f), 0.0f, 0.0f, 0.0f},
    {"sledge", "Sledge", 0.0f, 0.0f, TVec3(0.3f, -0.7f, -0.5f), 0.0f, 0.0f, 0.4f},
    {"spraycan", "Spraycan", 0.0f, 0.0f, TVec3(0.4f, -0.7f, -0.5f), 0.1f, 0.2f, 0.0f},
    {"extinguisher", "Extinguisher", 0.0f, 0.0f, TVec3(0.4f, -0.7f, -0.5f), 0.1f, 0.2f, 0.0f},
    {"blowtorch", "Blowtorch", 0.0f, 0.0f, TVec3(0.4f, -0.6f, -0.4f), 0.2f, 0.2f, 0.0f},
    {"shotgun", "Shotgun", 0.5f, 1.0f, TVec3(0.3f, -0.7f, -0.5f), 0.0f, 0.0f, 0.7f},
    {"plank", "Plank", 0.0f, 0.0f, TVec3(0.3f, -0.7f, -0.4f), 0.2f, -0.4f, 0.0f},
    {"pipebomb", "Pipe bomb", 0.0f, 0.0f, TVec3(0.3f, -0.6f, -0.6f), 0.0f, 0.0f, 0.0f},
    {"gun", "Gun", 0.2f, 0.2f, TVec3(0.35f, -0.75f, -0.9f), 0.0f, 0.0f, 0.2f},
    {"bomb", "Bomb", 0.0f, 0.0f, TVec3(0.3f, -0.35f, -0.4f), 0.0f, 0.0f, 0.0f},
    {"rocket", "Rocket", 0.2f, 1.0f, TVec3(0.7f, -0.7f, -0.5f), 0.0f, 0.0f, 1.0f},
};

bool inTable(int tool) { return tool >= 0 && tool < PlayerToolCount; }

} // namespace

const char* playerToolId(int tool) { return inTable(tool) ? toolRows[tool].id : ""; }

const char* playerToolName(int tool) { return inTable(tool) ? toolRows[tool].name : ""; }

PlayerTool playerToolRow(int tool)
{
    PlayerTool out;
    // None leaves before the path is built and keeps an empty modelPath; tool 1 gets
    // "vox/tool/sledge.vox".
    if (!inTable(tool) || tool == PlayerToolNone)
        return out;
    const ToolRow& row = toolRows[tool];
    out.modelPath = TString("vox/tool/") + row.id + ".vox";
    out.kick[0] = row.kickA;
    out.kick[1] = row.kickB;
    out.handOffset = row.handOffset;
    out.handRotation = quatProduct(quatAxisAngle(TVec3(1.0f, 0.0f, 0.0f), row.pitch),
                                   quatAxisAngle(TVec3(0.0f, 1.0f, 0.0f), row.yaw));
    out.cooldown = row.cooldown;
    return out;
}

void lookRotationMatrix(TMat3& out, const TVec3& forward, const TVec3& up)
{
    TVec3 z = -forward;
    const float zLength = length(z);
    // A zero, infinite or NaN length fails this test and falls back to +Z, so no division by it
    // reaches the matrix.
    z = zLength > 0.0f && std::isfinite(zLength) ? z * (1.0f / zLength) : TVec3(0.0f, 0.0f, 1.0f);
    // Taking away up's share along Z leaves the part perpendicular to it, which shrinks to nothing
    // as up nears Z.
    TVec3 y = up - z * dot(up, z);
    const float yLength = length(y);
    if (yLength > 1e-6f && std::isfinite(yLength)) {
        y = y * (1.0f / yLength);
    } else {
        // Up has no length or runs along Z: any unit vector perpendicular to Z keeps the matrix a rotation.
        const float ax = std::fabs(z.x), ay = std::fabs(z.y), az = std::fabs(z.z);
        // The smallest component of a unit vector is at most about 0.577, so the cross product
        // below is at least about 0.816 long and can be normalised. For Z = (0, 0, 1) the X axis
        // is taken, which gives Y = (0, 1, 0).
        const TVec3 axis = ax <= ay && ax <= az ? TVec3(1.0f, 0.0f, 0.0f)
                           : ay <= az           ? TVec3(0.0f, 1.0f, 0.0f)
                                                : TVec3(0.0f, 0.0f, 1.0f);
        y = normalize(cross(z, axis));
    }
    // Y and Z are perpendicular unit vectors here, so X has unit length without normalising.
    const TVec3 x = cross(y, z);
    out.m[0] = x.x, out.m[1] = x.y, out.m[2] = x.z;
    out.m[3] = y.x, out.m[4] = y.y, out.m[5] = y.z;
    out.m[6] = z.x, out.m[7] = z.y, out.m[8] = z.z;
}

float toolKickWeight(float a)
{
    // Both branches give 1 at a = 0.95, where the root's rise meets the square's fall (1.0526316
    // is 1 / 0.95). The value is 0 at a = 1 and at a = 0; a must not exceed 1, or the root is of a
    // negative number.
    return a > 0.95f ? std::sqrt((1.0f - a) * 20.0f) : (a * 1.0526316f) * (a * 1.0526316f);
}

namespace {

TQuat axisRotation(int axis, float angle)
{
    const TVec3 axes[3] = {TVec3(1.0f, 0.0f, 0.0f), TVec3(0.0f, 1.0f, 0.0f), TVec3(0.0f, 0.0f, 1.0f)};
    return quatAxisAngle(axes[axis], angle);
}

TTransform blendPose(const TTransform& a, const TTransform& b, float t)
{
    TTransform out;
    out.position = a.position * (1.0f - t) + b.position * t;
    quatSlerp(out.rotation, a.rotation, b.rotation, t, true);
    return out;
}

} // namespace

TTransform sledgePose(float phase, bool hit)
{
    // Rest, raised and struck.
    const TTransform k0(TVec3(0.3f, -0.7f, -0.4f), quatProduct(axisRotation(0, 0.3f), axisRotation(1, -0.4f)));
    const TQuat raised =
        quatProduct(quatProduct(axisRotation(1, -0.7f), axisRotation(0, 1.6f)), axisRotation(2, -1.0f));
    const TQuat struck =
        quatProduct(quatProduct(axisRotation(1, 1.1f), axisRotation(0, -1.4f)), axisRotation(2, -1.0f));
    const TTransform k1(TVec3(0.7f, -0.4f, -0.4f), raised);
    const TTransform k2(TVec3(-0.3f, -0.6f, -0.4f), struck);
    constexpr float Pi = 3.14159265f;
    const float f = std::clamp(phase, 0.0f, 1.0f);
    // The root makes the raise start fast and slow down: phase 0.05 is already halfway to the
    // raised pose.
    if (f < 0.2f)
        return blendPose(k0, k1, std::sqrt(5.0f * f));
    // At phase 0.47 the downswing below has w = 0.675 and w * w = 0.455625, the same blend as
    // impact, so the return starts where the hammer was. Change either number and the other must
    // follow.
    if (hit && f > 0.47f) {
        // The hammer stops where it struck and swings back.
        const TTransform impact = blendPose(k1, k2, 0.455625f);
        return blendPose(impact, k0, (1.0f - std::cos((f - 0.47f) * Pi / 0.53f)) * 0.5f);
    }
    if (f < 0.6f) {
        const float w = (f - 0.2f) * 2.5f;
        return blendPose(k1, k2, w * w);
    }
    return blendPose(k2, k0, (1.0f - std::cos((f - 0.4f) * Pi / 0.6f)) * 0.5f);
}

float toolRegistryFloat(const Registry* registry, const TString& key)
{
    const float value = registry ? registry->getFloat(key) : 0.0f;
    return std::isfinite(value) ? value : 0.0f;
}

float plankMaxLength(float level)
{
    const float value = std::isfinite(level) ? level : 0.0f;
    // Levels up to 40 give 4 m, 52 gives 5.2 m, and 64 or more gives 6.4 m.
    return std::clamp((value - 40.0f) / 24.0f, 0.0f, 1.0f) * 2.4f + 4.0f;
}

int plankWidth(int value) { return std::clamp(value, 3, 5); }

int plankCells(float length)
{
    const float cells = std::floor(length * 10.0f + 0.5f);
    // A voxel is 0.1 m, so 0.26 m rounds to 3. NaN fails the comparison and gives 1; the cap comes
    // before the cast because converting a float too large for int is undefined.
    return cells >= 1.0f ? int(std::min(cells, 1e6f)) : 1;
}

// The radius stays 0.15 up to 4.125 m, is 0.4 at 6 m and reaches 0.8 at 9 m.
float sprayRadius(float distance) { return std::clamp((distance - 3.0f) * 0.13333334f, 0.15f, 0.8f); }

float sprayAmount(float radius)
{
    // 1.5384616 is 1 / 0.65, the width of the radius range, so a runs from 1 to 0 across it;
    // radius 0.4 gives about 0.38 after squaring.
    const float a = 1.0f - (radius - 0.15f) * 1.5384616f;
    return a * a;
}
