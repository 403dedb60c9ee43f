// Random source lines through the tweak-value parsers: the line reader (from a file, as the reload reads
// the program's sources), and the number, vector and colour parsers. Nothing may crash; a text that is
// refused leaves the values untouched; the text of a use site is trimmed and its parentheses balance.
#include "core/math/TColor.h"
#include "core/system/TTweakTable.h"
#include "core/text/TString.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

std::string scratchFile()
{
    return "/tmp/brokvale-tweak-fuzz-" + std::to_string(getpid()) + ".cpp";
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const int line = 1 + data[0] % 4;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    // The line reader goes through a file, as it does for the program's sources.
    const std::string path = scratchFile();
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        const TString inside = readTweakText(path.c_str(), line);
        const char* c = inside.c_str();
        const int length = inside.length();
        if (length > 0 && (c[0] == ' ' || c[0] == '\t' || c[length - 1] == ' ' || c[length - 1] == '\t'))
            __builtin_trap();
        int depth = 0;
        for (int i = 0; i < length; i++) {
            depth += c[i] == '(' ? 1 : c[i] == ')' ? -1 : 0;
            if (depth < 0)
                __builtin_trap();
        }
        if (depth != 0)
            __builtin_trap();
        unlink(path.c_str());
    }

    // The parsers take the text as it stands, zero bytes cut it short as in a C string.
    const TString source(text.c_str());
    parseTweakFloat(source);
    const char* typeNames[] = {"TVec2", "TVec3", "TVec4", "TColor"};
    for (int count = 2; count <= 4; count++) {
        const float sentinel = 12345.0f;
        float values[4] = {sentinel, sentinel, sentinel, sentinel};
        if (!parseTweakVector(typeNames[count - 2], count, source, values)) {
            for (float v : values) {
                if (std::memcmp(&v, &sentinel, sizeof v) != 0)
                    __builtin_trap();
            }
        }
    }
    TColor colour(0.25f, 0.5f, 0.75f, 1.0f);
    if (!parseTweakColor(source, colour) &&
        (colour.r != 0.25f || colour.g != 0.5f || colour.b != 0.75f || colour.a != 1.0f))
        __builtin_trap();
    return 0;
}
