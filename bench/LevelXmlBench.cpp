// The game's level load through the editor's document: reading a 5 MB level into the entity tree
// (group overrides included) and writing it back resolved into memory, beside pugixml parsing the same
// text and walking every node and attribute, the floor for any reader built on a DOM.
#include "core/streams/TMemoryStream.h"
#include "editor/Editor.h"
#include "bench/WarmMemory.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <string>

namespace {

// About 5 MB of current-version level: layered groups with overrides, bodies, voxel shapes, lights,
// polygon triggers.
const std::string& levelText()
{
    // The text is built on the first call and then shared, so both benchmarks read identical bytes
    // and neither times the generation.
    static const std::string text = [] {
        std::string out = "<scene version=\"3\" id_=\"1\">\n\t<environment id_=\"2\" fogColor=\"0.8 0.8 0.85\"/>\n";
        char record[2048];
        // The size is tested before each group, so the text passes 5 MiB by less than one record
        // plus the closing lines. For i = 20 the group gets id 200, pos "10.0 0.0 5.00" and layer
        // "day" (20 % 3 is 2), its children ids 201 to 205, and its model is crate3 (20 % 17).
        for (int i = 0; out.size() < 5u * 1024 * 1024; ++i) {
            std::snprintf(record, sizeof record,
                          "\t<group id_=\"%d\" name=\"house %d\" pos=\"%.1f 0.0 %.2f\" rot=\"0.0 %d.0 0.0\" "
                          "layer=\"%s\" prop0=\"desc=house\">\n"
                          "\t\t<body id_=\"%d\" tags=\"unbreakable\" pos=\"1.5 2.25 -3.0\" dynamic=\"true\">\n"
                          "\t\t\t<vox id_=\"%d\" file=\"LEVEL/props/crate%d.vox\" pos=\"0.1 0.2 0.3\" density=\"1.5\"/>\n"
                          "\t\t\t<voxbox id_=\"%d\" size=\"10 4 10\" color=\"0.5 0.5 0.45\" material=\"wood\"/>\n"
                          "\t\t</body>\n"
                          "\t\t<light id_=\"%d\" pos=\"0.0 3.0 0.0\" color=\"1 0.9 0.8\" scale=\"2\"/>\n"
                          "\t\t<trigger id_=\"%d\" type=\"polygon\"><vertex pos=\"0 0\"/><vertex pos=\"4 0\"/>"
                          "<vertex pos=\"4 4\"/></trigger>\n"
                          "\t</group>\n",
                          10 * i, i, i * 0.5, i * 0.25, i % 360, i % 3 ? "day" : "night -rain", 10 * i + 1, 10 * i + 2,
                          i % 17, 10 * i + 3, 10 * i + 4, 10 * i + 5);
            out += record;
        }
        out += "\t<layers><layer name=\"day\" visible=\"true\"/><layer name=\"night\" visible=\"false\"/></layers>\n";
        out += "</scene>\n";
        return out;
    }();
    return text;
}

void BM_EditorReadAndResolve(benchmark::State& state)
{
    const std::string& text = levelText();
    Editor editor;
    for (auto _ : state) {
        // Deleting the previous document is not part of the load.
        state.PauseTiming();
        // The input stream is also refilled while the clock is stopped, so copying 5 MB into it is
        // not counted.
        editor.clearTree();
        TMemoryStream in;
        in.write(text.data(), text.size());
        state.ResumeTiming();
        editor.root = editor.readXml(in, static_cast<int>(text.size()));
        TMemoryStream out;
        // A failed write or an empty result ends the run with an error; otherwise a load that did
        // nothing would be reported as a very fast one.
        if (!editor.writeLevelXml(out, editor.root, true) || out.size() == 0) {
            state.SkipWithError("the level was not read and written");
            return;
        }
        benchmark::DoNotOptimize(out.size());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    // The rate counts input bytes over all iterations, not the size of the resolved output, so it
    // compares directly with the pugixml figure.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_EditorReadAndResolve)->Unit(benchmark::kMillisecond);

// Adds up the lengths of element names, attribute names and attribute values, depth first, so that
// every one of these strings is really read. A vertex element with pos "4 0" gives 6 + 3 + 3 = 12.
// Recursion goes as deep as the elements nest, which is shallow in this level.
size_t walk(const pugi::xml_node& node)
{
    size_t sum = std::char_traits<char>::length(node.name());
    for (const pugi::xml_attribute& a : node.attributes())
        sum += std::char_traits<char>::length(a.name()) + std::char_traits<char>::length(a.value());
    for (const pugi::xml_node& child : node.children())
        sum += walk(child);
    return sum;
}

void BM_PugixmlParseAndWalk(benchmark::State& state)
{
    const std::string& text = levelText();
    for (auto _ : state) {
        pugi::xml_document document;
        // load_buffer parses a private copy, so the shared text stays intact for the next
        // iteration.
        if (!document.load_buffer(text.data(), text.size())) {
            state.SkipWithError("pugixml did not parse the level");
            return;
        }
        // Consuming the sum keeps the compiler from dropping the walk.
        benchmark::DoNotOptimize(walk(document));
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PugixmlParseAndWalk)->Unit(benchmark::kMillisecond);

} // namespace
