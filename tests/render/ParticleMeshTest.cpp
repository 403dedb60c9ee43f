// tests/render/ParticleMeshTest.cpp
// The billboard arrays of a particle system, read back vertex by vertex (no GL needed).
#include "../support/MathSupport.h"

#include "core/math/TVec2.h"
#include "render/ParticleSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// One vertex of the mesh, read from its bytes by attribute name.
struct MeshReader
{
    // Held by reference, so one reader sees the new contents after each writeMesh. The system must
    // outlive it.
    const TMesh& mesh;

    float value(int vertex, const char* name, int component) const
    {
        const int attribute = mesh.format.find(name);
        EXPECT_GE(attribute, 0) << name;
        // The address is the vertex's start, plus the attribute's offset, plus 4 bytes per
        // component, so this suits only attributes stored as 32-bit floats. Copying the bytes
        // avoids reading a float through a byte pointer.
        const uint8_t* at = mesh.vertices.getData() + vertex * mesh.vertices.getStride() +
                            mesh.format.getAttribute(attribute).offset + 4 * component;
        float out = 0.0f;
        std::memcpy(&out, at, sizeof(out));
        return out;
    }
    TVec3 vec3(int vertex, const char* name) const
    {
        return TVec3(value(vertex, name, 0), value(vertex, name, 1), value(vertex, name, 2));
    }
    TVec2 vec2(int vertex, const char* name) const { return TVec2(value(vertex, name, 0), value(vertex, name, 1)); }
};

// A camera at (0, 0, 10) looking down -Z with no turn.
ParticleView frontView()
{
    ParticleView view;
    view.position = TVec3(0, 0, 10);
    return view;
}

// Returns a reference into the particle array, so take it after the last particle is added and
// drop it before one is removed.
Particle& add(ParticleSystem& system, const TVec3& position, int tile = 0)
{
    Particle p;
    system.spawn(p, position, TVec3(), 1.0f, tile);
    Particle& q = system.particles[system.particles.count() - 1];
    q.radius = 0.5f;
    return q;
}

} // namespace

TEST(ParticleMesh, layoutAtlasAndTriangleOrder)
{
    ParticleSystem system;
    add(system, TVec3(0, 0, 0), 5);
    add(system, TVec3(3, 0, 0), 15);
    system.writeMesh(frontView());
    const MeshReader mesh{system.mesh};
    // Each particle has five vertices, the centre and four corners, and a fan of four triangles
    // with 12 indices.
    ASSERT_EQ(system.mesh.vertices.getCount(), 10);
    ASSERT_EQ(system.mesh.indices.getCount(), 24);
    // Each triangle starts at the centre, vertex 0, and the last closes the ring back to corner 1.
    // The second particle uses the same pattern shifted by its five vertices.
    const uint32_t order[12] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1};
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(system.mesh.indices.getIndices()[i], order[i % 12] + (i < 12 ? 0u : 5u)) << i;

    struct UvCase
    {
        int vertex;
        float u, v;
    };
    // The atlas is 4 by 4 with tiles counted along rows. Tile 5 is column 1, row 1, so it spans
    // 0.25 to 0.5 both ways with its centre at 0.375; tile 15 is the last one.
    const UvCase uvs[] = {
        {0, 0.375f, 0.375f}, {1, 0.25f, 0.5f}, {2, 0.5f, 0.5f}, {3, 0.5f, 0.25f}, {4, 0.25f, 0.25f},  // tile 5
        {5, 0.875f, 0.875f}, {9, 0.75f, 0.75f},                                                     // tile 15
    };
    for (const UvCase& c : uvs) {
        EXPECT_FLOAT_EQ(mesh.vec2(c.vertex, "aTexCoord").x, c.u) << c.vertex;
        EXPECT_FLOAT_EQ(mesh.vec2(c.vertex, "aTexCoord").y, c.v) << c.vertex;
    }
    // Vertex 7 is the third vertex of the second particle, whose index is 1.
    EXPECT_EQ(mesh.value(7, "aIndex", 0), 1.0f);

    ParticleSystem empty;
    empty.writeMesh(frontView());
    EXPECT_EQ(empty.mesh.vertices.getCount(), 0);
    EXPECT_EQ(empty.mesh.indices.getCount(), 0);
}

TEST(ParticleMesh, motionFollowsEachParticleThroughRemoval)
{
    ParticleSystem system;
    add(system, TVec3(0, 0, 0));
    add(system, TVec3(5, 0, 0));
    system.writeMesh(frontView());
    const MeshReader mesh{system.mesh};
    // A particle drawn for the first time has no earlier vertices, so old and current positions
    // match and it shows no motion.
    for (int j = 0; j < 10; j++)
        expectNear(mesh.vec3(j, "aPositionOld"), mesh.vec3(j, "aPosition"), 0.0f);
    // Copied out because the next writeMesh overwrites the mesh that the reader looks at.
    TVec3 firstFrame[5];
    for (int j = 0; j < 5; j++)
        firstFrame[j] = mesh.vec3(5 + j, "aPosition");

    // The first particle expires and the second moves into its place, carrying its old vertices.
    system.particles[0].lifetime = 0.0f;
    system.update(1.0f / 60.0f, ParticleStep());
    ASSERT_EQ(system.particles.count(), 1);
    // Moved up by 1, so that old and new vertices must differ in y.
    system.particles[0].position = TVec3(5, 1, 0);
    system.writeMesh(frontView());
    // The survivor now fills vertices 0 to 4, yet its old positions must be those it had at 5 to
    // 9. History kept by slot would give it the expired particle's vertices, near x = 0.
    for (int j = 0; j < 5; j++) {
        expectNear(mesh.vec3(j, "aPositionOld"), firstFrame[j], 0.0f);
        EXPECT_NE(mesh.vec3(j, "aPosition").y, firstFrame[j].y);
    }
}

TEST(ParticleMesh, sizeAndFade)
{
    ParticleSystem system;
    system.fadeAlpha = 1;
    Particle& p = add(system, TVec3());
    p.displaySize = 0.5f;
    p.radius = 1.0f;
    p.smoothedDensity = 3.0f;  // m = 1, so g = 1 at every age
    p.age = 0.5f;
    system.writeMesh(frontView());
    // Each write moves the drawn size a tenth of the way to its target: 0.5 + 0.1 * (1 - 0.5) =
    // 0.55. Writing the mesh therefore changes the particle, and repeated writes give different
    // sizes.
    EXPECT_FLOAT_EQ(system.particles[0].displaySize, 0.55f);

    struct FadeCase
    {
        // Age and fraction of life are the same number here, because the helper spawns with a
        // lifetime of 1.
        float t;
        float density;  // sets m
        float colorAlpha;
        float alpha;
    };
    const float f01 = 1.0f;  // the rise has reached 1 at a tenth of the life
    // The fade rises from 0 to 1 over the first tenth of life and falls back to 0 at the end, so
    // 0.55 is halfway down. The colour's own alpha multiplies the result: 0.5 * 0.93 = 0.465.
    const FadeCase cases[] = {
        {0.0f, 1.0f, 1.0f, 0.0f},
        {0.1f, 1.0f, 1.0f, f01 * (0.9f + 0.1f * 0.3f)},  // m = 0: a = 0.9 + 0.1 × 0.3
        {0.1f, 1.0f, 0.5f, 0.5f * 0.93f},
        {1.0f, 1.0f, 1.0f, 0.0f},
        {0.55f, 1.0f, 1.0f, 0.5f * (0.45f + 0.55f * 0.3f)},  // halfway down the fall: f = 0.5
    };
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(c.t);
        system.particles[0].age = c.t;
        system.particles[0].smoothedDensity = c.density;
        system.particles[0].color.a = c.colorAlpha;
        system.writeMesh(frontView());
        EXPECT_NEAR(MeshReader{system.mesh}.value(0, "aColor", 3), c.alpha, 1e-5f);
    }

    system.fadeAlpha = 0;
    system.particles[0].color.a = 1.5f;
    system.writeMesh(frontView());
    EXPECT_EQ(MeshReader{system.mesh}.value(0, "aColor", 3), 1.0f) << "alpha above 1 is drawn as 1";

    // Lifetime 0 (spawned, not yet stepped): finite vertices.
    ParticleSystem fresh;
    // With fading on, age over lifetime would be 0 / 0 here, and a NaN would spread into the alpha
    // and the size.
    fresh.fadeAlpha = 1;
    fresh.spawn(Particle(), TVec3(1, 2, 3), TVec3(), 0.0f, 0);
    fresh.writeMesh(frontView());
    for (int j = 0; j < 5; j++) {
        const TVec3 v = MeshReader{fresh.mesh}.vec3(j, "aPosition");
        EXPECT_TRUE(isFinite(v));
        EXPECT_TRUE(std::isfinite(MeshReader{fresh.mesh}.value(j, "aColor", 3)));
    }
    EXPECT_TRUE(std::isfinite(fresh.particles[0].displaySize));
}

TEST(ParticleMesh, orientations)
{
    // The camera looks down from above and ahead, pitched.
    ParticleView view;
    view.position = TVec3(0, 6, 6);
    // Pitched down by 0.7 radians, so the camera's axes differ from the world's and the modes
    // below can be told apart.
    view.rotation = quatAxisAngle(g_axisX, -0.7f);
    view.uprightRotation = TQuat();

    ParticleSystem flat;
    flat.flat = 1;
    add(flat, TVec3(1, 0, 0));
    flat.writeMesh(view);
    expectNear(MeshReader{flat.mesh}.vec3(0, "aNormal"), g_axisY, 1e-6f);
    expectNear(MeshReader{flat.mesh}.vec3(0, "aPosition"), TVec3(1, 0, 0), 1e-6f);  // the centre lies on the particle

    ParticleSystem upright;
    upright.upright = 1;
    add(upright, TVec3(1, 0, 0));
    upright.writeMesh(view);
    EXPECT_NEAR(MeshReader{upright.mesh}.vec3(0, "aNormal").y, 0.0f, 1e-6f) << "no vertical component";

    ParticleSystem up;
    // Only the normals are replaced here, so all five are compared with the up axis exactly, with
    // no tolerance.
    up.upNormals = 1;
    add(up, TVec3(1, 0, 0));
    up.writeMesh(view);
    for (int j = 0; j < 5; j++)
        expectNear(MeshReader{up.mesh}.vec3(j, "aNormal"), g_axisY, 0.0f);

    // Stretched: the billboard's local y, seen from the camera, runs along the seen velocity.
    ParticleSystem sparks;
    sparks.stretch = 1;
    Particle& spark = add(sparks, TVec3(0, 0, 0));
    spark.velocity = TVec3(3, 1, -2);
    sparks.writeMesh(view);
    const MeshReader mesh{sparks.mesh};
    TVec3 seenY, seenVelocity;
    // The inverse rotation takes world directions into camera space, where z is depth and x and y
    // are what the viewer sees.
    view.rotation.inverseRotate(seenY, mesh.vec3(0, "aBitangent"));
    view.rotation.inverseRotate(seenVelocity, spark.velocity);
    EXPECT_NEAR(seenY.z, 0.0f, 1e-5f) << "in the view plane";
    // The flat cross product is zero when the two directions are parallel, whichever way each one
    // points.
    const float crossZ = seenY.x * seenVelocity.y - seenY.y * seenVelocity.x;
    EXPECT_NEAR(crossZ, 0.0f, 1e-5f);
    // Its corners reach A = |v| / 120 further along y than across.
    const float s = spark.displaySize, a = length(spark.velocity) / 120.0f;
    // The spark sits at the origin, so the corner's position is also its offset from the particle,
    // and the dot products measure its reach along each axis. The speed is the root of 14, about
    // 3.74, so the extra length is about 0.031.
    const TVec3 corner = mesh.vec3(3, "aPosition");
    EXPECT_NEAR(dot(corner, mesh.vec3(0, "aBitangent")), s + a, 1e-5f);
    EXPECT_NEAR(dot(corner, mesh.vec3(0, "aTangent")), s, 1e-5f);

    // The default billboard faces its own direction to the camera, whatever the particle's spin.
    ParticleSystem smoke;
    Particle& puff = add(smoke, TVec3(4, 0, -3));
    puff.rotation = 1.3f;
    smoke.writeMesh(view);
    // The centre vertex of this kind is raised off the particle toward the side it faces, so the
    // difference gives the facing direction.
    const TVec3 facing = MeshReader{smoke.mesh}.vec3(0, "aPosition") - puff.position;
    TVec3 toCamera = view.position - puff.position;
    // The camera's up axis: world up turned by the pitch of -0.7 about x. The billboard turns
    // about this axis, so the parts along it are removed from both directions before they are
    // compared.
    const TVec3 upAxis = TVec3(0, std::cos(0.7f), -std::sin(0.7f));
    toCamera = toCamera - upAxis * dot(toCamera, upAxis);
    const TVec3 facingFlat = facing - upAxis * dot(facing, upAxis);
    EXPECT_NEAR(length(cross(normalize(facingFlat), normalize(toCamera))), 0.0f, 1e-4f);
    // The cross product is also zero for a billboard facing directly away, so the sign of the dot
    // product settles the side.
    EXPECT_GT(dot(facingFlat, toCamera), 0.0f);
}
