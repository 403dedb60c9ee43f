/*
 * Sends render state and draw calls to OpenGL and remembers what it sent, so that repeated
 * settings cost no GL call. apply compares a state with mCurrent, sends the differences and stores
 * it; draw takes its shader from mCurrent, so apply has to come first. The target setters record
 * the viewport size, from which draw derives uPixelSize. The drawTriangles, drawLines and
 * drawPoints overloads all end in draw, which lays out the vertex attributes for the current
 * shader before it issues the GL call.
 */
#include "graphics/TRenderContext.h"

#include "core/system/Assert.h"
#include "core/math/TColor.h"
#include "core/math/TMat4.h"
#include "core/math/TVec2.h"
#include "graphics/TFrameBuffer.h"
#include "graphics/TIndexBuffer.h"
#include "graphics/TMesh.h"
#include "graphics/TShader.h"
#include "graphics/TVertexBuffer.h"

#include <GL/glew.h>

// draw casts a TPrimitive straight to a GLenum, so a value that strays from the GL's stops the
// build here.
static_assert(int(TPrimitive::Points) == GL_POINTS && int(TPrimitive::Lines) == GL_LINES &&
                  int(TPrimitive::Triangles) == GL_TRIANGLES,
              "primitive kinds carry the GL's values");

namespace {

// Attribute arrays the GL is guaranteed to have, and so the ones reset turns off.
constexpr int AttributeArrays = 16;

GLenum glTypeOf(TVertexType type)
{
    switch (type) {
    case TVertexType::Float:
        return GL_FLOAT;
    case TVertexType::Short:
        return GL_SHORT;
    case TVertexType::Byte:
        return GL_BYTE;
    case TVertexType::UnsignedShort:
        return GL_UNSIGNED_SHORT;
    case TVertexType::UnsignedByte:
        return GL_UNSIGNED_BYTE;
    }
    return GL_FLOAT;
}

// Inserts value into the ascending list unless it is there already.
void insertSorted(TArray<int, 16>& list, int value)
{
    // Binary search for the first element not below value. In {0, 2, 5} with value 3, middle 1
    // moves low to 2, middle 2 moves high to 2, and 3 goes in before the 5.
    int low = 0;
    int high = list.count();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (list[middle] < value)
            low = middle + 1;
        else
            high = middle;
    }
    // low equals the count when the elements are all smaller, so that is tested before list[low]
    // is read.
    if (low < list.count() && list[low] == value)
        return;
    list.insert(low, value);
}

} // namespace

TRenderContext::TRenderContext()
{
    // A core profile context needs a bound vertex array object before attribute pointers can be
    // set or anything drawn.
    glGenVertexArrays(1, &mVertexArray);
    glBindVertexArray(mVertexArray);
    mFeatures = GlFeatures::probe();
}

TRenderContext::~TRenderContext()
{
    if (mVertexArray != 0)
        glDeleteVertexArrays(1, &mVertexArray);
}

void TRenderContext::setCapability(uint32_t capability, bool enabled)
{
    if (enabled)
        glEnable(capability);
    else
        glDisable(capability);
    mCallCounts.stateChanges++;
}

void TRenderContext::setBlend(TBlendMode blend)
{
    // Off and unknown values share the default branch, which leaves the blend function as it was;
    // the other modes set it again whenever they are sent.
    switch (blend) {
    case TBlendMode::Alpha:
        setCapability(GL_BLEND, true);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case TBlendMode::Additive:
        setCapability(GL_BLEND, true);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    default:
        setCapability(GL_BLEND, false);
        break;
    }
}

void TRenderContext::setCull(TCullMode cull)
{
    switch (cull) {
    case TCullMode::Front:
        setCapability(GL_CULL_FACE, true);
        glCullFace(GL_FRONT);
        break;
    case TCullMode::Back:
        setCapability(GL_CULL_FACE, true);
        glCullFace(GL_BACK);
        break;
    default:
        setCapability(GL_CULL_FACE, false);
        break;
    }
}

void TRenderContext::reset()
{
    // These values must agree with the GL calls below, or a later apply would skip a setting the
    // GL does not have. The viewport, the bound frame buffer, the line width, viewProjection and
    // the call counts are left alone.
    mCurrent.shader = nullptr;
    mCurrent.blend = TBlendMode::Off;
    mCurrent.cull = TCullMode::Off;
    mCurrent.depthWrite = true;
    mCurrent.colorMask = 15;
    mCurrent.depthTest = false;
    mCurrent.textures.clear();

    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Also clears TShader's own record of the current program, so the next bind really sends its
    // program.
    TShader::unbind();
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int i = 0; i < AttributeArrays; i++)
        glDisableVertexAttribArray(GLuint(i));
    mEnabledAttributes.clear();
    glBindVertexArray(mVertexArray);
}

void TRenderContext::apply(const TRenderState& state, bool force)
{
    TASSERT(state.shader != nullptr);
    if (!state.shader)
        return;
    // Called without a comparison because bind itself returns early when its program is already
    // current. draw does not bind again, so this program has to stay current until then.
    state.shader->bind();
    if (force || state.blend != mCurrent.blend)
        setBlend(state.blend);
    if (force || state.depthTest != mCurrent.depthTest)
        setCapability(GL_DEPTH_TEST, state.depthTest);
    if (force || state.depthWrite != mCurrent.depthWrite) {
        glDepthMask(state.depthWrite ? GL_TRUE : GL_FALSE);
        mCallCounts.stateChanges++;
    }
    if (force || state.colorMask != mCurrent.colorMask) {
        // With colorMask 7, red, green and blue are written and the target keeps its alpha.
        const int mask = state.colorMask;
        glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
        mCallCounts.stateChanges++;
    }
    if (force || state.cull != mCurrent.cull)
        setCull(state.cull);

    // Textures are bound every time: other code binds textures directly, so the GL's units cannot be
    // trusted to still hold what the last state put there.
    int unit = 0;
    // unit advances only for samplers the shader has: with bindings A, B and C and no B in the
    // shader, A gets unit 0 and C gets unit 1. The last unit used stays the active one afterwards.
    for (const TTextureBinding& binding : state.textures) {
        const int location = state.shader->getUniformLocation(binding.sampler.c_str());
        if (location == -1)
            continue;
        state.shader->setUniformInt(location, unit);
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        glBindTexture(GL_TEXTURE_2D, binding.texture);
        mCallCounts.textureBinds++;
        unit++;
    }
    // The copy keeps the bare shader pointer, so the shader must outlive its use by later draws,
    // until another apply or reset replaces it.
    mCurrent = state;
}

void TRenderContext::clear(bool color, bool depth, bool stencil, const TColor& rgba)
{
    GLbitfield bits = 0;
    if (color) {
        glClearColor(rgba.r, rgba.g, rgba.b, rgba.a);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (depth)
        bits |= GL_DEPTH_BUFFER_BIT;
    if (stencil)
        bits |= GL_STENCIL_BUFFER_BIT;
    glClear(bits);
}

void TRenderContext::setScissor(int x0, int y0, int x1, int y1)
{
    glEnable(GL_SCISSOR_TEST);
    // The GL wants a corner and a size: (10, 20) to (110, 70) becomes 100 by 50. Corners in the
    // wrong order give a negative size, which the GL rejects.
    glScissor(x0, y0, x1 - x0, y1 - y0);
}

void TRenderContext::disableScissor()
{
    glDisable(GL_SCISSOR_TEST);
}

void TRenderContext::setViewport(int x0, int y0, int x1, int y1)
{
    glViewport(x0, y0, x1 - x0, y1 - y0);
    mViewportWidth = x1 - x0;
    mViewportHeight = y1 - y0;
}

void TRenderContext::setTarget(const TFrameBuffer& target)
{
    // GL_FRAMEBUFFER binds for both drawing and reading, so readPixelsRgb then reads from this
    // target too.
    glBindFramebuffer(GL_FRAMEBUFFER, target.getFramebuffer());
    setViewport(0, 0, target.getWidth(), target.getHeight());
}

void TRenderContext::setTarget(const TFrameBuffer& target, int x0, int y0, int x1, int y1)
{
    setTarget(target.getFramebuffer(), x0, y0, x1, y1);
}

void TRenderContext::setTarget(uint32_t framebuffer, int x0, int y0, int x1, int y1)
{
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    setViewport(x0, y0, x1, y1);
}

void TRenderContext::setDefaultTarget(int x0, int y0, int x1, int y1)
{
    setTarget(0u, x0, y0, x1, y1);
}

void TRenderContext::drawIntoAttachmentOnly(int index)
{
    // The array has eight entries, so index runs from 0 to 7. Index 2 gives none, none, attachment
    // 2. The choice belongs to the bound frame buffer and stays with it until it is set again.
    TASSERT(index >= 0 && index < 8);
    GLenum buffers[8];
    for (int i = 0; i < index; i++)
        buffers[i] = GL_NONE;
    buffers[index] = GL_COLOR_ATTACHMENT0 + GLenum(index);
    glDrawBuffers(index + 1, buffers);
}

void TRenderContext::drawIntoAttachments(int count)
{
    TASSERT(count >= 1 && count <= 8);
    GLenum buffers[8];
    for (int i = 0; i < count; i++)
        buffers[i] = GL_COLOR_ATTACHMENT0 + GLenum(i);
    glDrawBuffers(count, buffers);
}

void TRenderContext::setLineWidth(float width)
{
    glLineWidth(width);
}

void TRenderContext::readPixelsRgb(int x, int y, int width, int height, uint8_t* rgb)
{
    // The GL's default alignment of 4 would pad rows: 5 pixels take 15 bytes but would fill 16.
    // The caller's buffer needs width * height * 3 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
}

void TRenderContext::bindVertexLayout(const TVertexBuffer& vertices)
{
    // Must precede the glVertexAttribPointer calls, which record the buffer bound at that moment.
    glBindBuffer(GL_ARRAY_BUFFER, vertices.getGlBuffer());
    mAttributeLocations.clear();
    TArray<int, 16> wanted;
    const TVertexFormat* format = vertices.getFormat();
    const int attributeCount = format ? format->getCount() : 0;
    for (int i = 0; i < attributeCount; i++) {
        const MeshAttribute& attribute = format->getAttribute(i);
        const int location = mCurrent.shader ? mCurrent.shader->getAttributeLocation(attribute.name.c_str()) : -1;
        // Appended before the skip, so that entry i belongs to attribute i of the format even when
        // the shader lacks it.
        mAttributeLocations.append(location);
        if (location < 0)
            continue;
        insertSorted(wanted, location);
        // Integer components are scaled to the unit range, so an unsigned byte of 255 reaches the
        // shader as 1.0.
        const GLboolean normalized = attribute.type == TVertexType::Float ? GL_FALSE : GL_TRUE;
        glVertexAttribPointer(GLuint(location), attribute.components, glTypeOf(attribute.type), normalized,
                              format->getStride(), reinterpret_cast<const void*>(intptr_t(attribute.offset)));
    }

    // Both lists ascend, so one walk over them finds what to turn on and what to turn off.
    int w = 0;
    // With wanted {0, 1, 3} and enabled {0, 2}: 0 is left alone, 1 turned on, 2 turned off and 3
    // turned on. The end-of-list tests come first in each condition, so neither list is read past
    // its end.
    int e = 0;
    while (w < wanted.count() || e < mEnabledAttributes.count()) {
        if (e == mEnabledAttributes.count() || (w < wanted.count() && wanted[w] < mEnabledAttributes[e])) {
            glEnableVertexAttribArray(GLuint(wanted[w]));
            w++;
        } else if (w == wanted.count() || mEnabledAttributes[e] < wanted[w]) {
            glDisableVertexAttribArray(GLuint(mEnabledAttributes[e]));
            e++;
        } else {
            w++;
            e++;
        }
    }
    mEnabledAttributes = wanted;
}

void TRenderContext::bindIndexBuffer(const TIndexBuffer& indices)
{
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.getGlBuffer());
}

void TRenderContext::draw(TPrimitive primitive, const TVertexBuffer& vertices, const TIndexBuffer* indices,
                          const TMat4& model, int count, int first)
{
    if (count == 0 || (count == -1 && indices && indices->getCount() == 0))
        return;
    TShader* shader = mCurrent.shader;
    TASSERT(shader != nullptr);
    if (!shader)
        return;
    bindVertexLayout(vertices);

    // The shader found these when it was linked; a setter ignores a location of -1.
    const TShaderStandardLocations& locations = shader->getStandardLocations();
    const TMat4& projection = viewProjection.projection;
    const TMat4& view = viewProjection.view;
    shader->setUniformMat4(locations.uModelMatrix, model);
    shader->setUniformMat4(locations.uProjectionMatrix, projection);
    shader->setUniformMat4(locations.uViewMatrix, view);
    // The two matrix products are computed only for a shader that uses the result.
    if (locations.uMvpMatrix != -1) {
        TMat4 projectionView;
        projection.multiply(projectionView, view);
        TMat4 mvp;
        projectionView.multiply(mvp, model);
        shader->setUniformMat4(locations.uMvpMatrix, mvp);
    }
    // The viewport size starts at 0, so a target has to be set before a shader with uPixelSize
    // draws.
    if (locations.uPixelSize != -1)
        shader->setUniformVec2(locations.uPixelSize,
                               TVec2(1.0f / float(mViewportWidth), 1.0f / float(mViewportHeight)));

    if (indices) {
        bindIndexBuffer(*indices);
        if (count == -1)
            count = indices->getCount();
        // The last argument is a byte offset into the bound index buffer: first 6 starts at byte
        // 24. Widening before the multiplication keeps a large first from overflowing an int.
        glDrawElements(GLenum(primitive), count, GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(intptr_t(first) * intptr_t(sizeof(uint32_t))));
    } else {
        if (count == -1)
            count = vertices.getCount();
        glDrawArrays(GLenum(primitive), first, count);
    }
    mCallCounts.draws++;
}

void TRenderContext::drawTriangles(const TMesh& mesh, const TMat4& model, int count, int first)
{
    // The index buffer's address is never null, so a mesh takes the indexed path, and one without
    // indices draws nothing at count -1.
    draw(TPrimitive::Triangles, mesh.vertices, &mesh.indices, model, count, first);
}

void TRenderContext::drawLines(const TMesh& mesh, const TMat4& model, int count, int first)
{
    draw(TPrimitive::Lines, mesh.vertices, &mesh.indices, model, count, first);
}

void TRenderContext::drawPoints(const TMesh& mesh, const TMat4& model, int count, int first)
{
    draw(TPrimitive::Points, mesh.vertices, &mesh.indices, model, count, first);
}

void TRenderContext::drawTriangles(const TVertexBuffer& vertices, const TIndexBuffer* indices, const TMat4& model,
                                   int count, int first)
{
    draw(TPrimitive::Triangles, vertices, indices, model, count, first);
}

void TRenderContext::drawLines(const TVertexBuffer& vertices, const TIndexBuffer* indices, const TMat4& model,
                               int count, int first)
{
    draw(TPrimitive::Lines, vertices, indices, model, count, first);
}

void TRenderContext::drawPoints(const TVertexBuffer& vertices, const TIndexBuffer* indices, const TMat4& model,
                                int count, int first)
{
    draw(TPrimitive::Points, vertices, indices, model, count, first);
}
