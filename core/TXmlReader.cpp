// core/TXmlReader.cpp
// rapidxml reports parse errors by exception; this file is the one place that catches one, and none
// leaves it.
#include "core/TXmlReader.h"

#include "core/Assert.h"
#include "core/Memory.h"
#include "core/TArray.h"
#include "core/TFileInputStream.h"
#include "core/TMemoryStream.h"

#include <rapidxml/rapidxml.hpp>

#include <cstring>
#include <new>

using XmlNode = rapidxml::xml_node<char>;
using XmlAttribute = rapidxml::xml_attribute<char>;

struct TXmlReader::State
{
    XmlNode* current = nullptr;
    TArray<XmlNode*, 32> stack;
    TArray<XmlAttribute*, 32> attributes;
    bool attributesCollected = false;
    rapidxml::xml_document<char> document;
    TString error;
    TMemoryStream text;

    // Drops the document and everything that points into it.
    void forget()
    {
        current = nullptr;
        stack.clear();
        attributes.clear();
        attributesCollected = false;
        error = "";
        document.clear();
        text.clear();
    }
};

namespace {

// The parser recurses once per level of nesting. Real documents stay far below this depth; a hostile or
// broken one nested a few ten thousand levels deep would otherwise exhaust the stack.
constexpr int maxDepth = 1024;

// The separator between the line number and the excerpt: a blank, U+2013 and U+00A0.
constexpr const char* errorSeparator = " \xE2\x80\x93\xC2\xA0";
constexpr int maxExcerpt = 63;

using Tables = rapidxml::internal::lookup_tables<0>;

bool isBlank(char c)
{
    return Tables::lookup_whitespace[static_cast<unsigned char>(c)] != 0;
}

bool isElementNameChar(char c)
{
    return Tables::lookup_node_name[static_cast<unsigned char>(c)] != 0;
}

bool isAttributeNameChar(char c)
{
    return Tables::lookup_attribute_name[static_cast<unsigned char>(c)] != 0;
}

const char* skipBlanks(const char* p)
{
    while (isBlank(*p))
        ++p;
    return p;
}

// The text after the next occurrence of marker, or null when there is none.
const char* skipPast(const char* p, const char* marker)
{
    const char* found = std::strstr(p, marker);
    return found ? found + std::strlen(marker) : nullptr;
}

const char* skipDoctype(const char* p)
{
    while (*p != '>') {
        if (*p == '\0')
            return nullptr;
        if (*p != '[') {
            ++p;
            continue;
        }
        ++p;
        for (int depth = 1; depth > 0; ++p) {
            if (*p == '\0')
                return nullptr;
            if (*p == '[')
                ++depth;
            else if (*p == ']')
                --depth;
        }
    }
    return p + 1;
}

// Walks text with the grammar rapidxml uses under its default flags and returns the '<' of the first
// element that opens more than maxDepth levels deep, or null when there is none. The walk stops wherever
// the parser would stop with an error, so everything the parser would recurse into has been measured.
const char* findTooDeepElement(const char* p)
{
    if (static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
        static_cast<unsigned char>(p[2]) == 0xBF)
        p += 3;
    int depth = 0;
    for (;;) {
        p = skipBlanks(p);
        if (*p != '<') {
            // Outside every element only markup may follow; inside, text runs up to the next '<'.
            if (depth == 0)
                return nullptr;
            p = std::strchr(p, '<');
            if (!p)
                return nullptr;
        }
        if (depth > 0 && p[1] == '/') {
            p += 2;
            while (isElementNameChar(*p))
                ++p;
            p = skipBlanks(p);
            if (*p != '>')
                return nullptr;
            ++p;
            --depth;
            continue;
        }
        const char* start = p++;
        if (*p == '?') {
            p = skipPast(p + 1, "?>");
        } else if (*p == '!') {
            if (p[1] == '-' && p[2] == '-')
                p = skipPast(p + 3, "-->");
            else if (std::strncmp(p + 1, "[CDATA[", 7) == 0)
                p = skipPast(p + 8, "]]>");
            else if (std::strncmp(p + 1, "DOCTYPE", 7) == 0 && isBlank(p[8]))
                p = skipDoctype(p + 9);
            else
                p = skipPast(p + 1, ">");
        } else {
            const char* name = p;
            while (isElementNameChar(*p))
                ++p;
            if (p == name)
                return nullptr;
            p = skipBlanks(p);
            while (isAttributeNameChar(*p)) {
                while (isAttributeNameChar(*p))
                    ++p;
                p = skipBlanks(p);
                if (*p != '=')
                    return nullptr;
                p = skipBlanks(p + 1);
                const char quote = *p;
                if (quote != '"' && quote != '\'')
                    return nullptr;
                // Values are short: a plain loop beats strchr here.
                ++p;
                while (*p != quote) {
                    if (*p == '\0')
                        return nullptr;
                    ++p;
                }
                p = skipBlanks(p + 1);
            }
            if (*p == '/' && p[1] == '>') {
                p += 2;
            } else if (*p == '>') {
                ++p;
                if (++depth > maxDepth)
                    return start;
            } else {
                return nullptr;
            }
        }
        if (!p)
            return nullptr;
    }
}

TString errorText(const char* message, const char* text, const char* textEnd, const char* where)
{
    int line = 1;
    TString excerpt;
    if (where && where >= text && where <= textEnd) {
        for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\n', where - p))); ++p)
            ++line;
        int length = static_cast<int>(strnlen(where, maxExcerpt));
        if (const void* lineFeed = std::memchr(where, '\n', length))
            length = static_cast<int>(static_cast<const char*>(lineFeed) - where);
        excerpt = TString(where, length);
    }
    return TString("Parse error: ") + message + "\n" + "Line: " + line + errorSeparator + excerpt;
}

} // namespace

TXmlReader::TXmlReader()
    : mState(new (memAlloc(sizeof(State))) State())
{
    mState->document.set_allocator(memAlloc, memFree);
}

TXmlReader::TXmlReader(TInputStream& stream, int size)
    : TXmlReader()
{
    load(stream, size);
}

TXmlReader::TXmlReader(const TString& path)
    : TXmlReader()
{
    load(path);
}

TXmlReader::~TXmlReader()
{
    mState->~State();
    memFree(mState);
}

bool TXmlReader::load(TInputStream& stream, int size)
{
    State& s = *mState;
    s.forget();
    // The document is read straight into storage of its own size plus the terminator. A short read is a
    // failure: the partial copy would parse as a different, shorter document.
    bool copied = false;
    if (size >= 0 && s.text.resize(uint64_t(size) + 1)) {
        copied = stream.readData(s.text.data(), uint64_t(size));
        s.text.data()[size] = 0;
    }
    if (!copied) {
        s.forget();
        s.error = "Read error: the document could not be read whole";
        return false;
    }

    char* text = reinterpret_cast<char*>(s.text.data());
    const char* textEnd = text + size;
    if (const char* tooDeep = findTooDeepElement(text)) {
        s.error = errorText("element nested too deeply", text, textEnd, tooDeep);
        return false;
    }
    try {
        s.document.parse<rapidxml::parse_default>(text);
    } catch (const rapidxml::parse_error& error) {
        s.error = errorText(error.what(), text, textEnd, error.where<char>());
        s.document.clear();
        return false;
    }
    s.current = s.document.first_node();
    return true;
}

bool TXmlReader::load(const TString& path)
{
    TFileInputStream file(path.c_str());
    if (!file.isOpen()) {
        // The previous document goes, as with a failed parse; a missing file has no error text.
        mState->forget();
        return false;
    }
    return load(file, file.size());
}

TString TXmlReader::getError() const
{
    return mState->error;
}

bool TXmlReader::isValid() const
{
    return mState->current != nullptr;
}

bool TXmlReader::enter()
{
    State& s = *mState;
    if (!s.current)
        return false;
    s.stack.append(s.current);
    s.current = s.current->first_node();
    s.attributesCollected = false;
    return true;
}

bool TXmlReader::next()
{
    State& s = *mState;
    TASSERT(s.current);
    s.current = s.current->next_sibling();
    s.attributesCollected = false;
    return s.current != nullptr;
}

bool TXmlReader::leave()
{
    State& s = *mState;
    if (s.stack.empty())
        return false;
    s.current = s.stack.removeAt(s.stack.count() - 1, true);
    s.attributesCollected = false;
    return true;
}

bool TXmlReader::push()
{
    State& s = *mState;
    if (!s.current)
        return false;
    s.stack.append(s.current);
    return true;
}

bool TXmlReader::pop()
{
    return leave();
}

void TXmlReader::reset()
{
    State& s = *mState;
    s.stack.clear();
    s.attributesCollected = false;
    s.current = s.document.first_node();
}

bool TXmlReader::selectChild(const TString& name)
{
    State& s = *mState;
    TASSERT(s.current);
    XmlNode* child = s.current->first_node(name.c_str(), name.length());
    if (!child)
        return false;
    s.current = child;
    s.attributesCollected = false;
    return true;
}

TString TXmlReader::getName() const
{
    const XmlNode* node = mState->current;
    return node ? TString(node->name(), int(node->name_size())) : TString();
}

TString TXmlReader::getValue() const
{
    const XmlNode* node = mState->current;
    return node ? TString(node->value(), int(node->value_size())) : TString();
}

int TXmlReader::getAttributeCount() const
{
    State& s = *mState;
    if (!s.current)
        return 0;
    if (!s.attributesCollected) {
        s.attributes.clear();
        for (XmlAttribute* a = s.current->first_attribute(); a; a = a->next_attribute())
            s.attributes.append(a);
        s.attributesCollected = true;
    }
    return s.attributes.count();
}

TString TXmlReader::getAttributeName(int index) const
{
    if (index < 0 || index >= getAttributeCount())
        return TString();
    const XmlAttribute* a = mState->attributes[index];
    return TString(a->name(), int(a->name_size()));
}

TString TXmlReader::getAttribute(int index) const
{
    if (index < 0 || index >= getAttributeCount())
        return TString();
    const XmlAttribute* a = mState->attributes[index];
    return TString(a->value(), int(a->value_size()));
}

namespace {

const XmlAttribute* findAttribute(const XmlNode* node, const TString& name)
{
    // A zero name size would make rapidxml measure the name itself; the empty name matches nothing
    // either way, since the parser gives every attribute a name.
    if (!node || name.length() == 0)
        return nullptr;
    return node->first_attribute(name.c_str(), name.length());
}

} // namespace

bool TXmlReader::getAttribute(const TString& name, TString& out) const
{
    const XmlAttribute* a = findAttribute(mState->current, name);
    if (!a)
        return false;
    out = TString(a->value(), int(a->value_size()));
    return true;
}

bool TXmlReader::getAttribute(const TString& name, int& out) const
{
    TString text;
    if (!getAttribute(name, text))
        return false;
    out = text.toInt();
    return true;
}

bool TXmlReader::getAttribute(const TString& name, float& out) const
{
    TString text;
    if (!getAttribute(name, text))
        return false;
    out = text.toFloat();
    return true;
}

bool TXmlReader::getAttribute(const TString& name, long long& out) const
{
    TString text;
    if (!getAttribute(name, text))
        return false;
    out = text.toInt64();
    return true;
}

bool TXmlReader::getAttribute(const TString& name, bool& out) const
{
    TString text;
    if (!getAttribute(name, text))
        return false;
    out = text == "true";
    return true;
}

bool TXmlReader::getAttribute(const TString& name, float* values, int count) const
{
    TString text;
    if (!getAttribute(name, text))
        return false;
    for (int i = 0; i < count; ++i)
        values[i] = text.token(i).toFloat();
    return true;
}

bool TXmlReader::hasAttribute(const TString& name) const
{
    return findAttribute(mState->current, name) != nullptr;
}
