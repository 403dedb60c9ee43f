#include "platform/Device.h"

#include <gtest/gtest.h>

namespace {

// Key positions as USB HID usages: the keys a, s, d, w and q of a US keyboard.
constexpr int usA = 4, usS = 22, usD = 7, usW = 26, usQ = 20, usZ = 29;

int usLayout(int letter)
{
    switch (letter) {
    case 'a': return usA;
    case 's': return usS;
    case 'd': return usD;
    case 'w': return usW;
    case 'q': return usQ;
    case 'z': return usZ;
    default: return 0;
    }
}

// q and a, z and w swap places.
int azertyLayout(int letter)
{
    switch (letter) {
    case 'q': return usA;
    case 'a': return usQ;
    case 'z': return usW;
    case 'w': return usZ;
    default: return usLayout(letter);
    }
}

// German: only z and y swap.
int qwertzLayout(int letter)
{
    return letter == 'z' ? 28 : usLayout(letter);
}

// Gives 0 for every letter, so no position can be matched and the device has to fall back to w, s,
// a and d.
int noKeyboard(int)
{
    return 0;
}

struct LayoutCase
{
    const char* name;
    KeyPositionQuery query;
    int forward, back, left, right;
};

} // namespace

TEST(Device, movementKeysFollowTheLayout)
{
    // On AZERTY z yields usW and q yields usA, so forward is z and left is q, while s and d stay
    // put.
    const LayoutCase cases[] = {
        {"US", usLayout, 'w', 's', 'a', 'd'},
        {"AZERTY", azertyLayout, 'z', 's', 'q', 'd'},
        {"QWERTZ", qwertzLayout, 'w', 's', 'a', 'd'},
        {"no keyboard known", noKeyboard, 'w', 's', 'a', 'd'},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DefaultDevice device(c.query);
        EXPECT_EQ(device.keyForward, c.forward);
        EXPECT_EQ(device.keyBack, c.back);
        EXPECT_EQ(device.keyLeft, c.left);
        EXPECT_EQ(device.keyRight, c.right);
    }
}

TEST(Device, setDisplayAsksForARestart)
{
    // These globals outlive a test, so they are set to known values before the first check.
    g_displayMode = 0;
    g_displayResolution = 0;
    g_restartRequested = false;
    g_displayChanged = false;
    DefaultDevice device(usLayout);
    EXPECT_FALSE(device.isDisplayChanged());
    device.setDisplay(2, 3);
    EXPECT_EQ(g_displayMode, 2);
    EXPECT_EQ(g_displayResolution, 3);
    EXPECT_TRUE(g_restartRequested);
    EXPECT_TRUE(device.isDisplayChanged());

    // The entry point clears the restart request; the change stays known.
    g_restartRequested = false;
    // A newly built device also reports the change, so it is held in the global and not in the
    // object.
    EXPECT_TRUE(DefaultDevice(usLayout).isDisplayChanged());
    g_displayChanged = false;
}

TEST(Device, baseDoesNothing)
{
    Device device;
    // A non-zero start value lets the later check notice if the base class wrote a 0.
    int width = 7;
    int height = 9;
    device.setMouseCaptured(true);
    device.getResolution(0, 0, &width, &height);
    device.setDisplay(1, 1);
    EXPECT_EQ(device.getWidth(), 0);
    EXPECT_EQ(device.getHeight(), 0);
    EXPECT_EQ(device.getResolutionCount(0), 0);
    EXPECT_FALSE(device.isDisplayChanged());
    EXPECT_EQ(width, 7);
    EXPECT_FALSE(g_restartRequested);
}
