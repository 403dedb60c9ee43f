// Tests that open a real window with an OpenGL context (Mesa), each on a virtual X server of its own.
#include "platform/Device.h"
#include "platform/DisplayModes.h"
#include "platform/VideoSystem.h"
#include "platform/Input.h"
#include "platform/TWindow.h"
#include "support/VirtualScreen.h"
#include "support/WindowTestSeam.h"

#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Rgb
{
    int r, g, b;
};

Rgb readPixel(int x, int y)
{
    unsigned char pixel[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return {pixel[0], pixel[1], pixel[2]};
}

// Clears to a colour, reads the centre back and shows the frame.
void expectClearReadsBack(TWindow& window)
{
    glViewport(0, 0, window.getWidth(), window.getHeight());
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    const Rgb centre = readPixel(window.getWidth() / 2, window.getHeight() / 2);
    EXPECT_NEAR(centre.r, 64, 1);
    EXPECT_NEAR(centre.g, 128, 1);
    EXPECT_NEAR(centre.b, 191, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    window.swapBuffers();
}

// The focus arrives as an event of the window system, a moment after the window shows.
bool waitForFocus(TWindow& window)
{
    for (int i = 0; i < 300 && !window.isActive(); i++) {
        window.processMessages(nullptr);
        SDL_Delay(10);
    }
    return window.isActive();
}

void expectCoreContext33()
{
    GLint major = 0;
    GLint minor = 0;
    GLint profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major * 10 + minor, 33) << glGetString(GL_VERSION);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    // A function of the core profile that only the loader provides.
    EXPECT_NE(glGenVertexArrays, nullptr);
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    EXPECT_NE(vertexArray, 0u);
    glDeleteVertexArrays(1, &vertexArray);
}

SDL_Event keyEvent(uint32_t type, SDL_Keycode key, uint16_t mod = KMOD_NONE, bool repeat = false)
{
    SDL_Event event = {};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    return event;
}

SDL_Event motionEvent(int x, int y)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

SDL_Event buttonEvent(uint32_t type, uint8_t button)
{
    SDL_Event event = {};
    event.type = type;
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return event;
}

SDL_Event wheelEvent(int y, float preciseY, uint32_t direction = SDL_MOUSEWHEEL_NORMAL)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = y;
    event.wheel.preciseY = preciseY;
    event.wheel.direction = direction;
    return event;
}

// An event of the window whose context is current, or of the window windowId names.
SDL_Event windowEvent(uint8_t which, int data1 = 0, int data2 = 0, uint32_t windowId = 0)
{
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = windowId != 0 ? windowId : SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    event.window.event = which;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

std::vector<InputEvent> queued(const Input& input, InputEventKind kind)
{
    std::vector<InputEvent> events;
    for (int i = 0; i < input.getEventCount(); i++) {
        if (input.getEvent(i)->kind == kind)
            events.push_back(*input.getEvent(i));
    }
    return events;
}

std::vector<int> queuedChars(const Input& input)
{
    std::vector<int> chars;
    for (const InputEvent& event : queued(input, InputEventKind::Char))
        chars.push_back(event.a);
    return chars;
}

// A screen of 1280 x 1024 with that one mode, as test.sh's Xvfb has, and display lists built from it.
class GlScreen : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(screen.isRunning()) << "Xvfb did not start";
        ASSERT_TRUE(buildDisplayModes());
    }

    VirtualScreen screen{1280, 1024};
};

// A screen lower than any fullscreen size (720 lines).
class GlSmallScreen : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(screen.isRunning()) << "Xvfb did not start";
        ASSERT_TRUE(buildDisplayModes());
    }

    VirtualScreen screen{640, 480};
};

// A window in mode 1 (1130 x 904) with an Input, the boxes of failures off.
class GlWindow : public GlScreen
{
protected:
    void SetUp() override
    {
        GlScreen::SetUp();
        window.setMessageBoxesShown(false);
        ASSERT_TRUE(window.create(1, 0, "Brokvale", nullptr));
        // What the window system says about the new window.
        window.processMessages(nullptr);
    }

    // Sends events through the window system's queue, as the pump sees them.
    void pump(const std::vector<SDL_Event>& events)
    {
        input.beginFrame();
        for (SDL_Event event : events)
            ASSERT_EQ(SDL_PushEvent(&event), 1);
        window.processMessages(&input);
    }

    TWindow window;
    Input input;
};

} // namespace

struct ModeCase
{
    const char* name;
    int mode;
    int resolution;
    int width, height;
};

TEST_F(GlScreen, eachModeOpensWithACoreContext)
{
    const ModeCase cases[] = {
        {"fullscreen", 0, 0, 1280, 1024},
        {"fullscreen past the end of the list", 0, 5, 1280, 1024},
        {"window", 1, 0, 1130, 904},
        {"window before the start of the list", 1, -3, 1130, 904},
        {"borderless", 2, 0, 1280, 1024},
        {"other", 7, 0, 1280, 720},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TWindow window;
        window.setMessageBoxesShown(false);
        ASSERT_TRUE(window.create(c.mode, c.resolution, "Brokvale", nullptr));
        EXPECT_EQ(window.getWidth(), c.width);
        EXPECT_EQ(window.getHeight(), c.height);
        expectCoreContext33();
        expectClearReadsBack(window);
        EXPECT_TRUE(waitForFocus(window));
        EXPECT_FALSE(window.isQuitRequested());
    }
}

TEST_F(GlScreen, restartsAlternateFullscreenAndWindow)
{
    // A display change destroys the window and makes a new one; the loader runs again each time.
    const int modes[] = {0, 1, 0, 2, 1};
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        TWindow window;
        window.setMessageBoxesShown(false);
        ASSERT_TRUE(window.create(mode, 0, "Brokvale", nullptr));
        expectCoreContext33();
        expectClearReadsBack(window);
    }
}

TEST_F(GlScreen, aWindowClosedDuringMouseLookLeavesTheCursorShownForTheNext)
{
    // As the game's process runs: the video system stays up across a restart, and with it the cursor's
    // visibility, while the new window starts with the mouse released.
    ASSERT_TRUE(startVideoSystem());
    {
        TWindow window;
        window.setMessageBoxesShown(false);
        ASSERT_TRUE(window.create(1, 0, "Brokvale", nullptr));
        window.setMouseCaptured(true);
        ASSERT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    }
    TWindow next;
    next.setMessageBoxesShown(false);
    ASSERT_TRUE(next.create(1, 0, "Brokvale", nullptr));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    stopVideoSystem();
}

TEST_F(GlScreen, displayLists)
{
    EXPECT_EQ(getDisplayResolutionCount(0), 1);
    EXPECT_EQ(getDisplayResolutionCount(1), 1);
    EXPECT_EQ(getDisplayResolutionCount(2), 1);
    EXPECT_EQ(getDisplayResolutionCount(3), 0);
    EXPECT_EQ(getDisplayResolutionCount(-1), 0);
    int width = -1;
    int height = -1;
    getDisplayResolution(1, 99, &width, &height);
    EXPECT_EQ(width, 1130);
    EXPECT_EQ(height, 904);
    getDisplayResolution(0, -99, &width, &height);
    EXPECT_EQ(width, 1280);
    getDisplayResolution(3, 0, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    getScreenSize(&width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 1024);
}

TEST_F(GlScreen, iconIsTaken)
{
    std::vector<unsigned char> pixels(16 * 16 * 4, 200);
    const WindowIcon icons[] = {{pixels.data(), 16, 16}, {nullptr, 0, 0}};
    for (const WindowIcon& icon : icons) {
        TWindow window;
        window.setMessageBoxesShown(false);
        EXPECT_TRUE(window.create(1, 0, "Brokvale", &icon));
    }
}

TEST_F(GlSmallScreen, everyModeStillOpens)
{
    EXPECT_EQ(getDisplayResolutionCount(0), 0);
    int width = -1;
    int height = -1;
    getDisplayResolution(0, 0, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);

    const ModeCase cases[] = {
        {"fullscreen takes the screen", 0, 0, 640, 480},
        {"window", 1, 0, 480, 360},
        {"borderless", 2, 0, 640, 480},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TWindow window;
        window.setMessageBoxesShown(false);
        ASSERT_TRUE(window.create(c.mode, c.resolution, "Brokvale", nullptr));
        EXPECT_EQ(window.getWidth(), c.width);
        EXPECT_EQ(window.getHeight(), c.height);
        expectClearReadsBack(window);
    }
}

TEST_F(GlScreen, noCoreContextIsAFailure)
{
    // Mesa then offers nothing above 3.0.
    setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1);
    TWindow window;
    window.setMessageBoxesShown(false);
    testing::internal::CaptureStdout();
    const bool created = window.create(1, 0, "Brokvale", nullptr);
    const std::string printed = testing::internal::GetCapturedStdout();
    unsetenv("MESA_GL_VERSION_OVERRIDE");
    EXPECT_FALSE(created);
    EXPECT_NE(printed.find("Failed to create OpenGL contextwith version 3.3\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("ERROR: Can't Create A GL Rendering Context.\n"), std::string::npos) << printed;
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    // The same window object opens once a context can be had; its destructor then runs once more over
    // what the failure already released.
    EXPECT_TRUE(window.create(1, 0, "Brokvale", nullptr));
    expectCoreContext33();
}

TEST_F(GlScreen, noDisplayIsAFailure)
{
    setenv("DISPLAY", ":4999", 1);
    TWindow window;
    window.setMessageBoxesShown(false);
    testing::internal::CaptureStdout();
    const bool created = window.create(1, 0, "Brokvale", nullptr);
    const std::string printed = testing::internal::GetCapturedStdout();
    setenv("DISPLAY", screen.display().c_str(), 1);
    EXPECT_FALSE(created);
    EXPECT_NE(printed.find("ERROR: Failed To Register The Window Class.\n"), std::string::npos) << printed;
    EXPECT_FALSE(window.isActive());
    window.processMessages(nullptr);
    window.setMouseCaptured(true);
    window.swapBuffers();
}

TEST_F(GlWindow, sizeChangesAndCloseRequests)
{
    pump({windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600)});
    EXPECT_EQ(window.getWidth(), 800);
    EXPECT_EQ(window.getHeight(), 600);
    EXPECT_FALSE(window.isQuitRequested());
    // Those of a window closed before this one opened, still queued, are not this window's.
    const uint32_t earlier = SDL_GetWindowID(SDL_GL_GetCurrentWindow()) + 1000;
    pump({windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1920, 1080, earlier), windowEvent(SDL_WINDOWEVENT_CLOSE, 0, 0, earlier)});
    EXPECT_EQ(window.getWidth(), 800);
    EXPECT_EQ(window.getHeight(), 600);
    EXPECT_FALSE(window.isQuitRequested());
    pump({windowEvent(SDL_WINDOWEVENT_CLOSE)});
    EXPECT_TRUE(window.isQuitRequested());
}

TEST_F(GlWindow, quitEventRequestsQuit)
{
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    pump({quit});
    EXPECT_TRUE(window.isQuitRequested());
}

TEST_F(GlWindow, keysReachTheInput)
{
    pump({keyEvent(SDL_KEYDOWN, SDLK_w), keyEvent(SDL_KEYDOWN, SDLK_KP_1), keyEvent(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT)});
    EXPECT_TRUE(input.isKeyPressed('w'));
    EXPECT_TRUE(input.isKeyDown('1'));
    EXPECT_FALSE(input.isKeyDown('a')); // keypad 1 is no strafe key
    EXPECT_TRUE(input.isKeyDown(KeyCode::AnyShift));

    pump({keyEvent(SDL_KEYDOWN, SDLK_w, KMOD_NONE, true), keyEvent(SDL_KEYUP, SDLK_LSHIFT)});
    EXPECT_EQ(queued(input, InputEventKind::KeyDown).size(), 1u); // the system's repeat
    EXPECT_FALSE(input.isKeyPressed('w'));
    EXPECT_TRUE(input.isKeyReleased(KeyCode::Shift));
    EXPECT_FALSE(input.isKeyDown(KeyCode::AnyShift));
}

TEST_F(GlWindow, altAndF10StayWithTheSystem)
{
    pump({keyEvent(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT), keyEvent(SDL_KEYDOWN, SDLK_F4, KMOD_LALT),
          keyEvent(SDL_KEYDOWN, SDLK_F10), keyEvent(SDL_KEYUP, SDLK_F10), keyEvent(SDL_KEYUP, SDLK_F4, KMOD_LALT),
          keyEvent(SDL_KEYUP, SDLK_LALT)});
    EXPECT_EQ(queued(input, InputEventKind::KeyDown).size(), 0u);
    EXPECT_EQ(queued(input, InputEventKind::KeyUp).size(), 0u);

    // Ctrl with Alt (as AltGr is) types keys as usual.
    pump({keyEvent(SDL_KEYDOWN, SDLK_e, KMOD_LCTRL | KMOD_RALT)});
    EXPECT_TRUE(input.isKeyDown('e'));

    // A key held before Alt still goes up while Alt is held, so that it does not stay down.
    pump({keyEvent(SDL_KEYDOWN, SDLK_d), keyEvent(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT),
          keyEvent(SDL_KEYUP, SDLK_d, KMOD_LALT)});
    EXPECT_FALSE(input.isKeyDown('d'));
    EXPECT_TRUE(input.isKeyReleased('d'));
}

TEST_F(GlWindow, textAndControlCharacters)
{
    SDL_Event text = {};
    text.type = SDL_TEXTINPUT;
    SDL_strlcpy(text.text.text, "a\xc3\xa9\xe2\x82\xac!", sizeof(text.text.text)); // a, e acute, euro, !
    pump({text, keyEvent(SDL_KEYDOWN, SDLK_BACKSPACE), keyEvent(SDL_KEYDOWN, SDLK_BACKSPACE, KMOD_NONE, true),
          keyEvent(SDL_KEYDOWN, SDLK_TAB), keyEvent(SDL_KEYDOWN, SDLK_RETURN), keyEvent(SDL_KEYDOWN, SDLK_ESCAPE),
          keyEvent(SDL_KEYDOWN, SDLK_c, KMOD_LCTRL), keyEvent(SDL_KEYDOWN, SDLK_c)});
    // The euro sign has no single-byte code; Ctrl+C is character 3; a plain c brings its text separately.
    EXPECT_EQ(queuedChars(input), (std::vector<int>{'a', 0xe9, '!', 8, 8, 9, 13, 27, 3}));
    // Each control character follows its key press.
    int backspace = 0;
    while (backspace < input.getEventCount() && input.getEvent(backspace)->kind != InputEventKind::KeyDown)
        backspace++;
    ASSERT_NE(input.getEvent(backspace + 1), nullptr);
    EXPECT_EQ(input.getEvent(backspace)->a, KeyCode::Backspace);
    EXPECT_EQ(input.getEvent(backspace + 1)->kind, InputEventKind::Char);
    EXPECT_EQ(input.getEvent(backspace + 1)->a, 8);
}

TEST_F(GlWindow, wheelSteps)
{
    pump({wheelEvent(-2, -2.0f)});
    EXPECT_EQ(input.getMouseWheel(), -2);
    pump({wheelEvent(3, 3.0f, SDL_MOUSEWHEEL_FLIPPED)});
    EXPECT_EQ(input.getMouseWheel(), -3);
    pump({wheelEvent(2, 2.0f), wheelEvent(0, 0.4f)}); // part of a notch: 0 steps, the last message
    EXPECT_EQ(input.getMouseWheel(), 0);
    EXPECT_EQ(queued(input, InputEventKind::MouseWheel).size(), 2u);
    pump({wheelEvent(0, 0.0f)}); // sideways only
    EXPECT_EQ(queued(input, InputEventKind::MouseWheel).size(), 0u);
}

TEST_F(GlScreen, firstMoveReportsNoMovement)
{
    TWindow window;
    window.setMessageBoxesShown(false);
    ASSERT_TRUE(window.create(1, 0, "Brokvale", nullptr));
    Input input;
    deliverEvent(window, motionEvent(300, 200), &input);
    EXPECT_EQ(input.getMouseX(), 300);
    EXPECT_EQ(input.getMouseDx(), 0);
    EXPECT_EQ(input.getMouseDy(), 0);
    deliverEvent(window, motionEvent(310, 195), &input);
    EXPECT_EQ(input.getMouseDx(), 10);
    EXPECT_EQ(input.getMouseDy(), -5);
    EXPECT_EQ(queued(input, InputEventKind::MouseMoveBy).size(), 2u);
}

TEST_F(GlWindow, capturedMouseIsRecentred)
{
    window.setMouseCaptured(true);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    window.processMessages(&input); // recentres at (565, 452)
    input.beginFrame();
    deliverEvent(window, motionEvent(565, 452), &input); // the cursor's own move back
    EXPECT_EQ(input.getMouseDx(), 0);
    deliverEvent(window, motionEvent(568, 448), &input);
    EXPECT_EQ(input.getMouseDx(), 3);
    EXPECT_EQ(input.getMouseDy(), -4);
    window.processMessages(&input);
    input.beginFrame();
    deliverEvent(window, motionEvent(560, 452), &input);
    EXPECT_EQ(input.getMouseDx(), -5);

    window.setMouseCaptured(false);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(GlWindow, buttonDragCapturesTheMouse)
{
    SDL_Window* sdlWindow = SDL_GL_GetCurrentWindow();
    ASSERT_NE(sdlWindow, nullptr);
    pump({motionEvent(40, 50), buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT)});
    EXPECT_TRUE(input.isMousePressed(1));
    EXPECT_EQ(input.getTouchId(0), 1);
    EXPECT_EQ(input.getTouchX(0), 40);
    EXPECT_TRUE(SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_MOUSE_CAPTURE);
    pump({buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT), buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1)});
    EXPECT_TRUE(input.isMouseReleased(1));
    EXPECT_FALSE(SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_MOUSE_CAPTURE);
    EXPECT_EQ(queued(input, InputEventKind::MouseDown).size(), 0u); // only buttons 1 to 3 count
    pump({buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT), buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE)});
    EXPECT_TRUE(input.isMouseDown(3));
    EXPECT_TRUE(input.isMouseDown(2));
}

TEST_F(GlWindow, deviceForwardsToTheWindow)
{
    DefaultDevice device;
    device.window = &window;
    EXPECT_EQ(device.getWidth(), 1130);
    EXPECT_EQ(device.getHeight(), 904);
    EXPECT_EQ(device.getResolutionCount(2), 1);
    int width = 0;
    int height = 0;
    device.getResolution(2, 0, &width, &height);
    EXPECT_EQ(width, 1280);
    // The test screen's keyboard is a US one.
    EXPECT_EQ(device.keyForward, 'w');
    device.setMouseCaptured(true);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    device.setMouseCaptured(false);
}
