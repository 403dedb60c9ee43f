#include "render/ParticleSystem.h"

#include "core/math/Random.h"
#include "voxel/QueryFilter.h"
#include "render/ParticleGrid.h"
#include "render/RenderWorld.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

#include <algorithm>
#include <cmath>

namespace {

float lerp(float a, float b, float t)
{
    return (1.0f - t) * a + t * b;
}

float clamp01(float x)
{
    return std::clamp(x, 0.0f, 1.0f);
}

// The grid's bound on the pairs of a particle leaves every partner a particle can use.
static_assert(ParticleGrid::maxPartners >= Particle::maxNeighbours);

// Below this distance from a surface the direction from it is too uncertain to push along.
constexpr float minPushDistance = 1e-6f;

} // namespace

ParticleSystem::ParticleSystem()
{
    mesh.format.add("aPosition", TVertexType::Float, 3);
    mesh.format.add("aPositionOld", TVertexType::Float, 3);
    mesh.format.add("aNormal", TVertexType::Float, 3);
    mesh.format.add("aTexCoord", TVertexType::Float, 2);
    mesh.format.add("aColor", TVertexType::Float, 4);
    mesh.format.add("aEmissive", TVertexType::Float, 1);
    mesh.format.add("aIndex", TVertexType::Float, 1);
    mesh.format.add("aTangent", TVertexType::Float, 3);
    mesh.format.add("aBitangent", TVertexType::Float, 3);
    mesh.vertices.init(mesh.format, 4096);
    mesh.indices.init(4096, 2147483647);
}

ParticleSystem::~ParticleSystem()
{
    delete grid;
}

void ParticleSystem::clear()
{
    particles.clear();
}

void ParticleSystem::setupGrid(const TAabb& box)
{
    particles.clear();
    delete grid;
    grid = interact ? new ParticleGrid(box.min, box.max, 1.0f) : nullptr;
}

void ParticleSystem::spawn(const Particle& request, const TVec3& position, const TVec3& velocity, float lifetime,
                           int tile)
{
    if (particles.count() >= maxParticles)
        return;
    // Spawns come from scripts too: a particle that could never move, age or be found is not made.
    if (!isFinite(position) || !isFinite(velocity) || !std::isfinite(lifetime))
        return;
    Particle& p = particles.add();
    p.startColor = request.startColor;
    p.endColor = request.endColor;
    p.emissiveStart = request.emissiveStart;
    p.emissiveEnd = request.emissiveEnd;
    p.radiusStart = request.radiusStart;
    p.radiusEnd = request.radiusEnd;
    p.gravityStart = request.gravityStart;
    p.gravityEnd = request.gravityEnd;
    p.dragStart = request.dragStart;
    p.dragEnd = request.dragEnd;
    p.flags[0] = request.flags[0];
    p.flags[1] = request.flags[1];
    p.position = position;
    p.velocity = velocity;
    p.lifetime = lifetime;
    p.smoothedDensity = 1.0f;
    // The rotation is drawn before the spin, so that a seeded sequence gives the same particles.
    p.rotation = randomFloat(0.0f, 6.2831855f);
    p.spin = randomFloat(-1.0f, 1.0f);
    p.displaySize = request.radiusStart;
    p.tile = tile == -1 ? 0 : tile;
}

void ParticleSystem::spawn(const Particle& request)
{
    spawn(request, request.position, request.velocity, request.lifetime, request.tile);
}

void ParticleSystem::update(float dt, const ParticleStep& step)
{
    int i = 0;
    while (i < particles.count()) {
        Particle& p = particles[i];
        p.age += dt;
        if (p.age > p.lifetime) {
            const int last = particles.count() - 1;
            if (i != last)
                p = particles[last];
            particles.resize(last);
            continue;  // the particle moved here is aged in its turn
        }
        const float t = p.lifetime > 0.0f ? p.age / p.lifetime : 1.0f;
        p.radius = lerp(p.radiusStart, p.radiusEnd, t);
        p.emissive = lerp(p.emissiveStart, p.emissiveEnd, t);
        p.gravity = lerp(p.gravityStart, p.gravityEnd, t);
        p.color = TColor(lerp(p.startColor.r, p.endColor.r, t), lerp(p.startColor.g, p.endColor.g, t),
                         lerp(p.startColor.b, p.endColor.b, t), lerp(p.startColor.a, p.endColor.a, t));
        p.rotation += dt * p.spin;
        i++;
    }
    simulate(dt, step);
}

void ParticleSystem::simulate(float dt, const ParticleStep& step)
{
    for (Particle& p : particles) {
        p.neighbourCount = 0;
        p.density = 1.0f;
        p.gradient = TVec3();
    }
    if (interact)
        interactParticles(step.pool);
    if (collide)
        collideWithScene(step.world);
    if (ripples)
        rippleWater(step.world, step.frame);

    for (Particle& p : particles) {
        p.position += p.velocity * dt;
        p.velocity.y += dt * p.gravity;
        const float t = p.lifetime > 0.0f ? p.age / p.lifetime : 1.0f;
        p.velocity *= 1.0f - lerp(p.dragStart, p.dragEnd, t);
        p.smoothedDensity = 0.1f * p.density + 0.9f * p.smoothedDensity;
    }
}

void ParticleSystem::rippleWater(RenderWorld* world, int32_t frame)
{
    if (!world)
        return;
    for (int i = 0; i < particles.count(); i++) {
        // Each particle ripples on every tenth frame, the particles spread over the ten.
        if ((int64_t(i) + frame) % 10 != 0)
            continue;
        world->rippleWaterAt(particles[i].position, 2.0f);
    }
}

void ParticleSystem::interactParticles(TThreadPool* pool)
{
    if (!grid)
        return;
    ParticleGrid& g = *grid;
    g.reset();
    for (int i = 0; i < particles.count(); i++)
        g.insert(particles[i].position, particles[i].radius, i);
    g.build(pool);

    Particle* ps = particles.data();
    for (const ParticlePair& pair : g.pairs) {
        Particle& a = ps[pair.first];
        Particle& b = ps[pair.second];
        if (a.neighbourCount >= Particle::maxNeighbours || b.neighbourCount >= Particle::maxNeighbours)
            continue;
        const TVec3 d = b.position - a.position;
        const float len = length(d);
        const TVec3 n = d * (1.0f / (len + 1.1920929e-7f));
        const float q = len / (a.radius + b.radius);
        const float s = 1.0f - q * q;
        const float w = s * s * s;
        // Only the first of the pair gains density; it shades the particle and nothing else.
        a.density += w;
        a.neighbours[a.neighbourCount++] = {uint16_t(pair.second), w, n};
        b.neighbours[b.neighbourCount++] = {uint16_t(pair.first), w, -n};
        a.gradient -= n * w;
        b.gradient += n * w;
    }

    const int count = particles.count();
    for (int i = 0; i < count; i++) {
        Particle& p = ps[i];
        float s = 0.0f;
        for (int k = 0; k < p.neighbourCount; k++) {
            const ParticleNeighbour& nb = p.neighbours[k];
            s += nb.weight * nb.weight - nb.weight * dot(p.gradient, nb.direction);
        }
        p.correctionScale = 1.0f / std::max(s, 0.001f);
    }

    // In place and in index order: later particles see the velocities earlier ones changed.
    for (int i = 0; i < count; i++) {
        Particle& p = ps[i];
        float c = 0.0f;
        for (int k = 0; k < p.neighbourCount; k++) {
            const ParticleNeighbour& nb = p.neighbours[k];
            const TVec3 relative = ps[nb.index].velocity - p.velocity;
            c += nb.weight * dot(relative, nb.direction);
            if (viscosity > 0.0f)
                p.velocity += relative * (0.01f * nb.weight);
        }
        const float d = -c * p.correctionScale;
        for (int k = 0; k < p.neighbourCount; k++) {
            const ParticleNeighbour& nb = p.neighbours[k];
            ps[nb.index].velocity += nb.direction * (d * nb.weight);
        }
        p.velocity += p.gradient * d;
    }

    for (int i = 0; i < count; i++) {
        Particle& p = ps[i];
        for (int k = 0; k < p.neighbourCount; k++) {
            const ParticleNeighbour& nb = p.neighbours[k];
            Particle& other = ps[nb.index];
            const float reach = 0.4f * (p.radius + other.radius);
            const float dist = distance(p.position, other.position);
            if (dist < reach) {
                const TVec3 push = nb.direction * (0.1f * (reach - dist));
                other.position += push;
                p.position -= push;
            }
        }
    }
}

void ParticleSystem::collideWithScene(const RenderWorld* world)
{
    if (!world)
        return;
    QueryFilter filter;
    filter.anyMask = ShapeCollide;
    // The step's searches share one bound of work: particles as many and as large as a script may spawn,
    // gathered among shapes, would otherwise search for seconds a step. Those left once it is spent are
    // not pushed out this step; they are the last in the system's order, the same whatever the workers.
    collisionWork = 0;
    filter.work = &collisionWork;
    filter.workLimit = maxCollisionWork;
    for (Particle& p : particles) {
        if (collisionWork >= maxCollisionWork)
            break;
        const float w = collideFromBirth ? 1.0f : clamp01(2.0f * (p.age - 0.5f));
        if (!(w > 0.0f))
            continue;
        const float reach = p.radius + collisionMargin;
        TVec3 hit;
        Shape* shape = nullptr;
        if (!world->closestPoint(p.position, reach, filter, &hit, nullptr, &shape, nullptr))
            continue;
        const float g = distance(p.position, hit);
        // A centre on the surface has no direction from it (and the query's normal there may point
        // either way): such a particle is left as it is rather than pushed into the shape.
        if (!(g < reach) || !(g > minPushDistance))
            continue;
        const TVec3 n = (p.position - hit) * (1.0f / g);
        p.position += n * ((reach - g) * (1.0f - g / reach) * w);
        TVec3 surfaceVelocity;
        if (Body* body = shape ? shape->body() : nullptr)
            body->velocityAtPoint(surfaceVelocity, hit);
        const float vn = dot(n, p.velocity - surfaceVelocity);
        if (vn < 0.0f)
            p.velocity -= n * (vn * w);
        if (viscosity > 0.0f)
            p.velocity *= 1.0f - viscosity;
    }
}

bool ParticleSystem::findNearest(const TVec3& point, float* outDistance, int* outIndex) const
{
    if (!grid)
        return false;
    TArray<int> indices;
    grid->collect(point, indices);
    int best = -1;
    float bestSquared = 0.0f;
    for (int i : indices) {
        // The grid describes the last step; particles removed since (a clear) are not there any more.
        if (i >= particles.count())
            continue;
        const Particle& p = particles[i];
        const float d2 = lengthSquared(p.position - point);
        if (d2 < p.radius * p.radius && (best < 0 || d2 < bestSquared)) {
            best = i;
            bestSquared = d2;
        }
    }
    if (best < 0)
        return false;
    if (outDistance)
        *outDistance = std::sqrt(bestSquared);
    if (outIndex)
        *outIndex = best;
    return true;
}
