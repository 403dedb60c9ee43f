#include "platform/VirtualKey.h"

#include "platform/InputKeys.h"

#include <SDL_keycode.h>

namespace {

struct KeyMapping
{
    int sdlKey;
    int code;
};

// Keys whose code is not their own symbol. Letters, digits, space and the remaining Latin-1 characters
// map to themselves (below). The punctuation keys of a US layout take the codes 186 to 222 that
// scripts and saved key bindings use; "=", ",", "-" and "." take the characters "+", ",", "-" and ".".
const KeyMapping keyTable[] = {
    {SDLK_BACKSPACE, KeyCode::Backspace},
    {SDLK_TAB, KeyCode::Tab},
    {SDLK_RETURN, KeyCode::Enter},
    {SDLK_KP_ENTER, KeyCode::Enter},
    {SDLK_ESCAPE, KeyCode::Escape},
    {SDLK_DELETE, KeyCode::Delete},
    {SDLK_LSHIFT, KeyCode::Shift},
    {SDLK_RSHIFT, KeyCode::Shift},
    {SDLK_LCTRL, KeyCode::Ctrl},
    {SDLK_RCTRL, KeyCode::Ctrl},
    {SDLK_LALT, KeyCode::Alt},
    {SDLK_RALT, KeyCode::Alt},
    {SDLK_PAGEUP, KeyCode::PageUp},
    {SDLK_PAGEDOWN, KeyCode::PageDown},
    {SDLK_END, KeyCode::End},
    {SDLK_HOME, KeyCode::Home},
    {SDLK_LEFT, KeyCode::Left},
    {SDLK_UP, KeyCode::Up},
    {SDLK_RIGHT, KeyCode::Right},
    {SDLK_DOWN, KeyCode::Down},
    {SDLK_INSERT, KeyCode::Insert},
    {SDLK_F1, KeyCode::F1},
    {SDLK_F2, KeyCode::F1 + 1},
    {SDLK_F3, KeyCode::F1 + 2},
    {SDLK_F4, KeyCode::F1 + 3},
    {SDLK_F5, KeyCode::F1 + 4},
    {SDLK_F6, KeyCode::F1 + 5},
    {SDLK_F7, KeyCode::F1 + 6},
    {SDLK_F8, KeyCode::F1 + 7},
    {SDLK_F9, KeyCode::F1 + 8},
    {SDLK_F10, KeyCode::F1 + 9},
    {SDLK_F11, KeyCode::F1 + 10},
    {SDLK_F12, KeyCode::F1 + 11},
    {SDLK_PAUSE, 19},
    {SDLK_CAPSLOCK, 20},
    {SDLK_LGUI, 91},
    {SDLK_RGUI, 92},
    {SDLK_APPLICATION, 93},
    {SDLK_NUMLOCKCLEAR, 144},
    {SDLK_SCROLLLOCK, 145},
    {SDLK_SEMICOLON, 186},
    {SDLK_EQUALS, '+'},
    {SDLK_SLASH, 191},
    {SDLK_BACKQUOTE, 192},
    {SDLK_LEFTBRACKET, 219},
    {SDLK_BACKSLASH, 220},
    {SDLK_RIGHTBRACKET, 221},
    {SDLK_QUOTE, 222},
    // The keypad types what its keys show; as raw virtual keys 96 to 111 they would alias "`" and
    // "a" to "o", and keypad 1 would strafe like "a".
    {SDLK_KP_0, '0'},
    {SDLK_KP_1, '1'},
    {SDLK_KP_2, '2'},
    {SDLK_KP_3, '3'},
    {SDLK_KP_4, '4'},
    {SDLK_KP_5, '5'},
    {SDLK_KP_6, '6'},
    {SDLK_KP_7, '7'},
    {SDLK_KP_8, '8'},
    {SDLK_KP_9, '9'},
    {SDLK_KP_PLUS, '+'},
    {SDLK_KP_MINUS, '-'},
    {SDLK_KP_MULTIPLY, '*'},
    {SDLK_KP_DIVIDE, '/'},
    {SDLK_KP_PERIOD, '.'},
    {SDLK_KP_DECIMAL, '.'},
};

} // namespace

int translateVirtualKey(int sdlKey)
{
    for (const KeyMapping& mapping : keyTable) {
        if (mapping.sdlKey == sdlKey) {
            return mapping.code;
        }
    }
    if (sdlKey >= 'A' && sdlKey <= 'Z') {
        return sdlKey + ('a' - 'A');
    }
    // Printable characters of the layout (letters, digits, space, ",", "-", "." and the Latin-1 letters
    // of other layouts) keep their own number. Control characters and the symbols SDL builds from
    // scancodes (far above 287) have no code.
    if ((sdlKey >= 32 && sdlKey < 127) || (sdlKey >= 160 && sdlKey <= 255)) {
        return sdlKey;
    }
    return 0;
}
