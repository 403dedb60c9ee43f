// The text string beside std::string on the work it does most: building messages from short pieces,
// comparing short keys (each against another key and against an equal copy) and hashing them for maps.
// The counters (message length, sum of compare signs, keys hashed) let the table script check that both
// sides did the same work.
#include "core/text/TString.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Appended in this order the pieces give one 32-character line (5+2+3+2+1+3+3+1+5+4+3), so both
// append runs should report a length of 32. Changing a piece changes that figure on both sides
// alike.
const char* const pieces[] = {"Bank ", "16", "b:\t", "12", "/", "128", "  (", "9", "% of ", "2048", "b)\n"};

const char* const keys[] = {
    "options.gfx.fov", "savegame.level", "game.path",     "body",      "shape",       "vox",
    "rot",             "pos",            "tags",          "unbreakable", "game.version", "nocull",
    "light",           "location",       "joint",         "water",     "trigger",     "vehicle",
    "wheel",           "screen",         "script",        "prismel",   "voxbox",      "boundary",
    "spawnpoint",      "environment",    "group",         "rope",      "compound",    "desc",
    "inherittags",     "options.audio",
};
// Taken from the array itself, 32 at present, so a key added above is picked up by the loops and
// the item counts.
const int keyCount = sizeof keys / sizeof keys[0];

// The two compares differ in magnitude ("ab" vs "b" is -1 here, any negative number there); their signs
// must agree.
int sign(int value)
{
    // Each comparison yields 0 or 1, so -3 gives 0 - 1 = -1, 5 gives 1 - 0 = 1, and 0 stays 0.
    return (value > 0) - (value < 0);
}

// String must be constructible from a C string, as emplace_back builds each element straight from
// the key. The benchmarks call this before their timed loops, so the vector's growth costs them
// nothing.
template <class String>
std::vector<String> makeKeys()
{
    std::vector<String> result;
    for (const char* key : keys) {
        result.emplace_back(key);
    }
    return result;
}

void appendPiecesTString(benchmark::State& state)
{
    int64_t length = 0;
    for (auto _ : state) {
        // The message starts empty in each iteration, so its construction, growth and destruction
        // are all part of the measured time.
        TString message;
        for (const char* piece : pieces) {
            message += piece;
        }
        benchmark::DoNotOptimize(message.c_str());
        // Measured with strlen on both sides, so the scan adds the same kind of work to each and
        // the length comes from the actual characters. The last iteration's value is reported.
        length = int64_t(std::strlen(message.c_str()));
    }
    state.counters["length"] = double(length);
}

void appendPiecesStdString(benchmark::State& state)
{
    int64_t length = 0;
    for (auto _ : state) {
        std::string message;
        for (const char* piece : pieces) {
            message += piece;
        }
        benchmark::DoNotOptimize(message.c_str());
        length = int64_t(std::strlen(message.c_str()));
    }
    state.counters["length"] = double(length);
}

void compareKeysTString(benchmark::State& state)
{
    const std::vector<TString> strings = makeKeys<TString>();
    // Built by a second makeKeys call, so an equal pair is two separately constructed strings and
    // not one object compared with itself.
    const std::vector<TString> copies = makeKeys<TString>();
    int signs = 0;
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < keyCount; i++) {
            // The partner index runs 3, 10, 17 and so on. With 32 keys, 7 shares no factor with
            // the count, so each key is a partner once, and i * 7 + 3 never lands on i itself
            // because 6 * i + 3 is odd. Recheck this when the number of keys changes.
            sum += sign(strings[i].compare(strings[(i * 7 + 3) % keyCount], true));
            // An equal pair must add 0, so a wrong result here shifts the sum away from the other
            // side's.
            sum += sign(strings[i].compare(copies[i], true));
        }
        benchmark::DoNotOptimize(sum);
        signs = sum;
    }
    state.counters["signs"] = signs;
    state.SetItemsProcessed(state.iterations() * keyCount * 2);
}

void compareKeysStdString(benchmark::State& state)
{
    const std::vector<std::string> strings = makeKeys<std::string>();
    const std::vector<std::string> copies = makeKeys<std::string>();
    int signs = 0;
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < keyCount; i++) {
            sum += sign(strings[i].compare(strings[(i * 7 + 3) % keyCount]));
            sum += sign(strings[i].compare(copies[i]));
        }
        benchmark::DoNotOptimize(sum);
        signs = sum;
    }
    state.counters["signs"] = signs;
    state.SetItemsProcessed(state.iterations() * keyCount * 2);
}

void hashKeysTString(benchmark::State& state)
{
    const std::vector<TString> strings = makeKeys<TString>();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const TString& s : strings) {
            sum += s.hash();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * keyCount);
    // Only the number of keys is reported, since two different hash functions have no reason to
    // give equal sums. The sum exists to keep the hash calls from being optimised away, and its
    // unsigned wrap-around is harmless.
    state.counters["keys"] = keyCount;
}

void hashKeysStdHash(benchmark::State& state)
{
    const std::vector<std::string> strings = makeKeys<std::string>();
    const std::hash<std::string_view> hasher;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const std::string& s : strings) {
            // The view refers to the string's own characters, so no copy is timed with the hash.
            sum += hasher(std::string_view(s));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * keyCount);
    state.counters["keys"] = keyCount;
}

} // namespace

BENCHMARK(appendPiecesTString);
BENCHMARK(appendPiecesStdString);
BENCHMARK(compareKeysTString);
BENCHMARK(compareKeysStdString);
BENCHMARK(hashKeysTString);
BENCHMARK(hashKeysStdHash);
