// platform/InputKeys.h
// The key codes of Input, 0 to 287. Codes 0 to 255 are characters or virtual keys: "0" to "9" are 48
// to 57, letters are always lower case "a" to "z" (97 to 122), space is 32. The named keys follow.
#pragma once

namespace KeyCode {
enum : int {
    Enter = 256,
    Backspace = 257,
    Delete = 258,
    Escape = 259,
    AnyShift = 260,    // pressed and released together with Shift or SecondShift
    Shift = 261,       // the code the window produces
    SecondShift = 262, // handled like Shift; the window never produces it
    Up = 263,
    Down = 264,
    Left = 265,
    Right = 266,
    Ctrl = 267,
    Home = 268,
    End = 269,
    PageUp = 270,
    PageDown = 271,
    Insert = 272,
    Tab = 273,
    F1 = 274, // F1 to F12 are 274 to 285
    F12 = 285,
    Alt = 286,
    Any = 287, // only for queries: is any entry set
    Count = 288,
};
} // namespace KeyCode
