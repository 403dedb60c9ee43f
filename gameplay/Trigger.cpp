/*
 * Tests points against a sphere, box or extruded polygon placed by a transform, and turns distance
 * from that volume into the loudness of an ambience. The signed distance, negative inside, is the
 * shared base: the polygon's inside test and the sound falloff both rest on it. Reading state
 * fills the fields first, then checks the sound name and accounts for the outline's memory.
 */
#include "gameplay/Trigger.h"

#include "core/data/StateStream.h"
#include "core/files/AssetName.h"
#include "core/geometry/Polygon2d.h"
#include "audio/SoundManager.h"
#include "gameplay/GameplayWorld.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

} // namespace

// The box counts its faces as inside, while sphere and polygon use strict comparisons and leave
// their boundary out.
bool Trigger::isPointInside(const TVec3& p) const
{
    switch (shape) {
    case TriggerSphere: {
        const TVec3 d = transform.position - p;
        return dot(d, d) < radius * radius;
    }
    case TriggerBox: {
        const TVec3 l = inverseTransformPoint(transform, p);
        return std::fabs(l.x) <= halfExtents.x && std::fabs(l.y) <= halfExtents.y && std::fabs(l.z) <= halfExtents.z;
    }
    case TriggerPolygon:
        return signedDistance(p) < 0.0f;
    default:
        return false;
    }
}

float Trigger::signedDistance(const TVec3& p) const
{
    const TVec3 l = inverseTransformPoint(transform, p);
    switch (shape) {
    case TriggerSphere:
        return length(l) - radius;
    case TriggerBox: {
        const TAabb box(-halfExtents, halfExtents);
        // The nearest surface point gives only an unsigned distance, so the sign comes from a
        // separate containment test.
        TVec3 q;
        box.nearestSurfacePoint(q, l);
        const bool inside = std::fabs(l.x) <= halfExtents.x && std::fabs(l.y) <= halfExtents.y &&
                            std::fabs(l.z) <= halfExtents.z;
        const float d = length(l - q);
        return inside ? -d : d;
    }
    case TriggerPolygon: {
        // Between floor and top dv is minus the distance to the nearer of the two.
        const float dv = std::max(l.y - height, -l.y);
        const float d2 = polygonSignedDistance(polygon, TVec2(l.x, l.z));
        if (d2 < 0.0f)
            return std::max(d2, dv);
        // Beside the outline this takes the larger of the two gaps, not the diagonal: 3 m sideways
        // and 4 m above gives 4, not 5.
        return std::max(std::max(dv, 0.0f), d2);
    }
    default:
        return FLT_MAX;
    }
}

void Trigger::getBounds(TAabb& out) const
{
    switch (shape) {
    case TriggerSphere: {
        const TVec3 r(radius, radius, radius);
        out = TAabb(transform.position - r, transform.position + r);
        return;
    }
    case TriggerBox:
        TAabb(-halfExtents, halfExtents).transformed(out, transform);
        return;
    case TriggerPolygon:
        // Fewer points than a triangle hold nothing; their min and max would stay at the largest floats.
        if (polygon.count() >= 3) {
            TAabb local;
            // Each outline point goes in at floor and top in local space, so the box still
            // encloses the prism once the transform tilts it.
            for (const TVec2& v : polygon) {
                local.includePoint(TVec3(v.x, 0.0f, v.y));
                local.includePoint(TVec3(v.x, height, v.y));
            }
            local.transformed(out, transform);
            return;
        }
        break;
    default:
        break;
    }
    // An unknown shape or a degenerate polygon gets a zero-size box at the world origin.
    out = TAabb(TVec3(), TVec3());
}

float Trigger::soundVolumeAt(const TVec3& p) const
{
    if (soundPath.length() == 0)
        return 0.0f;
    const float d = signedDistance(p);
    // A ramp of 0 or less (level data) would divide by zero or play at any distance.
    if (!(soundRamp > 0.0f))
        return d < 0.0f ? soundVolume : 0.0f;
    // Full volume inside, then a squared fade: with a ramp of 4, a distance of 2 gives f = 0.5 and
    // a quarter of soundVolume.
    float f = 1.0f - d / soundRamp;
    f = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;  // NaN counts as 0
    return f * f * soundVolume;
}

void Trigger::updateSound(const GameplayWorld& world)
{
    CameraView camera;
    SoundManager* sounds = world.sound();
    if (soundPath.length() == 0 || !world.cameraView(camera) || !sounds)
        return;
    const float v = soundVolumeAt(camera.pose.position);
    if (v > 0.0f)
        sounds->playAmbience(soundPath, v, outdoor);
}

void Trigger::onLoaded()
{
    // Counts capacity, not points in use, since the array holds that memory either way.
    holdMade(mHeldOutlineBytes, int64_t(polygon.capacity()) * int64_t(sizeof(TVec2)));
}

// readState runs this same list, so a field added here is read there too.
void Trigger::visitState(StateStream& stream)
{
    Entity::visitState(stream);
    stream.field(transform);
    stream.field(shape);
    stream.field(radius);
    stream.field(halfExtents);
    stream.field(height);
    stream.field(polygon, maxPolygonPoints);
    stream.field(soundPath);
    stream.field(soundRamp);
    stream.field(outdoor);
    stream.field(soundVolume);
}

void Trigger::readState(BinaryReader& reader)
{
    StateStream in(reader);
    visitState(in);
    soundPath = checkedAssetName(soundPath, "a trigger's sound");
    // Must follow visitState, as the polygon has its final capacity only then.
    onLoaded();
}
