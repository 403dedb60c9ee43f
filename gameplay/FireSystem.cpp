#include "gameplay/FireSystem.h"

#include "audio/SoundManager.h"
#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/data/StateStream.h"
#include "core/math/Random.h"
#include "core/math/TTransform.h"
#include "entity/Entity.h"
#include "gameplay/GameplayWorld.h"
#include "voxel/QueryFilter.h"
#include "render/Particle.h"
#include "render/ParticleSystem.h"
#include "render/Renderer.h"
#include "voxel/Body.h"
#include "voxel/Destruction.h"
#include "voxel/Material.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float Pi = 3.14159265f;
// A fire refuses to start this close to another; ignition looks this far for a surface.
constexpr float IgniteSpacing = 0.5f;
// Life fractions of the three thresholds.
constexpr float CharFraction = 0.3f;
constexpr float HoleFraction = 0.6f;
constexpr float SpreadFrom = 0.5f;
constexpr float SpreadTo = 0.7f;
// Spreading probes a point 0.4 m away, mostly upwards, for a surface within 0.2 m, and needs 0.6 m to
// every other fire.
constexpr float SpreadReach = 0.4f;
constexpr float SpreadProbe = 0.2f;
constexpr float SpreadSpacing = 0.6f;
// Per-call limits of update.
constexpr int MaxCharrings = 2;
constexpr int MaxHoles = 1;
constexpr int MaxSpreads = 4;
constexpr int MaxFlameEmitters = 24;
constexpr int MaxSmokePuffs = 4;

const TVec3 Up(0.0f, 1.0f, 0.0f);

TVec3 randomOfLength(float length)
{
    TVec3 v;
    randomVector(v, length);
    return v;
}

// The shape burns: it has voxels and neither it nor its body carries "unbreakable".
bool burnableShape(const Shape* shape)
{
    if (!shape || !shape->volume)
        return false;
    const Body* body = shape->body();
    return !((shape->Entity::flags | (body ? body->Entity::flags : 0)) & EntityUnbreakable);
}

bool burnableKind(int kind) { return kind == MaterialWood || kind == MaterialPlastic; }

// point in shape's frame: the inverse of its world transform applied.
TVec3 toShapeFrame(const Shape& shape, const TVec3& point)
{
    TTransform world;
    shape.worldTransform(world);
    TVec3 local;
    world.rotation.inverseRotate(local, point - world.position);
    return local;
}

// The material of the voxel holding local (in shape's frame), the cell clamped into the grid; none
// without palettes.
int voxelKindAt(const PaletteStore* store, const Shape& shape, const TVec3& local)
{
    const VoxelVolume& volume = *shape.volume;
    if (!store || volume.isEmpty() || !(volume.voxelSize > 0.0f))
        return MaterialNone;
    const int sizes[3] = {volume.sizeX, volume.sizeY, volume.sizeZ};
    const float coordinates[3] = {local.x, local.y, local.z};
    int cell[3];
    for (int axis = 0; axis < 3; axis++) {
        // Clamped as a float first: a point far outside must not overflow the conversion.
        const float c = std::floor(coordinates[axis] / volume.voxelSize);
        cell[axis] = int(std::clamp(c, 0.0f, float(sizes[axis] - 1)));
    }
    const Material* material = volume.material(*store, volume.getVoxel(cell[0], cell[1], cell[2]));
    return material ? material->kind : MaterialNone;
}

// The parameter block every fire particle starts from: no damping, both flags set.
Particle particleBase(const TColor& start, const TColor& end, float emissiveStart, float radiusStart, float radiusEnd,
                      float gravityStart, float gravityEnd)
{
    Particle p = particleRecipe(start, end, emissiveStart, radiusStart, radiusEnd, gravityStart, gravityEnd, 0.0f);
    p.flags[0] = p.flags[1] = 1;
    return p;
}

const TColor FlameStart(1.0f, 0.8f, 0.6f, 1.0f);
const TColor FlameEnd(1.0f, 0.3f, 0.0f, 0.0f);

void spawnFlames(ParticleSystem& system, const Fire& fire, const TVec3& p, float a)
{
    TVec3 bodyVelocity;
    if (const Body* body = fire.shape ? fire.shape->body() : nullptr)
        body->velocityAtPoint(bodyVelocity, p);
    const TVec3 velocity = (Up + randomOfLength(0.3f)) * (2.0f * a) + bodyVelocity * 0.5f;
    const Particle first = particleBase(FlameStart, FlameEnd, 5.0f, 0.0f, 0.4f * a + 0.1f, 0.0f, 0.0f);
    system.spawn(first, p + randomOfLength(0.2f * a), velocity, randomFloat(0.2f, 0.4f), 5);
    const Particle second = particleBase(FlameStart, FlameEnd, 5.0f, 0.1f * a, 0.2f * a + 0.2f, 0.0f, 0.0f);
    system.spawn(second, p + randomOfLength(0.1f * a), velocity * 0.7f, randomFloat(0.1f, 0.2f), 0);
}

void spawnSpark(ParticleSystem& system, const TVec3& p)
{
    const TColor color(1.0f, 0.2f, 0.1f, 1.0f);
    const Particle spark = particleBase(color, TColor(1.0f, 0.2f, 0.1f, 0.0f), 3.0f, 0.01f, 0.0f, 2.0f, 2.0f);
    const float r = randomFloat(0.0f, 1.0f);
    system.spawn(spark, p, randomOfLength(1.0f), 1.0f + 2.0f * r * r * r * r, 4);
}

void spawnSmoke(ParticleSystem& system, const TVec3& q, float a)
{
    const Particle smoke = particleBase(TColor(0.0f, 0.0f, 0.0f, 2.0f), TColor(0.2f, 0.2f, 0.2f, 1.0f), 0.0f,
                                        0.3f * a + 0.1f, 0.7f * a + 0.2f, 0.0f, 1.0f);
    system.spawn(smoke, q, (Up + randomOfLength(0.3f)) * (2.0f * a), randomFloat(1.0f, 4.0f), 0);
}

void spawnBigFlame(ParticleSystem& system, const TVec3& position, float f, float s2)
{
    const Particle flame = particleBase(FlameStart, FlameEnd, 5.0f, 0.05f * s2, 0.15f * s2, 0.0f, 0.0f);
    system.spawn(flame, position + randomOfLength(0.2f * s2), Up * (0.3f * f) + randomOfLength(0.2f),
                 randomFloat(0.5f, 1.0f) * 0.15f * s2, 5);
}

// Joins the fire at p of strength a to the first cluster that covers it, or starts a cluster.
template <class Clusters>
void addToCluster(Clusters& clusters, const TVec3& p, float a)
{
    for (FireLightCluster& cluster : clusters) {
        const float d = distance(cluster.position, p);
        if (!(d < cluster.radius))
            continue;
        // A covering cluster has a radius above 0 and so a weight above 0; the test keeps it that way.
        const float w = a + cluster.weight > 0.0f ? a / (a + cluster.weight) : 0.0f;
        cluster.position = p * w + cluster.position * (1.0f - w);
        const float r = std::max(d + a, cluster.radius);
        if (r > cluster.radius)
            cluster.radius += (r - cluster.radius) * w;
        cluster.weight += a;
        return;
    }
    clusters.append(FireLightCluster{p, a, a});
}

} // namespace

TVec3 FireSystem::worldPosition(const Fire& fire) const
{
    if (!fire.shape)
        return fire.localPosition;
    TTransform world;
    fire.shape->worldTransform(world);
    TVec3 moved;
    world.rotation.rotate(moved, fire.localPosition);
    return world.position + moved;
}

void FireSystem::ignite(const TVec3& p)
{
    if (!isFinite(p) || anyWithin(p, IgniteSpacing))
        return;
    TVec3 hit;
    Shape* shape = nullptr;
    if (!mWorld.closestPoint(p, IgniteSpacing, QueryFilter(), &hit, nullptr, &shape, nullptr))
        return;
    if (!burnableShape(shape))
        return;
    const TVec3 local = toShapeFrame(*shape, hit);
    if (!burnableKind(voxelKindAt(mWorld.paletteStore(), *shape, local)))
        return;
    Fire& fire = fires.add();
    fire = Fire();
    fire.shape = shape;
    fire.localPosition = local;
    fire.lifetime = fireLifetime;
}

void FireSystem::update(float dt)
{
    GameplayWorld& world = mWorld;
    const int frame = world.clock().frameCount;
    ParticleSystem* extinguisher = world.particles(GameplayParticles::Extinguisher);
    ParticleSystem* flames = world.particles(GameplayParticles::Fire);
    ParticleSystem* sparks = world.particles(GameplayParticles::Spark);
    ParticleSystem* smoke = world.particles(GameplayParticles::Smoke);
    int charrings = 0, holes = 0, spreads = 0, flameEmitters = 0, smokePuffs = 0;
    TArray<Fire, 32> born;
    TArray<FireLightCluster, 32> clusters;

    // Charring, holes and probes call into the scene; fires[i] is looked up again after each of them.
    for (int i = 0; i < fires.count();) {
        fires[i].age += dt;
        if (!(fires[i].age <= fires[i].lifetime)) {
            fires.removeAt(i, false);
            continue;
        }
        const TVec3 p = worldPosition(fires[i]);

        if ((extinguisher && extinguisher->findNearest(p, nullptr, nullptr)) ||
            world.queryWaterDepth(p, nullptr, nullptr))
            fires[i].age = fires[i].lifetime;
        const float v = fires[i].age / fires[i].lifetime;

        if (charrings < MaxCharrings && v > CharFraction && !fires[i].charred) {
            fires[i].charred = true;
            charrings++;
            world.paintSphere(p + TVec3(0.0f, 0.2f, 0.0f), randomFloat(0.5f, 0.7f), 1, 1.0f);
        }
        if (holes < MaxHoles && v > HoleFraction && !fires[i].holeBurnt) {
            fires[i].holeBurnt = true;
            holes++;
            // Only the fire's own body burns; a shape outside a body (a wheel's) has none to restrict to.
            Body* body = fires[i].shape ? fires[i].shape->body() : nullptr;
            Destruction* destruction = world.levelDestruction();
            if (body && destruction)
                destruction->makeHole(body, p, 0.4f, 0.15f, 0.0f, false, nullptr);
        }
        if (i >= fires.count())
            break;

        if (spreads < MaxSpreads && v > SpreadFrom && v < SpreadTo && fires[i].spreadCount < maxSpreadCount &&
            fires.count() < maxSpreadingFires) {
            const TVec3 d = normalize(TVec3(0.0f, 0.8f, 0.0f) + randomOfLength(1.0f));
            const TVec3 q = p + d * SpreadReach;
            TVec3 hit;
            Shape* shape = nullptr;
            Material material;
            if (world.closestPoint(q, SpreadProbe, QueryFilter(), &hit, nullptr, &shape, &material)) {
                float nearest = std::sqrt(FLT_MAX);
                for (int j = 0; j < fires.count(); j++) {
                    if (j != i)
                        nearest = std::min(nearest, distance(q, worldPosition(fires[j])));
                }
                if (nearest > SpreadSpacing && burnableShape(shape) && burnableKind(material.kind)) {
                    Fire& child = born.add();
                    child = Fire();
                    child.shape = shape;
                    child.localPosition = toShapeFrame(*shape, hit);
                    child.lifetime = fireLifetime;
                    fires[i].spreadCount++;
                    spreads++;
                }
            }
        }

        // A doused fire is at v = 1, where the sine is a tiny negative number in floats.
        const float a = v < 1.0f ? std::max(std::sin(v * Pi), 0.0f) : 0.0f;
        if (flameEmitters < MaxFlameEmitters) {
            if ((i + frame) % 3 == 0 && flames) {
                spawnFlames(*flames, fires[i], p, a);
                flameEmitters++;
            }
            if ((i + frame) % 13 == 0 && a > 0.5f && sparks)
                spawnSpark(*sparks, p);
        }
        if (smokePuffs < MaxSmokePuffs && (i + frame) % 4 == 0 && smoke) {
            const TVec3 q = p + randomOfLength(0.2f);
            if (!smoke->findNearest(q, nullptr, nullptr)) {
                spawnSmoke(*smoke, q, a);
                smokePuffs++;
            }
        }
        addToCluster(clusters, p, a);
        i++;
    }

    if (fires.capacity() < fires.count() + born.count())
        fires.reserve(2 * (fires.count() + born.count()) + 1);
    for (const Fire& fire : born)
        fires.append(fire);

    Renderer* renderer = world.renderer();
    SoundManager* sounds = world.sound();
    for (int k = 0; k < clusters.count(); k++) {
        const FireLightCluster& cluster = clusters[k];
        const float f = randomFloat(0.9f, 1.0f) * cluster.weight;
        const float s = std::clamp(f, 0.3f, 4.0f);
        if (renderer) {
            const float size = std::min(0.5f * s, 0.5f);
            renderer->addPointLight(cluster.position, TColor(2.0f * f, 0.6f * f, 0.2f * f, 1.0f), size, size, s, 3.0f);
        }
        if (sounds)
            sounds->builtIn().fireLoop.play(cluster.position, std::min(0.1f * cluster.weight, 1.0f), true);
        if ((k + frame) % 3 == 0 && flames)
            spawnBigFlame(*flames, cluster.position, f, std::clamp(0.3f * cluster.weight, 0.2f, 3.0f));
    }
}

float FireSystem::distanceToNearest(const TVec3& p) const
{
    float nearest = std::sqrt(FLT_MAX);
    for (const Fire& fire : fires)
        nearest = std::min(nearest, distance(p, worldPosition(fire)));
    return nearest;
}

bool FireSystem::anyWithin(const TVec3& p, float radius) const
{
    for (const Fire& fire : fires) {
        if (distance(p, worldPosition(fire)) < radius)
            return true;
    }
    return false;
}

void FireSystem::douse(const TVec3& center, float radius)
{
    for (Fire& fire : fires) {
        if (distance(center, worldPosition(fire)) < radius)
            fire.age = fire.lifetime;
    }
}

void FireSystem::removeShape(const Shape* shape)
{
    for (int i = 0; i < fires.count();) {
        if (fires[i].shape == shape)
            fires.removeAt(i, false);
        else
            i++;
    }
}

void FireSystem::removeUnattached()
{
    int kept = 0;
    for (int i = 0; i < fires.count(); i++) {
        if (fires[i].shape)
            fires[kept++] = fires[i];
    }
    fires.resize(kept);
}

void FireSystem::visitState(StateStream& stream)
{
    // Read, the list takes its final size first: the references read into it must not move before they
    // are resolved. The count is bounded, and a short stream fails the read at its end.
    stream.list(fires, maxFires, [](StateStream& fields, Fire& fire) {
        fields.entity(fire.shape);
        fields.field(fire.localPosition);
        fields.field(fire.lifetime);
        fields.field(fire.age);
        fields.field(fire.charred);
        fields.field(fire.holeBurnt);
        fields.field(fire.spreadCount);
    });
}

void FireSystem::write(BinaryWriter& writer) const
{
    writeFields(*this, writer);
}

void FireSystem::read(BinaryReader& reader)
{
    fires.clear();
    StateStream in(reader);
    visitState(in);
    for (Fire& fire : fires) {
        // A fire that could never end is damage: an age that is not a number never passes its lifetime,
        // and far from 0 the frame times added to it vanish in the float. A lifetime of 0 or less is a
        // fire that goes out at the next update, as older files hold them.
        if (!isFinite(fire.localPosition) || !std::isfinite(fire.lifetime) || fire.lifetime > maxFileLifetime ||
            !(fire.age >= 0.0f && fire.age <= maxFileLifetime))
            reader.fail();
        // A fire spreads at most twice, whatever the file says.
        fire.spreadCount = std::clamp(fire.spreadCount, int32_t(0), maxSpreadCount);
    }
    if (reader.failed())
        fires.clear();
}
