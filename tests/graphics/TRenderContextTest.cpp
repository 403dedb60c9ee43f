// The render context on Mesa: state caching, texture units, attribute arrays, draws, matrices, targets,
// clears and scissor, read back from frame buffers.
#include "graphics/TRenderContext.h"

#include "core/math/TColor.h"
#include "core/math/TMat4.h"
#include "core/streams/TMemoryStream.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"
#include "graphics/TFrameBuffer.h"
#include "graphics/TMesh.h"
#include "graphics/TPngWriter.h"
#include "graphics/TShader.h"
#include "graphics/TTexture.h"
#include "support/GlTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The same blue twice: as floats for clearing and as the bytes expected when reading back.
const TColor clearColor(0.0f, 0.0f, 1.0f, 1.0f);
const GlPixel cleared = {0, 0, 255, 255};
const GlPixel white = {255, 255, 255, 255};

// For names with a single value. GL_VIEWPORT, for instance, returns four integers and would write
// past this variable, so such names need an array of their own.
GLint integer(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

GLint attributeEnabled(int location)
{
    GLint value = 0;
    glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    return value;
}

// Two triangles over clip space, drawn in order (no indices).
void fillQuadTriangles(TVertexBuffer& buffer)
{
    // The first three corners form the lower right triangle, the last three the upper left one.
    // drawCounts relies on this order when it draws the second triangle alone.
    const TVec2 corners[6] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (const TVec2& corner : corners) {
        buffer.beginVertex();
        buffer.put(corner);
    }
    buffer.upload(true);
}

class GlRenderContext : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // When there is no usable GL, context stays null; the test body does not run in that case.
        if (IsSkipped() || HasFatalFailure())
            return;
        context = std::make_unique<TRenderContext>();
        context->viewProjection.projection = TMat4(); // clip space = the positions
        // Puts the GL and the cached state at the same defaults, so each test counts its changes
        // from a known start.
        context->reset();
        colorShader.loadUnlit(2, false, false, true);
        ASSERT_NE(colorShader.getProgram(), 0u);
        colorState.shader = &colorShader;
    }

    void TearDown() override
    {
        // This is the reset of the unique_ptr and destroys the context, unlike context->reset()
        // above. It has to happen before the base class takes down the GL.
        context.reset();
        GlTest::TearDown();
    }

    // A 4 x 4 RGBA target, bound and cleared to blue.
    void useTarget(TFrameBuffer& target, int width = 4, int height = 4)
    {
        // A failed ASSERT returns from this helper but not from the test that called it.
        ASSERT_TRUE(target.create(TFrameBufferFormat::Rgba8, width, height, true, false));
        context->setTarget(target);
        context->clear(true, true, false, clearColor);
    }

    void applyColor(const TColor& color)
    {
        // apply comes first, so that colorShader is the program in use when its uniform is set.
        context->apply(colorState);
        colorShader.setUniformColor(colorShader.getUniformLocation("uColor"), color);
    }

    // Reads pixel by pixel, which is fine for the tiny targets here but would be slow for a large
    // one.
    int countPixels(int width, int height, const GlPixel& pixel)
    {
        int count = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                count += readPixel(x, y) == pixel ? 1 : 0;
        return count;
    }

    std::unique_ptr<TRenderContext> context;
    TShader colorShader;
    TRenderState colorState;
};

} // namespace

TEST_F(GlRenderContext, texturedQuadFromAPngFile)
{
    // 2 x 2: top row red, green; bottom row blue, white.
    const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    TMemoryStream stream;
    TPngWriter writer;
    // The image takes the whole route: encoded by TPngWriter, stored as a file, loaded as a
    // texture and drawn.
    ASSERT_TRUE(writer.open(stream, 2, 2, true));
    ASSERT_TRUE(writer.write(rgba.data(), false));
    TempFolder folder;
    folder.writeFile("image.png", std::string(reinterpret_cast<const char*>(stream.data()), size_t(stream.size())));
    TTexture texture;
    ASSERT_TRUE(texture.load(TString((folder / "image.png").c_str()), true, false, false));

    TShader shader;
    shader.loadUnlit(2, true, false, false);
    TMesh quad;
    quad.initQuad(true);
    TFrameBuffer target;
    // With a target the size of the image, each pixel centre falls on a texel centre, so the
    // colours come back unmixed.
    useTarget(target, 2, 2);
    TRenderState state;
    state.shader = &shader;
    state.setTexture("uTexture", &texture);
    context->apply(state);
    context->drawTriangles(quad, TMat4());

    // Flipped on load, the image stands upright in the target (GL rows count from the bottom).
    EXPECT_EQ(readPixel(0, 1), (GlPixel{255, 0, 0, 255}));
    EXPECT_EQ(readPixel(1, 1), (GlPixel{0, 255, 0, 255}));
    EXPECT_EQ(readPixel(0, 0), (GlPixel{0, 0, 255, 255}));
    EXPECT_EQ(readPixel(1, 0), white);
}

TEST_F(GlRenderContext, meshOfEachVertexType)
{
    // Every type carries (1, 0.5, 0, 1) to a vec4 input; missing components read as z 0 and w 1.
    struct TypeCase
    {
        const char* name;
        TVertexType type;
        int components;
        void (*put)(TVertexBuffer&);
    };
    // The packed values are read from the low end: 0x7F00407F is the bytes 127, 64, 0, 127, or 1,
    // 0.504, 0, 1 after division by 127. 0x8000FFFF is 65535 and 32768 of 65535, and 0x40007FFF is
    // 32767 and 16384 of 32767, so green comes out near one half in each case.
    const TypeCase cases[] = {
        {"4 floats", TVertexType::Float, 4, [](TVertexBuffer& b) { b.put(TVec4(1.0f, 0.5f, 0.0f, 1.0f)); }},
        {"packed colour", TVertexType::UnsignedByte, 4, [](TVertexBuffer& b) { b.put(TColor(1.0f, 0.502f, 0.0f, 1.0f)); }},
        {"signed bytes", TVertexType::Byte, 4, [](TVertexBuffer& b) { b.putPacked(0x7F00407Fu); }},
        {"byte pair", TVertexType::UnsignedByte, 2, [](TVertexBuffer& b) { b.putBytes(255, 128); }},
        {"unsigned shorts", TVertexType::UnsignedShort, 2, [](TVertexBuffer& b) { b.putPacked(0x8000FFFFu); }},
        {"shorts", TVertexType::Short, 2, [](TVertexBuffer& b) { b.putPacked(0x40007FFFu); }},
    };
    TShader flat;
    flat.loadUnlit(2, false, true, false);
    TShader solid;
    solid.loadUnlit(3, false, true, false);
    TFrameBuffer target;
    useTarget(target);
    for (const TypeCase& c : cases) {
        // The position size also moves the colour within the vertex: it starts at byte 8 after two
        // floats and at byte 12 after three.
        for (int dimensions : {2, 3}) {
            SCOPED_TRACE(std::string(c.name) + (dimensions == 3 ? ", 3D" : ", 2D"));
            TMesh mesh;
            mesh.format.add("aPosition", TVertexType::Float, dimensions);
            mesh.format.add("aColor", c.type, c.components);
            mesh.vertices.init(mesh.format, 4);
            const TVec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const TVec2& corner : corners) {
                mesh.vertices.beginVertex();
                if (dimensions == 3)
                    mesh.vertices.put(TVec3(corner.x, corner.y, 0.0f));
                else
                    mesh.vertices.put(corner);
                // Values must be put in the order in which the format lists its attributes, so the
                // colour follows the position.
                c.put(mesh.vertices);
            }
            mesh.vertices.upload(true);
            mesh.indices.init(6, 4);
            mesh.indices.addQuad(0, 1, 2, 3);
            mesh.indices.upload(true);

            // Without this clear, a draw that does nothing would leave the previous case's colour
            // and pass unnoticed.
            context->clear(true, false, false, clearColor);
            TRenderState state;
            state.shader = dimensions == 3 ? &solid : &flat;
            context->apply(state);
            context->drawTriangles(mesh, TMat4());
            const GlPixel pixel = readPixel(2, 2);
            EXPECT_EQ(pixel.r, 255);
            // One half has no exact 8-bit value: 0.5 * 255 is 127.5 and the signed byte gives
            // 0.504 * 255 = 128.5, hence the tolerance of 1.
            EXPECT_NEAR(pixel.g, 128, 1);
            EXPECT_EQ(pixel.b, 0);
            EXPECT_EQ(pixel.a, 255);
            // All 16 pixels must match the sampled one, so the quad covers the target and the
            // colour is even across it.
            EXPECT_EQ(countPixels(4, 4, pixel), 16);
        }
    }
}

TEST_F(GlRenderContext, redundantStateIsNotSentAgain)
{
    TTexture texture;
    texture.create(TTextureFormat::Rgba, 1, 1);
    TShader shader;
    shader.loadUnlit(2, true, false, false);
    TRenderState state;
    state.shader = &shader;
    // These five settings all differ from the defaults, so the first apply has to send each of
    // them. The texture has a counter of its own.
    state.blend = TBlendMode::Alpha;
    state.depthTest = true;
    state.depthWrite = false;
    state.colorMask = 7;
    state.cull = TCullMode::Back;
    state.setTexture("uTexture", &texture);

    context->apply(state);
    const TRenderCallCounts first = context->getCallCounts();
    EXPECT_EQ(first.stateChanges, 5);
    EXPECT_EQ(first.textureBinds, 1);

    // Changed behind the cache's back, the GL is not corrected: nothing was sent the second time.
    glDisable(GL_BLEND);
    // The binding is removed as well, so that the next apply can be seen to restore it while
    // blending stays off.
    glBindTexture(GL_TEXTURE_2D, 0);
    context->apply(state);
    EXPECT_EQ(context->getCallCounts().stateChanges, first.stateChanges);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // Textures are bound again every time.
    EXPECT_EQ(context->getCallCounts().textureBinds, 2);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), GLint(texture.getName()));

    // Forced, everything goes out again; one setting changed sends only that one.
    context->apply(state, true);
    EXPECT_EQ(context->getCallCounts().stateChanges, first.stateChanges + 5);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    // Turning culling off is a single change, which takes the total from 5 + 5 to 11.
    state.cull = TCullMode::Off;
    context->apply(state);
    EXPECT_EQ(context->getCallCounts().stateChanges, first.stateChanges + 6);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));

    // Reset brings GL and cache back to the defaults together.
    context->setScissor(0, 0, 1, 1);
    // The scissor was switched on just before, and the state above left depth writing off and
    // blending on, so reset has something to undo in each of these checks.
    context->reset();
    EXPECT_EQ(context->getCurrent().shader, nullptr);
    EXPECT_EQ(context->getCurrent().textures.count(), 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), 0);
    // The blend function returns to its default too, although blending itself is disabled.
    EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
}

TEST_F(GlRenderContext, eachSettingReachesTheGl)
{
    // Copied from colorState because apply needs a state with a shader.
    TRenderState state = colorState;
    state.blend = TBlendMode::Additive;
    state.cull = TCullMode::Front;
    // 5 is binary 0101: bit 0 is red and bit 2 is blue, while green and alpha stay off, as the
    // four mask values below confirm.
    state.colorMask = 5;
    state.depthTest = true;
    context->apply(state);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ONE);
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_FRONT);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[0], GL_TRUE);
    EXPECT_EQ(mask[1], GL_FALSE);
    EXPECT_EQ(mask[2], GL_TRUE);
    EXPECT_EQ(mask[3], GL_FALSE);

    // Going from one enabled mode to another must change the factors and the culled face even
    // though blending and culling were already on.
    state.blend = TBlendMode::Alpha;
    state.cull = TCullMode::Back;
    context->apply(state);
    EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));

    // A value outside the modes (a corrupt setting, say) culls and blends nothing.
    state.blend = TBlendMode(3);
    state.cull = TCullMode(3);
    context->apply(state);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(GlRenderContext, samplersTakeUnitsInBindingOrder)
{
    // One text holds both stages and is compiled with VERTEX or FRAGMENT defined. Both samplers
    // add to the output; an unused one could be dropped by the linker and would have no location.
    const char* text = R"(
uniform sampler2D uNormal;
uniform sampler2D uAlbedo;
varying vec2 vCoord;
#ifdef VERTEX
attribute vec2 aPosition;
void main() { vCoord = aPosition; gl_Position = vec4(aPosition, 0.0, 1.0); }
#endif
#ifdef FRAGMENT
void main() { gl_FragColor = texture2D(uNormal, vCoord) + texture2D(uAlbedo, vCoord); }
#endif
)";
    TShader shader;
    ASSERT_TRUE(shader.loadFromText("samplers", text, ""));
    TTexture textures[3];
    for (TTexture& texture : textures)
        texture.create(TTextureFormat::Rgba, 1, 1);
    TRenderState state;
    state.shader = &shader;
    state.setTexture("uTexture", &textures[0]); // the shader has no such sampler: no unit
    state.setTexture("uAlbedo", &textures[1]);
    state.setTexture("uNormal", &textures[2]);
    context->apply(state);

    GLint unit = -1;
    glGetUniformiv(shader.getProgram(), shader.getUniformLocation("uAlbedo"), &unit);
    // uAlbedo was set before uNormal and gets unit 0, although the shader declares uNormal first.
    // The uTexture entry ahead of both uses up no unit.
    EXPECT_EQ(unit, 0);
    glGetUniformiv(shader.getProgram(), shader.getUniformLocation("uNormal"), &unit);
    EXPECT_EQ(unit, 1);
    // The texture binding belongs to the active unit, so each unit is selected before asking. Unit
    // 0 is made active again afterwards.
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), GLint(textures[1].getName()));
    glActiveTexture(GL_TEXTURE1);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), GLint(textures[2].getName()));
    glActiveTexture(GL_TEXTURE0);
    // The texture without a sampler was not bound at all.
    EXPECT_EQ(context->getCallCounts().textureBinds, 2);
}

TEST_F(GlRenderContext, attributeArraysFollowTheFormat)
{
    // Fixed locations let the checks below ask for arrays by number. All four attributes feed the
    // position, so the linker keeps them.
    const char* text = R"(
#ifdef VERTEX
layout(location = 0) attribute vec2 aA;
layout(location = 1) attribute float aB;
layout(location = 2) attribute float aC;
layout(location = 3) attribute float aD;
void main() { gl_Position = vec4(aA, aB + aC + aD, 1.0); }
#endif
#ifdef FRAGMENT
void main() { gl_FragColor = vec4(1.0); }
#endif
)";
    TShader shader;
    ASSERT_TRUE(shader.loadFromText("attributes", text, ""));
    TRenderState state;
    state.shader = &shader;
    // Attribute names are looked up in the current shader, so apply has to come before
    // bindVertexLayout.
    context->apply(state);

    TVertexFormat first;
    first.add("aA", TVertexType::Float, 2);
    first.add("aB", TVertexType::Float, 1);
    first.add("aC", TVertexType::UnsignedByte, 4);
    TVertexBuffer firstBuffer(first, 1);
    firstBuffer.upload(true);
    context->bindVertexLayout(firstBuffer);
    EXPECT_EQ(context->getEnabledAttributes().count(), 3);
    for (int location : {0, 1, 2})
        EXPECT_TRUE(attributeEnabled(location)) << location;
    GLint normalized = 0;
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalized);
    // Byte attributes arrive in the shader scaled to 0 .. 1 and not as whole numbers.
    EXPECT_TRUE(normalized);
    GLint stride = 0;
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
    // Two floats, one float and four bytes: 8 + 4 + 4 = 16.
    EXPECT_EQ(stride, 16);

    // The second format lists its attributes out of location order and one the shader does not have.
    TVertexFormat second;
    second.add("aD", TVertexType::Float, 1);
    second.add("aMissing", TVertexType::Float, 3);
    second.add("aA", TVertexType::Float, 2);
    TVertexBuffer secondBuffer(second, 1);
    secondBuffer.upload(true);
    // Arrays 1 and 2 were enabled by the first layout and must be switched off. Left on, the next
    // draw would still fetch from the first buffer's layout.
    context->bindVertexLayout(secondBuffer);
    EXPECT_TRUE(attributeEnabled(0));
    EXPECT_FALSE(attributeEnabled(1));
    EXPECT_FALSE(attributeEnabled(2));
    EXPECT_TRUE(attributeEnabled(3));
    // The enabled list is sorted by location, while the list of locations below keeps the order of
    // the format, with -1 for the name the shader lacks.
    const TArray<int, 16>& enabled = context->getEnabledAttributes();
    ASSERT_EQ(enabled.count(), 2);
    EXPECT_EQ(enabled[0], 0);
    EXPECT_EQ(enabled[1], 3);
    const TArray<int, 16>& locations = context->getAttributeLocations();
    ASSERT_EQ(locations.count(), 3);
    EXPECT_EQ(locations[0], 3);
    EXPECT_EQ(locations[1], -1);
    EXPECT_EQ(locations[2], 0);
    GLint components = -1;
    glGetVertexAttribiv(3, GL_VERTEX_ATTRIB_ARRAY_SIZE, &components);
    // The GL's initial size is 4, so 1 shows that the new format was really set for aD.
    EXPECT_EQ(components, 1);
}

TEST_F(GlRenderContext, drawCounts)
{
    TVertexFormat format;
    format.add("aPosition", TVertexType::Float, 2);
    TVertexBuffer triangles(format, 6);
    fillQuadTriangles(triangles);
    // An index buffer without any indices, for the case where the count is derived from the
    // buffer.
    TIndexBuffer noIndices(0, 6);
    noIndices.upload(true);
    TFrameBuffer target;
    useTarget(target);
    applyColor(g_colorWhite);

    // Nothing for count 0, nor for all indices of an empty index buffer.
    context->drawTriangles(triangles, nullptr, TMat4(), 0);
    // A count of -1 means all, which is zero indices here. The draw must not fall back to the six
    // vertices that are there.
    context->drawTriangles(triangles, &noIndices, TMat4(), -1);
    EXPECT_EQ(countPixels(4, 4, cleared), 16);
    EXPECT_EQ(context->getCallCounts().draws, 0);

    // The second triangle alone covers the upper left half and the diagonal's pixels above it.
    context->drawTriangles(triangles, nullptr, TMat4(), 3, 3);
    // Rows count from the bottom, so (0, 3) is the upper left pixel and (3, 0) the lower right
    // one.
    EXPECT_EQ(readPixel(0, 3), white);
    EXPECT_EQ(readPixel(3, 0), cleared);

    // All vertices, without indices.
    context->drawTriangles(triangles, nullptr, TMat4());
    EXPECT_EQ(countPixels(4, 4, white), 16);
    // The two empty calls above are not counted as draws.
    EXPECT_EQ(context->getCallCounts().draws, 2);

    // Indices from the second triangle on: first counts indices.
    TIndexBuffer indices(6, 6);
    indices.addTriangle(0, 1, 2);
    indices.addTriangle(3, 4, 5);
    indices.upload(true);
    context->clear(true, false, false, clearColor);
    applyColor(g_colorRed);
    // The indices run 0 to 5 in order, so starting at index 3 picks the same triangle as starting
    // at vertex 3 did. Red tells this draw from the white one.
    context->drawTriangles(triangles, &indices, TMat4(), 3, 3);
    EXPECT_EQ(readPixel(0, 3), (GlPixel{255, 0, 0, 255}));
    EXPECT_EQ(readPixel(3, 0), cleared);
}

TEST_F(GlRenderContext, standardMatricesAndPixelSize)
{
    TMesh quad;
    quad.initQuad(false);
    TFrameBuffer target;
    useTarget(target);
    applyColor(g_colorWhite);
    // A quarter-size quad: scaled by the view, moved by the model, seen through the projection.
    TMat4 view;
    // Elements are addressed by row and column: the scale sits on the diagonal and the model's
    // shift in column 3.
    view(0, 0) = 0.5f;
    view(1, 1) = 0.5f;
    TMat4 model;
    model(0, 3) = 1.0f;
    model(1, 3) = 1.0f;
    TMat4 projection;
    projection(0, 0) = 0.5f;
    context->viewProjection.view = view;
    context->viewProjection.projection = projection;
    context->drawTriangles(quad, model);
    // x: 0.5 × 0.5 × (p + 1) covers 0 .. 0.5 of clip space, y: 0.5 × (p + 1) covers 0 .. 1: the top
    // right quarter's left column.
    EXPECT_EQ(countPixels(4, 4, white), 2);
    // A pixel of the 4 x 4 target spans 0.5 of clip space, so x from 0 to 0.5 is column 2 and y
    // from 0 to 1 is rows 2 and 3. With the matrices in another order the quad would land
    // elsewhere.
    EXPECT_EQ(readPixel(2, 3), white);
    EXPECT_EQ(readPixel(2, 2), white);

    // uPixelSize follows the target; a shader without it gets nothing.
    TShader pixelShader;
    // The text uses uPixelSize, since a uniform that adds nothing to the output may be dropped and
    // have location -1.
    pixelShader.loadPost("glFragColor = vec4(uPixelSize * 100.0, 0.0, 1.0);");
    ASSERT_NE(pixelShader.getStandardLocations().uPixelSize, -1);
    TFrameBuffer wide;
    // Unequal sides, so that swapping width and height would show.
    ASSERT_TRUE(wide.create(TFrameBufferFormat::Rgba8, 1920, 1080, false, false));
    context->setTarget(wide);
    EXPECT_EQ(context->getViewportWidth(), 1920);
    TRenderState state;
    state.shader = &pixelShader;
    context->apply(state);
    TMesh texturedQuad;
    texturedQuad.initQuad(true);
    context->drawTriangles(texturedQuad, TMat4());
    float pixelSize[2] = {};
    // Asked for after the draw, when the uniform must have been sent.
    glGetUniformfv(pixelShader.getProgram(), pixelShader.getStandardLocations().uPixelSize, pixelSize);
    EXPECT_FLOAT_EQ(pixelSize[0], 1.0f / 1920.0f);
    EXPECT_FLOAT_EQ(pixelSize[1], 1.0f / 1080.0f);
}

TEST_F(GlRenderContext, targetsClearsAndScissor)
{
    TFrameBuffer target;
    useTarget(target);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), GLint(target.getFramebuffer()));
    EXPECT_EQ(countPixels(4, 4, cleared), 16);

    // The scissor keeps the clear to its rectangle, from corner to corner.
    context->setScissor(1, 1, 3, 2);
    context->clear(true, false, false, g_colorRed);
    context->disableScissor();
    // The arguments are two corners, not a corner and a size: (3 - 1) * (2 - 1) = 2 pixels, where
    // a size of 3 x 2 would fill 6.
    EXPECT_EQ(countPixels(4, 4, (GlPixel{255, 0, 0, 255})), 2);
    EXPECT_EQ(readPixel(1, 1), (GlPixel{255, 0, 0, 255}));
    EXPECT_EQ(readPixel(2, 1), (GlPixel{255, 0, 0, 255}));
    EXPECT_EQ(readPixel(1, 2), cleared);

    // A target with corners draws a full-screen quad into that corner only.
    TMesh quad;
    quad.initQuad(false);
    context->setTarget(target, 0, 0, 2, 2);
    EXPECT_EQ(context->getViewportWidth(), 2);
    EXPECT_EQ(context->getViewportHeight(), 2);
    context->clear(true, false, false, clearColor);
    applyColor(g_colorGreen);
    context->drawTriangles(quad, TMat4());
    // Clip space is mapped to the 2 x 2 corner, so the full quad fills 4 of the 16 pixels.
    EXPECT_EQ(countPixels(4, 4, (GlPixel{0, 255, 0, 255})), 4);
    EXPECT_EQ(readPixel(1, 1), (GlPixel{0, 255, 0, 255}));
    EXPECT_EQ(readPixel(2, 2), cleared);

    // The window's frame buffer by name, as a corner target.
    context->setDefaultTarget(0, 0, window().getWidth(), window().getHeight());
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), 0);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The viewport comes back as x, y, width, height.
    EXPECT_EQ(viewport[2], window().getWidth());
    context->clear(true, false, false, g_colorYellow);
    EXPECT_EQ(readPixel(10, 10), (GlPixel{255, 255, 0, 255}));
}

TEST_F(GlRenderContext, severalColourTargetsWithDepth)
{
    // The three outputs differ by design: the colour itself, the colour with red and blue swapped,
    // and its inverse with alpha 1. A mix-up between attachments can thus be seen in the third.
    const char* text = R"(
uniform float uDepth;
uniform vec4 uColor;
#ifdef VERTEX
attribute vec2 aPosition;
void main() { gl_Position = vec4(aPosition, uDepth, 1.0); }
#endif
#ifdef FRAGMENT
layout(location=0) out vec4 outFirst;
layout(location=1) out vec4 outSecond;
layout(location=2) out vec4 outThird;
void main() { outFirst = uColor; outSecond = uColor.bgra; outThird = vec4(1.0) - vec4(uColor.rgb, 0.0); }
#endif
)";
    TShader shader;
    ASSERT_TRUE(shader.loadFromText("targets", text, ""));
    TFrameBuffer target;
    const TFrameBufferFormat formats[] = {TFrameBufferFormat::Rgba8, TFrameBufferFormat::Rgba8, TFrameBufferFormat::Rgba16F};
    ASSERT_TRUE(target.create(formats, 3, 4, 4, true, true));
    context->setTarget(target);
    // Depth has to be cleared along with the colours, as the depth test compares the first layer
    // with what is stored there.
    context->clear(true, true, true, TColor(0.0f, 0.0f, 0.0f, 1.0f));
    TRenderState state;
    state.shader = &shader;
    state.depthTest = true;
    context->apply(state);
    TMesh quad;
    quad.initQuad(false);
    const int depth = shader.getUniformLocation("uDepth");
    const int color = shader.getUniformLocation("uColor");
    struct Layer
    {
        float depth;
        TColor color;
    };
    // The nearest (smallest depth) wins whatever the order of drawing.
    const Layer layers[] = {{0.5f, TColor(1.0f, 0.0f, 0.0f, 1.0f)},
                            {-0.5f, TColor(0.0f, 1.0f, 0.0f, 1.0f)},
                            {0.8f, TColor(0.0f, 0.0f, 1.0f, 1.0f)}};
    for (const Layer& layer : layers) {
        shader.setUniformFloat(depth, layer.depth);
        shader.setUniformColor(color, layer.color);
        context->drawTriangles(quad, TMat4());
    }
    // Green stays the same when red and blue are swapped, and its inverse is magenta.
    const GlPixel expected[3] = {{0, 255, 0, 255}, {0, 255, 0, 255}, {255, 0, 255, 255}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        // Pixels are read from the selected attachment. The first one is selected again after the
        // loop so that later reads are not affected.
        glReadBuffer(GL_COLOR_ATTACHMENT0 + GLenum(i));
        EXPECT_EQ(readPixel(0, 0), expected[i]);
        EXPECT_EQ(readPixel(3, 3), expected[i]);
    }
    glReadBuffer(GL_COLOR_ATTACHMENT0);
}

TEST_F(GlRenderContext, optionalFeaturesComeFromTheExtensionList)
{
    const GlFeatures& features = context->getFeatures();
    EXPECT_EQ(features.textureStorage, hasGlExtension("GL_ARB_texture_storage"));
    EXPECT_EQ(features.bindlessTextures,
              hasGlExtension("GL_ARB_bindless_texture") && hasGlExtension("GL_NV_vertex_attrib_integer_64bit"));
    EXPECT_FALSE(hasGlExtension("GL_ARB_texture"));  // a prefix of real names is no name
    EXPECT_FALSE(hasGlExtension(""));
}

#ifndef NDEBUG
TEST_F(GlRenderContext, stateWithoutShaderIsAProgrammerError)
{
    TRenderState state;
    // EXPECT_DEATH runs apply in a child process, so the test program outlives the abort. The
    // child's error output must contain "shader", so dying for some other reason does not pass.
    EXPECT_DEATH(context->apply(state), "shader");
}
#endif
