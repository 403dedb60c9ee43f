// core/data/TXmlWriter.cpp
#include "core/data/TXmlWriter.h"

#include "core/memory/Memory.h"
#include "core/streams/TOutputStream.h"

#include <rapidxml/rapidxml.hpp>

#include <cstdio>
#include <cstring>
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

void putText(PrintSink& sink, const char* text, size_t length)
{
    // Whole runs go into the buffer at once; the buffer is handed on only when full.
    while (length > 0) {
        if (sink.used == int(sizeof sink.buffer))
            sink.flush();
        size_t room = sizeof sink.buffer - size_t(sink.used);
        if (room > length)
            room = length;
        std::memcpy(sink.buffer + sink.used, text, room);
        sink.used += int(room);
        text += room;
        length -= room;
    }
}

// Escapes what XML would change or misread. In attribute values tab, line feed and carriage return go as
// character references, since every conforming reader turns them raw into blanks; in element text a
// carriage return does, since readers turn line ends into line feeds. The quote that delimits the value
// is the one character of the two quotes escaped there (quote 0: element text, where both are).
void putEscaped(PrintSink& sink, const char* text, size_t length, char quote)
{
    // Runs of characters that need no escape are copied whole.
    size_t plain = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c != '<' && c != '>' && c != '&' && c != '"' && c != '\'' && c != '\r' && c != '\n' && c != '\t')
            continue;
        putText(sink, text + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '<': putText(sink, "&lt;", 4); break;
        case '>': putText(sink, "&gt;", 4); break;
        case '&': putText(sink, "&amp;", 5); break;
        case '"': quote == '\'' ? sink.put(c) : putText(sink, "&quot;", 6); break;
        case '\'': quote == '"' ? sink.put(c) : putText(sink, "&apos;", 6); break;
        case '\r': putText(sink, "&#13;", 5); break;
        case '\n': quote ? putText(sink, "&#10;", 5) : sink.put(c); break;
        case '\t': quote ? putText(sink, "&#9;", 4) : sink.put(c); break;
        default: sink.put(c); break;
        }
    }
    putText(sink, text + plain, length - plain);
}

void putTabs(PrintSink& sink, int count)
{
    for (int i = 0; i < count; ++i)
        sink.put('\t');
}

// Readers drop text made of blanks alone as layout; such a value goes out as character references.
void putText(PrintSink& sink, const XmlNode& node)
{
    const char* text = node.value();
    const size_t length = node.value_size();
    if (std::strspn(text, " \t\n\r") < length) {
        putEscaped(sink, text, length, 0);
        return;
    }
    char reference[8];
    for (size_t i = 0; i < length; ++i)
        putText(sink, reference, size_t(std::snprintf(reference, sizeof reference, "&#%d;", text[i])));
}

// One element and its subtree, one element per line, indented by one tab per level, each line ending in
// a line feed. indentFirst is false for an element that follows its parent's text on the same line.
void printElement(PrintSink& sink, const XmlNode& node, int level, bool indentFirst)
{
    if (indentFirst)
        putTabs(sink, level);
    sink.put('<');
    putText(sink, node.name(), node.name_size());
    for (const XmlAttribute* a = node.first_attribute(); a; a = a->next_attribute()) {
        sink.put(' ');
        putText(sink, a->name(), a->name_size());
        sink.put('=');
        // A value holding a double quote goes in single quotes, so that it stays readable.
        const char quote =
            std::memchr(a->value(), '"', a->value_size()) ? '\'' : '"';
        sink.put(quote);
        putEscaped(sink, a->value(), a->value_size(), quote);
        sink.put(quote);
    }
    const XmlNode* child = node.first_node();
    if (node.value_size() == 0 && !child) {
        putText(sink, "/>\n", 3);
        return;
    }
    sink.put('>');
    putText(sink, node);
    if (child) {
        // Text and children together: the first child follows the text directly, so that no layout
        // blanks join the text a reader gives back as the element's value.
        if (node.value_size() == 0)
            sink.put('\n');
        bool first = node.value_size() > 0;
        for (; child; child = child->next_sibling()) {
            printElement(sink, *child, level + 1, !first);
            first = false;
        }
        putTabs(sink, level);
    }
    putText(sink, "</", 2);
    putText(sink, node.name(), node.name_size());
    putText(sink, ">\n", 2);
}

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
    // Copied straight from the caller's text: no TString is built per attribute. Null reads as "".
    const char* valueText = text ? text : "";
    const int nameLength = name.length();
    const int valueLength = int(std::strlen(valueText));
    XmlAttribute* attribute =
        s.document.allocate_attribute(s.copy(name.c_str(), nameLength), s.copy(valueText, valueLength),
                                      size_t(nameLength), size_t(valueLength));
    s.current->append_attribute(attribute);
    return true;
}

namespace {

// The decimal text of value, as "%lld" prints it, at the end of a 32-byte buffer; returns its start.
// Every level node writes its id this way: no format string is parsed per attribute.
const char* integerText(long long value, char (&text)[32])
{
    char* s = text + sizeof text - 1;
    *s = 0;
    // Digits of the magnitude taken as unsigned, so that the lowest value has one too.
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    do {
        *--s = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (value < 0)
        *--s = '-';
    return s;
}

} // namespace

bool TXmlWriter::setAttribute(const TString& name, int value)
{
    char text[32];
    return setAttribute(name, integerText(value, text));
}

bool TXmlWriter::setAttribute(const TString& name, float value)
{
    return setAttribute(name, TString::fromFloat(value, 5).c_str());
}

bool TXmlWriter::setAttribute(const TString& name, long long value)
{
    char text[32];
    return setAttribute(name, integerText(value, text));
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
    for (const XmlNode* node = mState->document.first_node(); node; node = node->next_sibling())
        printElement(sink, *node, 0, true);
    sink.flush();
    return !sink.failed;
}
