// The progress file as a level that changes one progress key every frame makes the game save it: the
// whole "savegame" subtree written to a new file, flushed to the disk, renamed over "savegame.xml" and the
// folder flushed, once a frame. Arg: the bytes levels added to the file (values of "&", five bytes each
// once escaped). The folder is BROKVALE_BENCH_DIR when set (put it on the disk the player's documents
// are on), else the temporary folder.
#include "core/data/Registry.h"
#include "core/text/TString.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

void BM_SaveProgressChangedEveryFrame(benchmark::State& state)
{
    const char* dir = std::getenv("BROKVALE_BENCH_DIR");
    const fs::path folder =
        fs::path(dir ? dir : fs::temp_directory_path().string()) / ("brokvale-progress-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const TString path = (folder / "savegame.xml").c_str();

    Registry registry;
    registry.setString("savegame.mission.first.score", "1200");
    // Values of 1,000 "&": 5,000 bytes in the file each, with their element.
    const TString value(std::string(1000, '&').c_str());
    const int64_t fileBytes = state.range(0);
    for (int64_t i = 0, added = 0; added < fileBytes; ++i, added += 5000 + 40)
        registry.setString(TString("savegame.level.k") + int(i), value);
    int frame = 0;
    for (auto _ : state) {
        registry.setInt("savegame.level.frame", ++frame);
        if (!registry.save("savegame", path)) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    state.counters["file_kb"] = double(fs::file_size(path.c_str())) / 1024.0;
    fs::remove_all(folder);
}

BENCHMARK(BM_SaveProgressChangedEveryFrame)
    ->Arg(16 << 10)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMillisecond);

} // namespace
