#include "gameplay/Water.h"

#include "audio/SoundManager.h"
#include "core/data/StateStream.h"
#include "core/geometry/Polygon2d.h"
#include "core/geometry/TPlane.h"
#include "core/geometry/Triangulator.h"
#include "core/math/Random.h"
#include "voxel/QueryFilter.h"
#include "gameplay/GameplayWorld.h"
#include "gameplay/Vehicle.h"
#include "render/Particle.h"
#include "render/ParticleSystem.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cmath>

namespace {

const TVec3 Down(0.0f, -1.0f, 0.0f);

// A count from a float that may come from outside (a script's or a tool's strength): truncated, 0 for
// a value below 0 or not a number, at most max.
int truncatedCount(float value, int max)
{
    if (!(value > 0.0f))
        return 0;
    return value >= float(max) ? max : int(value);
}

// The boat the body belongs to, which floats on its hull; null for any other body.
Vehicle* boatOf(const Body& body)
{
    Vehicle* vehicle = static_cast<Vehicle*>(body.findAncestor(EntityVehicle));
    return vehicle && vehicle->isBoat() ? vehicle : nullptr;
}

} // namespace

Water::Water(GameplayWorld& world, Entity* parent)
    : Entity(EntityWater, EntityPlace(world.gameplayEntities(), parent)), mGameplay(world)
{
}

void Water::buildMesh()
{
    TArray<int> triangles;
    // A partial result (an outline that is not simple) keeps the triangles found before clipping stalled.
    polygonTriangulate(outline, triangles);

    format.clear();
    format.add("aPosition", TVertexType::Float, 3);
    vertices.init(format, std::max(outline.count(), 4));
    indices.init(6, 2147483647);
    bounds = TAabb();
    for (const TVec2& p : outline) {
        const TVec3 surface = transformPoint(transform, TVec3(p.x, 0.0f, p.y));
        bounds.includePoint(surface);
        bounds.includePoint(transformPoint(transform, TVec3(p.x, -depth, p.y)));
        vertices.beginVertex();
        vertices.put(surface);
    }
    for (int i = 0; i + 2 < triangles.count(); i += 3)
        indices.addTriangle(uint32_t(triangles[i]), uint32_t(triangles[i + 1]), uint32_t(triangles[i + 2]));
    if (mGameplay.renderContext()) {
        vertices.upload(true);
        indices.upload(true);
    }
    // A level of many large outlines holds their points several times over: on its account, as made.
    holdMade(mHeldOutlineBytes, int64_t(outline.capacity()) * int64_t(sizeof(TVec2)) +
                                    int64_t(vertices.getCapacity()) * vertices.getStride() +
                                    int64_t(indices.getCapacity()) * int64_t(sizeof(uint32_t)));
}

bool Water::getDepth(const TVec3& point, float* outDepth) const
{
    if (!(point.x >= bounds.min.x && point.y >= bounds.min.y && point.z >= bounds.min.z && point.x <= bounds.max.x &&
          point.y <= bounds.max.y && point.z <= bounds.max.z))
        return false;
    const TVec3 local = inverseTransformPoint(transform, point);
    if (!polygonContainsPoint(outline, TVec2(local.x, local.z)) || !(local.y < 0.0f && local.y > -depth))
        return false;
    if (outDepth)
        *outDepth = -local.y;
    return true;
}

bool Water::raycast(const TVec3& origin, const TVec3& direction, float maxDistance, float* outDistance) const
{
    TVec3 localDirection;
    transform.rotation.inverseRotate(localDirection, direction);
    const TVec3 localOrigin = inverseTransformPoint(transform, origin);
    TPlane surface;
    surface.normal = TVec3(0.0f, 1.0f, 0.0f);
    float t = 0.0f;
    if (!surface.intersectRay(localOrigin, localDirection, &t) || !(t < maxDistance))
        return false;
    const TVec3 hit = localOrigin + localDirection * t;
    if (!polygonContainsPoint(outline, TVec2(hit.x, hit.z)))
        return false;
    if (outDistance)
        *outDistance = t;
    return true;
}

void Water::addRipple(const TVec3& point, float strength)
{
    // A ripple that is not a number would never die and would reach the renderer's rings.
    if (!std::isfinite(strength) || !std::isfinite(point.x) || !std::isfinite(point.z))
        return;
    while (ripples.count() >= maxRipples) {
        int weakest = 0;
        for (int i = 1; i < ripples.count(); i++) {
            if (ripples[i].strength < ripples[weakest].strength)
                weakest = i;
        }
        ripples.removeAt(weakest, false);
    }
    ripples.append(WaterRipple{point.x, point.z, strength, 0.0f});
}

void Water::spawnSpray(const TVec3& around, const TVec3& u, int count) const
{
    ParticleSystem* spray = mGameplay.particles(GameplayParticles::Spray);
    if (!spray)
        return;
    const float spread = 0.4f * length(u);
    for (int i = 0; i < count; i++) {
        Particle p;
        const float c = randomFloat(0.3f, 0.7f);
        p.startColor = TColor(c, c, c, 1.0f);
        p.endColor = TColor(c, c, c, 0.0f);
        p.emissiveStart = p.emissiveEnd = 0.0f;
        p.radiusStart = 0.2f;
        p.radiusEnd = randomFloat(0.2f, 0.4f);
        p.gravityStart = p.gravityEnd = -8.0f;
        p.dragStart = p.dragEnd = 0.01f;
        p.flags[0] = p.flags[1] = 1;
        TVec3 r, jitter;
        randomVector(r, 0.1f);
        randomVector(jitter, spread);
        const TVec3 position(around.x + r.x, transform.position.y, around.z + r.z);
        const TVec3 velocity = (u + jitter) * randomFloat(0.5f, 1.5f);
        spray->spawn(p, position, velocity, randomFloat(1.0f, 2.0f), 1);
    }
}

void Water::splash(const TVec3& point, float strength)
{
    if (!std::isfinite(strength))
        return;
    // At most what a full system takes in one go.
    spawnSpray(point, TVec3(0.0f, 3.0f * strength, 0.0f), 4 + truncatedCount(30.0f * strength, 4096));
    addRipple(point, 4.0f * strength);
    if (SoundManager* sound = mGameplay.sound())
        sound->builtIn().splashBanks[1].play(point, 1.0f, 1.0f, false);
}

void Water::update(float dt)
{
    if (mGameplay.physics() && outline.count() >= 3) {
        QueryFilter filter;
        filter.anyMask = ShapeDynamic;
        TArray<Body*> bodies;
        mGameplay.queryActiveBodies(bodies, bounds.min, bounds.max, filter);
        for (int i = 0; i < bodies.count(); i++)
            floatBody(*bodies[i], i);
    }

    // Ripples age; one outlived by its age goes, the last taking its place (looked at in the same turn).
    SoundManager* sound = mGameplay.sound();
    for (int i = 0; i < ripples.count(); i++) {
        WaterRipple& r = ripples[i];
        r.age += dt;
        if (r.strength > 0.0f) {
            const float t =
                std::clamp(1.0f - r.age / (0.5f * r.strength), 0.0f, 1.0f) * std::clamp(0.1f * r.strength, 0.0f, 1.0f);
            if (t > 0.0f && sound)
                sound->builtIn().waterFloatLoop.play(TVec3(r.x, transform.position.y, r.z), 0.3f * t, false);
        }
        if (r.strength < r.age) {
            ripples.removeAt(i, false);
            i--;
        }
    }
}

namespace {

// What the water sees of a body: the weight of its voxels below the surface and where they are.
struct Submersion {
    float weight = 0.0f;  // the voxels below the surface, each counted with its share f
    TVec3 weightedSum;    // their world centres, weighted with f
    int total = 0;        // all the body's voxels
    TAabb submerged;      // body frame
    TAabb overlap;        // world
};

// Sampling: each voxel below the surface counts with f, growing from 0 at 0.05 m above its centre's
// depth to 1 at 0.05 m below it, so that a body sinking into the water gains lift smoothly.
void sampleSubmersion(const Water& water, Body& body, Submersion& out)
{
    TArray<Shape*, 16> shapes;
    body.getShapes(shapes);
    for (const Shape* shape : shapes) {
        const VoxelVolume* volume = shape->volume;
        if (!volume || !volume->voxels)
            continue;
        TTransform pose;
        shape->worldTransform(pose);
        const TVec3 o = inverseTransformPoint(pose, water.transform.position);
        TVec3 down;
        pose.rotation.inverseRotate(down, Down);
        TAabb voxelBox, part;
        volume->localBounds(voxelBox);
        out.overlap.includeBox(aabbOverlapBounds(water.bounds, part, voxelBox, pose));
        const float s = volume->voxelSize;
        int count = 0;
        const uint8_t* cell = volume->voxels;
        for (int z = 0; z < volume->sizeZ; z++) {
            for (int y = 0; y < volume->sizeY; y++) {
                for (int x = 0; x < volume->sizeX; x++, cell++) {
                    if (*cell == 0)
                        continue;
                    count++;
                    const TVec3 c((float(x) + 0.5f) * s, (float(y) + 0.5f) * s, (float(z) + 0.5f) * s);
                    const float d = dot(c - o, down) + 0.05f;
                    if (!(d > 0.0f))
                        continue;
                    const float f = std::clamp(10.0f * d, 0.0f, 1.0f);
                    out.weightedSum += transformPoint(pose, c) * f;
                    out.weight += f;
                    out.submerged.includePoint(transformPoint(shape->localTransform, c));
                }
            }
        }
        out.total += count;
    }
}

// A boat floats on its hull's health and spring, and its keel resists sideways motion most, forward
// motion least. C is the submerged centroid, F the submerged fraction, m the body's mass.
void liftBoat(Body& body, const Vehicle& boat, const Submersion& s, const TVec3& C, float F, float m)
{
    body.applyImpulse(C, TVec3(0.0f, (boat.health() * boat.spring() + 0.1f) * s.weight, 0.0f), 0.5f, false);
    TVec3 corners[8];
    s.submerged.corners(corners);
    TVec3 axes[3];
    for (int a = 0; a < 3; a++)
        body.transform.rotation.axis(axes[a], a);
    const float factors[3] = {0.012f, 0.012f, 0.006f};
    for (const TVec3& corner : corners) {
        const TVec3 p = transformPoint(body.transform, corner);
        TVec3 v;
        body.velocityAtPoint(v, p);
        for (int a = 0; a < 3; a++) {
            const float va = dot(v, axes[a]);
            const TVec3 impulse = axes[a] * (-va * (std::fabs(va) * 0.05f + 1.0f) * factors[a] * F * m);
            body.applyImpulse(p, impulse, std::fabs(va), false);
        }
    }
}

// Any other body: lift at the centroid, drag against its motion there, and damping with the fraction.
void liftBody(Body& body, const Submersion& s, const TVec3& C, float F, float m)
{
    body.applyImpulse(C, TVec3(0.0f, 0.1f * s.weight, 0.0f), 0.5f, false);
    TVec3 v;
    body.velocityAtPoint(v, C);
    body.applyImpulse(C, v * (-0.005f * m), length(v), false);
    const float keep = 1.0f - 0.04f * F;
    body.velocity *= keep;
    body.angularVelocity *= keep;
}

// Bubbles from a moving body: more often the faster it moves and the more of the water it fills.
void spawnBubbles(const GameplayWorld& level, const Water& water, const TAabb& overlap, float speed, int index)
{
    ParticleSystem* bubbles = level.particles(GameplayParticles::Rain);
    const bool overlaps = overlap.min.x <= overlap.max.x && overlap.min.y <= overlap.max.y &&
                          overlap.min.z <= overlap.max.z;
    if (!(speed > 0.5f && overlaps && bubbles))
        return;
    const float a = std::min(speed / 3.0f, 1.0f);
    const TVec3 size = overlap.max - overlap.min;
    const float b = std::min(10.0f * size.x * size.y * size.z, 1.0f);
    const int n = std::clamp(int((1.0f - a * b) * 60.0f), 1, 60);
    if ((level.clock().frameCount + index) % n != 0)
        return;
    TVec3 q;
    q.x = overlap.min.x + randomFloat(0.0f, 1.0f) * size.x;
    q.y = overlap.min.y + randomFloat(0.0f, 1.0f) * size.y;
    q.z = overlap.min.z + randomFloat(0.0f, 1.0f) * size.z;
    const float h = water.transform.position.y - q.y;
    if (!(h > 0.0f))
        return;
    Particle p;
    p.startColor = TColor(1.0f, 1.0f, 1.0f, 1.0f);
    p.endColor = TColor(1.0f, 1.0f, 1.0f, 0.0f);
    p.emissiveStart = p.emissiveEnd = 0.0f;
    p.radiusStart = p.radiusEnd = randomFloat(0.03f, 0.1f);
    p.gravityStart = p.gravityEnd = 0.0f;
    p.dragStart = p.dragEnd = 0.0f;
    p.flags[0] = p.flags[1] = 1;
    TVec3 jitter;
    randomVector(jitter, 0.2f);
    const TVec3 velocity = TVec3(0.0f, 1.0f, 0.0f) + jitter;
    // Rising at least 0.8 m/s, it pops at the surface.
    bubbles->spawn(p, q, velocity, h / velocity.y, 2);
}

} // namespace

void Water::floatBody(Body& body, int index)
{
    TTransform inverse;
    transform.inverse(inverse);
    const TVec3 centre = transformPoint(inverse, (body.bounds.min + body.bounds.max) * 0.5f);
    if (!polygonContainsPoint(outline, TVec2(centre.x, centre.z)))
        return;

    Submersion s;
    sampleSubmersion(*this, body, s);
    if (!(s.weight > 0.0f)) {
        body.inWater = 0;
        return;
    }

    const TVec3 C = s.weightedSum * (1.0f / s.weight);  // the submerged centroid
    const float F = s.weight / float(s.total);          // the submerged fraction
    const float m = body.invMass > 0.0f ? 1.0f / body.invMass : 0.0f;
    if (const Vehicle* boat = boatOf(body))
        liftBoat(body, *boat, s, C, F, m);
    else
        liftBody(body, s, C, F, m);

    const float speed = length(body.velocity);
    spawnBubbles(mGameplay, *this, s.overlap, speed, index);
    splashOnEntry(body, C, F, m, speed);
}

void Water::splashOnEntry(Body& body, const TVec3& C, float F, float m, float speed)
{
    // Once per entry: the flag clears only when the body leaves the water altogether.
    if (!(F < 1.0f && body.inWater == 0))
        return;
    body.inWater = 1;
    if (!(mGameplay.clock().gameTime > 1.0f && speed > 0.5f))
        return;
    const float M = speed * m;
    if (!(M > 20.0f))
        return;
    if (SoundManager* sound = mGameplay.sound()) {
        const int size = M < 500.0f ? 0 : (M < 2000.0f ? 1 : 2);
        sound->builtIn().splashBanks[size].play(C, 1.0f, 1.0f, false);
    }
    const TVec3& v = body.velocity;
    TVec3 u(0.4f * v.x, -v.y, 0.4f * v.z);
    const float l = length(u);
    if (l > 3.0f)
        u *= 3.0f / l;
    spawnSpray(C, u, truncatedCount(0.025f * M + 4.0f, 64));
}

void Water::visitState(StateStream& stream)
{
    Entity::visitState(stream);
    stream.field(transform);
    stream.field(depth);
    stream.field(wave);
    stream.field(ripple);
    stream.field(motion);
    stream.field(foam);
    stream.field(outline, maxOutlinePoints);
}

void Water::readState(BinaryReader& reader)
{
    StateStream in(reader);
    visitState(in);
    ripples.clear();
    buildMesh();
}
