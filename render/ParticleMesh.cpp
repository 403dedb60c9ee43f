// The billboards of a particle system: five vertices (a centre and four corners) and four triangles per
// particle, from one tile of the 4 × 4 atlas, with normals bent by the interaction gradient and last
// frame's vertex positions for the motion vectors.
#include "render/ParticleSystem.h"

#include "core/math/TVec2.h"
#include "core/math/TVec4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float halfPi = 1.5707964f;

// The corners in vertex order, as signs of the local x and y.
constexpr float cornerX[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
constexpr float cornerY[4] = {-1.0f, -1.0f, 1.0f, 1.0f};

void putFloat(TVertexBuffer& vertices, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    vertices.putPacked(bits);
}

} // namespace

void ParticleSystem::buildMesh(const ParticleView& view, bool upload)
{
    writeMesh(view);
    if (upload) {
        mesh.vertices.upload(false);
        mesh.indices.upload(false);
    }
}

void ParticleSystem::writeMesh(const ParticleView& view)
{
    TVertexBuffer& vertices = mesh.vertices;
    TIndexBuffer& indices = mesh.indices;
    vertices.clear();
    indices.clear();

    const TQuat& cameraRotation = view.rotation;
    const TVec3 cameraUp = rotated(cameraRotation, g_axisY);
    const TVec3 cameraForward = rotated(cameraRotation, g_axisZ);
    const TQuat flatRotation = quatAxisAngle(g_axisX, -halfPi);

    for (int i = 0; i < particles.count(); i++) {
        Particle& p = particles[i];

        const int col = p.tile % 4, row = p.tile / 4;
        const float u = 0.25f * float(col), v = 0.25f * float(row);
        const TVec2 texCoords[5] = {TVec2(u + 0.125f, v + 0.125f), TVec2(u, v + 0.25f), TVec2(u + 0.25f, v + 0.25f),
                                    TVec2(u + 0.25f, v), TVec2(u, v)};

        // A particle of lifetime 0 may be drawn before a step removes it: it counts as at its end.
        const float t = p.lifetime > 0.0f ? std::clamp(p.age / p.lifetime, 0.0f, 1.0f) : 1.0f;
        const float m = std::clamp((p.smoothedDensity - 1.0f) * 0.5f, 0.0f, 1.0f);
        const float growth = 1.0f + t * (1.0f - m);
        const float fade = (1.0f - t) + t * std::max(m, 0.3f);
        const TVec3 toCamera = normalize(view.position - p.position);

        TQuat q;
        if (stretch) {
            TVec3 seen;
            cameraRotation.inverseRotate(seen, p.velocity);
            q = quatProduct(cameraRotation, quatAxisAngle(g_axisZ, std::atan2(seen.y, seen.x) + halfPi));
        } else if (upright) {
            q = view.uprightRotation;
        } else if (flat) {
            q = flatRotation;
        } else {
            // Turned about the camera's up axis to face this particle's own direction to the camera.
            const float beta = signedAngleAroundAxis(toCamera, cameraForward, cameraUp);
            q = quatProduct(quatProduct(quatAxisAngle(cameraUp, -beta), cameraRotation),
                            quatAxisAngle(g_axisZ, p.rotation));
        }

        p.displaySize = 0.9f * p.displaySize + 0.1f * (p.radius * growth);
        const float s = p.displaySize;

        TColor color = p.color;
        if (fadeAlpha) {
            const float rise = t < 0.1f ? std::sin(t * 15.707964f)
                                        : (std::sin((t - 0.1f) * 3.4906585f + halfPi) + 1.0f) * 0.5f;
            color.a *= rise * fade;
        }
        if (color.a >= 1.0f)
            color.a = 1.0f;

        TVec3 offsets[5];
        const float stretchLength = stretch ? length(p.velocity) * (1.0f / 60.0f) * 0.5f : 0.0f;
        offsets[0] = (upright || flat) && !stretch ? TVec3() : TVec3(0.0f, 0.0f, s);
        for (int c = 0; c < 4; c++)
            offsets[c + 1] = TVec3(cornerX[c] * s, cornerY[c] * (s + stretchLength), 0.0f);

        TVec3 normals[5];
        for (int j = 0; j < 5; j++) {
            if (upNormals) {
                normals[j] = g_axisY;
            } else {
                const TVec3 d = j == 0 ? g_axisZ : TVec3(cornerX[j - 1], cornerY[j - 1], 1.0f);
                normals[j] = normalize(rotated(q, d) + p.gradient);
            }
        }
        const TVec3 tangent = rotated(q, g_axisX);
        const TVec3 bitangent = rotated(q, g_axisY);

        const uint32_t base = uint32_t(vertices.getCount());
        for (int j = 0; j < 5; j++) {
            const TVec3 position = p.position + rotated(q, offsets[j]);
            TVec3& previous = p.previousVertices[j];
            // Exactly zero marks a particle's first frame: it has not moved yet.
            if (previous.x == 0.0f && previous.y == 0.0f && previous.z == 0.0f)
                previous = position;
            vertices.beginVertex();
            vertices.put(position);
            vertices.put(previous);
            vertices.put(normals[j]);
            vertices.put(texCoords[j]);
            vertices.put(TVec4(color.r, color.g, color.b, color.a));
            putFloat(vertices, p.emissive);
            putFloat(vertices, float(i));
            vertices.put(tangent);
            vertices.put(bitangent);
            previous = position;
        }
        indices.addTriangle(base, base + 1, base + 2);
        indices.addTriangle(base, base + 2, base + 3);
        indices.addTriangle(base, base + 3, base + 4);
        indices.addTriangle(base, base + 4, base + 1);
    }
}
