/*
 * Decodes zero-terminated UTF-8 into code points, one sequence per turn of the loop. Results are
 * appended to out without clearing it, and those decoded before a failure stay there.
 */
#include "graphics/Utf8.h"

#include "core/system/Print.h"
#include "core/text/TString.h"

namespace {

void printMalformed(const char* text)
{
    printText(TString("Malformed unicode ") + text + "\n");
}

} // namespace

bool decodeUtf8(const char* text, TArray<uint32_t>& out)
{
    // Read as unsigned so that bytes from 0x80 up do not turn negative.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    int i = 0;
    while (bytes[i] != 0) {
        const uint32_t lead = bytes[i];
        int length;
        uint32_t codepoint;
        if (lead < 0x80) {
            length = 1;
            codepoint = lead;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codepoint = lead & 0x07;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codepoint = lead & 0x0F;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codepoint = lead & 0x1F;
        } else {
            // Reached by a continuation byte in lead position (0x80 to 0xBF) and by 0xF8 and
            // above.
            printMalformed(text);
            return false;
        }
        // The continuation bytes are read one by one so that a zero (the end of the text) is seen before
        // anything after it.
        for (int k = 1; k < length; k++) {
            const uint32_t continuation = bytes[i + k];
            if (continuation == 0) {
                printMalformed(text);
                return false;
            }
            // Each turn adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            codepoint = (codepoint << 6) | (continuation & 0x3F);
        }
        // Only a multi-byte sequence such as C0 80 gets here with 0, as a plain zero ends the
        // loop.
        if (codepoint == 0)
            return false;
        out.append(codepoint);
        i += length;
    }
    return true;
}
