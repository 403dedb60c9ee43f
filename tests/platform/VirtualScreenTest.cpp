// The virtual screen outside the OpenGL group: a test that would open a window there fails, whatever its
// name, so that it cannot run without the group's time limit, cost and sanitizer options.
#include "support/ScopedEnvironment.h"
#include "support/VirtualScreen.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(VirtualScreenOutsideTheOpenGlGroup, refusesToStartAndFailsTheTest)
{
    // CTest sets it for every test outside the group; set here too for a run of the program by hand.
    ScopedEnvironment headless{"BROKVALE_HEADLESS_TEST", "1"};
    const char* before = std::getenv("DISPLAY");
    const std::string displayBefore = before ? before : "(unset)";
    bool started = true;
    EXPECT_NONFATAL_FAILURE(
        {
            VirtualScreen screen(640, 480);
            started = screen.isRunning();
        },
        "runs outside the OpenGL group");
    EXPECT_FALSE(started);
    const char* after = std::getenv("DISPLAY");
    EXPECT_EQ(after ? after : "(unset)", displayBefore);
}
