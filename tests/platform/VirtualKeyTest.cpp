/*
 * Checks translateVirtualKey against a table that pairs SDL keycodes with the codes expected back.
 * One loop passes in each row's keycode and compares the result exactly, so covering another key
 * takes only another row. Several keycodes may share a result, as both Enter keys do, and 0 is the
 * answer for a key without a translation.
 */
#include "platform/VirtualKey.h"

#include "platform/InputKeys.h"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

struct KeyCase
{
    const char* name;
    // SDL gives a character key its character's value and sets bit 30 for keys without one, such
    // as the arrows, so a char could not hold it.
    int sdlKey;
    // An int, so that character literals, KeyCode values and bare numbers share one column.
    int code;
};

TEST(VirtualKey, translation)
{
    // Some rows mark boundaries: 'Q' (81) must come back as 'q' (113) and 0xe9 (233) unchanged,
    // but 0x151 (337) as 0. The F10 row needs the function-key codes to run consecutively from F1.
    // Keypad 1 must give '1' (49), not its Windows virtual key 97, which is also 'a'.
    const KeyCase cases[] = {
        {"letter", SDLK_a, 'a'},
        {"last letter", SDLK_z, 'z'},
        {"upper-case symbol", 'Q', 'q'},
        {"digit", SDLK_0, '0'},
        {"space", SDLK_SPACE, ' '},
        {"enter", SDLK_RETURN, KeyCode::Enter},
        {"keypad enter", SDLK_KP_ENTER, KeyCode::Enter},
        {"backspace", SDLK_BACKSPACE, KeyCode::Backspace},
        {"delete", SDLK_DELETE, KeyCode::Delete},
        {"escape", SDLK_ESCAPE, KeyCode::Escape},
        {"tab", SDLK_TAB, KeyCode::Tab},
        {"left shift", SDLK_LSHIFT, KeyCode::Shift},
        {"right shift", SDLK_RSHIFT, KeyCode::Shift},
        {"right ctrl", SDLK_RCTRL, KeyCode::Ctrl},
        {"alt", SDLK_LALT, KeyCode::Alt},
        {"up", SDLK_UP, KeyCode::Up},
        {"down", SDLK_DOWN, KeyCode::Down},
        {"left", SDLK_LEFT, KeyCode::Left},
        {"right", SDLK_RIGHT, KeyCode::Right},
        {"home", SDLK_HOME, KeyCode::Home},
        {"end", SDLK_END, KeyCode::End},
        {"page up", SDLK_PAGEUP, KeyCode::PageUp},
        {"page down", SDLK_PAGEDOWN, KeyCode::PageDown},
        {"insert", SDLK_INSERT, KeyCode::Insert},
        {"F1", SDLK_F1, KeyCode::F1},
        {"F10", SDLK_F10, KeyCode::F1 + 9},
        {"F12", SDLK_F12, KeyCode::F12},
        {"equals key gives plus", SDLK_EQUALS, '+'},
        {"comma", SDLK_COMMA, ','},
        {"minus", SDLK_MINUS, '-'},
        {"period", SDLK_PERIOD, '.'},
        {"semicolon as its virtual key", SDLK_SEMICOLON, 186},
        {"slash", SDLK_SLASH, 191},
        {"back quote", SDLK_BACKQUOTE, 192},
        {"left bracket", SDLK_LEFTBRACKET, 219},
        {"backslash", SDLK_BACKSLASH, 220},
        {"right bracket", SDLK_RIGHTBRACKET, 221},
        {"quote", SDLK_QUOTE, 222},
        {"caps lock", SDLK_CAPSLOCK, 20},
        {"keypad 1 is a digit, not a", SDLK_KP_1, '1'},
        {"keypad 4 is a digit, not d", SDLK_KP_4, '4'},
        {"keypad 0", SDLK_KP_0, '0'},
        {"keypad 9", SDLK_KP_9, '9'},
        {"keypad plus", SDLK_KP_PLUS, '+'},
        {"keypad minus", SDLK_KP_MINUS, '-'},
        {"keypad times", SDLK_KP_MULTIPLY, '*'},
        {"keypad divide", SDLK_KP_DIVIDE, '/'},
        {"keypad period", SDLK_KP_PERIOD, '.'},
        {"latin-1 letter of another layout", 0xe9, 0xe9},
        {"unknown: F13", SDLK_F13, 0},
        {"unknown: print screen", SDLK_PRINTSCREEN, 0},
        {"unknown: letter beyond Latin-1", 0x151, 0},
        {"unknown: control character", 1, 0},
        {"unknown: nothing", SDLK_UNKNOWN, 0},
    };
    for (const KeyCase& c : cases) {
        // Failures in all rows report the same source line; the name tells which row it was.
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT, so one wrong key does not hide the rows after it.
        EXPECT_EQ(translateVirtualKey(c.sdlKey), c.code);
    }
}
