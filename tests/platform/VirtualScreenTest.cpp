// The virtual screen outside the OpenGL group: a test that would open a window there fails, whatever its
// name, so that it cannot run without the group's time limit, cost and sanitizer options.
#include "support/ScopedEnvironment.h"
#include "support/VirtualScreen.h"

#include <gtest/gtest.h>

TEST(VirtualScreenOutsideTheOpenGlGroup, refusesToStartAndFailsTheTest)
{
    // CTest sets it for every test outside the group; set here too for a run of the program by hand.
    ScopedEnvironment headless{"BROKVALE_HEADLESS_TEST", "1"};
    EXPECT_DEATH(VirtualScreen(640, 480), "runs outside the OpenGL group");
}
