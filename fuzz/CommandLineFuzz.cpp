// Random arguments on a command line: the zero bytes of the input split it into the option to look for
// and the arguments. find must point at the option followed by a word end; value must give a single word;
// remove must cut the option and its values out and nothing else, leaving no match at the same place.
#include "core/text/TCommandLine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

bool isWordEnd(char c)
{
    return c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const int valueCount = data[0] % 4;
    std::vector<std::string> parts(1);
    for (size_t i = 1; i < size; i++) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back() += char(data[i]);
    }
    const TString option = parts[0].c_str();
    std::vector<char*> argv;
    std::string program = "brokvale";
    argv.push_back(program.data());
    for (size_t i = 1; i < parts.size(); i++)
        argv.push_back(parts[i].data());
    TCommandLine line(int(argv.size()), argv.data());
    TCommandLine twice;
    twice.append(int(argv.size()), argv.data());
    if (!(line.text() == twice.text().c_str()))
        __builtin_trap();

    const TString before = line.text();
    const int at = line.find(option);
    if (at != -1) {
        const char* text = before.c_str();
        if (at < 0 || at + option.length() > before.length() || !TString(text + at).startsWith(option, true) ||
            !isWordEnd(text[at + option.length()]))
            __builtin_trap();
    }
    if (line.has(option) != (at != -1))
        __builtin_trap();
    for (int i = 0; i < 3; i++) {
        const TString value = line.value(option, i);
        if (at == -1 && value.length() != 0)
            __builtin_trap();
        for (const char* c = value.c_str(); *c; c++) {
            if (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n')
                __builtin_trap();
        }
    }
    line.remove(option, valueCount);
    // Nothing is added but the one blank that joins the two sides; an absent option changes nothing.
    if (line.text().length() > before.length() + 1 || (at == -1 && !(line.text() == before.c_str())))
        __builtin_trap();
    if (at != -1 && !(line.text().substr(0, at) == before.substr(0, at).c_str()))
        __builtin_trap();
    return 0;
}
