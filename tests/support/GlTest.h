// tests/support/GlTest.h
// The fixture every test of drawing code gets its OpenGL context from: a window with a 3.3 core context
// (Mesa's software rasteriser) on a virtual X server of the test's own, so that tests running side by
// side share nothing. Without Xvfb it uses the display in DISPLAY; with neither the test is skipped and
// says why. Derive a fixture per file whose name begins with "Gl" (CTest labels those as OpenGL tests)
// and read results back from frame buffers with readPixel.
// Header only: it needs the platform library, which only the test executables of drawing code link.
#pragma once
#include "platform/DisplayModes.h"
#include "platform/TWindow.h"
#include "support/PinGlDriver.h"
#include "support/VirtualScreen.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

// One pixel read back, 0 to 255 per channel.
struct GlPixel
{
    int r, g, b, a;
    bool operator==(const GlPixel& other) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const GlPixel& p)
{
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

class GlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mScreen = std::make_unique<VirtualScreen>(1280, 1024);
        if (!mScreen->isRunning() && !std::getenv("DISPLAY"))
            GTEST_SKIP() << "No display for an OpenGL context: Xvfb could not be started and DISPLAY is not set";
        // The window's size is the first of the window sizes, and those lists are the process's, made from
        // the screen a test opened first: made here from this test's screen, so that every test draws into
        // the same size whatever ran before it in the process.
        ASSERT_TRUE(buildDisplayModes()) << "the display's size is unknown";
        mWindow.setMessageBoxesShown(false);
        ASSERT_TRUE(mWindow.create(1, 0, "Brokvale", nullptr)) << "no OpenGL 3.3 core context on this display";
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // The driver's own leaks are then reported under its name, which tests/lsan.supp suppresses.
        pinGlDriver();
    }

    void TearDown() override
    {
        if (mWindow.getWidth() > 0) {
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "a GL error was left behind";
        }
    }

    // The pixel at (x, y) of the frame buffer bound for reading, y counted from the bottom row.
    static GlPixel readPixel(int x, int y)
    {
        uint8_t pixel[4] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return {pixel[0], pixel[1], pixel[2], pixel[3]};
    }

    TWindow& window() { return mWindow; }

private:
    // Declared first so that the window closes before its server stops.
    std::unique_ptr<VirtualScreen> mScreen;
    TWindow mWindow;
};
