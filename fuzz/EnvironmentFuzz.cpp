// Random bytes as the environment block of a scene file. Reading must never crash, must leave a sky path
// that stays inside the data folder, and a block that read whole must come back unchanged through a
// write and a second read.
#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/files/DataPath.h"
#include "core/streams/TMemoryStream.h"
#include "game/Environment.h"

// Reading prints a line for nearly every input: a sky path outside the data folder.
#include "fuzz/QuietStandardOutput.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

bool skyIsSafe(const TString& skybox)
{
    return skybox.length() == 0 || (skybox.startsWith("data/", true) && isContainedPath(skybox.substr(5)));
}

void writeBlock(const Environment& env, TMemoryStream& out)
{
    BinaryWriter writer(&out);
    env.write(writer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream stream;
    stream.writeData(data, size);
    BinaryReader reader(&stream);
    Environment env;
    env.read(reader);
    if (!skyIsSafe(env.skybox))
        __builtin_trap();
    if (reader.failed())
        return 0;

    TMemoryStream first;
    writeBlock(env, first);
    BinaryReader again(&first);
    Environment copy;
    copy.read(again);
    if (again.failed())
        __builtin_trap();
    TMemoryStream second;
    writeBlock(copy, second);
    first.setReadPosition(0);
    if (first.size() != second.size() || std::memcmp(first.data(), second.data(), first.size()) != 0)
        __builtin_trap();
    return 0;
}
