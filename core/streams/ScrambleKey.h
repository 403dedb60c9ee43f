// core/streams/ScrambleKey.h
// The two texts that scramble the data folder's ".bve" twins: the byte at file offset p is stored as
// plain ^ A[p mod 128] ^ B[p mod 57], mixing in the character codes (48..102) of two texts of 128 and 57
// hexadecimal digit characters. Applying the rule twice gives the plain bytes back.
// This only hides assets from casual reading: the pattern repeats every 7,296 bytes and the texts ship
// with the program, so it protects nothing and nothing may rely on it for secrecy.
// The texts are a setting: a default-made key holds the project's own texts (the twins in data/ are made
// with them); a build whose data folder was scrambled with other texts hands those to set.
// Threads: a key is a plain value; reading it from several threads is fine.
#pragma once
#include <cstdint>

class ScrambleKey
{
public:
    static const int lengthA = 128;
    static const int lengthB = 57;

    // The project's default texts.
    ScrambleKey();

    // Replaces both texts. False, and the key unchanged, unless a has exactly 128 and b exactly 57
    // characters, all hexadecimal digits (either case).
    bool set(const char* a, const char* b);

    // The value mixed into the byte at file offset position.
    uint8_t maskAt(uint64_t position) const
    {
        return static_cast<uint8_t>(mA[position % lengthA] ^ mB[position % lengthB]);
    }

private:
    char mA[lengthA];
    char mB[lengthB];
};

// Applies the rule in place to length bytes whose first byte lies at file offset position. The same call
// scrambles plain bytes and unscrambles stored ones.
void unscrambleBuffer(char* data, uint64_t position, uint64_t length, const ScrambleKey& key);
