// tests/render/GlGBufferTest.cpp
// The G-buffer passes on Mesa: voxel shapes ray-marched by their program and convex meshes, read back
// per pixel from the G-buffer targets and compared with a ray cast through the same voxel grid on the CPU.
#include "support/GlTest.h"
#include "support/ScopedWorkingDirectory.h"

#include "../game/TestGame.h"
#include "../voxel/MaterialSupport.h"

#include "core/math/TColor.h"
#include "core/math/TMat4.h"
#include "core/math/TVec2.h"
#include "core/math/TVec4.h"
#include "graphics/TRenderContext.h"
#include "render/Renderer.h"
#include "render/VisibleLists.h"
#include "game/Camera.h"
#include "gameplay/Screen.h"
#include "gameplay/Vehicle.h"
#include "gameplay/Water.h"
#include "physics/Joint.h"
#include "physics/PhysicsWorld.h"
#include "voxel/Body.h"
#include "voxel/Convex.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"
#include "support/RendererTestAccess.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr int width = 160;
constexpr int height = 90;
constexpr float nearPlane = 0.2f;
constexpr float farPlane = 500.0f;
constexpr float voxelSize = 0.1f;
// One step of a 16-bit target, in depth over the far plane.
constexpr float depthStep = 1.0f / 65535.0f;

constexpr uint8_t solidIndex = 1;
constexpr uint8_t glassIndex = 2;

using VoxelFill = std::function<bool(int, int, int)>;

// A grid of voxels placed with its minimum corner at origin (world, no rotation).
struct GridBox
{
    TVec3 origin;
    int size[3] = {8, 8, 8};
    VoxelFill filled;
};

// What a ray from the camera hits first in a set of grids: distance along the unit ray, hit axis, grid
// and cell.
struct CpuHit
{
    bool hit = false;
    float distance = 0.0f;
    int axis = 0;
    int grid = -1;
    int cell[3] = {0, 0, 0};
};

// The exact walk through one grid's cells (a 3D digital differential analyser from the box entry).
CpuHit castGrid(const GridBox& box, const TVec3& dir, int gridIndex)
{
    CpuHit result;
    const float o[3] = {-box.origin.x, -box.origin.y, -box.origin.z};  // the camera in the grid's frame
    const float d[3] = {dir.x, dir.y, dir.z};
    float entry = 0.0f, leave = 1e30f;
    int axis = 0;
    for (int a = 0; a < 3; a++) {
        const float extent = float(box.size[a]) * voxelSize;
        if (std::fabs(d[a]) < 1e-12f) {
            if (o[a] < 0.0f || o[a] > extent)
                return result;
            continue;
        }
        float t0 = (0.0f - o[a]) / d[a], t1 = (extent - o[a]) / d[a];
        if (t0 > t1)
            std::swap(t0, t1);
        if (t0 > entry) {
            entry = t0;
            axis = a;
        }
        leave = std::min(leave, t1);
    }
    if (entry > leave)
        return result;
    int cell[3], step[3];
    float tMax[3], tDelta[3];
    for (int a = 0; a < 3; a++) {
        const float p = (o[a] + d[a] * (entry + 1e-5f)) / voxelSize;
        cell[a] = std::clamp(int(std::floor(p)), 0, box.size[a] - 1);
        step[a] = d[a] < 0.0f ? -1 : 1;
        const float next = float(cell[a] + (step[a] > 0 ? 1 : 0)) * voxelSize;
        tMax[a] = std::fabs(d[a]) < 1e-12f ? 1e30f : (next - o[a]) / d[a];
        tDelta[a] = std::fabs(d[a]) < 1e-12f ? 1e30f : voxelSize / std::fabs(d[a]);
    }
    float t = entry;
    for (;;) {
        if (cell[0] < 0 || cell[1] < 0 || cell[2] < 0 || cell[0] >= box.size[0] || cell[1] >= box.size[1] ||
            cell[2] >= box.size[2])
            return result;
        if (box.filled(cell[0], cell[1], cell[2])) {
            result.hit = true;
            result.distance = t;
            result.axis = axis;
            result.grid = gridIndex;
            std::copy(cell, cell + 3, result.cell);
            return result;
        }
        axis = tMax[0] <= tMax[1] && tMax[0] <= tMax[2] ? 0 : (tMax[1] <= tMax[2] ? 1 : 2);
        t = tMax[axis];
        cell[axis] += step[axis];
        tMax[axis] += tDelta[axis];
    }
}

CpuHit castGrids(const std::vector<GridBox>& boxes, const TVec3& dir)
{
    CpuHit best;
    for (int i = 0; i < int(boxes.size()); i++) {
        const CpuHit hit = castGrid(boxes[size_t(i)], dir, i);
        if (hit.hit && (!best.hit || hit.distance < best.distance))
            best = hit;
    }
    return best;
}

bool sameHit(const CpuHit& a, const CpuHit& b)
{
    return a.hit == b.hit && (!a.hit || (a.grid == b.grid && a.axis == b.axis && a.cell[0] == b.cell[0] &&
                                         a.cell[1] == b.cell[1] && a.cell[2] == b.cell[2]));
}

class GlGBuffer : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The renderer loads its textures (the blue noise of the dithered fades) from the source tree.
        workingDirectory = std::make_unique<ScopedWorkingDirectory>(BROKVALE_SOURCE_DIR);
        game = std::make_unique<TestGame>();
        context = std::make_unique<TRenderContext>();
        renderer = std::make_unique<Renderer>(context.get(), width, height, game->game.renderServices());
        ASSERT_TRUE(insideOf(*renderer).gBuffer.isCreated());
        ASSERT_EQ(insideOf(*renderer).renderWidth, width);
        ASSERT_NE(insideOf(*renderer).gbufferVoxShader.getProgram(), 0u);

        Palette palette;
        palette.materials[solidIndex] = opaque(MaterialWood, 0.5f, 0.25f, 0.75f);
        palette.materials[solidIndex].reflectivity = 0.25f;
        palette.materials[solidIndex].shinyness = 0.5f;
        palette.materials[glassIndex] = opaque(MaterialGlass, 0.8f, 0.9f, 1.0f);
        palette.materials[glassIndex].color.a = 0.5f;
        paletteIndex = game->game.paletteStore()->addPalette(palette);
        game->game.paletteStore()->upload();

        // The camera at the origin looking down -z, without jitter; nothing moved since the last frame.
        TMat4 projection;
        mat4Perspective(projection, float(width) / float(height), 90.0f, nearPlane, farPlane);
        context->viewProjection.projection = projection;
        context->viewProjection.view = TMat4();
        insideOf(*renderer).nearPlane = nearPlane;
        insideOf(*renderer).farPlane = farPlane;
        insideOf(*renderer).cameraPosition = TVec3();
        insideOf(*renderer).vpMatrix = projection;
        insideOf(*renderer).vpInvMatrix = projection;
        insideOf(*renderer).vpInvMatrix.invert();
        insideOf(*renderer).stableVpMatrix = projection;
        insideOf(*renderer).oldStableVpMatrix = projection;
        renderer->world = &game->scene();
        // The frame's view for what the passes cull and charge (the level is still empty).
        insideOf(*renderer).visibleLists->build(projection, TMat4(), &game->scene());
    }

    void TearDown() override
    {
        if (renderer) {
            // The volumes give their texture names back to the renderer, which must still be there.
            game.reset();
            renderer.reset();
        }
        context.reset();
        workingDirectory.reset();
        GlTest::TearDown();
    }

    // A voxel shape on a body of its own, in the nearest bucket, with its texture uploaded.
    Shape* addVoxelShape(const GridBox& box, uint8_t index)
    {
        Body* body = new Body(game->scene());
        body->transform.position = box.origin;
        body->previousTransform = body->transform;
        Shape* shape = new Shape(body);
        shape->volume = new VoxelVolume;
        shape->volume->voxelSize = voxelSize;
        shape->volume->paletteIndex = paletteIndex;
        EXPECT_TRUE(shape->volume->allocate(box.size[0], box.size[1], box.size[2]));
        for (int z = 0; z < box.size[2]; z++)
            for (int y = 0; y < box.size[1]; y++)
                for (int x = 0; x < box.size[0]; x++)
                    if (box.filled(x, y, z))
                        shape->volume->voxels[x + box.size[0] * (y + box.size[1] * z)] = index;
        shape->volume->uploadTexture(*renderer, context->getFeatures(), false);
        insideOf(*renderer).visibleLists->buckets[0].append(VisibleShape{shape, 1.0f});
        return shape;
    }

    // A layer of glass voxels 2.6 m ahead with an opaque wall behind it, drawn into the G-buffer; the glass
    // first, the wall second.
    std::vector<GridBox> drawGlassBeforeWall()
    {
        const std::vector<GridBox> boxes = {
            GridBox{TVec3(-0.4f, -0.4f, -2.6f), {8, 8, 1}, [](int, int, int) { return true; }},
            GridBox{TVec3(-0.8f, -0.8f, -4.1f), {16, 16, 1}, [](int, int, int) { return true; }},
        };
        addVoxelShape(boxes[0], glassIndex);
        addVoxelShape(boxes[1], solidIndex);
        insideOf(*renderer).drawSky();
        insideOf(*renderer).drawMeshes();
        insideOf(*renderer).drawVoxels();
        return boxes;
    }

    // A still water surface of 40 x 40 m at the height, centred under the camera, drawn by the pass.
    Water* addWater(float surfaceHeight)
    {
        Water* water = new Water(game->scene());
        water->format.add("aPosition", TVertexType::Float, 3);
        water->vertices.init(water->format, 4);
        water->indices.init(6, 2147483647);
        const float h = surfaceHeight;
        const TVec3 corners[4] = {TVec3(-20.0f, h, 20.0f), TVec3(20.0f, h, 20.0f), TVec3(20.0f, h, -20.0f),
                                  TVec3(-20.0f, h, -20.0f)};
        for (const TVec3& corner : corners) {
            water->vertices.beginVertex();
            water->vertices.put(corner);
        }
        // Seen from above: the pass culls front faces, so the surface winds clockwise from above.
        water->indices.addQuad(0, 3, 2, 1);
        water->vertices.upload(true);
        water->indices.upload(true);
        return water;
    }

    // The G-buffer as the passes before the water leave it: the sky, then an albedo and a linear depth
    // (over the far plane) on every pixel.
    void fillSceneBelow(const TColor& albedo, float depth)
    {
        insideOf(*renderer).drawSky();
        insideOf(*renderer).drawMeshes();
        glBindFramebuffer(GL_FRAMEBUFFER, insideOf(*renderer).gBuffer.getFramebuffer());
        const float color[4] = {albedo.r, albedo.g, albedo.b, albedo.a};
        const float linear[4] = {depth, 0.0f, 0.0f, 0.0f};
        glClearBufferfv(GL_COLOR, 0, color);
        glClearBufferfv(GL_COLOR, 4, linear);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // Every pixel of one G-buffer attachment as four floats, rows from the bottom.
    std::vector<float> readTarget(int attachment)
    {
        std::vector<float> pixels(size_t(width * height * 4));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, insideOf(*renderer).gBuffer.getFramebuffer());
        glReadBuffer(GLenum(GL_COLOR_ATTACHMENT0 + attachment));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
        return pixels;
    }

    // The unit view ray through a point of the pixel, offset in pixels from its centre.
    TVec3 pixelRay(int x, int y, float dx = 0.0f, float dy = 0.0f) const
    {
        const TMat4& p = context->viewProjection.projection;
        const float nx = (float(x) + 0.5f + dx) / float(width) * 2.0f - 1.0f;
        const float ny = (float(y) + 0.5f + dy) / float(height) * 2.0f - 1.0f;
        return normalize(TVec3(nx / p.m[0], ny / p.m[5], -1.0f));
    }

    // The CPU hit of the pixel's centre when the four points a quarter pixel around it hit the same cell
    // of the same grid through the same face (or all miss); false near edges, where a pixel may fall
    // either way.
    bool stableHit(const std::vector<GridBox>& boxes, int x, int y, CpuHit& out) const
    {
        out = castGrids(boxes, pixelRay(x, y));
        const float offsets[4][2] = {{-0.25f, -0.25f}, {0.25f, -0.25f}, {-0.25f, 0.25f}, {0.25f, 0.25f}};
        for (const auto& o : offsets) {
            if (!sameHit(out, castGrids(boxes, pixelRay(x, y, o[0], o[1]))))
                return false;
        }
        return true;
    }

    // Linear depth over the far plane of a hit at distance along the ray of the pixel.
    float expectedDepth(int x, int y, float distance) const
    {
        return distance * -pixelRay(x, y).z / farPlane;
    }

    std::unique_ptr<ScopedWorkingDirectory> workingDirectory;
    std::unique_ptr<TestGame> game;
    std::unique_ptr<TRenderContext> context;
    std::unique_ptr<Renderer> renderer;
    int paletteIndex = 0;
};

// Channel k (0 red) of a colour as the 8-bit textures and vertices carry it.
float packedChannel(const TColor& color, int k)
{
    return float((color.toPacked() >> (8 * k)) & 255u) / 255.0f;
}

// An axis-aligned 8 x 8 x 8 shape seen from below and to the left, so that three faces show; whole and
// with one voxel of the front face missing. Depth, normal, albedo and material of every pixel away from
// an edge match the CPU ray cast; the missing voxel shows the one behind it.
TEST_F(GlGBuffer, voxelShapeMatchesTheCpuRayCast)
{
    struct Case
    {
        const char* name;
        VoxelFill filled;
        bool expectHoleSeen;
    };
    const Case cases[] = {
        {"solid", [](int, int, int) { return true; }, false},
        {"front voxel missing", [](int x, int y, int z) { return !(x == 4 && y == 4 && z == 7); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        insideOf(*renderer).visibleLists->buckets[0].clear();
        const std::vector<GridBox> boxes = {GridBox{TVec3(0.6f, 0.5f, -3.8f), {8, 8, 8}, c.filled}};
        Shape* shape = addVoxelShape(boxes[0], solidIndex);

        insideOf(*renderer).drawSky();
        insideOf(*renderer).drawMeshes();
        insideOf(*renderer).drawVoxels();
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<float> albedo = readTarget(0), normal = readTarget(1), material = readTarget(2),
                                 depth = readTarget(4);

        const TColor color(0.5f, 0.25f, 0.75f, 1.0f);
        const float red = std::pow(packedChannel(color, 0), 2.2f), green = std::pow(packedChannel(color, 1), 2.2f),
                    blue = std::pow(packedChannel(color, 2), 2.2f);
        int compared = 0, hitPixels = 0, holePixels = 0;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                CpuHit hit;
                if (!stableHit(boxes, x, y, hit))
                    continue;
                compared++;
                const size_t i = size_t(4 * (x + width * y));
                if (!hit.hit) {
                    ASSERT_EQ(depth[i], 1.0f) << x << ", " << y;
                    continue;
                }
                hitPixels++;
                if (hit.cell[2] == 6 && hit.cell[0] == 4 && hit.cell[1] == 4)
                    holePixels++;
                ASSERT_NEAR(depth[i], expectedDepth(x, y, hit.distance), 2.0f * depthStep) << x << ", " << y;
                const TVec3 ray = pixelRay(x, y);
                const float along[3] = {ray.x, ray.y, ray.z};
                float expectedNormal[3] = {0.0f, 0.0f, 0.0f};
                expectedNormal[hit.axis] = along[hit.axis] > 0.0f ? -1.0f : 1.0f;
                for (int a = 0; a < 3; a++)
                    ASSERT_NEAR(normal[i + size_t(a)], expectedNormal[a], 0.01f) << x << ", " << y << " axis " << a;
                ASSERT_NEAR(albedo[i], red, 2e-3f);
                ASSERT_NEAR(albedo[i + 1], green, 2e-3f);
                ASSERT_NEAR(albedo[i + 2], blue, 2e-3f);
                ASSERT_NEAR(material[i], 0.25f, 1.5f / 255.0f);  // packed by truncation
                ASSERT_NEAR(material[i + 1], 0.5f, 1.5f / 255.0f);
                ASSERT_NEAR(material[i + 3], 0.0f, 1e-3f);
            }
        }
        EXPECT_GT(hitPixels, 200);
        EXPECT_GT(compared, width * height / 2);
        EXPECT_EQ(holePixels > 0, c.expectHoleSeen);
        delete shape->parent;
    }
}

// A shape whose box lies wholly behind the depth drawn before its bucket writes nothing: the rays stop at
// the copied depth even where the hardware depth (cleared to far) would let them through.
TEST_F(GlGBuffer, voxelShapeBehindTheCopiedDepthWritesNothing)
{
    addVoxelShape(GridBox{TVec3(-0.4f, -0.4f, -3.8f), {8, 8, 8}, [](int, int, int) { return true; }}, solidIndex);
    insideOf(*renderer).drawSky();
    insideOf(*renderer).drawMeshes();
    // Sentinels: something at 2 m in the linear depth and a colour no pass writes.
    glBindFramebuffer(GL_FRAMEBUFFER, insideOf(*renderer).gBuffer.getFramebuffer());
    const float nearDepth[4] = {2.0f / farPlane, 0.0f, 0.0f, 0.0f};
    const float sentinel[4] = {0.125f, 0.25f, 0.375f, 1.0f};
    glClearBufferfv(GL_COLOR, 4, nearDepth);
    glClearBufferfv(GL_COLOR, 0, sentinel);
    insideOf(*renderer).drawVoxels();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    const std::vector<float> albedo = readTarget(0), depth = readTarget(4);
    for (int i = 0; i < width * height; i++) {
        ASSERT_NEAR(depth[size_t(4 * i)], 2.0f / farPlane, depthStep) << i;
        ASSERT_NEAR(albedo[size_t(4 * i)], 0.125f, 1e-3f) << i;
        ASSERT_NEAR(albedo[size_t(4 * i + 2)], 0.375f, 1e-3f) << i;
    }
}

// A layer of glass voxels in front of an opaque wall: the glass is hit exactly on the pixels with x + y
// even, and the pixels between show the wall.
TEST_F(GlGBuffer, glassCoversHalfACheckerboard)
{
    const std::vector<GridBox> boxes = drawGlassBeforeWall();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    const std::vector<float> depth = readTarget(4);
    const std::vector<GridBox> wallOnly = {boxes[1]};
    int glassPixels = 0, wallPixels = 0;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            CpuHit hit;
            if (!stableHit(boxes, x, y, hit) || !hit.hit || hit.grid != 0)
                continue;
            CpuHit behind;
            ASSERT_TRUE(stableHit(wallOnly, x, y, behind) && behind.hit);
            const bool even = (x + y) % 2 == 0;
            const float expected = expectedDepth(x, y, even ? hit.distance : behind.distance);
            ASSERT_NEAR(depth[size_t(4 * (x + width * y))], expected, 2.0f * depthStep) << x << ", " << y;
            (even ? glassPixels : wallPixels)++;
        }
    }
    EXPECT_GT(glassPixels, 100);
    EXPECT_NEAR(float(glassPixels), float(wallPixels), 0.1f * float(glassPixels));
}

// The level 0 texels of a 2D texture as bytes, rows in upload order.
std::vector<uint8_t> textureBytes(const TTexture& texture)
{
    std::vector<uint8_t> bytes(size_t(texture.getWidth() * texture.getHeight() * 4));
    glBindTexture(GL_TEXTURE_2D, texture.getName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return bytes;
}

// Texel (x, y) of texture bytes of the given width, channels 0..1.
TVec3 texelOf(const std::vector<uint8_t>& bytes, int width, int x, int y)
{
    const uint8_t* p = &bytes[size_t((y * width + x) * 4)];
    return TVec3(float(p[0]), float(p[1]), float(p[2])) * (1.0f / 255.0f);
}

// A bilinear sample of a square texture with mirrored repeat (the window maps) or plain repeat (the foam).
TVec3 bilinear(const std::vector<uint8_t>& bytes, int size, float u, float v, bool mirrored)
{
    auto mirror = [size, mirrored](int i) {
        const int period = 2 * size;
        if (!mirrored)
            return ((i % size) + size) % size;
        i = ((i % period) + period) % period;
        return i < size ? i : period - 1 - i;
    };
    const float x = u * float(size) - 0.5f, y = v * float(size) - 0.5f;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - float(x0), fy = y - float(y0);
    auto at = [&](int i, int j) { return texelOf(bytes, size, mirror(i), mirror(j)); };
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) + (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

float componentOf(const TVec3& v, int k)
{
    return k == 0 ? v.x : (k == 1 ? v.y : v.z);
}

TVec3 normalOfHit(const CpuHit& hit, const TVec3& ray)
{
    const float along[3] = {ray.x, ray.y, ray.z};
    float n[3] = {0.0f, 0.0f, 0.0f};
    n[hit.axis] = along[hit.axis] > 0.0f ? -1.0f : 1.0f;
    return TVec3(n[0], n[1], n[2]);
}

// A textured shape (tile 5 of the atlas, an origin, weight 0.75) seen on three faces: each voxel face
// takes the atlas texel its voxel coordinates and the origin pick (nearest), mixed with white by the
// weight; the colour is multiplied by it, the shininess by the red of the mix, and the normal map's x and
// y, mixed with 0.5, bend the normal by the three additions of the tile rule.
TEST_F(GlGBuffer, texturedVoxelsFollowTheirTile)
{
    // Long along the view, up and to the right of it, so that its x and y faces show wide.
    const std::vector<GridBox> boxes = {GridBox{TVec3(0.25f, 0.2f, -2.4f), {4, 4, 18}, [](int, int, int) { return true; }}};
    Shape* shape = addVoxelShape(boxes[0], solidIndex);
    shape->textureTile = 5;
    shape->textureOrigin = TVec3(0.3f, 0.7f, 1.1f);  // the program gets ten times it: 3, 7, 11
    shape->textureWeight = 0.75f;
    const int origin[3] = {3, 7, 11};
    insideOf(*renderer).drawSky();
    insideOf(*renderer).drawMeshes();
    insideOf(*renderer).drawVoxels();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<float> albedo = readTarget(0), normal = readTarget(1), material = readTarget(2);
    ASSERT_EQ(insideOf(*renderer).albedoTexture.getWidth(), 1024);
    const std::vector<uint8_t> albedoMap = textureBytes(insideOf(*renderer).albedoTexture),
                               normalMap = textureBytes(insideOf(*renderer).normalTexture);

    const TColor color(0.5f, 0.25f, 0.75f, 1.0f);
    const TVec3 palette(std::pow(packedChannel(color, 0), 2.2f), std::pow(packedChannel(color, 1), 2.2f),
                        std::pow(packedChannel(color, 2), 2.2f));
    int faces[3] = {0, 0, 0};
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            CpuHit hit;
            if (!stableHit(boxes, x, y, hit) || !hit.hit)
                continue;
            faces[hit.axis]++;
            const int u = hit.axis == 0 ? hit.cell[1] + origin[1] : hit.cell[0] + origin[0];
            const int v = hit.axis == 2 ? hit.cell[1] + origin[1] : hit.cell[2] + origin[2];
            const int tx = 256 * (5 % 4) + u % 256, ty = 256 * (5 / 4) + v % 256;
            const TVec3 mixed = TVec3(0.25f, 0.25f, 0.25f) + texelOf(albedoMap, 1024, tx, ty) * 0.75f;
            const TVec3 bumpSample = texelOf(normalMap, 1024, tx, ty);
            const float p = ((0.125f + 0.75f * bumpSample.x) * 2.0f - 1.0f) * 0.2f;
            const float q = ((0.125f + 0.75f * bumpSample.y) * 2.0f - 1.0f) * 0.2f;
            TVec3 n = normalOfHit(hit, pixelRay(x, y));
            if (hit.axis != 0)
                n = n + TVec3(0.0f, p, q);
            if (hit.axis != 1)
                n = n + TVec3(p, 0.0f, q);
            if (hit.axis != 2)
                n = n + TVec3(p, q, 0.0f);
            n = normalize(n);

            const size_t i = size_t(4 * (x + width * y));
            SCOPED_TRACE(testing::Message() << x << ", " << y << " axis " << hit.axis);
            ASSERT_NEAR(albedo[i], palette.x * mixed.x, 2e-3f);
            ASSERT_NEAR(albedo[i + 1], palette.y * mixed.y, 2e-3f);
            ASSERT_NEAR(albedo[i + 2], palette.z * mixed.z, 2e-3f);
            ASSERT_NEAR(material[i + 1], 0.5f * std::clamp((mixed.x - 0.5f) * 2.0f, 0.0f, 1.0f), 1.5f / 255.0f);
            ASSERT_NEAR(normal[i], n.x, 0.01f);
            ASSERT_NEAR(normal[i + 1], n.y, 0.01f);
            ASSERT_NEAR(normal[i + 2], n.z, 0.01f);
        }
    }
    for (int axis = 0; axis < 3; axis++)
        EXPECT_GT(faces[axis], 30) << "axis " << axis;
}

// A glass window before a wall: on the pixels where the glass is hit, the window maps (mirrored repeat,
// bilinear) at 0.2 x the hit's two in-plane coordinates add (albedo - 0.5) x 0.2 to the colour and bend
// the normal by (map - 0.5) x 0.2 with the map's third channel along the face; reflectivity 0.1, shininess 1.
TEST_F(GlGBuffer, glassTakesTheWindowMaps)
{
    const std::vector<GridBox> boxes = drawGlassBeforeWall();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<float> albedo = readTarget(0), normal = readTarget(1), material = readTarget(2);
    ASSERT_EQ(insideOf(*renderer).windowTexture.getWidth(), 256);
    const std::vector<uint8_t> windowAlbedo = textureBytes(insideOf(*renderer).windowTexture),
                               windowNormal = textureBytes(insideOf(*renderer).windowNormalTexture);

    const TColor glass(0.8f, 0.9f, 1.0f, 0.5f);
    int glassPixels = 0;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            CpuHit hit;
            if ((x + y) % 2 != 0 || !stableHit(boxes, x, y, hit) || !hit.hit || hit.grid != 0)
                continue;
            glassPixels++;
            const TVec3 ray = pixelRay(x, y);
            const TVec3 local = ray * hit.distance - boxes[0].origin;
            const float h[3] = {local.x, local.y, local.z};
            const float a = hit.axis == 0 ? h[1] : h[0];
            const float b = hit.axis == 2 ? h[1] : h[2];
            const TVec3 map = bilinear(windowNormal, 256, 0.2f * a, 0.2f * b, true) - TVec3(0.5f, 0.5f, 0.5f);
            const TVec3 along = hit.axis == 0 ? TVec3(map.z, map.x, map.y)
                                              : (hit.axis == 1 ? TVec3(map.x, map.z, map.y) : map);
            const TVec3 n = normalize(normalOfHit(hit, ray) + along * 0.2f);
            const TVec3 tint = bilinear(windowAlbedo, 256, 0.2f * a, 0.2f * b, true) - TVec3(0.5f, 0.5f, 0.5f);

            const size_t i = size_t(4 * (x + width * y));
            SCOPED_TRACE(testing::Message() << x << ", " << y << " axis " << hit.axis);
            for (int k = 0; k < 3; k++) {
                const float expected = std::clamp(std::pow(packedChannel(glass, k), 2.2f) + 0.2f * componentOf(tint, k), 0.0f, 1.0f);
                ASSERT_NEAR(albedo[i + size_t(k)], expected, 4e-3f) << "channel " << k;
                ASSERT_NEAR(normal[i + size_t(k)], componentOf(n, k), 0.01f) << "channel " << k;
            }
            ASSERT_NEAR(material[i], 0.1f, 1.5f / 255.0f);
            ASSERT_NEAR(material[i + 1], 1.0f, 1.5f / 255.0f);
        }
    }
    EXPECT_GT(glassPixels, 100);
}

// A scene with nothing in it: the linear depth reads far everywhere, the normals zero; a camera that
// turned since the last frame gives the sky the motion of its far points.
TEST_F(GlGBuffer, emptySceneHasFarDepthAndSkyMotion)
{
    TMat4 turned;
    const float angle = 0.05f;
    turned.m[0] = std::cos(angle);
    turned.m[2] = -std::sin(angle);
    turned.m[8] = std::sin(angle);
    turned.m[10] = std::cos(angle);
    TMat4 oldVp;
    context->viewProjection.projection.multiply(oldVp, turned);
    insideOf(*renderer).oldStableVpMatrix = oldVp;
    insideOf(*renderer).drawSky();
    insideOf(*renderer).drawMeshes();
    insideOf(*renderer).drawVoxels();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    const std::vector<float> normal = readTarget(1), motion = readTarget(3), depth = readTarget(4);
    TMat4 currentInverse = insideOf(*renderer).stableVpMatrix;
    ASSERT_TRUE(currentInverse.invert());
    for (int y = 0; y < height; y += 7) {
        for (int x = 0; x < width; x += 7) {
            const size_t i = size_t(4 * (x + width * y));
            ASSERT_EQ(depth[i], 1.0f);
            ASSERT_EQ(normal[i], 0.0f);
            const TVec2 tc((float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height));
            const TVec4 world = currentInverse * TVec4(2.0f * tc.x - 1.0f, 2.0f * tc.y - 1.0f, 1.0f, 1.0f);
            const TVec4 old = oldVp * world;
            const TVec2 oldTc(old.x / old.w * 0.5f + 0.5f, old.y / old.w * 0.5f + 0.5f);
            ASSERT_NEAR(motion[i], tc.x - oldTc.x, 1e-3f) << x << ", " << y;
            ASSERT_NEAR(motion[i + 1], tc.y - oldTc.y, 1e-3f) << x << ", " << y;
        }
    }
}

// A convex box 5 m ahead: its vertex colour and material, the facing normal and its view depth.
TEST_F(GlGBuffer, convexBoxFillsItsPixels)
{
    Body* body = new Body(game->scene());
    body->transform.position = TVec3(0.0f, 0.0f, -5.5f);
    body->previousTransform = body->transform;
    Shape* shape = new Shape(body);
    shape->convex = new Convex;
    shape->convex->material = opaque(MaterialMetal, 0.25f, 0.5f, 1.0f);
    shape->convex->material.reflectivity = 0.75f;
    shape->convex->makeBox(TVec3(0.5f, 0.5f, 0.5f), 0.0f, false);
    shape->convex->buildMesh();
    insideOf(*renderer).visibleLists->convexShapes.append(shape);

    insideOf(*renderer).drawSky();
    insideOf(*renderer).drawMeshes();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<float> albedo = readTarget(0), normal = readTarget(1), material = readTarget(2),
                             depth = readTarget(4);
    const size_t centre = size_t(4 * (width / 2 + width * (height / 2)));
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(albedo[centre + size_t(k)], packedChannel(shape->convex->material.color, k), 1e-3f);
    EXPECT_NEAR(normal[centre + 2], 1.0f, 0.01f);
    EXPECT_NEAR(material[centre], 0.75f, 2e-3f);
    EXPECT_NEAR(depth[centre], 5.0f / farPlane, 2.0f * depthStep);
    EXPECT_EQ(depth[0], 1.0f);
}

// A convex slab drawn after the voxel pass, 1 cm behind or in front of the marched surface: the hardware
// depth the voxel program writes hides the first and not the second.
TEST_F(GlGBuffer, meshesAreDepthTestedAgainstTheMarchedSurface)
{
    const float offsets[] = {0.01f, -0.01f};
    for (float offset : offsets) {
        SCOPED_TRACE(offset);
        insideOf(*renderer).visibleLists->buckets[0].clear();
        insideOf(*renderer).visibleLists->convexShapes.clear();
        Shape* voxels = addVoxelShape(GridBox{TVec3(-0.4f, -0.4f, -3.8f), {8, 8, 8}, [](int, int, int) { return true; }},
                                      solidIndex);
        Body* body = new Body(game->scene());
        // The slab's front face lies offset behind the voxels' front face at z = -3.
        body->transform.position = TVec3(0.0f, 0.0f, -3.0f - offset - 0.05f);
        body->previousTransform = body->transform;
        Shape* slab = new Shape(body);
        slab->convex = new Convex;
        slab->convex->material = opaque(MaterialMetal, 0.0f, 1.0f, 0.0f);
        slab->convex->makeBox(TVec3(0.2f, 0.2f, 0.05f), 0.0f, false);
        slab->convex->buildMesh();

        insideOf(*renderer).drawSky();
        insideOf(*renderer).drawMeshes();
        insideOf(*renderer).drawVoxels();
        insideOf(*renderer).visibleLists->convexShapes.append(slab);
        insideOf(*renderer).drawMeshes();
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<float> albedo = readTarget(0);
        const size_t centre = size_t(4 * (width / 2 + width * (height / 2)));
        const bool slabShows = offset < 0.0f;
        EXPECT_NEAR(albedo[centre + 1], slabShows ? 1.0f : std::pow(packedChannel(TColor(0.5f, 0.25f, 0.75f, 1.0f), 1), 2.2f),
                    2e-3f);
        delete voxels->parent;
        delete body;
    }
}

// Highlights are sent for the shape that has one and reset after it; every request is dropped by the
// pass, also that of a shape not in view.
TEST_F(GlGBuffer, highlightsAreDrawnOnceAndDropped)
{
    Shape* lit = addVoxelShape(GridBox{TVec3(-1.0f, -0.4f, -3.8f), {8, 8, 8}, [](int, int, int) { return true; }},
                               solidIndex);
    addVoxelShape(GridBox{TVec3(0.2f, -0.4f, -3.8f), {8, 8, 8}, [](int, int, int) { return true; }}, solidIndex);
    Shape* hidden = addVoxelShape(GridBox{TVec3(0.0f, 0.0f, 5.0f), {8, 8, 8}, [](int, int, int) { return true; }},
                                  solidIndex);
    insideOf(*renderer).visibleLists->buckets[0].removeAt(2, false);
    renderer->highlightShape(lit, 0.5f);
    renderer->highlightShape(hidden, 1.0f);
    insideOf(*renderer).drawSky();
    insideOf(*renderer).drawMeshes();
    insideOf(*renderer).drawVoxels();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(renderer->highlights.count(), 0);

    const std::vector<float> albedo = readTarget(0), material = readTarget(2);
    const float red = std::pow(packedChannel(TColor(0.5f, 0.25f, 0.75f, 1.0f), 0), 2.2f);
    // The highlighted shape's front covers pixel column 64, the other's column 96, both on the middle row.
    const size_t litPixel = size_t(4 * (64 + width * (height / 2)));
    const size_t plainPixel = size_t(4 * (96 + width * (height / 2)));
    EXPECT_NEAR(albedo[litPixel], red + 0.15f, 2e-3f);
    EXPECT_NEAR(material[litPixel + 3], 0.15f, 2e-3f);
    EXPECT_NEAR(albedo[plainPixel], red, 2e-3f);
    EXPECT_NEAR(material[plainPixel + 3], 0.0f, 1e-3f);
}

// A shape fading in at 0.5 is dithered to about half its pixels, with the blue noise.
TEST_F(GlGBuffer, aHalfFadedShapeCoversAboutHalfItsPixels)
{
    addVoxelShape(GridBox{TVec3(-0.4f, -0.4f, -3.8f), {8, 8, 8}, [](int, int, int) { return true; }}, solidIndex);
    insideOf(*renderer).visibleLists->buckets[0][0].fade = 0.5f;
    insideOf(*renderer).drawSky();
    insideOf(*renderer).drawMeshes();
    insideOf(*renderer).drawVoxels();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<float> depth = readTarget(4);
    int inside = 0, covered = 0;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const TVec3 ray = pixelRay(x, y);
            const float t = 3.0f / -ray.z;
            if (std::fabs(ray.x * t) > 0.35f || std::fabs(ray.y * t) > 0.35f)
                continue;
            inside++;
            covered += depth[size_t(4 * (x + width * y))] < 1.0f;
        }
    }
    ASSERT_GT(inside, 300);
    EXPECT_NEAR(float(covered) / float(inside), 0.5f, 0.08f);
}

// In the chase view of a driven vehicle, a shape between the camera and the vehicle above its height is
// dithered away by its distance from the camera, while the vehicle's own shapes at the same place are not.
TEST_F(GlGBuffer, theChaseViewFadesShapesBeforeTheVehicle)
{
    Camera camera;
    camera.mode = CameraMode::VehicleChase;
    camera.chaseSmoothDistance = 10.0f;  // shapes nearer than 5 m fade
    insideOf(*renderer).frameView.camera = camera.renderCamera();
    Vehicle* vehicle = new Vehicle(game->scene());
    vehicle->configure(TTransform(TVec3(0.0f, -2.0f, -8.0f), TQuat()), vehicle->settings());
    game->scene().driveVehicle(vehicle);

    struct Case
    {
        const char* name;
        bool partOfVehicle;
        float minCoverage, maxCoverage;
    };
    // At 2 m the fade is (2 - 0.2) / (5 - 0.2) = 0.375 for a shape 1 m or more above the vehicle.
    const Case cases[] = {{"other shape", false, 0.3f, 0.45f}, {"the vehicle's own", true, 1.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        insideOf(*renderer).visibleLists->buckets[0].clear();
        Shape* shape = addVoxelShape(GridBox{TVec3(-0.4f, -0.4f, -2.8f), {8, 8, 8}, [](int, int, int) { return true; }},
                                     solidIndex);
        if (c.partOfVehicle)
            shape->parent->setParent(vehicle);
        insideOf(*renderer).drawSky();
        insideOf(*renderer).drawMeshes();
        insideOf(*renderer).drawVoxels();
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<float> depth = readTarget(4);
        int inside = 0, covered = 0;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                const TVec3 ray = pixelRay(x, y);
                const float t = 2.0f / -ray.z;
                if (std::fabs(ray.x * t) > 0.35f || std::fabs(ray.y * t) > 0.35f)
                    continue;
                inside++;
                covered += depth[size_t(4 * (x + width * y))] < 1.0f;
            }
        }
        ASSERT_GT(inside, 300);
        const float coverage = float(covered) / float(inside);
        EXPECT_GE(coverage, c.minCoverage) << coverage;
        EXPECT_LE(coverage, c.maxCoverage) << coverage;
        delete shape->parent;
    }
    game->scene().driveVehicle(nullptr);
    delete vehicle;
    insideOf(*renderer).frameView.camera = RenderCamera();
}

// Emission: the palette's value times the shape's emissive scale, and for a vehicle's shape also times
// its volume's emissive-glass byte of the index (indices 1 to 8); other shapes ignore those bytes.
TEST_F(GlGBuffer, emissionFollowsTheShapeAndTheVehiclesGlassBytes)
{
    Palette palette;
    palette.materials[1] = opaque(MaterialWood, 1.0f, 1.0f, 1.0f);
    palette.materials[1].emissive = 4.0f;
    paletteIndex = game->game.paletteStore()->addPalette(palette);
    game->game.paletteStore()->upload();
    Vehicle* vehicle = new Vehicle(game->scene());
    // The emission as the material texture carries it: a byte of emissive / 32.
    uint32_t colors[256], materials[256];
    PaletteStore::packTexels(*game->game.paletteStore()->getPalette(paletteIndex), colors, materials);
    const float emission = float(materials[1] >> 24) / 255.0f * 32.0f;

    struct Case
    {
        const char* name;
        bool partOfVehicle;
        float shapeScale;
        float factor;
    };
    const Case cases[] = {
        {"plain shape", false, 1.0f, 1.0f},
        {"scaled shape", false, 0.5f, 0.5f},
        {"vehicle shape", true, 1.0f, 51.0f / 255.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        insideOf(*renderer).visibleLists->buckets[0].clear();
        Shape* shape = addVoxelShape(GridBox{TVec3(-0.4f, -0.4f, -3.8f), {8, 8, 8}, [](int, int, int) { return true; }}, 1);
        shape->emissiveScale = c.shapeScale;
        shape->volume->emissiveScale[0] = 51;
        if (c.partOfVehicle)
            shape->parent->setParent(vehicle);
        insideOf(*renderer).drawSky();
        insideOf(*renderer).drawMeshes();
        insideOf(*renderer).drawVoxels();
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<float> material = readTarget(2);
        const size_t centre = size_t(4 * (width / 2 + width * (height / 2)));
        EXPECT_NEAR(material[centre + 3], emission * c.factor, 0.01f);
        delete shape->parent;
    }
    delete vehicle;
}

// The on-fade of screens: switched on it reaches 1 in 10 frames, switched off it falls from 1 to 0 in 34,
// and a screen tagged "disabled" keeps its fade.
TEST_F(GlGBuffer, screensFadeOnAndOffUnlessDisabled)
{
    struct Case
    {
        const char* name;
        bool enabled;
        bool disabledTag;
        float start;
        int frames;
        float before;  // after frames - 1
        float after;   // after frames
    };
    const Case cases[] = {
        {"switched on", true, false, 0.0f, 10, 0.9f, 1.0f},
        {"switched off", false, false, 1.0f, 34, 0.01f, 0.0f},
        {"tagged disabled", true, true, 0.25f, 20, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen* screen = new Screen(game->scene());
        screen->enabled = c.enabled;
        screen->onFade = c.start;
        if (c.disabledTag)
            screen->setTag("disabled", "");
        for (int i = 0; i < c.frames - 1; i++)
            insideOf(*renderer).drawScreens();
        EXPECT_NEAR(screen->onFade, c.before, 1e-4f);
        insideOf(*renderer).drawScreens();
        EXPECT_EQ(screen->onFade, c.after);
        delete screen;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A rope hung 3 m ahead is drawn as a ribbon turned to the camera, with its colour and depth.
TEST_F(GlGBuffer, ropesAreDrawnFacingTheCamera)
{
    // Static anchors at the ends, which the rope finds as the level loader's ropes do.
    for (float x : {-1.0f, 1.0f}) {
        Body* anchor = new Body(game->scene());
        anchor->transform.position = TVec3(x, 0.0f, -3.0f);
        Shape* shape = new Shape(anchor);
        shape->convex = new Convex;
        shape->convex->makeBox(TVec3(0.1f, 0.1f, 0.1f), 0.0f, false);
        anchor->setDynamic(false);
        anchor->updateMass();
        anchor->updateBounds(false);
        game->scene().physics()->updateBodyProxies(anchor);
    }
    Joint* joint = new Joint(game->scene());
    joint->initRope(TVec3(-1.0f, 0.0f, -3.0f), TVec3(1.0f, 0.0f, -3.0f), 0.2f, TVec4(1.0f, 0.5f, 0.25f, 1.0f), 0.0f,
                    0.0f, 0.0f);
    insideOf(*renderer).drawSky();
    insideOf(*renderer).drawMeshes();
    insideOf(*renderer).drawRopes();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<float> albedo = readTarget(0), depth = readTarget(4);
    int covered = 0;
    for (size_t i = 0; i < depth.size(); i += 4) {
        if (depth[i] == 1.0f)
            continue;
        covered++;
        ASSERT_NEAR(depth[i] * farPlane, 3.0f, 0.3f) << i / 4;
        ASSERT_NEAR(albedo[i], 1.0f, 2e-3f) << i / 4;
        ASSERT_NEAR(albedo[i + 1], packedChannel(TColor(1.0f, 0.5f, 0.25f, 1.0f), 1), 2e-3f) << i / 4;
    }
    EXPECT_GT(covered, 20);
    delete joint;
}

// A screen 2 m ahead showing one colour: fully switched on its albedo is the picture raised to 2.2, with the
// screen material and its motion marked unreliable; switched off (on-fade 0) it is black.
TEST_F(GlGBuffer, screensShowTheirPictureOnceSwitchedOn)
{
    struct Case
    {
        const char* name;
        bool enabled;
        float start;  // one frame moves it to 1, or keeps it at 0
        float brightness;
    };
    const Case cases[] = {{"on", true, 0.95f, 1.0f}, {"off", false, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen* screen = new Screen(game->scene());
        screen->transform.position = TVec3(0.0f, 0.0f, -2.0f);
        screen->enabled = c.enabled;
        screen->onFade = c.start;
        screen->emissive = 2.0f;
        screen->resolution[0] = screen->resolution[1] = 4;
        ASSERT_TRUE(screen->target.create(TFrameBufferFormat::Rgb8, 4, 4, false, false));
        const float picture[4] = {0.6f, 0.2f, 1.0f, 1.0f};
        glBindFramebuffer(GL_FRAMEBUFFER, screen->target.getFramebuffer());
        glClearBufferfv(GL_COLOR, 0, picture);
        screen->mesh.format.add("aPosition", TVertexType::Float, 3);
        screen->mesh.format.add("aNormal", TVertexType::Float, 3);
        screen->mesh.format.add("aTexCoord", TVertexType::Float, 2);
        screen->mesh.vertices.init(screen->mesh.format, 4);
        screen->mesh.indices.init(6, 2147483647);
        const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
        for (const auto& corner : corners) {
            screen->mesh.vertices.beginVertex();
            screen->mesh.vertices.put(TVec3(corner[0] - 0.5f, corner[1] - 0.5f, 0.0f));
            screen->mesh.vertices.put(TVec3(0.0f, 0.0f, 1.0f));
            screen->mesh.vertices.put(TVec2(corner[0], corner[1]));
        }
        screen->mesh.indices.addQuad(0, 1, 2, 3);
        screen->mesh.vertices.upload(true);
        screen->mesh.indices.upload(true);

        insideOf(*renderer).drawSky();
        insideOf(*renderer).drawMeshes();
        insideOf(*renderer).drawScreens();
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<float> albedo = readTarget(0), material = readTarget(2), motion = readTarget(3),
                                 depth = readTarget(4);
        const size_t centre = size_t(4 * (width / 2 + width * (height / 2)));
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(albedo[centre + size_t(k)], c.brightness * std::pow(picture[k], 2.2f), 2e-3f) << k;
        EXPECT_NEAR(material[centre], 0.05f, 1e-3f);
        EXPECT_NEAR(material[centre + 1], 0.5f, 1e-3f);
        EXPECT_NEAR(material[centre + 3], 2.0f, 1e-3f);
        EXPECT_EQ(motion[centre + 2], 1.0f);
        EXPECT_NEAR(depth[centre], 2.0f / farPlane, 2.0f * depthStep);
        delete screen;
    }
}

// A water surface below the camera with more ripples than the program takes, some of them just born with
// a ring of radius 0: 64 rings are sent, and every pixel written is a number.
// Still water 1 m below the camera over a scene 3 m away: where the surface is nearer than the scene, the
// colour is what lies below faded by its depth under the surface and behind it, 0.001 + albedo x
// clamp(1 - below / 2, 0, 1)^2 x (0.2, 0.25, 0.23) x clamp(w / 4, 0, 1), plus the foam maps' product x
// foam x 0.1; the shore is dithered, drawn on about w / 0.5 of a row's pixels where the water w is less
// than 0.5 m deep; behind the scene nothing is drawn. The surface writes its own depth.
TEST_F(GlGBuffer, stillWaterShowsTheSceneBelowFadedByDepth)
{
    const float sceneDistance = 3.0f;
    const TColor below(0.8f, 0.6f, 0.4f, 1.0f);
    const std::vector<uint8_t> foamMap = textureBytes(insideOf(*renderer).foamTexture);
    ASSERT_EQ(insideOf(*renderer).foamTexture.getWidth(), 256);
    for (float foam : {0.0f, 2.0f}) {
        SCOPED_TRACE(testing::Message() << "foam " << foam);
        Water* water = addWater(-1.0f);
        water->foam = foam;
        fillSceneBelow(below, sceneDistance / farPlane);
        insideOf(*renderer).drawWater();
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<float> albedo = readTarget(0), depth = readTarget(4);
        const float tint[3] = {0.2f, 0.25f, 0.23f};
        const float belowColor[3] = {below.r, below.g, below.b};
        int colourPixels = 0, shoreRows = 0;
        for (int y = 0; y < height; y++) {
            const TVec3 ray = pixelRay(0, y);
            if (ray.y >= -0.02f)
                continue;
            // The view depth of the surface on this row, and the water's depth there along the view.
            const float surface = 1.0f / -(ray.y / -ray.z);
            const float w = sceneDistance - surface;
            // The scene point below, at the scene's view depth; how far under the surface it lies.
            const float sceneY = ray.y / -ray.z * sceneDistance;
            const float under = std::max(0.0f, -1.0f - sceneY);
            const float lightFade = std::pow(std::clamp(1.0f - under / 2.0f, 0.0f, 1.0f), 2.0f);
            const float depthFade = std::clamp(std::clamp(w, 0.0f, 10.0f) / 4.0f, 0.0f, 1.0f);
            int drawn = 0;
            for (int x = 0; x < width; x++) {
                const size_t i = size_t(4 * (x + width * y));
                const bool written = depth[i] < sceneDistance / farPlane - 1e-5f;
                drawn += written;
                if (w < -0.01f) {
                    ASSERT_FALSE(written) << x << ", " << y << ": water behind the scene";
                    continue;
                }
                if (w < 0.55f || !written)
                    continue;
                ASSERT_NEAR(depth[i], surface / farPlane, 3.0f * depthStep) << x << ", " << y;
                // The surface point and its foam, as the program samples the maps there.
                const TVec3 point = pixelRay(x, y) * (-1.0f / pixelRay(x, y).y);
                const float foamAdd = bilinear(foamMap, 256, 0.13f * point.x, 0.13f * point.z, false).x *
                                      bilinear(foamMap, 256, 0.009f * point.x, 0.009f * point.z, false).x * foam * 0.1f;
                for (int k = 0; k < 3; k++) {
                    const float expected =
                        std::min(0.001f + belowColor[k] * lightFade * tint[k] * depthFade + foamAdd, 1.0f);
                    ASSERT_NEAR(albedo[i + size_t(k)], expected, 2e-3f) << x << ", " << y << " channel " << k;
                }
                colourPixels++;
            }
            if (w > 0.05f && w < 0.45f) {
                EXPECT_NEAR(float(drawn) / float(width), w / 0.5f, 0.15f) << "shore row " << y << ", " << w << " m";
                shoreRows++;
            }
            if (w > 0.55f) {
                EXPECT_EQ(drawn, width) << "row " << y;
            }
        }
        EXPECT_GT(colourPixels, 1000);
        EXPECT_GT(shoreRows, 0);
        delete water;
    }
}

// Water waved by one ripple ring (its height known exactly, no noise) over a scene whose albedo is a ramp
// (red along x, green along y) 20 m away: each pixel shows the ramp at its own coordinate moved by the
// written normal's xz, faded by how far the refracted scene point lies under the surface (at the ring's
// height there) and by the water's depth, so a pixel's colour tells where it was refracted from.
TEST_F(GlGBuffer, waterRefractsTheSceneBelowAlongItsNormal)
{
    const float sceneDistance = 20.0f;
    Water* water = addWater(-1.0f);
    const WaterRipple ring{0.0f, -5.0f, 10.0f, 3.8f};  // x, z, life, age
    water->ripples.append(ring);
    fillSceneBelow(TColor(1.0f, 1.0f, 1.0f, 1.0f), sceneDistance / farPlane);
    std::vector<float> ramp(size_t(width * height * 4));
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            float* p = &ramp[size_t(4 * (x + width * y))];
            p[0] = (float(x) + 0.5f) / width;
            p[1] = (float(y) + 0.5f) / height;
            p[2] = 0.5f;
            p[3] = 1.0f;
        }
    }
    glBindTexture(GL_TEXTURE_2D, insideOf(*renderer).gBuffer.getColorTexture(0));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_FLOAT, ramp.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    insideOf(*renderer).drawWater();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<float> albedo = readTarget(0), normal = readTarget(1), depth = readTarget(4);

    const TMat4& projection = context->viewProjection.projection;
    const float radius = (ring.age + 0.2f) * 1.0f;
    const float ringScale = std::pow(1.0f - ring.age / ring.strength, 2.0f);
    const float tint[3] = {0.2f, 0.25f, 0.23f};
    int compared = 0, moved = 0;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const size_t i = size_t(4 * (x + width * y));
            const TVec3 ray = pixelRay(x, y);
            if (ray.y >= -0.02f || depth[i] >= sceneDistance / farPlane)
                continue;
            // The surface point, its view depth, and the ring's height there.
            const TVec3 point = ray * (-1.0f / ray.y);
            const float surface = -point.z;
            const float dist = std::sqrt((point.x - ring.x) * (point.x - ring.x) + (point.z - ring.z) * (point.z - ring.z));
            if (std::fabs(dist - 1.1f) < 0.2f || dist < 1.1f || sceneDistance - surface < 0.6f)
                continue;  // the ring's foam near its centre; the dithered shore
            float h = 0.0f;
            if (dist < radius) {
                const float r = dist / radius;
                h = (std::sin((radius - dist) * 14.0f - 1.57f) * 0.5f + 0.5f) * r * r * ringScale * 0.8f;
            }
            // The normal is read back from an 8-bit target: the colour must lie within what the
            // normals within half a step of it give.
            const float u0 = (float(x) + 0.5f) / width + normal[i];
            const float v0 = (float(y) + 0.5f) / height + normal[i + 2];
            if (u0 < 0.02f || u0 > 0.98f || v0 < 0.02f || v0 > 0.98f)
                continue;
            moved += std::fabs(normal[i]) + std::fabs(normal[i + 2]) > 0.02f;
            const float depthFade = std::clamp(std::clamp(sceneDistance - surface, 0.0f, 10.0f) / 4.0f, 0.0f, 1.0f);
            float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
            const float step = 0.6f / 127.0f;
            for (float du : {-step, 0.0f, step}) {
                for (float dv : {-step, 0.0f, step}) {
                    const float u = u0 + du, v = v0 + dv;
                    const float sceneY = (2.0f * v - 1.0f) / projection.m[5] * sceneDistance;
                    const float under = std::max(0.0f, (-1.0f - h) - sceneY);
                    const float lightFade = std::pow(std::clamp(1.0f - under / 2.0f, 0.0f, 1.0f), 2.0f);
                    // The copied albedo is sampled nearest.
                    const float below[3] = {(std::floor(u * width) + 0.5f) / width,
                                            (std::floor(v * height) + 0.5f) / height, 0.5f};
                    for (int k = 0; k < 3; k++) {
                        const float expected = 0.001f + below[k] * lightFade * tint[k] * depthFade;
                        low[k] = std::min(low[k], expected);
                        high[k] = std::max(high[k], expected);
                    }
                }
            }
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            for (int k = 0; k < 3; k++) {
                ASSERT_GE(albedo[i + size_t(k)], low[k] - 1e-3f) << "channel " << k;
                ASSERT_LE(albedo[i + size_t(k)], high[k] + 1e-3f) << "channel " << k;
            }
            compared++;
        }
    }
    EXPECT_GT(compared, 1000);
    EXPECT_GT(moved, 100) << "pixels whose refraction moves them";
    delete water;
}

// A camera 5 cm above the water looks at the surface down to the bottom of the view, nearer than the
// near plane there: within 0.3 m the surface's clip depth is set to 0, so no row below the horizon is cut.
TEST_F(GlGBuffer, waterJustBelowTheCameraIsNotCutByTheNearPlane)
{
    Water* water = addWater(-0.05f);
    fillSceneBelow(TColor(0.5f, 0.5f, 0.5f, 1.0f), 1.0f);
    insideOf(*renderer).drawWater();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<float> depth = readTarget(4);
    int nearerThanNear = 0;
    for (int y = 0; y < height; y++) {
        const TVec3 ray = pixelRay(0, y);
        if (ray.y / -ray.z > -0.05f)
            continue;
        const float surface = 0.05f / -(ray.y / -ray.z);
        nearerThanNear += surface < nearPlane;
        for (int x = 0; x < width; x++)
            ASSERT_NEAR(depth[size_t(4 * (x + width * y))], surface / farPlane, 3.0f * depthStep) << x << ", " << y;
    }
    EXPECT_GT(nearerThanNear, 10) << "rows where the surface lies nearer than the near plane";
    delete water;
}

TEST_F(GlGBuffer, waterSendsAtMost64RingsAndStaysFinite)
{
    Water* water = addWater(-1.0f);
    water->wave = 1.0f;
    water->ripple = 0.5f;
    for (int i = 0; i < 100; i++) {
        // Ages of -0.2 give rings of radius 0; lives of 0 would divide by zero.
        const float age = i % 2 == 0 ? -0.2f : 0.3f;
        water->ripples.append(WaterRipple{float(i % 10) - 5.0f, -float(i / 10) - 2.0f, i % 3 == 0 ? 0.0f : 2.0f, age});
    }
    insideOf(*renderer).frameView.gameTime = 12.5f;

    insideOf(*renderer).drawSky();
    insideOf(*renderer).drawMeshes();
    insideOf(*renderer).drawWater();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    GLint rings = 0;
    glGetUniformiv(insideOf(*renderer).gbufferWaterShader.getProgram(),
                   insideOf(*renderer).gbufferWaterShader.getUniformLocation("uRingCount"), &rings);
    EXPECT_EQ(rings, 64);

    const std::vector<float> albedo = readTarget(0), normal = readTarget(1), depth = readTarget(4);
    int written = 0;
    for (size_t i = 0; i < albedo.size(); i += 4) {
        for (int k = 0; k < 3; k++) {
            ASSERT_TRUE(std::isfinite(albedo[i + size_t(k)])) << i / 4;
            ASSERT_TRUE(std::isfinite(normal[i + size_t(k)])) << i / 4;
        }
        written += depth[i] < 1.0f;
    }
    EXPECT_GT(written, width * height / 4);
    delete water;
}

} // namespace
