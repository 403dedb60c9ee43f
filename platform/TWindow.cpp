#include "platform/TWindow.h"

#include "core/system/Print.h"
#include "core/text/TString.h"
#include "platform/DisplayModes.h"
#include "platform/Input.h"
#include "platform/VideoSystem.h"
#include "platform/VirtualKey.h"

#include <GL/glew.h>
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

// Ask hybrid-graphics drivers to run the program on the discrete GPU: drivers that look for these exported
// names read them; the others ignore them.
extern "C" {
__attribute__((visibility("default"))) uint32_t NvOptimusEnablement = 1;
__attribute__((visibility("default"))) int AmdPowerXpressRequestHighPerformance = 1;
}

struct TWindowEvent
{
    SDL_Event sdl;
};

// Declared the same way for the tests in tests/support/WindowTestSeam.h.
struct TWindowTestSeam
{
    static void windowProc(TWindow& window, const void* sdlEvent, Input* listener);
};

struct TWindowImpl
{
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool videoStarted = false;
    bool fullscreen = false; // the display mode was changed and is restored on destruction
    bool quit = false;
    bool mouseCaptured = false;
    // The last mouse position, or the centre after recentring. Unknown until the first move, which
    // therefore reports no movement (rather than the whole position as a jump).
    bool lastMouseKnown = false;
    int lastMouseX = 0;
    int lastMouseY = 0;

    // Releases whatever was made, each handle forgotten whether or not its release failed, so a second
    // call finds nothing to release.
    void destroy(bool messageBoxesShown);
};

namespace {

unsigned int g_contextSerial = 0;

void reportFailure(const char* caption, const char* text, uint32_t boxFlags, bool boxShown)
{
    printText(TString(caption) + ": " + text + "\n");
    // Without a display the box cannot show; the printed line is then all there is.
    if (boxShown)
        SDL_ShowSimpleMessageBox(boxFlags, caption, text, nullptr);
}

void reportCreateFailure(const char* text, bool boxShown)
{
    reportFailure("ERROR", text, SDL_MESSAGEBOX_WARNING, boxShown);
}

void reportShutdownFailure(const char* text, bool boxShown)
{
    reportFailure("SHUTDOWN ERROR", text, SDL_MESSAGEBOX_INFORMATION, boxShown);
}

// F10, Alt and keys typed while Alt is held (without Ctrl, as AltGr is) belong to the window system's
// menus and shortcuts: the game never sees them as key presses.
bool isSystemKey(const SDL_Keysym& key)
{
    const bool ctrl = (key.mod & KMOD_CTRL) != 0;
    if (key.sym == SDLK_F10)
        return true;
    if (key.sym == SDLK_LALT || key.sym == SDLK_RALT)
        return !ctrl;
    return (key.mod & KMOD_ALT) != 0 && !ctrl;
}

// The control characters the text of a key press carries (SDL sends text only for printable ones):
// Backspace 8, Tab 9, Enter 13, Escape 27 and Ctrl with a letter 1 to 26. 0 for none.
int controlCharacter(const SDL_Keysym& key)
{
    switch (key.sym) {
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    default: break;
    }
    if (key.sym >= 'a' && key.sym <= 'z' && (key.mod & KMOD_CTRL) && !(key.mod & KMOD_ALT))
        return key.sym - 'a' + 1;
    return 0;
}

// Hands every character of UTF-8 text that has a single-byte (Latin-1) code to listener; others are
// dropped, because Input's characters and the game's text are single bytes.
void sendText(const char* text, Input* listener)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    while (*bytes) {
        const unsigned char lead = *bytes++;
        int codePoint = lead;
        int following = 0;
        if (lead >= 0xf0 && lead < 0xf8) {
            codePoint = lead & 0x07;
            following = 3;
        } else if (lead >= 0xe0) {
            codePoint = lead & 0x0f;
            following = 2;
        } else if (lead >= 0xc0) {
            codePoint = lead & 0x1f;
            following = 1;
        } else if (lead >= 0x80) {
            continue; // a stray continuation byte
        }
        bool valid = true;
        for (int i = 0; i < following; i++) {
            if ((*bytes & 0xc0) != 0x80) {
                valid = false;
                break;
            }
            codePoint = (codePoint << 6) | (*bytes++ & 0x3f);
        }
        if (valid && codePoint <= 0xff)
            listener->onChar(codePoint);
    }
}

int mouseButton(uint8_t sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_RIGHT: return 3;
    default: return 0;
    }
}

} // namespace

void TWindowImpl::destroy(bool messageBoxesShown)
{
    if (fullscreen) {
        if (window)
            SDL_SetWindowFullscreen(window, 0);
        fullscreen = false;
    }
    if (context) {
        if (SDL_GL_MakeCurrent(window, nullptr) != 0)
            reportShutdownFailure("Release Of DC And RC Failed.", messageBoxesShown);
        SDL_GL_DeleteContext(context);
        context = nullptr;
    }
    // The cursor's visibility belongs to the video system, which the process keeps up across a restart;
    // the next window starts with the mouse released, so it must find the cursor shown.
    if (mouseCaptured)
        SDL_ShowCursor(SDL_ENABLE);
    if (window) {
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    if (videoStarted) {
        stopVideoSystem();
        videoStarted = false;
    }
    mouseCaptured = false;
}

TWindow::TWindow()
{
    // Window sizes are pixels, so there is no DPI awareness to ask for.
}

TWindow::~TWindow()
{
    if (mImpl) {
        mImpl->destroy(mMessageBoxesShown);
        delete mImpl;
        mImpl = nullptr;
    }
}

bool TWindow::create(int mode, int resolution, const char* title, const WindowIcon* icon)
{
    if (mImpl) {
        mImpl->destroy(mMessageBoxesShown);
        delete mImpl;
    }
    mImpl = new TWindowImpl();
    return createImpl(mode, resolution, title, icon);
}

bool TWindow::createImpl(int mode, int resolution, const char* title, const WindowIcon* icon)
{
    TWindowImpl& impl = *mImpl;
    const DisplayModeLists& lists = getDisplayModeLists();
    if (!startVideoSystem()) {
        reportCreateFailure("Failed To Register The Window Class.", mMessageBoxesShown);
        return false;
    }
    impl.videoStarted = true;

    int screenWidth = 0;
    int screenHeight = 0;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        screenWidth = desktop.w;
        screenHeight = desktop.h;
    }

    // The size and place by display mode. A list without entries (a screen under 720 lines, or without
    // modes of its own aspect, has no fullscreen sizes) falls back to the screen's size.
    const bool listed = mode >= 0 && mode < DisplayModeListCount;
    const int count = listed ? lists.counts[mode] : 0;
    DisplayMode entry = {screenWidth, screenHeight, 0};
    if (count > 0)
        entry = lists.modes[mode][std::clamp(resolution, 0, count - 1)];
    int x = 0;
    int y = 0;
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (mode == 1) {
        x = (screenWidth - entry.width) / 2;
        y = (screenHeight - entry.height) / 2;
    } else if (mode == 2) {
        flags |= SDL_WINDOW_BORDERLESS;
    } else if (mode != 0) {
        entry = DisplayMode{1280, 720, 0};
        x = 50;
        y = 50;
    }
    mWidth = entry.width;
    mHeight = entry.height;

    // 8 bits per colour, 24 depth bits, 8 stencil bits, double-buffered; a 3.3 context of the core
    // profile (the profile a 3.3 request without one gets), not forward-compatible.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);

    impl.window = SDL_CreateWindow(title ? title : "", x, y, mWidth, mHeight, flags);
    if (!impl.window) {
        printText(TString(SDL_GetError()) + "\n");
        impl.destroy(mMessageBoxesShown);
        reportCreateFailure("Window Creation Error.", mMessageBoxesShown);
        return false;
    }
    if (icon && icon->rgba && icon->width > 0 && icon->height > 0) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(icon->rgba),
                                                                  icon->width, icon->height, 32,
                                                                  icon->width * 4, SDL_PIXELFORMAT_RGBA32);
        if (surface) {
            SDL_SetWindowIcon(impl.window, surface);
            SDL_FreeSurface(surface);
        }
    }

    // Without a 3.3 context the shaders ("#version 330") and vertex arrays cannot work, so running on
    // an older context would only fail later and less clearly.
    impl.context = SDL_GL_CreateContext(impl.window);
    if (impl.context)
        g_contextSerial++;
    if (!impl.context) {
        printText(TString("Failed to create OpenGL contextwith version ") + 3 + "." + 3 + "\n");
        printText(TString(SDL_GetError()) + "\n");
        impl.destroy(mMessageBoxesShown);
        reportCreateFailure("Can't Create A GL Rendering Context.", mMessageBoxesShown);
        return false;
    }
    if (SDL_GL_MakeCurrent(impl.window, impl.context) != 0) {
        impl.destroy(mMessageBoxesShown);
        reportCreateFailure("Can't Activate The GL Rendering Context.", mMessageBoxesShown);
        return false;
    }
    // The loader runs after every new context; experimental mode is how it finds the functions of a
    // core context. Its first query (the extension string) is an error in a core context: cleared.
    glewExperimental = GL_TRUE;
    const GLenum glewResult = glewInit();
    while (glGetError() != GL_NO_ERROR) {
    }
    if (glewResult != GLEW_OK) {
        printText(TString("Failed to load the OpenGL functions: ")
                  + reinterpret_cast<const char*>(glewGetErrorString(glewResult)) + "\n");
        impl.destroy(mMessageBoxesShown);
        reportCreateFailure("Can't Load The OpenGL Functions.", mMessageBoxesShown);
        return false;
    }

    SDL_ShowWindow(impl.window);
    if (mode == 0) {
        SDL_DisplayMode wanted = {};
        wanted.w = entry.width;
        wanted.h = entry.height;
        wanted.refresh_rate = entry.refresh;
        if (SDL_SetWindowDisplayMode(impl.window, &wanted) == 0
            && SDL_SetWindowFullscreen(impl.window, SDL_WINDOW_FULLSCREEN) == 0) {
            impl.fullscreen = true;
        } else {
            // No such mode: a window 200 pixels smaller than the screen instead.
            SDL_SetWindowFullscreen(impl.window, 0);
            mWidth = screenWidth - 200;
            mHeight = screenHeight - 200;
            SDL_SetWindowSize(impl.window, mWidth, mHeight);
            SDL_SetWindowPosition(impl.window, 100, 100);
        }
    }
    SDL_RaiseWindow(impl.window);
    SDL_SetWindowInputFocus(impl.window);
    // Without swap control the buffers swap unsynchronised; the game sets the interval from its options.
    SDL_GL_SetSwapInterval(1);
    return true;
}

void TWindow::processMessages(Input* listener)
{
    TWindowEvent event;
    while (SDL_PollEvent(&event.sdl))
        windowProc(event, listener);
    if (mImpl && mImpl->window && mImpl->mouseCaptured) {
        // The centre of the window as it is now, whatever size it was opened at or last reported: a
        // pointer held off-centre meets the window's edge sooner on one side, and large turns are cut.
        // The cursor's own move back to the centre then reports no movement.
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(mImpl->window, &width, &height);
        mImpl->lastMouseX = width / 2;
        mImpl->lastMouseY = height / 2;
        mImpl->lastMouseKnown = true;
        SDL_WarpMouseInWindow(mImpl->window, mImpl->lastMouseX, mImpl->lastMouseY);
    }
}

unsigned int TWindow::getContextSerial()
{
    return g_contextSerial;
}

void TWindowTestSeam::windowProc(TWindow& window, const void* sdlEvent, Input* listener)
{
    TWindowEvent event;
    std::memcpy(&event.sdl, sdlEvent, sizeof event.sdl);
    window.windowProc(event, listener);
}

void TWindow::windowProc(const TWindowEvent& wrapped, Input* listener)
{
    if (!mImpl)
        return;
    const SDL_Event& event = wrapped.sdl;
    TWindowImpl& impl = *mImpl;
    switch (event.type) {
    case SDL_QUIT:
        impl.quit = true;
        break;
    case SDL_WINDOWEVENT:
        // The events of an earlier window of the process (one closed by a display change) may still be
        // queued: its size is not this window's, and its close is no request to quit.
        if (!impl.window || event.window.windowID != SDL_GetWindowID(impl.window))
            break;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            mWidth = event.window.data1;
            mHeight = event.window.data2;
            break;
        case SDL_WINDOWEVENT_CLOSE: impl.quit = true; break;
        default: break;
        }
        break;
    case SDL_KEYDOWN: {
        const int code = translateVirtualKey(event.key.keysym.sym);
        if (!listener || code == 0 || isSystemKey(event.key.keysym))
            break;
        // Auto-repeat arrives as further presses: a held key types again, as the text fields expect.
        listener->onKeyDown(code);
        const int character = controlCharacter(event.key.keysym);
        if (character != 0)
            listener->onChar(character);
        break;
    }
    case SDL_KEYUP: {
        const int code = translateVirtualKey(event.key.keysym.sym);
        if (!listener || code == 0)
            break;
        // A key that went down before Alt still goes up, so that it cannot stay held.
        if (isSystemKey(event.key.keysym) && !listener->isKeyDown(code))
            break;
        listener->onKeyUp(code);
        break;
    }
    case SDL_TEXTINPUT:
        if (listener)
            sendText(event.text.text, listener);
        break;
    case SDL_MOUSEMOTION: {
        const int x = event.motion.x;
        const int y = event.motion.y;
        const int dx = impl.lastMouseKnown ? x - impl.lastMouseX : 0;
        const int dy = impl.lastMouseKnown ? y - impl.lastMouseY : 0;
        if (listener) {
            listener->onMouseMoveTo(x, y);
            listener->onMouseMoveBy(dx, dy);
        }
        impl.lastMouseX = x;
        impl.lastMouseY = y;
        impl.lastMouseKnown = true;
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int button = mouseButton(event.button.button);
        if (button == 0)
            break;
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        if (listener) {
            if (down)
                listener->onMouseDown(button);
            else
                listener->onMouseUp(button);
        }
        // A drag that leaves the window keeps reporting; the game's own capture already does.
        if (!impl.mouseCaptured)
            SDL_CaptureMouse(down ? SDL_TRUE : SDL_FALSE);
        break;
    }
    case SDL_MOUSEWHEEL: {
        // Horizontal scrolling only: not a wheel message of the game.
        if (event.wheel.y == 0 && event.wheel.preciseY == 0.0f)
            break;
        const int steps = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        if (listener)
            listener->onMouseWheel(steps);
        break;
    }
    default:
        break;
    }
}

void TWindow::setMouseCaptured(bool captured)
{
    if (!mImpl || !mImpl->window || mImpl->mouseCaptured == captured)
        return;
    mImpl->mouseCaptured = captured;
    SDL_ShowCursor(captured ? SDL_DISABLE : SDL_ENABLE);
    SDL_SetWindowGrab(mImpl->window, captured ? SDL_TRUE : SDL_FALSE);
}

bool TWindow::isActive() const
{
    return mImpl && mImpl->window && (SDL_GetWindowFlags(mImpl->window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool TWindow::isQuitRequested() const
{
    return mImpl && mImpl->quit;
}

void TWindow::cancelQuit()
{
    if (mImpl)
        mImpl->quit = false;
}

void TWindow::swapBuffers()
{
    if (mImpl && mImpl->window)
        SDL_GL_SwapWindow(mImpl->window);
}
