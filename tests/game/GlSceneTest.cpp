// What the scene keeps in the GL: the texture cache and the boundary wall, on Mesa.
#include "game/Scene.h"
#include "game/SceneBoundary.h"
#include "graphics/TTexture.h"

#include "game/TestGame.h"
#include "support/GlTest.h"
#include "support/SceneTestAccess.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Holds the game world in a pointer rather than by value because its scene owns GL textures: it
// has to be built after the base class has set up the context and destroyed before that context
// goes.
class GlScene : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // A skipped or failed base setup leaves world null; the reset in TearDown is harmless
        // then.
        if (!IsSkipped() && !HasFatalFailure())
            world = std::make_unique<TestGame>();
    }
    void TearDown() override
    {
        world.reset();  // the scene's textures go while the context is current
        GlTest::TearDown();
    }

    std::unique_ptr<TestGame> world;
};

// Level 0 of an RGB texture as the GL holds it.
std::vector<uint8_t> rgbPixels(const TTexture& texture)
{
    std::vector<uint8_t> pixels(size_t(texture.getWidth()) * size_t(texture.getHeight()) * 3);
    glBindTexture(GL_TEXTURE_2D, texture.getName());
    // The default pack alignment of 4 pads rows: a 3 pixel wide RGB row of 9 bytes would take 12,
    // and the read would run past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

TEST_F(GlScene, aTextureThatDoesNotLoadIsACachedCheckerboard)
{
    Scene& scene = world->scene();
    TTexture* missing = scene.getTexture("data/gfx/no-such-sprite.png");
    ASSERT_NE(missing, nullptr);
    // The same pointer again shows that the failed load is remembered under its path.
    EXPECT_EQ(scene.getTexture("data/gfx/no-such-sprite.png"), missing);
    EXPECT_EQ(missing->getFormat(), TTextureFormat::Rgb);
    EXPECT_EQ(missing->getWidth(), 128);
    EXPECT_EQ(missing->getHeight(), 128);
    EXPECT_EQ(missing->getMinFilter(), TTextureFilter::Linear);
    EXPECT_EQ(missing->getMagFilter(), TTextureFilter::Linear);
    // Squares are 16 pixels wide, and a pixel's offset is (row * 128 + column) * 3. One square
    // along flips the colour, one along and one down flips it back.
    const std::vector<uint8_t> pixels = rgbPixels(*missing);
    EXPECT_EQ(pixels[0], 0);                 // black at the corner
    EXPECT_EQ(pixels[16 * 3], 255);          // white one square along
    EXPECT_EQ(pixels[(16 * 128 + 16) * 3], 0);

    const std::string real = std::string(BROKVALE_SOURCE_DIR) + "/tests/data/rgb8.png";
    TTexture* loaded = scene.getTexture(real.c_str());
    EXPECT_NE(loaded, missing);
    // It decodes on the image loader and goes up with the next frame's uploads.
    EXPECT_EQ(loaded->getName(), 0u);
    // The decode has to finish before the upload call, or the name could still be 0 below.
    world->game.imageLoader().waitFor(600.0f);
    scene.uploadDecodedImages(true);
    EXPECT_NE(loaded->getName(), 0u);
    EXPECT_EQ(loaded->getWidth(), 3);
    EXPECT_EQ(insideOf(scene).textures.count(), 2);

    // Copied before the clear, since missing must not be followed once the cache has let its
    // textures go.
    const GLuint name = missing->getName();
    EXPECT_TRUE(glIsTexture(name));
    scene.clear();
    EXPECT_EQ(insideOf(scene).textures.count(), 0);
    EXPECT_FALSE(glIsTexture(name));
}

// The uploaded vertices of the wall: position x, y, z and texture u, v per vertex.
std::vector<float> uploadedVertices(const TMesh& mesh)
{
    std::vector<float> values(size_t(mesh.vertices.getCount()) * 5);
    // Reads the GL's own buffer, so the checks cover the upload and not just the values kept in
    // memory.
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vertices.getGlBuffer());
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(values.size() * sizeof(float)), values.data());
    return values;
}

TEST_F(GlScene, theBoundaryWallRunsAlongThePolygon)
{
    SceneBoundary boundary;
    for (const TVec2& v : {TVec2(0, 0), TVec2(10, 0), TVec2(10, 10), TVec2(0, 10)})
        boundary.vertices.append(v);
    boundary.buildMesh(3.0f);
    const TMesh& mesh = boundary.mesh;
    // Each of the four edges has its own quad: 4 vertices and 6 indices, with no vertex shared at
    // the corners.
    ASSERT_EQ(mesh.vertices.getCount(), 16);
    ASSERT_EQ(mesh.indices.getCount(), 24);
    EXPECT_EQ(mesh.vertices.getStride(), 20);
    EXPECT_EQ(mesh.format.find("aPosition"), 0);
    EXPECT_EQ(mesh.format.find("aTexCoord"), 1);

    const std::vector<float> v = uploadedVertices(mesh);
    // u is the distance walked along the polygon, so each edge starts where the one before ended.
    // Corners go start and end at the bottom, then end and start at the top: the second edge reads
    // 10, 20, 20, 10.
    const float expectedU[4][4] = {{0, 10, 10, 0}, {10, 20, 20, 10}, {20, 30, 30, 20}, {30, 40, 40, 30}};
    for (int edge = 0; edge < 4; edge++) {
        for (int corner = 0; corner < 4; corner++) {
            const float* p = &v[size_t(edge * 4 + corner) * 5];
            const float y = corner < 2 ? -5.0f : 8.0f;
            EXPECT_EQ(p[1], y) << edge << " " << corner;
            EXPECT_EQ(p[4], y);
            EXPECT_EQ(p[3], expectedU[edge][corner]) << edge << " " << corner;
        }
    }
    // The first edge runs from (0, 0) to (10, 0) in the floor plane (x, z).
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[5], 10.0f);
    EXPECT_EQ(v[7], 0.0f);
    // The last edge closes the polygon back to the first vertex.
    EXPECT_EQ(v[15 * 5 + 2], 10.0f);
    // Vertex 13 is the last edge's second corner (3 * 4 + 1), its end at the bottom; vertex 15 is
    // its start at the top.
    EXPECT_EQ(v[13 * 5 + 2], 0.0f);
    const uint32_t* indices = mesh.indices.getIndices();
    EXPECT_EQ((std::vector<uint32_t>(indices, indices + 6)), (std::vector<uint32_t>{0, 1, 2, 2, 3, 0}));
    // The last quad's vertices begin at 12, and its sixth index returns to the first of them.
    EXPECT_EQ(indices[23], 12u);
}

TEST_F(GlScene, aLongBoundaryGrowsPastTheWallsFirstRoom)
{
    SceneBoundary boundary;
    const int edges = 300;
    const float radius = 50.0f;
    for (int i = 0; i < edges; i++) {
        const float a = 2.0f * 3.14159265f * float(i) / float(edges);
        boundary.vertices.append(TVec2(radius * std::cos(a), radius * std::sin(a)));
    }
    boundary.buildMesh(10.0f);
    EXPECT_EQ(boundary.mesh.vertices.getCount(), 4 * edges);
    EXPECT_EQ(boundary.mesh.indices.getCount(), 6 * edges);
    EXPECT_EQ(boundary.mesh.vertices.getUploadedCount(), 4 * edges);
    const std::vector<float> v = uploadedVertices(boundary.mesh);
    // Vertex 1197 is the last edge's end at the bottom, so its u is the whole perimeter.
    const float perimeter = v[size_t(4 * edges - 3) * 5 + 3];
    // Each edge is a chord of 2 * radius * sin(pi / edges), about 314.15 for all 300.
    EXPECT_NEAR(perimeter, 2.0f * float(edges) * radius * std::sin(3.14159265f / float(edges)), 0.01f);

    // Rebuilt without vertices, the wall is empty.
    boundary.vertices.clear();
    boundary.buildMesh(10.0f);
    EXPECT_EQ(boundary.mesh.vertices.getCount(), 0);
    EXPECT_EQ(boundary.mesh.indices.getCount(), 0);
}

TEST(SceneBoundary, boundsOfTheVertices)
{
    SceneBoundary boundary;
    TVec2 min(7, 7), max(8, 8);
    boundary.getBounds(min, max);
    EXPECT_EQ(min.x, 7.0f);  // untouched without vertices
    EXPECT_EQ(max.y, 8.0f);
    for (const TVec2& v : {TVec2(3, -1), TVec2(-2, 4), TVec2(1, 1)})
        boundary.vertices.append(v);
    // The old max of 8 must drop to 3 and 4: the bounds start afresh from the vertices instead of
    // growing what was passed in.
    boundary.getBounds(min, max);
    EXPECT_EQ(min.x, -2.0f);
    EXPECT_EQ(min.y, -1.0f);
    EXPECT_EQ(max.x, 3.0f);
    EXPECT_EQ(max.y, 4.0f);
}

} // namespace
