// platform/VirtualKey.h
// The one table from the keys the window system reports to the key codes of Input (0 to 287). The
// window reports SDL key symbols, which follow the keyboard layout (the "q" key of an AZERTY keyboard
// reports "a"), so the codes mean what the keys type, digits and letters alike.
#pragma once

// Returns the key code of an SDL key symbol, or 0 for a key that has no code (nothing is delivered).
// Letters give "a" to "z", the digit row and the keypad digits give "0" to "9", the keypad operators
// their characters, and the US punctuation keys fixed codes from 186 to 222, so scripts name the same
// keys whatever the layout.
int translateVirtualKey(int sdlKey);
