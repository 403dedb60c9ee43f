#include "graphics/TTextRenderer.h"

#include "core/math/TColor.h"
#include "core/math/TMat4.h"
#include "graphics/TFont.h"
#include "graphics/TFontData.h"
#include "graphics/TFrameBuffer.h"
#include "graphics/TRenderContext.h"
#include "support/FontFiles.h"
#include "support/GlTest.h"
#include "support/ProjectFile.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr int TargetSize = 128;

struct Vertex
{
    float x, y, u, v;
    uint8_t color[4];
};
static_assert(sizeof(Vertex) == 20, "the text mesh's vertex: two positions, two texture coordinates, a colour");

// DejaVu Sans at 48 pixels in a 128 × 128 target whose projection maps pixels one to one (y down).
class GlTextRenderer : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        context = std::make_unique<TRenderContext>();
        context->reset();
        const std::vector<uint8_t> bytes = readFontFile(shippedFontPath());
        ASSERT_TRUE(font.loadFromMemory(bytes.data(), int(bytes.size()), 48));
        font.addLatin1Glyphs();
        font.buildAtlas();
        text = std::make_unique<TTextRenderer>();
        ASSERT_NE(text->getShader().getProgram(), 0u);
        text->font = &font;
        text->context = context.get();
        ASSERT_TRUE(target.create(TFrameBufferFormat::Rgba8, TargetSize, TargetSize, false, false));
        context->setTarget(target);
        context->viewProjection.setPixelOrtho(TargetSize, TargetSize, -1.0f, 1.0f);
        context->clear(true, false, false, TColor(0.0f, 0.0f, 0.0f, 0.0f));
    }

    void TearDown() override
    {
        text.reset();
        context.reset();
        GlTest::TearDown();
    }

    // The pixel at (x, y) counted from the top-left corner, as the text is laid out.
    static GlPixel pixelAt(int x, int y) { return readPixel(x, TargetSize - 1 - y); }

    const Vertex* vertices() const
    {
        return reinterpret_cast<const Vertex*>(text->getMesh().vertices.getData());
    }
    int quadCount() const { return text->getMesh().vertices.getCount() / 4; }

    std::unique_ptr<TRenderContext> context;
    TFont font;
    std::unique_ptr<TTextRenderer> text;
    TFrameBuffer target;
};

// The "I" of DejaVu Sans is a bar from x 201 to 403 and from the baseline up to 1493 font units: at 48
// pixels (2384 units) that is x 4.05..8.11 and 30.06 pixels high.
TEST_F(GlTextRenderer, inkOnlyWhereTheGlyphIs)
{
    text->offset = TVec2(40.0f, 90.0f); // the pen on the baseline
    text->addText("I", 100);
    ASSERT_EQ(quadCount(), 1);
    const float left = 40.0f + 201 * 48.0f / 2384;
    const float right = 40.0f + 403 * 48.0f / 2384;
    const float top = 90.0f - 1493 * 48.0f / 2384;
    int inked = 0;
    for (int y = 0; y < TargetSize; y++) {
        for (int x = 0; x < TargetSize; x++) {
            const GlPixel p = pixelAt(x, y);
            const float cx = float(x) + 0.5f;
            const float cy = float(y) + 0.5f;
            const bool inside = cx > left + 1 && cx < right - 1 && cy > top + 1 && cy < 90.0f - 1;
            const bool near = cx > left - 1.5f && cx < right + 1.5f && cy > top - 1.5f && cy < 90.0f + 1.5f;
            if (inside) {
                EXPECT_EQ(p, (GlPixel{255, 255, 255, 255})) << x << ", " << y;
                inked++;
            } else if (!near) {
                EXPECT_EQ(p.a, 0) << "ink at " << x << ", " << y;
            }
        }
    }
    EXPECT_GT(inked, 2 * 25);
}

// The program comes from shaders/text.glsl in the working folder when it is there: an edited copy that
// paints every quad magenta changes the ink inside the bar and fills the quad around it.
TEST_F(GlTextRenderer, drawsWhatItsShaderFileOnDiskSays)
{
    text->offset = TVec2(40.0f, 90.0f);
    text->addText("I", 100);
    ASSERT_EQ(quadCount(), 1);
    // A pixel in the quad's margin, left of the bar (which starts at x 44.05).
    const int margin = int(std::floor(vertices()[0].x)) + 1;
    ASSERT_LT(margin, 42);
    EXPECT_EQ(pixelAt(46, 75), (GlPixel{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(margin, 75).a, 0);

    TempFolder folder;
    ScopedWorkingDirectory inside(folder.path());
    std::string edited = readProjectFile("shaders/text.glsl");
    const std::string from = "gl_FragColor = vec4(vColor.rgb, vColor.a * smoothstep(uLower, uUpper, distance));";
    const size_t at = edited.find(from);
    ASSERT_NE(at, std::string::npos) << "the project's text.glsl changed: update the edit";
    edited.replace(at, from.size(), "gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0) + 0.0 * distance;");
    folder.writeFile("shaders/text.glsl", edited);

    TTextRenderer fromDisk;
    ASSERT_NE(fromDisk.getShader().getProgram(), 0u);
    fromDisk.font = &font;
    fromDisk.context = context.get();
    context->clear(true, false, false, TColor(0.0f, 0.0f, 0.0f, 0.0f));
    fromDisk.offset = TVec2(40.0f, 90.0f);
    fromDisk.addText("I", 100);
    EXPECT_EQ(pixelAt(46, 75), (GlPixel{255, 0, 255, 255}));
    EXPECT_EQ(pixelAt(margin, 75), (GlPixel{255, 0, 255, 255}));
}

TEST_F(GlTextRenderer, shadowFallsFivePixelsDownAndRight)
{
    text->offset = TVec2(40.0f, 90.0f);
    text->shadowColor = TColor(1.0f, 0.0f, 0.0f, 1.0f);
    text->addText("I", 100);
    // The bar's middle is white; five pixels right and down (beside the bar) the shadow is red, nearly
    // opaque: its soft ramp (0.25..0.75) reaches 1 only two pixels inside the edge, and the bar is four
    // pixels wide.
    EXPECT_EQ(pixelAt(46, 75), (GlPixel{255, 255, 255, 255}));
    for (const GlPixel& shadow : {pixelAt(51, 80), pixelAt(51, 70)}) { // its bar runs from y 65 to 95
        EXPECT_GT(shadow.r, 220);
        EXPECT_EQ(shadow.g, 0);
        EXPECT_EQ(shadow.b, 0);
        EXPECT_GT(shadow.a, 220);
    }
    EXPECT_EQ(pixelAt(35, 75).a, 0);
    EXPECT_EQ(pixelAt(51, 50).a, 0);
}

TEST_F(GlTextRenderer, passesByColourAlpha)
{
    struct PassCase
    {
        const char* name;
        float shadowAlpha;
        float outlineAlpha;
        int draws;
    };
    // The shadow runs when its alpha is not 0, the outline when its alpha is above 0.
    const PassCase cases[] = {
        {"text only", 0.0f, 0.0f, 1},
        {"outline", 0.0f, 1.0f, 2},
        {"negative outline alpha", 0.0f, -1.0f, 1},
        {"shadow", 1.0f, 0.0f, 2},
        {"negative shadow alpha", -1.0f, 0.0f, 2},
        {"all three", 0.5f, 0.5f, 3},
    };
    text->drawImmediately = false;
    text->addText("Ab", 100);
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        text->shadowColor = TColor(0.0f, 0.0f, 0.0f, c.shadowAlpha);
        text->outlineColor = TColor(0.0f, 0.0f, 0.0f, c.outlineAlpha);
        const int before = context->getCallCounts().draws;
        text->draw(TMat4());
        EXPECT_EQ(context->getCallCounts().draws - before, c.draws);
    }
}

TEST_F(GlTextRenderer, outlineSurroundsTheGlyph)
{
    text->offset = TVec2(40.0f, 90.0f);
    text->outlineColor = TColor(0.0f, 0.0f, 1.0f, 1.0f);
    text->outlineWidth = 1.0f; // four pixels of the distance field
    text->addText("I", 100);
    EXPECT_EQ(pixelAt(46, 75), (GlPixel{255, 255, 255, 255}));
    // Two pixels left of the bar's edge (x 44.05) the outline is solid blue; outside the glyph's quad
    // (which starts at the pen, x 40) nothing is drawn.
    EXPECT_EQ(pixelAt(42, 75), (GlPixel{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(30, 75).a, 0);
}

TEST_F(GlTextRenderer, quadsOfTheFirstCharacters)
{
    text->drawImmediately = false;
    text->vertexColor = TColor(1.0f, 0.0f, 0.0f, 1.0f);
    text->offset = TVec2(3.0f, 4.0f);
    text->addText("abcdef", 3);
    ASSERT_EQ(quadCount(), 3);
    EXPECT_EQ(text->getMesh().indices.getCount(), 18);
    // The first quad: (q0.x, q1.y), (q1.x, q1.y), (q1.x, q0.y), (q0.x, q0.y) with the matching corners
    // of the texture rectangle.
    TVec2 p0, p1, uv0, uv1;
    float advanceA;
    ASSERT_TRUE(font.getGlyph('a', p0, p1, uv0, uv1, advanceA, 'b'));
    const Vertex* v = vertices();
    const float expected[4][4] = {
        {p0.x + 3, p1.y + 4, uv0.x, uv1.y},
        {p1.x + 3, p1.y + 4, uv1.x, uv1.y},
        {p1.x + 3, p0.y + 4, uv1.x, uv0.y},
        {p0.x + 3, p0.y + 4, uv0.x, uv0.y},
    };
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].x, expected[i][0]);
        EXPECT_FLOAT_EQ(v[i].y, expected[i][1]);
        EXPECT_FLOAT_EQ(v[i].u, expected[i][2]);
        EXPECT_FLOAT_EQ(v[i].v, expected[i][3]);
        EXPECT_EQ(v[i].color[0], 255);
        EXPECT_EQ(v[i].color[2], 0);
        EXPECT_EQ(v[i].color[3], 255);
    }
    const uint32_t* indices = text->getMesh().indices.getIndices();
    const uint32_t quad[6] = {0, 1, 2, 2, 3, 0};
    EXPECT_EQ(std::memcmp(indices, quad, sizeof(quad)), 0);
    // The second glyph starts one advance (with half the kerning of "ab") further.
    TVec2 b0, b1;
    float advanceB;
    ASSERT_TRUE(font.getGlyph('b', b0, b1, uv0, uv1, advanceB, 'c'));
    EXPECT_FLOAT_EQ(vertices()[7].x, 3 + advanceA + b0.x);

    // Without immediate drawing quads accumulate until clear.
    text->addText("gh", 100);
    EXPECT_EQ(quadCount(), 5);
    text->clear();
    EXPECT_EQ(quadCount(), 0);
    // Line breaks and code points without a glyph make no quad; the break moves the pen down a line.
    text->offset = TVec2(0.0f, 0.0f);
    text->addText("a\n\xE2\x82\xAC" "a", 100);
    ASSERT_EQ(quadCount(), 2);
    EXPECT_FLOAT_EQ(vertices()[4].y - vertices()[0].y, 48.0f);
    EXPECT_FLOAT_EQ(vertices()[4].x, vertices()[0].x);
    // An empty text adds nothing.
    text->clear();
    text->addText("", 100);
    EXPECT_EQ(quadCount(), 0);
}

TEST_F(GlTextRenderer, alignment)
{
    struct AlignCase
    {
        const char* name;
        int alignX, alignY;
    };
    const AlignCase cases[] = {{"right", 2, 0}, {"centre", 1, 0}, {"top", 0, 1}, {"middle", 0, 2}, {"bottom", 0, 3}};
    text->drawImmediately = false;
    TVec2 unalignedMin, unalignedMax;
    text->measure("Ag", unalignedMin, unalignedMax);
    ASSERT_LT(unalignedMin.x, 0.0f); // the distance field's padding
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(c.name);
        text->clear();
        text->alignX = c.alignX;
        text->alignY = c.alignY;
        text->addText("Ag", 100);
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (int i = 0; i < text->getMesh().vertices.getCount(); i++) {
            minX = std::fmin(minX, vertices()[i].x);
            maxX = std::fmax(maxX, vertices()[i].x);
            minY = std::fmin(minY, vertices()[i].y);
            maxY = std::fmax(maxY, vertices()[i].y);
        }
        if (c.alignX == 2) {
            EXPECT_NEAR(maxX, 0.0f, 1e-4f);
        }
        // Centring moves the text left by half its width, so the box keeps its own left bearing.
        if (c.alignX == 1) {
            EXPECT_NEAR(minX + maxX, 2 * unalignedMin.x, 1e-3f);
        }
        if (c.alignY == 1) {
            EXPECT_NEAR(minY, 0.0f, 1e-4f);
        }
        if (c.alignY == 2) {
            EXPECT_NEAR(minY + maxY, 0.0f, 1e-3f);
        }
        if (c.alignY == 3) {
            EXPECT_NEAR(maxY, 0.0f, 1e-4f);
        }
    }
}

TEST_F(GlTextRenderer, withoutFontOrContextNothingHappens)
{
    text->font = nullptr;
    const int before = context->getCallCounts().draws;
    text->addText("abc", 100);
    EXPECT_EQ(quadCount(), 0);
    text->draw(TMat4());
    text->font = &font;
    text->context = nullptr;
    text->drawImmediately = false;
    text->addText("abc", 100);
    EXPECT_EQ(quadCount(), 3);
    text->draw(TMat4());
    EXPECT_EQ(context->getCallCounts().draws, before);
}

TEST_F(GlTextRenderer, zeroScaleModelKeepsTheEdgeFinite)
{
    text->drawImmediately = false;
    text->addText("a", 100);
    TMat4 flat;
    flat.m[0] = flat.m[5] = 0.0f;
    text->draw(flat);
    float lower = 0.0f, upper = 0.0f;
    const TShader& shader = text->getShader();
    glGetUniformfv(shader.getProgram(), shader.getUniformLocation("uLower"), &lower);
    glGetUniformfv(shader.getProgram(), shader.getUniformLocation("uUpper"), &upper);
    EXPECT_TRUE(std::isfinite(lower));
    EXPECT_TRUE(std::isfinite(upper));
    EXPECT_LT(lower, upper);
}

} // namespace
