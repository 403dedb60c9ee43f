// core/data/TXmlReader.cpp
// rapidxml reports parse errors by exception; this file is the one place that catches one, and none
// leaves it. The parser's allocation function below raises the same exception for a document nested too
// deeply, the one way rapidxml offers to stop a parse from outside.
#include "core/data/TXmlReader.h"

#include "core/system/Assert.h"
#include "core/memory/Memory.h"
#include "core/containers/TArray.h"
#include "core/files/LevelFile.h"
#include "core/streams/TMemoryStream.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <strings.h>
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

// The separator between the line number and the excerpt: a blank, U+2013 and U+00A0.
constexpr const char* errorSeparator = " \xE2\x80\x93\xC2\xA0";
constexpr int maxExcerpt = 63;

// rapidxml recurses once per level of nesting, so a document nested some ten thousand levels deep would
// run the thread out of stack. Every element takes memory from the document's pool, which asks for a new
// block at least every few hundred elements: the allocation function is where the stack used by the
// parse is measured. The pool passes it no context, so the limit lives with the thread while it parses.
// Stacks grow downwards on every machine the system runs on.
constexpr uintptr_t parseStackBudget = 1024 * 1024;
constexpr const char* tooDeepMessage = "element nested too deeply";
thread_local uintptr_t parseStackLimit = 0;

void* allocateInParse(std::size_t size)
{
    if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < parseStackLimit)
        throw rapidxml::parse_error(tooDeepMessage, nullptr);
    return memAlloc(size);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The parser's classes of characters in a start tag. An element's name ends only at a blank, "/", ">",
// "?" or a zero byte; an attribute's name also at "!", "<" and "=". Either may hold a quote.
bool isNameEnd(char c)
{
    return c == 0 || isBlank(c) || c == '/' || c == '>' || c == '?';
}

bool isAttributeNameEnd(char c)
{
    return isNameEnd(c) || c == '!' || c == '<' || c == '=';
}

// Null, or the opening quote of the first attribute value before where that ran away: a value whose
// closing quote was left out runs on to the next quote in the text, most often the opening quote of a
// later value, and the parser stops wherever the quotes that follow leave it, lines further down or at
// the end of the text. A value ran away when it is
// - still open at where;
// - holding a "<", which no value may hold (a tag it swallowed);
// - in the start tag the parser stopped in, and closed by a quote that follows a "=" (the next value's
//   opening quote) or is followed by something that cannot follow a value (that value's text).
// A value that holds a line end but none of these is no sign: values may span lines. The walk follows
// the parser's own reading of the markup up to where, which it has accepted, so a quote in text, in a
// comment, in a declaration or in a name is not taken for a value's.
const char* runawayValue(const char* text, const char* where)
{
    auto find = [where](const char* from, const char* what) {
        if (from >= where)
            return static_cast<const char*>(nullptr);
        return static_cast<const char*>(memmem(from, size_t(where - from), what, std::strlen(what)));
    };
    auto skipBlanks = [where](const char*& p) {
        while (p < where && isBlank(*p))
            ++p;
    };
    const char* p = text;
    while (p < where) {
        p = static_cast<const char*>(std::memchr(p, '<', size_t(where - p)));
        if (!p)
            return nullptr;
        const char* end = nullptr;
        if (std::strncmp(p, "<!--", 4) == 0) {
            end = find(p + 4, "-->");
        } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
            end = find(p + 9, "]]>");
        } else if (p[1] == '?') {
            end = find(p + 2, "?>");
        } else if (std::strncmp(p, "<!DOCTYPE", 9) == 0) {
            // The document type's internal subset, in brackets, may hold a ">".
            int depth = 0;
            for (end = p + 9; end < where && (*end != '>' || depth > 0); ++end)
                depth += *end == '[' ? 1 : (*end == ']' && depth > 0 ? -1 : 0);
            if (end == where)
                end = nullptr;
        } else if (p[1] == '!' || p[1] == '/') {
            end = find(p + 2, ">");
        }
        if (end) {
            p = end + 1;
            continue;
        }
        if (p[1] == '!' || p[1] == '/' || p[1] == '?')
            return nullptr;

        // A start tag: its name, then name="value" pairs up to its ">" or "/>".
        for (++p; p < where && !isNameEnd(*p); ++p) {
        }
        const char* suspect = nullptr;
        for (;;) {
            skipBlanks(p);
            if (p >= where)
                return suspect;
            if (isAttributeNameEnd(*p))
                break;
            while (p < where && !isAttributeNameEnd(*p))
                ++p;
            skipBlanks(p);
            if (p >= where || *p != '=')
                return suspect;
            ++p;
            skipBlanks(p);
            if (p >= where || (*p != '"' && *p != '\''))
                return suspect;
            const char* open = p;
            const char* close = static_cast<const char*>(std::memchr(open + 1, *open, size_t(where - open - 1)));
            if (!close || std::memchr(open + 1, '<', size_t(close - open - 1)))
                return open;
            const char* last = close;
            while (last > open + 1 && isBlank(last[-1]))
                --last;
            const char next = close[1];
            const bool closedByAnOpening = last > open + 1 && last[-1] == '=';
            const bool followedByText = !(next == 0 || isBlank(next) || next == '/' || next == '>');
            if (!suspect && (closedByAnOpening || followedByText))
                suspect = open;
            p = close + 1;
        }
        if (*p == '/')
            ++p;
        if (p >= where || *p != '>')
            return suspect;
        ++p;
    }
    return nullptr;
}

// The parser stops past the part that is broken, often on a later line: an element left without its ">"
// is found at the next element, a value left without its closing quote wherever the quotes that follow
// leave the parser. The author mends the part itself, so the error names where it starts:
// - a value that ran away (runawayValue): its opening quote;
// - a fault found at the end of the text, or at the first thing on its line: the last character before
//   it that is not a blank (in a file cut short, its last line);
// - a closing tag that does not match: the tag, from its "<";
// - any other fault, and text outside the root element ("expected <"), where the parser found it.
// text must be as the author wrote it: the parse in place writes into it.
const char* faultStart(const char* message, const char* text, const char* textEnd, const char* where)
{
    if (!where || where < text || where > textEnd)
        return where;
    if (const char* open = runawayValue(text, where))
        return open;
    if (std::strcmp(message, "expected <") == 0)
        return where;
    if (std::strcmp(message, "invalid closing tag name") == 0) {
        const char* tag = static_cast<const char*>(memrchr(text, '<', size_t(where - text)));
        return tag ? tag : where;
    }
    const char* lineStart = where;
    while (lineStart > text && lineStart[-1] != '\n' && isBlank(lineStart[-1]))
        --lineStart;
    if (where != textEnd && lineStart > text && lineStart[-1] != '\n')
        return where;
    const char* last = where;
    while (last > text && isBlank(last[-1]))
        --last;
    return last > text ? last - 1 : where;
}

// Line 0 and no excerpt when the error has no position in the text. The excerpt shows the text from
// where, or when the fault starts before it (place), from the tag that holds place: the last "<" on its
// line up to it, else the line's first character that is not a blank. An error at the end of a line or
// of the text has no text to show: the excerpt names the place instead, so that the dash never ends the
// line.
TString errorText(const char* message, const char* text, const char* textEnd, const char* where,
                  const char* place = nullptr)
{
    if (!where || where < text || where > textEnd)
        return TString("Parse error: ") + message + "\n" + "Line: 0";
    if (place && place != where && place >= text && place < where) {
        const char* lineStart = place;
        while (lineStart > text && lineStart[-1] != '\n')
            --lineStart;
        where = static_cast<const char*>(memrchr(lineStart, '<', size_t(place + 1 - lineStart)));
        if (!where) {
            where = lineStart;
            while (where < place && isBlank(*where))
                ++where;
        }
    }
    int line = 1;
    for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\n', where - p))); ++p)
        ++line;
    int length = static_cast<int>(strnlen(where, std::min<size_t>(maxExcerpt, size_t(textEnd - where))));
    if (const void* lineFeed = std::memchr(where, '\n', length))
        length = static_cast<int>(static_cast<const char*>(lineFeed) - where);
    TString excerpt(where, length);
    if (length == 0)
        excerpt = where < textEnd && *where != 0 ? "(the end of the line)" : "(the end of the text)";
    return TString("Parse error: ") + message + "\n" + "Line: " + line + errorSeparator + excerpt;
}

// XML reads every line end as a line feed: CRLF and a lone CR become LF, in place. Returns the new length.
// Runs before parsing, so a carriage return written as &#13; survives.
int normaliseLineEnds(char* text, int length)
{
    char* end = text + length;
    char* out = static_cast<char*>(std::memchr(text, '\r', size_t(length)));
    if (!out)
        return length;
    for (const char* in = out; in < end; ++in) {
        if (*in == '\r') {
            *out++ = '\n';
            if (in + 1 < end && in[1] == '\n')
                ++in;
        } else {
            *out++ = *in;
        }
    }
    *out = 0;
    return int(out - text);
}

bool sameLetters(const char* a, int length, const char* b)
{
    return int(std::strlen(b)) == length && strncasecmp(a, b, size_t(length)) == 0;
}

// Null when the text is UTF-8 (or ASCII, its subset); else the error message, naming the encoding. The
// text is read as UTF-8 whatever it declares, so any other encoding would come out garbled. A UTF-16 or
// UTF-32 document is told by its byte-order mark or by a zero byte among its first two. where is set to
// the place to show.
TString encodingProblem(const char* text, int length, const char*& where)
{
    where = text;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (length >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE)))
        return "encoding UTF-16 is not read, only UTF-8";
    if (length >= 2 && (bytes[0] == 0 || bytes[1] == 0))
        return "encoding UTF-16 or UTF-32 is not read, only UTF-8";
    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        text += 3;
        length -= 3;
    }
    if (length < 6 || std::strncmp(text, "<?xml", 5) != 0 || !std::strchr(" \t\n\r", text[5]))
        return TString();
    const char* end = static_cast<const char*>(memmem(text, size_t(length), "?>", 2));
    if (!end)
        return TString();
    const char* key = static_cast<const char*>(memmem(text, size_t(end - text), "encoding", 8));
    if (!key)
        return TString();
    const char* p = key + 8;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '='))
        ++p;
    if (p >= end || (*p != '"' && *p != '\''))
        return TString();
    const char* close = static_cast<const char*>(std::memchr(p + 1, *p, size_t(end - p - 1)));
    if (!close)
        return TString();
    const char* name = p + 1;
    const int nameLength = int(close - name);
    where = name;
    for (const char* accepted : {"UTF-8", "UTF8", "US-ASCII", "ASCII"}) {
        if (sameLetters(name, nameLength, accepted))
            return TString();
    }
    return TString("encoding ") + TString(name, nameLength) + " is not read, only UTF-8";
}

// Null when the parsed document has an element and nothing but elements at its top; else the message,
// with where set to the place to show. rapidxml keeps a CDATA section outside the root element as a
// nameless top-level node, and an empty document (or one of comments alone) as no node at all: either
// would leave the cursor on something that is not a root element.
const char* documentProblem(const rapidxml::xml_document<char>& document, const char* text, const char* textEnd,
                            const char*& where)
{
    bool hasElement = false;
    for (const XmlNode* node = document.first_node(); node; node = node->next_sibling()) {
        if (node->type() == rapidxml::node_element) {
            hasElement = true;
            continue;
        }
        // A CDATA node's value starts right after its opening "<![CDATA[".
        constexpr int cdataOpening = 9;
        const char* value = node->value();
        where = value - text >= cdataOpening && value <= textEnd ? value - cdataOpening : nullptr;
        return "character data outside the root element";
    }
    where = textEnd;
    return hasElement ? nullptr : "the document has no element";
}

// Whether an element of the document lies deeper than limit, the root element at 1. Iterative through
// the parent links.
bool nestedDeeperThan(const rapidxml::xml_document<char>& document, int limit)
{
    const XmlNode* node = document.first_node();
    int depth = 1;
    while (node) {
        if (node->type() == rapidxml::node_element && depth > limit)
            return true;
        if (const XmlNode* child = node->first_node()) {
            node = child;
            ++depth;
            continue;
        }
        while (!node->next_sibling()) {
            node = node->parent();
            if (--depth == 0)
                return false;
        }
        node = node->next_sibling();
    }
    return false;
}

} // namespace

TXmlReader::TXmlReader()
    : mState(new (memAllocInternal(sizeof(State))) State())
{
    mState->document.set_allocator(allocateInParse, memFree);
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
    const char* encodingWhere = nullptr;
    const TString encoding = encodingProblem(text, size, encodingWhere);
    if (encoding.length() > 0) {
        const TString error = errorText(encoding.c_str(), text, text + size, encodingWhere);
        s.forget();
        s.error = error;
        return false;
    }
    size = normaliseLineEnds(text, size);
    const char* textEnd = text + size;
    const uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    parseStackLimit = frame > parseStackBudget ? frame - parseStackBudget : 0;
    // The text is read twice: first leaving it as it was, so that a fault is placed in the text the author
    // wrote, then in place, which writes terminators and translated references into it. Only a numeric
    // character reference ("&#...;") is judged by the second reading alone, and its translation writes
    // into the text before the fault (a reference to a line feed makes one): a text that holds one keeps
    // a copy as written, for the error, while it is read in place.
    bool asWritten = true;
    TMemoryStream copy;
    try {
        // rapidxml accepts any closing tag name unless told to check them.
        s.document.parse<rapidxml::parse_non_destructive | rapidxml::parse_validate_closing_tags>(text);
        s.document.clear();
        if (memmem(text, size_t(size), "&#", 2) && copy.resize(uint64_t(size) + 1))
            std::memcpy(copy.data(), text, size_t(size) + 1);
        asWritten = false;
        s.document.parse<rapidxml::parse_validate_closing_tags>(text);
    } catch (const rapidxml::parse_error& error) {
        parseStackLimit = 0;
        const char* where = error.where<char>();
        if (asWritten) {
            s.error = errorText(error.what(), text, textEnd, where, faultStart(error.what(), text, textEnd, where));
        } else if (copy.size() > 0 && where && where >= text && where <= textEnd) {
            const char* copied = reinterpret_cast<const char*>(copy.data());
            s.error = errorText(error.what(), copied, copied + size, copied + (where - text));
        } else {
            s.error = errorText(error.what(), text, textEnd, where);
        }
        s.document.clear();
        return false;
    }
    parseStackLimit = 0;
    const char* where = nullptr;
    const char* problem = documentProblem(s.document, text, textEnd, where);
    if (!problem && nestedDeeperThan(s.document, maxDepth)) {
        problem = tooDeepMessage;
        where = nullptr;
    }
    if (problem) {
        const TString error = errorText(problem, text, textEnd, where);
        s.forget();
        s.error = error;
        return false;
    }
    s.current = s.document.first_node();
    return true;
}

bool TXmlReader::load(const TString& path)
{
    LevelFile file;
    if (!file.open(LevelFileKind::LevelXml, path)) {
        mState->forget();
        mState->error = file.refusal();
        return false;
    }
    // The level XML's bound is far below what an int holds.
    return load(file, int(file.size()));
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

const char* TXmlReader::nameText(int& length) const
{
    const XmlNode* node = mState->current;
    length = node ? int(node->name_size()) : 0;
    // A node without a name (text) has the parser's empty name, which is terminated too.
    return node ? node->name() : "";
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

int TXmlReader::getChildCount() const
{
    const XmlNode* node = mState->current;
    int count = 0;
    for (const XmlNode* child = node ? node->first_node() : nullptr; child; child = child->next_sibling())
        count++;
    return count;
}

TString TXmlReader::getAttributeName(int index) const
{
    if (index < 0 || index >= getAttributeCount())
        return TString();
    const XmlAttribute* a = mState->attributes[index];
    return TString(a->name(), int(a->name_size()));
}

const char* TXmlReader::attributeNameText(int index, int& length) const
{
    length = 0;
    if (index < 0 || index >= getAttributeCount())
        return nullptr;
    // The parser writes a terminator after every name in place (parse_no_string_terminators is not used).
    const XmlAttribute* a = mState->attributes[index];
    length = int(a->name_size());
    return a->name();
}

bool TXmlReader::attributeText(int index, const char*& name, int& nameLength, const char*& value,
                               int& valueLength) const
{
    if (index < 0 || index >= getAttributeCount()) {
        name = value = "";
        nameLength = valueLength = 0;
        return false;
    }
    // The parser writes a terminator after every name and value in place.
    const XmlAttribute* a = mState->attributes[index];
    name = a->name();
    nameLength = int(a->name_size());
    value = a->value();
    valueLength = int(a->value_size());
    return true;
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
    const XmlAttribute* a = findAttribute(mState->current, name);
    if (!a)
        return false;
    // Read in place in one pass: the parser ends every value with a terminator, and an outline reads
    // a point per vertex.
    TString::readFloats(a->value(), values, count);
    return true;
}

bool TXmlReader::hasAttribute(const TString& name) const
{
    return findAttribute(mState->current, name) != nullptr;
}
