#include "core/text/TVersion.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The decimal number at the start of text as atoi reads it, without atoi's undefined overflow: strtol
// saturates, and the clamp that follows takes care of the rest.
int partValue(const char* text)
{
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, 0, 255));
}

}

void TVersion::parse(const TString& text)
{
    const int a = text.find(".", 0, true);
    const int b = a < 0 ? -1 : text.find(".", a + 1, true);
    if (a < 0 || b < 0) {
        set(0, 0, 0);
        return;
    }
    // Each conversion stops at the "." that ends its part.
    const char* chars = text.c_str();
    set(partValue(chars), partValue(chars + a + 1), partValue(chars + b + 1));
}

void TVersion::set(int newMajor, int newMinor, int newPatch)
{
    newMajor = std::clamp(newMajor, 0, 255);
    newMinor = std::clamp(newMinor, 0, 255);
    newPatch = std::clamp(newPatch, 0, 255);
    major = static_cast<uint8_t>(newMajor);
    minor = static_cast<uint8_t>(newMinor);
    patch = static_cast<uint8_t>(newPatch);
    text = TString() + newMajor + "." + newMinor + "." + newPatch;
}

int TVersion::compare(const TVersion& other) const
{
    const int mine[3] = {major, minor, patch};
    const int theirs[3] = {other.major, other.minor, other.patch};
    for (int i = 0; i < 3; i++) {
        if (mine[i] != theirs[i])
            return mine[i] < theirs[i] ? -1 : 1;
    }
    return 0;
}
