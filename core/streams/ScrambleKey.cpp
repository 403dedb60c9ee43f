/*
 * Holds the two mixing texts and applies them to buffers; the mask depends only on a byte's file
 * offset, so a file can be processed in slices, in any order, when each slice passes its own
 * offset.
 */
#include "core/streams/ScrambleKey.h"

#include <cstring>

namespace {

// Chosen for this project; any hexadecimal texts of these lengths would serve.
const char defaultA[] =
    "cBe6bA2ce0aD9DEC1ede6c334A38826C4aa9a919e437eC9Ef2bDa641B5cBC618"
    "dA6741de3f882A1edc6a84EAaCFC71bc65b538C78ABf748cA81D8a3457A7E9d0";
const char defaultB[] = "F26B49CFfA0dFd094CCCBfa7bc8B62B067c1B649cC083cbbA77eab61f";

// sizeof counts the terminating zero, hence the + 1; a shorter text would make the constructor's
// memcpy read past its end.
static_assert(sizeof(defaultA) == ScrambleKey::lengthA + 1, "key A has 128 characters");
static_assert(sizeof(defaultB) == ScrambleKey::lengthB + 1, "key B has 57 characters");

bool isHexText(const char* text, int length)
{
    if (!text || static_cast<int>(std::strlen(text)) != length)
        return false;
    for (int i = 0; i < length; i++) {
        const char c = text[i];
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit)
            return false;
    }
    return true;
}

}

ScrambleKey::ScrambleKey()
{
    std::memcpy(mA, defaultA, lengthA);
    std::memcpy(mB, defaultB, lengthB);
}

bool ScrambleKey::set(const char* a, const char* b)
{
    // Both texts are checked before either is copied, so a refused pair leaves no half-changed
    // key.
    if (!isHexText(a, lengthA) || !isHexText(b, lengthB))
        return false;
    std::memcpy(mA, a, lengthA);
    std::memcpy(mB, b, lengthB);
    return true;
}

void unscrambleBuffer(char* data, uint64_t position, uint64_t length, const ScrambleKey& key)
{
    // With position 130 the first byte uses A[2] and B[16].
    for (uint64_t i = 0; i < length; i++)
        data[i] = static_cast<char>(static_cast<uint8_t>(data[i]) ^ key.maskAt(position + i));
}
