/*
 * Turns text into textured quads and draws them with a distance-field shader. addText lays the
 * text out, shifts it by the alignment, walks a pen over the code points and appends four vertices
 * and one quad of indices per glyph, then uploads the mesh. draw works on whatever the last
 * addText uploaded: it sets the state, derives edge thresholds from the scale and calls drawPass
 * once per layer over the same buffers. Placement and vertexColor are therefore fixed when text is
 * added, while the pass colours, weight and sharpness are read at draw time.
 */
#include "graphics/TTextRenderer.h"

#include "core/math/TMat4.h"
#include "core/text/TString.h"
#include "core/math/TVec2.h"
#include "graphics/TFont.h"
#include "graphics/TRenderContext.h"
#include "graphics/TRenderState.h"

#include <cfloat>
#include <cmath>

namespace {


constexpr uint32_t NewLine = 10;

// A zero-scale model would make the anti-aliasing band infinite.
constexpr float SmallestOutputScale = 1e-6f;

} // namespace

TTextRenderer::TTextRenderer()
{
    // addText writes its values in this attribute order, and all of them must be added before
    // vertices.init, which reads the stride once.
    mMesh.format.add("aPosition", TVertexType::Float, 2);
    mMesh.format.add("aTexCoord", TVertexType::Float, 2);
    mMesh.format.add("aColor", TVertexType::UnsignedByte, 4);
    mMesh.vertices.init(mMesh.format, 256);
    mMesh.indices.init(256, 0x7fffffff);
    mShader.loadBuiltIn("TFont::shader", "shaders/text.glsl", "", "");
}

void TTextRenderer::addText(const char* text, int maxChars)
{
    if (font == nullptr)
        return;
    TArray<uint32_t> codepoints;
    layout(text, codepoints);
    const uint32_t packedColor = vertexColor.toPacked();
    if (drawImmediately)
        clear();

    TVec2 min(0.0f, 0.0f);
    TVec2 max(0.0f, 0.0f);
    // With both alignments 0 the bounds are not needed, so the second walk over the text is
    // skipped.
    if (alignX != 0 || alignY != 0)
        measureCodepoints(codepoints.data(), codepoints.count(), min, max);
    float x = alignX == 2 ? -max.x : alignX == 1 ? -(max.x - min.x) * 0.5f : 0.0f;
    // Centring example: bounds of -10 to 30 give 20 - 30 = -10, which moves the text to -20 to 20.
    float y = alignY == 1 ? -min.y : alignY == 3 ? -max.y : alignY == 2 ? (max.y - min.y) * 0.5f - max.y : 0.0f;

    const int count = codepoints.count();
    // The alignment above used the whole text, so raising maxChars from call to call reveals more
    // glyphs without moving those already shown.
    const int end = maxChars < count ? maxChars : count;
    for (int i = 0; i < end; i++) {
        const uint32_t c = codepoints[i];
        if (c == NewLine) {
            y += lineHeight();
            x = 0.0f;
        }
        TVec2 p0, p1, uv0, uv1;
        float advance;
        const int next = i + 1 < count ? int(codepoints[i + 1]) : 0;
        if (!font->getGlyph(int(c), p0, p1, uv0, uv1, advance, next))
            continue;
        const TVec2 pen(x + offset.x, y + offset.y);
        const TVec2 q0 = p0 * scale + pen;
        const TVec2 q1 = p1 * scale + pen;
        x += (advance + letterSpacing) * scale;

        // A glyph is drawn whole or not at all: the quad's indices must not name a vertex that was refused.
        if (!mMesh.vertices.makeRoom(4))
            break;
        // Taken before beginVertex raises the count, so n is the index of the first of the four
        // new vertices.
        const uint32_t n = uint32_t(mMesh.vertices.getCount());
        const TVec2 corners[4][2] = {
            {TVec2(q0.x, q1.y), TVec2(uv0.x, uv1.y)},
            {TVec2(q1.x, q1.y), TVec2(uv1.x, uv1.y)},
            {TVec2(q1.x, q0.y), TVec2(uv1.x, uv0.y)},
            {TVec2(q0.x, q0.y), TVec2(uv0.x, uv0.y)},
        };
        for (const auto& corner : corners) {
            mMesh.vertices.beginVertex();
            mMesh.vertices.put(corner[0]);
            mMesh.vertices.put(corner[1]);
            mMesh.vertices.putPacked(packedColor);
        }
        mMesh.indices.addQuad(n, n + 1, n + 2, n + 3);
    }
    mMesh.vertices.upload(false);
    mMesh.indices.upload(false);
    if (drawImmediately)
        draw(TMat4());
}

void TTextRenderer::clear()
{
    mMesh.vertices.clear();
    mMesh.indices.clear();
}

void TTextRenderer::draw(const TMat4& model)
{
    if (font == nullptr || context == nullptr)
        return;
    TRenderState state;
    state.shader = &mShader;
    state.blend = TBlendMode::Alpha;
    state.cull = TCullMode::Off;
    state.depthWrite = true;
    // The passes cover the same quads, so their call order alone decides what lies on top: shadow,
    // outline, then text.
    state.depthTest = false;
    state.colorMask = 15;
    state.setTexture("uTexture", font->getTexture());
    context->apply(state, false);

    // About one output pixel of anti-aliasing at any scale: 0.125 is close to the 31.75 / 255 change of
    // the distance value per atlas pixel.
    float outputScale = scale * model.m[0] > scale * model.m[5] ? scale * model.m[0] : scale * model.m[5];
    // Written as a negated comparison so that a NaN scale is replaced as well.
    if (!(outputScale > SmallestOutputScale))
        outputScale = SmallestOutputScale;
    // Half the width of the edge ramp. At an output scale of 2 and sharpness 1 it is 0.0625, so
    // text of weight 1 ramps from 0.4375 to 0.5625.
    const float w = 1.0f / outputScale / sharpness * 0.125f;
    const float centre = 0.5f / weight;

    if (shadowColor.a != 0.0f) {
        TMat4 shifted;
        shifted.m[12] = shadowOffset;
        shifted.m[13] = shadowOffset;
        TMat4 shadowModel;
        model.multiply(shadowModel, shifted);
        // The ramp is centred on 0.5 whatever the weight and sharpness: softness 0.5 gives 0.25 to
        // 0.75.
        const double softness = shadowSoftness;
        drawPass(shadowModel, float(0.5 - softness * 0.5), float((softness + 1.0) * 0.5), shadowColor);
    }
    // Lower thresholds reach further out from the glyph: width 0.1 moves an edge at 0.5 to 0.45,
    // and the rim stays visible around the text pass drawn over it.
    if (outlineColor.a > 0.0f)
        drawPass(model, centre - w - outlineWidth * 0.5f, centre + w - outlineWidth * 0.5f, outlineColor);
    drawPass(model, centre - w, centre + w, color);
}

// Sets all three uniforms each time, so no pass inherits a value from the one before. It uses
// context unchecked, relying on the test at the top of draw.
void TTextRenderer::drawPass(const TMat4& model, float lower, float upper, const TColor& passColor)
{
    mShader.setUniformFloat("uLower", lower);
    mShader.setUniformFloat("uUpper", upper);
    mShader.setUniformColor("uColor", passColor);
    context->drawTriangles(mMesh, model, -1, 0);
}
