// graphics/TRenderContext.h
// The one object through which drawing code talks to OpenGL: the camera matrices of the current pass,
// the viewport size, the render state last sent to the GL, the single vertex array object with the set
// of enabled vertex attributes, and the clears, scissor, target selection and draw calls. A pass sets
// its target and viewProjection, applies its TRenderState (only what differs from the last one is sent),
// sets its own uniforms, then draws; each draw feeds the shader its standard matrices and pixel size.
// GL state changed by other code is not noticed; reset, once per frame, brings GL and cache together.
// Threads: main thread only, with the GL context it was made in current; it belongs to that context.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TViewProjection.h"
#include "graphics/GlFeatures.h"
#include "graphics/TRenderState.h"

#include <cstdint>

struct TColor;
struct TMat4;
class TFrameBuffer;
class TIndexBuffer;
class TMesh;
class TVertexBuffer;

// What a draw call makes of its vertices; the values are the GL's own.
enum class TPrimitive : int
{
    Points = 0,
    Lines = 1,
    Triangles = 4,
};

// How many GL calls of each kind the context has sent: the measure of its state caching.
struct TRenderCallCounts
{
    int stateChanges = 0; // blend, depth test, depth writes, colour writes, culling
    int textureBinds = 0;
    int draws = 0;
};

class TRenderContext
{
public:
    // Projection and view of the current pass; passes overwrite them before drawing.
    TViewProjection viewProjection;

    // Default matrices and state (no shader); makes and binds the vertex array object and reads the
    // context's optional features.
    TRenderContext();
    // Deletes the vertex array object.
    ~TRenderContext();
    TRenderContext(const TRenderContext&) = delete;
    TRenderContext& operator=(const TRenderContext&) = delete;

    // Puts GL and the cached state back to the defaults: no shader, blending, depth test, culling and
    // scissor off, depth and colour writes on, clear colour (0, 0, 0, 1), texture unit 0, no array or
    // element buffer, blend function SRC_ALPHA / ONE_MINUS_SRC_ALPHA, attribute arrays 0 to 15 off.
    void reset();
    // Binds the state's shader and sends each setting that differs from the last applied state (all of
    // them with force), then binds the textures: the n-th binding whose sampler the shader has goes to
    // unit n. A state without a shader is a programmer error and applies nothing.
    void apply(const TRenderState& state, bool force = false);

    // Sets the clear colour when color is asked for, then clears what is asked for. What the colour and
    // depth write masks and the scissor exclude stays.
    void clear(bool color, bool depth, bool stencil, const TColor& rgba);
    // Restricts drawing to the rectangle from corner (x0, y0) to corner (x1, y1).
    void setScissor(int x0, int y0, int x1, int y1);
    void disableScissor();

    // Draws into the frame buffer over its whole size.
    void setTarget(const TFrameBuffer& target);
    // Draws into the frame buffer (or raw frame-buffer name, 0 for the window) within the viewport from
    // corner (x0, y0) to corner (x1, y1); the viewport size becomes (x1 - x0, y1 - y0).
    void setTarget(const TFrameBuffer& target, int x0, int y0, int x1, int y1);
    void setTarget(uint32_t framebuffer, int x0, int y0, int x1, int y1);
    void setDefaultTarget(int x0, int y0, int x1, int y1);

    // Draws count vertices or indices from first with the current shader: nothing for count 0, or for
    // count -1 with an empty index buffer; count -1 otherwise means all. Sets the uniforms the shader
    // declares of uModelMatrix (model), uViewMatrix, uProjectionMatrix, uMvpMatrix (projection × view ×
    // model) and uPixelSize (1 / viewport size). indices may be null: the vertices are then drawn in order.
    void draw(TPrimitive primitive, const TVertexBuffer& vertices, const TIndexBuffer* indices, const TMat4& model,
              int count, int first);
    void drawTriangles(const TMesh& mesh, const TMat4& model, int count = -1, int first = 0);
    void drawLines(const TMesh& mesh, const TMat4& model, int count = -1, int first = 0);
    void drawPoints(const TMesh& mesh, const TMat4& model, int count = -1, int first = 0);
    void drawTriangles(const TVertexBuffer& vertices, const TIndexBuffer* indices, const TMat4& model,
                       int count = -1, int first = 0);
    void drawLines(const TVertexBuffer& vertices, const TIndexBuffer* indices, const TMat4& model,
                   int count = -1, int first = 0);
    void drawPoints(const TVertexBuffer& vertices, const TIndexBuffer* indices, const TMat4& model,
                    int count = -1, int first = 0);

    // Binds the buffer and points each attribute of its format that the current shader has at its place
    // in the buffer; enables those attribute arrays and disables the others.
    void bindVertexLayout(const TVertexBuffer& vertices);
    void bindIndexBuffer(const TIndexBuffer& indices);

    // Of the current target's colour attachments, draws (and clears) attachment index alone: the ones
    // before it are set to none, so that fragment output index still lands on it.
    void drawIntoAttachmentOnly(int index);
    // Draws into colour attachments 0 to count - 1 of the current target, each from its own output.
    void drawIntoAttachments(int count);
    // The width of the lines drawn from now on, in pixels; 1 is the GL's default.
    void setLineWidth(float width);

    // Reads the width × height rectangle at corner (x, y) of the current read frame buffer into rgb as
    // 8-bit RGB, rows packed without padding, the bottom row first. Leaves the pack alignment at 1.
    static void readPixelsRgb(int x, int y, int width, int height, uint8_t* rgb);

    const TRenderState& getCurrent() const { return mCurrent; }
    int getViewportWidth() const { return mViewportWidth; }
    int getViewportHeight() const { return mViewportHeight; }
    const GlFeatures& getFeatures() const { return mFeatures; }
    const TRenderCallCounts& getCallCounts() const { return mCallCounts; }
    // For each attribute of the last vertex format bound, its location in the shader, or -1.
    const TArray<int, 16>& getAttributeLocations() const { return mAttributeLocations; }
    // The attribute locations enabled now, ascending.
    const TArray<int, 16>& getEnabledAttributes() const { return mEnabledAttributes; }

private:
    void setBlend(TBlendMode blend);
    void setCull(TCullMode cull);
    void setCapability(uint32_t capability, bool enabled);
    void setViewport(int x0, int y0, int x1, int y1);

    TRenderState mCurrent;
    uint32_t mVertexArray = 0;
    TArray<int, 16> mEnabledAttributes;
    TArray<int, 16> mAttributeLocations;
    int mViewportWidth = 0;
    int mViewportHeight = 0;
    GlFeatures mFeatures;
    TRenderCallCounts mCallCounts;
};
