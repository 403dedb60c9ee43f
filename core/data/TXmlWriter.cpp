// core/data/TXmlWriter.cpp
#include "core/data/TXmlWriter.h"

#include "core/memory/Memory.h"
#include "core/streams/TOutputStream.h"

#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>

#include <cstdio>
#include <iterator>
#include <new>

using XmlNode = rapidxml::xml_node<char>;
using XmlAttribute = rapidxml::xml_attribute<char>;

struct TXmlWriter::State
{
    XmlNode* current = nullptr;
    rapidxml::xml_document<char> document;

    // A copy of text in the document's memory, zero-terminated.
    char* copy(const char* text, int length) { return document.allocate_string(text, size_t(length) + 1); }
};

namespace {

// Collects the printer's characters and hands them to the stream 1024 at a time. After the first refused
// write nothing more is written: the output is lost either way, and save reports it.
struct PrintSink
{
    explicit PrintSink(TOutputStream& stream)
        : out(stream)
    {
    }

    TOutputStream& out;
    char buffer[1024];
    int used = 0;
    bool failed = false;

    void flush()
    {
        if (used > 0 && !failed && !out.writeData(buffer, uint64_t(used)))
            failed = true;
        used = 0;
    }
    void put(char c)
    {
        if (used == int(sizeof buffer))
            flush();
        buffer[used++] = c;
    }
};

// The output iterator the printer writes through: a handle on the sink, copied freely by the printer.
class PrintIterator
{
public:
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;

    explicit PrintIterator(PrintSink& sink)
        : mSink(&sink)
    {
    }
    PrintIterator& operator*() { return *this; }
    PrintIterator& operator++() { return *this; }
    PrintIterator& operator++(int) { return *this; }
    PrintIterator& operator=(char c)
    {
        mSink->put(c);
        return *this;
    }

private:
    PrintSink* mSink;
};

} // namespace

TXmlWriter::TXmlWriter()
    : mState(new (memAllocInternal(sizeof(State))) State())
{
    mState->document.set_allocator(memAlloc, memFree);
}

TXmlWriter::~TXmlWriter()
{
    mState->~State();
    memFree(mState);
}

bool TXmlWriter::enter(const TString& name)
{
    State& s = *mState;
    const int length = name.length();
    XmlNode* node = s.document.allocate_node(rapidxml::node_element, s.copy(name.c_str(), length), nullptr,
                                             size_t(length));
    XmlNode* parent = s.current ? s.current : &s.document;
    parent->append_node(node);
    s.current = node;
    return true;
}

bool TXmlWriter::leave()
{
    State& s = *mState;
    if (!s.current)
        return false;
    s.current = s.current->parent();
    return true;
}

bool TXmlWriter::setAttribute(const TString& name, const char* text)
{
    State& s = *mState;
    if (!s.current)
        return false;
    const TString value(text);
    const int nameLength = name.length();
    const int valueLength = value.length();
    XmlAttribute* attribute =
        s.document.allocate_attribute(s.copy(name.c_str(), nameLength), s.copy(value.c_str(), valueLength),
                                      size_t(nameLength), size_t(valueLength));
    s.current->append_attribute(attribute);
    return true;
}

bool TXmlWriter::setAttribute(const TString& name, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%i", value);
    return setAttribute(name, text);
}

bool TXmlWriter::setAttribute(const TString& name, float value)
{
    return setAttribute(name, TString::fromFloat(value, 5).c_str());
}

bool TXmlWriter::setAttribute(const TString& name, long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld", value);
    return setAttribute(name, text);
}

bool TXmlWriter::setAttribute(const TString& name, bool value)
{
    return setAttribute(name, value ? "true" : "false");
}

bool TXmlWriter::setAttribute(const TString& name, const float* values, int count)
{
    TString text;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        text += TString::fromFloat(values[i], 5);
    }
    return setAttribute(name, text.c_str());
}

bool TXmlWriter::setValue(const TString& text)
{
    State& s = *mState;
    if (!s.current)
        return false;
    const int length = text.length();
    s.current->value(s.copy(text.c_str(), length), size_t(length));
    return true;
}

bool TXmlWriter::removeAttribute(const TString& name)
{
    State& s = *mState;
    if (!s.current || name.length() == 0)
        return false;
    XmlAttribute* attribute = s.current->first_attribute(name.c_str(), name.length());
    if (!attribute)
        return false;
    s.current->remove_attribute(attribute);
    return true;
}

void TXmlWriter::reset()
{
    mState->document.clear();
    mState->current = nullptr;
}

bool TXmlWriter::save(TOutputStream& out)
{
    PrintSink sink(out);
    // Each top-level node is printed on its own: printing the document node would add a line feed of its
    // own after the last one.
    for (const XmlNode* node = mState->document.first_node(); node; node = node->next_sibling())
        rapidxml::print(PrintIterator(sink), *node, 0);
    sink.flush();
    return !sink.failed;
}
