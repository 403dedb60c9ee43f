// graphics/TTextRenderer.h
// Draws laid-out UTF-8 text (graphics/TTextLayout.h) with a TFont: one textured quad per glyph in a mesh
// of its own, drawn with a signed-distance shader in up to three passes: a soft shadow, an outline and
// the text. The interface owns one: it sets the font and the style, empties the mesh, measures, adds the
// text and draws it with its own model matrix.
// Cost: one mesh reused for every text; its storage only grows and its uploads are dynamic; the passes
// reuse the same buffers with different uniforms. Threads: main thread, with the GL context current.
#pragma once
#include "core/math/TColor.h"
#include "graphics/TMesh.h"
#include "graphics/TShader.h"
#include "graphics/TTextLayout.h"

class TRenderContext;
struct TMat4;

class TTextRenderer : public TTextLayout
{
public:
    // The mesh (aPosition 2 floats, aTexCoord 2 floats, aColor 4 normalised bytes; room for 256 vertices
    // and 256 indices) and the program "TFont::shader" from "shaders/text.glsl" (on disk, else built in),
    // compiled at once.
    TTextRenderer();
    TTextRenderer(const TTextRenderer&) = delete;
    TTextRenderer& operator=(const TTextRenderer&) = delete;

    // Appends a quad for each glyph among the first maxChars laid-out code points (kerning still looks at
    // the code point after the last), placed by the alignment and offset and coloured with vertexColor,
    // and uploads the mesh. With drawImmediately the mesh is emptied first and drawn at once with the
    // identity model. Nothing without a font.
    void addText(const char* text, int maxChars);
    // Empties the mesh; its storage stays.
    void clear();
    // Draws the mesh through the context: the shadow when shadowColor's alpha is not 0, the outline when
    // outlineColor's alpha is above 0, then the text. Nothing without a font or a context.
    void draw(const TMat4& model);

    const TMesh& getMesh() const { return mMesh; }
    const TShader& getShader() const { return mShader; }

    // 0 left, 1 centre, 2 right of the whole text's bounds (later lines start at x = 0 like the first).
    int alignX = 0;
    // 0 the first baseline at y = 0, 1 top, 2 centre, 3 bottom.
    int alignY = 0;
    bool drawImmediately = true;
    // Divides the anti-aliasing band.
    float sharpness = 1.0f;
    // The edge lies at distance value 0.5 / weight: above 1 is bolder.
    float weight = 1.0f;
    TColor outlineColor = TColor(0.0f, 0.0f, 0.0f, 0.0f);
    // In distance-field units.
    float outlineWidth = 0.1f;
    TColor shadowColor = TColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Along x and y, in output units before the model matrix.
    float shadowOffset = 5.0f;
    // Width of the shadow's edge ramp in distance-field units.
    float shadowSoftness = 0.5f;
    // Baked into the vertices by addText.
    TColor vertexColor = TColor(1.0f, 1.0f, 1.0f, 1.0f);
    // The colour of the text pass.
    TColor color = TColor(1.0f, 1.0f, 1.0f, 1.0f);
    // Not owned; set by the owner.
    TRenderContext* context = nullptr;

private:
    // One pass over the whole mesh with the edge ramp lower..upper.
    void drawPass(const TMat4& model, float lower, float upper, const TColor& passColor);

    TMesh mMesh;
    TShader mShader;
};
