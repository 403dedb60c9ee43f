// Random bytes as a registry file: loading must never crash, and whatever loads must save to a file that
// loads again with the same values.
#include "core/files/FileSystem.h"
#include "core/data/Registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A folder of this process's own, removed when libFuzzer ends the process with exit. The path lives in a
// plain array, which no destructor takes away before the exit handler runs.
char folderPath[] = "/tmp/brokvale-registry-fuzz-XXXXXX";

const std::string& folder()
{
    static const std::string path = [] {
        if (!mkdtemp(folderPath))
            std::abort();
        std::atexit([] { deletePath(TString(folderPath), true); });
        return std::string(folderPath);
    }();
    return path;
}

// Whether saved's children are a subsequence of original's, each with the same name, value and subtree:
// saving leaves out only the nodes whose names cannot be element names.
bool sameTree(const RegistryNode* saved, const RegistryNode* original)
{
    if (saved->name.compare(original->name, true) != 0 || saved->value.compare(original->value, true) != 0)
        return false;
    const RegistryNode* candidate = original->firstChild;
    for (const RegistryNode* child = saved->firstChild; child; child = child->nextSibling) {
        while (candidate && candidate->name.compare(child->name, true) != 0)
            candidate = candidate->nextSibling;
        if (!candidate || !sameTree(child, candidate))
            return false;
        candidate = candidate->nextSibling;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TString input = (folder() + "/input.xml").c_str();
    const TString output = (folder() + "/output.xml").c_str();
    FILE* file = std::fopen(input.c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    Registry registry;
    if (!registry.load("savegame", input))
        return 0;
    // Whatever loaded lies within the reader's depth, so the file written keeps every node with a name.
    if (!registry.save("savegame", output))
        __builtin_trap();
    Registry reloaded;
    if (!reloaded.load("savegame", output))
        __builtin_trap();
    if (!sameTree(reloaded.findNode("savegame", false), registry.findNode("savegame", false)))
        __builtin_trap();
    return 0;
}
