// tests/render/GlFirstLevelTest.cpp
// The first level drawn whole from its spawn point, as the renderer draws a frame of play, compared with a
// reference image kept in tests/data/. The frames before the compared one let the exposure, the temporal
// anti-aliasing and the denoisers settle; the random numbers the passes use are seeded first, so each run
// draws the same frames.
//   BROKVALE_WRITE_GOLDEN=1 render_tests --gtest_filter='GlFirstLevel.*'
// writes the reference anew after a deliberate change of the picture (look at it before committing), and
//   render_tests --gtest_also_run_disabled_tests --gtest_filter='GlFirstLevel.DISABLED_*'
// writes the README's 1280 x 720 screenshot, docs/first-level.jpg.
#include "support/GameTestAccess.h"
#include "support/GlTest.h"

#include "../game/TestGame.h"
#include "core/math/Random.h"
#include "core/math/TMat4.h"
#include "core/streams/TFileInputStream.h"
#include "core/streams/TFileOutputStream.h"
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "graphics/TFrameBuffer.h"
#include "graphics/TJpegWriter.h"
#include "graphics/TPngReader.h"
#include "graphics/TPngWriter.h"
#include "graphics/TRenderContext.h"
#include "render/VisibleLists.h"
#include "support/ScopedWorkingDirectory.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const char* const referencePath = "tests/data/first-level-320x180.png";
constexpr int settleFrames = 60;

class GlFirstLevel : public GlTest
{
protected:
    // The level's frame after frames frames at width x height, as tightly packed RGB rows, the bottom
    // row first; empty when the level did not load. A quality or render scale of 0 keeps the option's
    // default.
    std::vector<uint8_t> drawFirstLevel(int width, int height, int quality = 0, int scale = 0,
                                        int frames = settleFrames)
    {
        TRenderContext context;
        TThreadPool pool(4);
        Editor editor;
        auto owner = std::make_unique<TestGame>();
        TestGame& world = *owner;
        if (quality > 0)
            world.registry.setInt("options.gfx.quality", quality);
        if (scale > 0)
            world.registry.setInt("options.gfx.renderscale", scale);
        GameTestAccess inside = insideOf(world.game);
        inside.renderContext = &context;
        inside.threadPool = &pool;
        inside.editor = &editor;
        editor.voxFileCache = &world.voxFileCache;
        auto renderer = std::make_unique<Renderer>(&context, width, height, world.game.renderServices());
        inside.renderer = renderer.get();
        inside.levelPath = "data/level/first.xml";
        std::vector<uint8_t> rgb;
        if (world.scene().loadXml("data/level/first.xml")) {
            world.game.paletteStore()->upload();
            TFrameBuffer target;
            if (target.create(TFrameBufferFormat::Rgba8, width, height, false, false)) {
                const TTransform eye = spawnEyeTransform(world.scene());
                TMat4 projection, view;
                mat4Perspective(projection, float(width) / float(height), 90.0f, 0.2f, 500.0f);
                mat4FromTransform(view, eye);
                view.invert();
                seedRandom(1);
                for (int frame = 0; frame < frames; frame++) {
                    renderer->beginFrame(projection, view, &world.scene());
                    inside.worldView.projection = projection;
                    inside.worldView.view = view;
                    renderer->draw(target.getFramebuffer(), width, height, world.game.renderView());
                }
                shapesDrawn = renderer->drawBudget.drawsTaken(DrawKind::Shapes);
                for (const TArray<VisibleShape>& bucket : renderer->visible()->buckets)
                    shapesInView += bucket.count();
                shapesInView += renderer->visible()->convexShapes.count();
                const DrawBudget& budget = renderer->drawBudget;
                for (int kind = 0; kind < int(DrawKind::Count); kind++) {
                    drawRefused += budget.refused(DrawKind(kind));
                    // In the kind's own views (the window's or the render size's).
                    const double view = double(budget.pixelLimit(DrawKind(kind)) / DrawBudget::limits[kind].ceilingViews);
                    std::printf("the last frame's %s: %lld draws over %.3f views\n", DrawBudget::limits[kind].name,
                                (long long)budget.drawsTaken(DrawKind(kind)),
                                double(budget.pixelsTaken(DrawKind(kind))) / view);
                }
                std::printf("of the frame's total: %.1f views of plain fill\n",
                            double(budget.costTaken()) / double(DrawBudget::costParts));
                rgb.resize(size_t(width) * size_t(height) * 3);
                glBindFramebuffer(GL_READ_FRAMEBUFFER, target.getFramebuffer());
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
                glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            }
        }
        // The volumes hand their texture names back to the renderer, which goes after them.
        world.scene().clear();
        owner.reset();
        renderer.reset();
        return rgb;
    }

    ScopedWorkingDirectory cwd{BROKVALE_SOURCE_DIR};
    int64_t drawRefused = 0;  // requests the draw budget left out over the frames drawn
    int64_t shapesDrawn = 0;  // shapes the last frame drew
    int64_t shapesInView = 0; // and those it found in view
};

bool writePng(const char* path, const std::vector<uint8_t>& rgb, int width, int height)
{
    TFileOutputStream file;
    TPngWriter png;
    return file.open(path, false) && TPngWriter::create(png, file, width, height, false) &&
           png.write(rgb.data(), true) && file.close();
}

std::vector<uint8_t> readPng(const char* path, int& width, int& height)
{
    TFileInputStream file;
    TPngReader png;
    std::vector<uint8_t> rgb;
    if (!file.open(path) || !TPngReader::create(png, file, 0, false, path) || png.getChannels() != 3 ||
        png.getBitDepth() != 8)
        return rgb;
    width = png.getWidth();
    height = png.getHeight();
    rgb.resize(size_t(width) * size_t(height) * 3);
    if (!png.read(rgb.data(), true))
        rgb.clear();
    return rgb;
}

TEST_F(GlFirstLevel, theSpawnPointViewMatchesTheReferenceImage)
{
    constexpr int width = 320;
    constexpr int height = 180;
    const std::vector<uint8_t> drawn = drawFirstLevel(width, height);
    ASSERT_FALSE(drawn.empty()) << "the first level did not load (are its models built?)";
    EXPECT_EQ(drawRefused, 0) << "the first level draws whole within the frame's draw budget";
    if (std::getenv("BROKVALE_WRITE_GOLDEN")) {
        ASSERT_TRUE(writePng(referencePath, drawn, width, height));
    }

    int referenceWidth = 0;
    int referenceHeight = 0;
    const std::vector<uint8_t> reference = readPng(referencePath, referenceWidth, referenceHeight);
    ASSERT_EQ(referenceWidth, width);
    ASSERT_EQ(referenceHeight, height);
    ASSERT_EQ(reference.size(), drawn.size());

    // The lit level, not a black or one-coloured frame: a bright share of the picture.
    double sum = 0.0;
    double absoluteError = 0.0;
    int far = 0;
    for (size_t i = 0; i < drawn.size(); i++) {
        sum += drawn[i];
        const int difference = std::abs(int(drawn[i]) - int(reference[i]));
        absoluteError += difference;
        far += difference > 16;
    }
    const double meanError = absoluteError / double(drawn.size());
    const double farShare = double(far) / double(drawn.size());
    EXPECT_GT(sum / double(drawn.size()), 20.0);
    EXPECT_LE(meanError, 2.0) << "of 255; values off by more than 16: " << farShare * 100.0 << " %";
    EXPECT_LT(farShare, 0.01) << "mean error " << meanError << " of 255";
    std::printf("mean error %.4f of 255, %.4f %% of values off by more than 16\n", meanError, farShare * 100.0);
}

// At every quality and render scale the player may choose, the first level is drawn whole: the budget
// refuses none of its shapes, nor anything else, in the frames after its start.
TEST_F(GlFirstLevel, everyQualityAndScaleDrawsTheLevelWhole)
{
    for (int quality = 1; quality <= 3; quality++) {
        for (int scale : {25, 50, 75, 100}) {
            SCOPED_TRACE(testing::Message() << "quality " << quality << ", scale " << scale);
            drawRefused = 0;
            shapesInView = 0;
            ASSERT_FALSE(drawFirstLevel(320, 180, quality, scale, 2).empty());
            EXPECT_EQ(drawRefused, 0);
            EXPECT_GT(shapesInView, 10);
            EXPECT_EQ(shapesDrawn, shapesInView);
        }
    }
}

TEST_F(GlFirstLevel, DISABLED_writesTheReadmeScreenshot)
{
    constexpr int width = 1280;
    constexpr int height = 720;
    const std::vector<uint8_t> drawn = drawFirstLevel(width, height);
    ASSERT_FALSE(drawn.empty());
    TFileOutputStream file;
    TJpegWriter jpeg;
    ASSERT_TRUE(file.open("docs/first-level.jpg", false));
    ASSERT_TRUE(TJpegWriter::create(jpeg, file, width, height, 85));
    ASSERT_TRUE(jpeg.write(drawn.data(), true));
    ASSERT_TRUE(file.close());
}

} // namespace
