// Loading and fully walking a level-sized document: TXmlReader beside pugixml. Both copy the text once,
// parse it in place and visit every node, name and attribute value.
#include "core/streams/TMemoryStream.h"
#include "core/data/TXmlReader.h"
#include "bench/WarmMemory.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstring>
#include <string>

namespace {


// About 10 MB in the shape of a level: nested groups of bodies with voxel shapes, lights and scripts.
const std::string& levelText()
{
    static const std::string text = [] {
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<scene version=\"1.4.0\" shadowVolume=\"200 100 200\">\n"
                          "\t<environment skybox=\"cloudy.dds\" fogColor=\"0.8 0.8 0.85\" sunBrightness=\"4\"/>\n";
        char record[2048];
        for (int i = 0; out.size() < 10u * 1024 * 1024; ++i) {
            std::snprintf(record, sizeof record,
                          "\t<group name=\"house %d\" pos=\"%.1f 0.0 %.2f\" rot=\"0.0 %d.0 0.0\">\n"
                          "\t\t<body tags=\"unbreakable nocull\" pos=\"1.5 2.25 -3.0\" dynamic=\"true\">\n"
                          "\t\t\t<vox file=\"LEVEL/props/crate%d.vox\" pos=\"0.1 0.2 0.3\" density=\"1.5\"/>\n"
                          "\t\t\t<voxbox size=\"10 4 10\" color=\"0.5 0.5 0.45\" material=\"wood\"/>\n"
                          "\t\t</body>\n"
                          "\t\t<light pos=\"0 3 0\" type=\"area\" color=\"1 0.9 0.8\" size=\"0.2 0.2\"/>\n"
                          "\t\t<script file=\"LEVEL/script/door.lua\">\n"
                          "\t\t\t<param name=\"speed\" value=\"2.5\"/>\n"
                          "\t\t</script>\n"
                          "\t\t<location desc=\"door &amp; hinge\" pos=\"%d.0 1.0 0.0\"/>\n"
                          "\t</group>\n",
                          i, i * 0.5, i * 0.25, i % 360, i % 50, i % 100);
            out += record;
        }
        return out + "</scene>\n";
    }();
    return text;
}

// Visits every node below and including the cursor; returns a sum over what it read.
size_t walkReader(TXmlReader& reader)
{
    size_t sum = 0;
    int depth = 0;
    for (;;) {
        if (reader.isValid()) {
            sum += size_t(reader.getName().length());
            const int count = reader.getAttributeCount();
            for (int i = 0; i < count; ++i)
                sum += size_t(reader.getAttributeName(i).length() + reader.getAttribute(i).length());
            reader.enter();
            ++depth;
            continue;
        }
        if (depth == 0)
            return sum;
        reader.leave();
        --depth;
        reader.next();
    }
}

size_t walkPugi(const pugi::xml_node& node)
{
    size_t sum = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        sum += std::strlen(child.name());
        for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
            sum += std::strlen(a.name()) + std::strlen(a.value());
        sum += walkPugi(child);
    }
    return sum;
}

void loadAndWalkTXmlReader(benchmark::State& state)
{
    const std::string& text = levelText();
    TMemoryStream source;
    source.writeData(text.data(), text.size());
    for (auto _ : state) {
        // One reader per document, as the loaders use it; pugixml gets a fresh document too.
        TXmlReader reader;
        source.setReadPosition(0);
        if (!reader.load(source, int(text.size())))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(walkReader(reader));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void loadAndWalkPugixml(benchmark::State& state)
{
    const std::string& text = levelText();
    for (auto _ : state) {
        pugi::xml_document document;
        if (!document.load_buffer(text.data(), text.size()))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(walkPugi(document));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

} // namespace

BENCHMARK(loadAndWalkTXmlReader)->Unit(benchmark::kMillisecond);
BENCHMARK(loadAndWalkPugixml)->Unit(benchmark::kMillisecond);
