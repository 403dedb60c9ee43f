// core/text/TVersion.h
// A three-part version number such as "0.4.6", as scene, registry and recorded-path files carry it: one
// byte per part and the text made of them. A default version is 0.0.0 with an empty text.
#pragma once
#include "core/text/TString.h"

#include <cstdint>

class TVersion
{
public:
    // Takes the parts before the first ".", between it and the next, and after that (up to any further
    // "."), each read as a decimal number the way the C runtime's atoi does (a part that is no number
    // counts as 0) and clamped to 0..255, so that the bytes and the text agree. Without two dots the
    // version is 0.0.0 (text "0.0.0").
    void parse(const TString& text);
    // Stores each part, clamped to 0..255, and the text "major.minor.patch".
    void set(int major, int minor, int patch);
    // -1, 0 or 1 comparing major, then minor, then patch.
    int compare(const TVersion& other) const;

    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;
    TString text;
};
