// The held tools drawn by the real application in the first level: each of the ten, taken by its number
// key, rises from below into the lower right of the picture. The frame of the key press, whose model is
// still most of a metre down, is the picture without it; twenty frames later the model has risen. Both
// pictures of each tool are kept in the test's output folder ("heldtools/" beside the test program).
#include "PlayedApplication.h"

#include "core/streams/TFileOutputStream.h"
#include "graphics/TPngWriter.h"
#include "support/GameTestAccess.h"

#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A quarter of the interface frame buffer as RGB rows: the lower right one, where the hand holds the tool,
// or the upper left one, which no held model reaches.
std::vector<uint8_t> quarter(Game& game, bool hand)
{
    const int w = game.width() / 2, h = game.height() / 2;
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 3);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, insideOf(game).uiFrameBuffer.getFramebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Rows count from the bottom: the lower half starts at row 0.
    glReadPixels(hand ? game.width() - w : 0, hand ? 0 : game.height() - h, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The picture the window shows as a PNG in the test's output folder ("heldtools/" beside the test program).
void keepPicture(Game& game, const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(BROKVALE_TEST_OUTPUT_DIR) / "heldtools";
    std::filesystem::create_directories(folder);
    std::vector<uint8_t> pixels(size_t(game.width()) * size_t(game.height()) * 3);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, insideOf(game).uiFrameBuffer.getFramebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, game.width(), game.height(), GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    TFileOutputStream file((folder / (name + ".png")).c_str(), false);
    TPngWriter png;
    EXPECT_TRUE(png.open(file, game.width(), game.height(), false) && png.write(pixels.data(), true)) << name;
}

// The mean change of each channel from a to b over a whole quarter.
struct Shift
{
    int channel[3] = {};
};

Shift meanShift(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int64_t sums[3] = {};
    for (size_t i = 0; i + 2 < a.size(); i += 3)
        for (int c = 0; c < 3; c++)
            sums[c] += int(b[i + c]) - int(a[i + c]);
    Shift shift;
    const int64_t pixels = int64_t(a.size() / 3);
    for (int c = 0; c < 3; c++)
        shift.channel[c] = pixels > 0 ? int(sums[c] / pixels) : 0;
    return shift;
}

// The 8 x 8 blocks of a quarter whose mean colour moved by more than a faint flicker (the level is dim: a
// held model in its light is a few steps of each channel away from the floor behind it), once the shift
// of the whole picture is taken off. Block means, not pixels: the renderer's temporal noise moves single
// pixels from frame to frame, and a block's mean averages it out. The shift: the eye adapts to the light
// of the picture, so a large dark model raised into it brightens the whole picture a little.
int changedBlocks(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height,
                  const Shift& shift)
{
    constexpr int side = 8;
    int changed = 0;
    for (int by = 0; by + side <= height; by += side) {
        for (int bx = 0; bx + side <= width; bx += side) {
            int sums[3] = {};
            for (int y = by; y < by + side; y++) {
                for (int x = bx; x < bx + side; x++) {
                    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
                    for (int c = 0; c < 3; c++)
                        sums[c] += int(b[i + c]) - int(a[i + c]) - shift.channel[c];
                }
            }
            const int d = (std::abs(sums[0]) + std::abs(sums[1]) + std::abs(sums[2])) / (side * side);
            if (d > 12)
                changed++;
        }
    }
    return changed;
}

// Borderless on the small screen: the window is the screen.
class GlHeldTool : public PlayedScreen
{
protected:
    GlHeldTool()
        : PlayedScreen(VirtualScreen::smallWidth, VirtualScreen::smallHeight,
                       "<display><mode value=\"2\"/><resolution value=\"0\"/></display>") {}
};

TEST_F(GlHeldTool, eachOfTheTenRisesIntoTheLowerRightOfThePicture)
{
    PlayedApplication run;
    ASSERT_TRUE(run.start());
    Game& game = *run.game;
    ASSERT_TRUE(run.until(60, [&] { return game.state() == GameState::Splash; }));
    run.click(960, 540);
    ASSERT_TRUE(run.until(120, [&] { return game.state() == GameState::Menu && insideOf(game).transitionFade == 0.0f; }));
    ASSERT_TRUE(run.playFirstLevel());
    // Frames of 20 ms, as a player's machine draws them: the held model's sway is a spring stepped once a
    // frame, which the slow frames of a software renderer would throw to the end of its travel.
    insideOf(game).frameSecondsSource = [] { return 0.02f; };
    // The view settles: the eye's adaptation to the level's light.
    run.passes(60);

    const struct
    {
        SDL_Keycode key;
        PlayerToolId tool;
    } tools[] = {
        {SDLK_2, PlayerToolSpraycan}, {SDLK_3, PlayerToolExtinguisher}, {SDLK_4, PlayerToolBlowtorch},
        {SDLK_5, PlayerToolShotgun},  {SDLK_6, PlayerToolPlank},        {SDLK_7, PlayerToolPipebomb},
        {SDLK_8, PlayerToolGun},      {SDLK_9, PlayerToolBomb},         {SDLK_0, PlayerToolRocket},
        {SDLK_1, PlayerToolSledge},
    };
    // A twentieth of the quarter's blocks, and five times what changes meanwhile where no model reaches: a
    // model seen only at the picture's edge covers far less.
    const int w = game.width() / 2, h = game.height() / 2;
    const int enough = (w / 8) * (h / 8) / 20;
    for (const auto& t : tools) {
        const char* id = playerToolId(t.tool);
        // The window hands the key to the next frame, which changes the tool and raises its model from below.
        run.pressKey(t.key);
        run.passes(2);
        ASSERT_EQ(game.player()->getCurrentTool(), t.tool) << id;
        const std::vector<uint8_t> lowered = quarter(game, true), elsewhere = quarter(game, false);
        keepPicture(game, std::string(id) + "-lowered");
        run.passes(20);
        keepPicture(game, id);
        const std::vector<uint8_t> raised = quarter(game, true), elsewhereAfter = quarter(game, false);
        const Shift shift = meanShift(elsewhere, elsewhereAfter);
        const int changed = changedBlocks(lowered, raised, w, h, shift);
        const int changedElsewhere = changedBlocks(elsewhere, elsewhereAfter, w, h, shift);
        EXPECT_GE(changed, enough) << id << ": " << changed << " blocks of the hand's quarter changed";
        EXPECT_GE(changed, 5 * changedElsewhere) << id << ": " << changed << " blocks of the hand's quarter and "
                                                 << changedElsewhere << " of the opposite one changed";
    }
}

} // namespace
