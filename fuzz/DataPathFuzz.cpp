// Random asset names and level ids through the data and user path helpers, with confinement as the
// checked invariant: every path they accept, resolved step by step ("." and ".." with either slash as the
// separator, as the file functions take them), stays inside its folder, and a refusal is "".
#include "core/files/DataPath.h"
#include "core/files/FileSystem.h"
#include "core/text/TString.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>


namespace {

std::string userFolder;
char homeFolder[64];  // a plain array, so that it outlives the exit handler that removes the folder

// True when path, which must start with folder + "/", names something inside folder once its steps are
// resolved, without ever climbing above it on the way.
bool staysInside(const std::string& path, const std::string& folder)
{
    if (path.compare(0, folder.size() + 1, folder + "/") != 0)
        return false;
    int depth = 0;
    std::string word;
    for (size_t i = folder.size() + 1; i <= path.size(); i++) {
        const char c = i < path.size() ? path[i] : '/';
        if (c != '/' && c != '\\') {
            word += c;
            continue;
        }
        if (word == "..") {
            if (--depth < 0)
                return false;
        } else if (!word.empty() && word != ".") {
            depth++;
        }
        word.clear();
    }
    return true;
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The user folder goes below a scratch home of this process (userPath creates it), removed at exit.
    std::snprintf(homeFolder, sizeof(homeFolder), "/tmp/brokvale-path-fuzz-XXXXXX");
    if (!mkdtemp(homeFolder))
        std::abort();
    std::atexit([] { deletePath(TString(homeFolder), true); });
    setenv("HOME", homeFolder, 1);
    unsetenv("XDG_CONFIG_HOME");
    userFolder = std::string(homeFolder) + "/Documents/Brokvale";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    // A zero byte separates the level id from the name.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t zero = text.find('\0');
    const std::string levelId = zero == std::string::npos ? "" : text.substr(0, zero);
    const std::string name = zero == std::string::npos ? text : text.substr(zero + 1);
    const TString nameText(name.c_str());

    const TString data1 = dataPath(TString(levelId.c_str()), nameText);
    if (data1.length() > 0 && !staysInside(data1.c_str(), "data"))
        __builtin_trap();
    const TString user = userPath(TString(levelId.c_str()), nameText);
    if (user.length() > 0 && !staysInside(user.c_str(), userFolder))
        __builtin_trap();
    // The check the helpers rest on agrees with the resolution above.
    const bool absolute = name[0] == '/' || name[0] == '\\';
    if (isContainedPath(nameText) != (!absolute && staysInside("x/" + std::string(nameText.c_str()), "x")))
        __builtin_trap();
    return 0;
}
