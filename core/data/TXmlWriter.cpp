// core/data/TXmlWriter.cpp
#include "core/data/TXmlWriter.h"

#include "core/containers/TArray.h"
#include "core/memory/Memory.h"
#include "core/streams/TMemoryStream.h"
#include "core/streams/TOutputStream.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Room grows to twice what is needed, so appending n bytes costs amortised O(n).
struct TextBuffer
{
    char* data = nullptr;
    int count = 0;
    int capacity = 0;

    TextBuffer() = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer() { memFree(data); }

    void release()
    {
        memFree(data);
        data = nullptr;
        count = 0;
        capacity = 0;
    }
    // Room for extra more bytes; the data may move.
    void reserveMore(size_t extra)
    {
        const size_t needed = size_t(count) + extra;
        if (needed <= size_t(capacity))
            return;
        if (needed > size_t(INT32_MAX) / 2)
            memOutOfMemory();
        const int grown = int(needed * 2 + 64);
        // Grown in place where the runtime can: a large text moves by its pages, not by a copy.
        char* storage = static_cast<char*>(memRealloc(data, count, grown));
        if (!storage)
            memOutOfMemory();
        data = storage;
        capacity = grown;
    }
    void put(char c)
    {
        reserveMore(1);
        data[count++] = c;
    }
    void put(const char* text, size_t length)
    {
        if (length == 0)
            return;
        reserveMore(length);
        std::memcpy(data + count, text, length);
        count += int(length);
    }
    void putTabs(int n)
    {
        if (n == 0)
            return;
        reserveMore(size_t(n));
        std::memset(data + count, '\t', size_t(n));
        count += n;
    }
    // Moves the bytes from at on by shift (negative: down), growing or shrinking the count.
    void shiftTail(int at, int shift)
    {
        if (shift > 0)
            reserveMore(size_t(shift));
        std::memmove(data + at + shift, data + at, size_t(count - at));
        count += shift;
    }
};

// The characters putEscaped may change: the markup characters, both quotes, and the blanks other than
// the space.
struct EscapeTable
{
    bool special[256] = {};
    constexpr EscapeTable()
    {
        for (const char c : {'<', '>', '&', '"', '\'', '\r', '\n', '\t'})
            special[static_cast<unsigned char>(c)] = true;
    }
};
constexpr EscapeTable escapeTable;

// The characters that end a plain copy of a zero-terminated value: those putEscaped may change, and the
// terminator.
struct PlainStopTable
{
    bool stops[256] = {};
    constexpr PlainStopTable()
    {
        for (int c = 0; c < 256; c++)
            stops[c] = escapeTable.special[c];
        stops[0] = true;
    }
};
constexpr PlainStopTable plainStopTable;

// A high bit in each byte of word that may end a plain copy: a character putEscaped may change or the
// terminator. Bytes below 0x0e stand for the blanks and the terminator, so a few other control
// characters are marked as well, and a byte above a marked one may be marked falsely; the lowest mark
// is always a byte below 0x0e or one of the quotes, markup characters: the copy goes on byte by byte
// from there, which decides exactly. So plain text is copied eight bytes at a time.
uint64_t plainCopyStops(uint64_t word)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    // A high bit where a byte is below n (for n up to 0x80); no byte below n is missed.
    const auto below = [](uint64_t w, uint64_t n) { return (w - ones * n) & ~w & highs; };
    const auto equals = [&](uint64_t c) { return below(word ^ (ones * c), 1); };
    return below(word, 0x0e) | equals('"') | equals('&') | equals('\'') | equals('<') | equals('>');
}

// Copies from value to to, eight bytes at a time while they lie inside the first limit bytes of both,
// up to the first byte that may end a plain copy; returns how many bytes are plain. Bytes past that
// count are written too, inside the limit: the caller overwrites or drops them.
size_t copyPlainWords(char* to, const char* value, size_t limit)
{
    size_t plain = 0;
    for (uint64_t word; plain + 8 <= limit; plain += 8) {
        std::memcpy(&word, value + plain, 8);
        std::memcpy(to + plain, &word, 8);
        if (const uint64_t stops = plainCopyStops(word))
            return plain + size_t(std::countr_zero(stops) / 8);
    }
    return plain;
}

// The offset of the first character putEscaped may change, or length when there is none.
size_t firstSpecial(const char* text, size_t length)
{
    size_t i = 0;
    while (i < length && !escapeTable.special[static_cast<unsigned char>(text[i])])
        ++i;
    return i;
}

// Escapes what XML would change or misread. In attribute values tab, line feed and carriage return go as
// character references, since every conforming reader turns them raw into blanks; in element text a
// carriage return does, since readers turn line ends into line feeds. The quote that delimits the value
// is the one character of the two quotes escaped there (quote 0: element text, where both are).
void putEscaped(TextBuffer& out, const char* text, size_t length, char quote)
{
    // Runs of characters that need no escape are copied whole.
    size_t plain = 0;
    for (size_t i = firstSpecial(text, length); i < length; i += 1 + firstSpecial(text + i + 1, length - i - 1)) {
        const char c = text[i];
        out.put(text + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '<': out.put("&lt;", 4); break;
        case '>': out.put("&gt;", 4); break;
        case '&': out.put("&amp;", 5); break;
        case '"': quote == '\'' ? out.put(c) : out.put("&quot;", 6); break;
        case '\'': quote == '"' ? out.put(c) : out.put("&apos;", 6); break;
        case '\r': out.put("&#13;", 5); break;
        case '\n': quote ? out.put("&#10;", 5) : out.put(c); break;
        case '\t': quote ? out.put("&#9;", 4) : out.put(c); break;
        default: out.put(c); break;
        }
    }
    out.put(text + plain, length - plain);
}

// An element's text. Readers drop text made of blanks alone as layout; such a value goes out as
// character references.
void putValue(TextBuffer& out, const char* text, size_t length)
{
    if (std::strspn(text, " \t\n\r") < length) {
        putEscaped(out, text, length, 0);
        return;
    }
    char reference[8];
    for (size_t i = 0; i < length; ++i)
        out.put(reference, size_t(std::snprintf(reference, sizeof reference, "&#%d;", text[i])));
}

// Prints ' name="' after room for a value of valueRoom characters and its closing quote is made; returns
// where the value goes (out.count is not moved yet).
char* openAttribute(TextBuffer& out, const char* name, size_t nameLength, size_t valueRoom)
{
    out.reserveMore(nameLength + valueRoom + 4);
    char* to = out.data + out.count;
    *to++ = ' ';
    std::memcpy(to, name, nameLength);
    to += nameLength;
    *to++ = '=';
    *to++ = '"';
    return to;
}

// ' name="value"', the value in single quotes when it holds a double quote, so that it stays readable.
void putAttribute(TextBuffer& out, const char* name, size_t nameLength, const char* value, size_t valueLength)
{
    char* to = openAttribute(out, name, nameLength, valueLength);
    // Most values hold nothing to escape: they are copied in the same pass that looks for a character to
    // escape, and closed.
    size_t plain = copyPlainWords(to, value, valueLength);
    while (plain < valueLength && !escapeTable.special[static_cast<unsigned char>(value[plain])]) {
        to[plain] = value[plain];
        ++plain;
    }
    if (plain == valueLength) {
        to[plain] = '"';
        out.count = int(to + plain + 1 - out.data);
        return;
    }
    // Otherwise the value is written again from its start, escaped, after the quote that suits it.
    out.count = int(to - 1 - out.data);
    const char quote = std::memchr(value + plain, '"', valueLength - plain) ? '\'' : '"';
    out.put(quote);
    putEscaped(out, value, valueLength, quote);
    out.put(quote);
}

// ' name="value"' for a zero-terminated value of at most room - 1 characters, measured as it is copied;
// true when it held nothing to escape. Otherwise false, and out is as it was.
bool putPlainAttribute(TextBuffer& out, const char* name, size_t nameLength, const char* value, size_t room)
{
    char* to = openAttribute(out, name, nameLength, room);
    // Words while they lie inside the room (the terminator is inside it too), then byte by byte from the
    // first byte that may stop the copy.
    size_t plain = copyPlainWords(to, value, room);
    while (!plainStopTable.stops[static_cast<unsigned char>(value[plain])]) {
        to[plain] = value[plain];
        ++plain;
    }
    if (value[plain] != 0)
        return false;
    to[plain] = '"';
    out.count = int(to + plain + 1 - out.data);
    return true;
}

// One attribute of an open element as printed: text[start .. end) is ' name="value"'.
struct AttributeSpan
{
    int start;
    int end;
    int nameLength;
};

// An element entered and not left yet. While it has no child its start tag stands open at the end of the
// text ("<name" and its attributes, no ">"); its first child closes it.
struct OpenElement
{
    // Where its "<" stands, and the length of the name after it.
    int tagStart;
    int nameLength;
    // Its attributes in the writer's span list start here.
    int firstAttribute;
    // Once a child was written: where the ">" of the start tag stands and where the first child's "<"
    // does; the text between is the element's value, or a line feed and the child's indentation.
    bool hasChild = false;
    int startTagEnd = 0;
    int firstChildTag = 0;
    TString value;
};

} // namespace

// The document is printed as it is built. Only the elements on the cursor's path can still change, so
// they alone keep what a later change needs: where their start tag and attributes stand in the text.
struct TXmlWriter::State
{
    TextBuffer text;
    TArray<OpenElement, 16> open;
    TArray<AttributeSpan, 64> attributes;
    // The cursor: on the last open element, on the document (after leaving a top-level element) or on
    // nothing.
    bool onDocument = false;
    // The attribute names given to the document node, which is never printed.
    TArray<TString, 0> documentAttributes;
    // The closing of the open elements, for a save in the middle of a document.
    TextBuffer closing;
};

namespace {

// Appends the end of e, the innermost open element at nesting level, as leaving it writes it.
void putClosing(TextBuffer& out, const TextBuffer& text, const OpenElement& e, int level)
{
    // The name is copied out of the text, which may be out itself: room first, then the source.
    out.reserveMore(size_t(level + e.nameLength) + 16);
    const char* name = text.data + e.tagStart + 1;
    if (e.hasChild) {
        out.putTabs(level);
    } else if (e.value.length() == 0) {
        out.put("/>\n", 3);
        return;
    } else {
        const char* value = e.value.c_str();
        out.put('>');
        putValue(out, value, size_t(e.value.length()));
        out.reserveMore(size_t(e.nameLength) + 4);
        name = text.data + e.tagStart + 1;
    }
    out.put("</", 2);
    out.put(name, size_t(e.nameLength));
    out.put(">\n", 2);
}

} // namespace

TXmlWriter::TXmlWriter()
    : mState(new (memAllocInternal(sizeof(State))) State())
{
}

TXmlWriter::~TXmlWriter()
{
    mState->~State();
    memFree(mState);
}

bool TXmlWriter::enter(const TString& name)
{
    State& s = *mState;
    TextBuffer& text = s.text;
    const int level = s.open.count();
    int indent = level;
    if (level > 0) {
        OpenElement& parent = s.open[level - 1];
        if (!parent.hasChild) {
            // The first child closes the start tag. Text and children together: the first child follows
            // the text directly, so that no layout blanks join the text a reader gives back as the value.
            parent.hasChild = true;
            parent.startTagEnd = text.count;
            text.put('>');
            if (parent.value.length() > 0) {
                putValue(text, parent.value.c_str(), size_t(parent.value.length()));
                indent = 0;
            } else {
                text.put('\n');
            }
            parent.firstChildTag = text.count + indent;
        }
    }
    s.onDocument = false;
    const int nameLength = name.length();
    text.putTabs(indent);
    OpenElement& e = s.open.add();
    e.tagStart = text.count;
    e.nameLength = nameLength;
    e.firstAttribute = s.attributes.count();
    e.hasChild = false;
    e.startTagEnd = 0;
    e.firstChildTag = 0;
    e.value = TString();
    text.put('<');
    text.put(name.c_str(), size_t(nameLength));
    return true;
}

bool TXmlWriter::leave()
{
    State& s = *mState;
    if (s.open.empty()) {
        // Leaving the document leaves the cursor on nothing.
        const bool wasOnDocument = s.onDocument;
        s.onDocument = false;
        return wasOnDocument;
    }
    const int level = s.open.count() - 1;
    putClosing(s.text, s.text, s.open[level], level);
    s.attributes.resize(s.open[level].firstAttribute);
    s.open.resize(level);
    s.onDocument = level == 0;
    return true;
}

bool TXmlWriter::setAttribute(const TString& name, const char* text)
{
    State& s = *mState;
    if (s.open.empty()) {
        if (!s.onDocument)
            return false;
        s.documentAttributes.append(name);
        return true;
    }
    // Copied straight from the caller's text: no TString is built per attribute. Null reads as "".
    const char* valueText = text ? text : "";
    const size_t valueLength = std::strlen(valueText);
    // Measured once for the text and the attribute's span.
    const int nameLength = name.length();
    OpenElement& e = s.open[s.open.count() - 1];
    TextBuffer& out = s.text;
    if (!e.hasChild) {
        // The start tag is still open at the end of the text.
        const int start = out.count;
        putAttribute(out, name.c_str(), size_t(nameLength), valueText, valueLength);
        s.attributes.append({start, out.count, nameLength});
        return true;
    }
    // After a child: printed aside first, then put in front of the start tag's ">".
    TextBuffer& printed = s.closing;
    printed.count = 0;
    putAttribute(printed, name.c_str(), size_t(nameLength), valueText, valueLength);
    const PrintedAttribute attribute{printed.count, nameLength};
    return setPrintedAttributes(printed.data, &attribute, 1);
}

bool TXmlWriter::setPrintedAttributes(const char* printed, const PrintedAttribute* attributes, int count)
{
    State& s = *mState;
    if (s.open.empty()) {
        if (!s.onDocument)
            return false;
        // Each name follows the blank its attribute starts with.
        for (int k = 0; k < count; k++) {
            s.documentAttributes.append(TString(printed + 1, attributes[k].nameLength));
            printed += attributes[k].length;
        }
        return true;
    }
    OpenElement& e = s.open[s.open.count() - 1];
    TextBuffer& out = s.text;
    int total = 0;
    for (int k = 0; k < count; k++)
        total += attributes[k].length;
    // While the start tag is open they go at the end of the text; after a child, in front of the start
    // tag's ">", and the text after it moves up.
    const int start = e.hasChild ? e.startTagEnd : out.count;
    if (e.hasChild) {
        out.shiftTail(start, total);
    } else {
        out.reserveMore(size_t(total));
        out.count += total;
    }
    std::memcpy(out.data + start, printed, size_t(total));
    int at = start;
    for (int k = 0; k < count; k++) {
        s.attributes.append({at, at + attributes[k].length, attributes[k].nameLength});
        at += attributes[k].length;
    }
    if (e.hasChild) {
        e.startTagEnd += total;
        e.firstChildTag += total;
    }
    return true;
}

TString TXmlWriter::printAttribute(const TString& name, const TString& value)
{
    TextBuffer printed;
    putAttribute(printed, name.c_str(), size_t(name.length()), value.c_str(), size_t(value.length()));
    return TString(printed.data, printed.count);
}

bool TXmlWriter::setAttribute(const TString& name, const TString& text)
{
    State& s = *mState;
    // The start tag still open at the end of the text, as it stands while an element is being written:
    // the value goes straight in. Everything else takes the general road.
    if (!s.open.empty() && !s.open[s.open.count() - 1].hasChild) {
        const int nameLength = name.length();
        const int start = s.text.count;
        // capacity() holds the characters and the terminator, so the copy stays within the room.
        if (putPlainAttribute(s.text, name.c_str(), size_t(nameLength), text.c_str(), size_t(text.capacity()))) {
            s.attributes.append({start, s.text.count, nameLength});
            return true;
        }
    }
    return setAttribute(name, text.c_str());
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
    // Joined in place: a level writes a few numbers per vertex of every outline.
    TArray<char, 128> text;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text.append(' ');
        const TString number = TString::fromFloat(values[i], 5);
        for (const char* c = number.c_str(); *c; ++c)
            text.append(*c);
    }
    text.append(0);
    return setAttribute(name, text.data());
}

bool TXmlWriter::setValue(const TString& text)
{
    State& s = *mState;
    if (s.open.empty())
        return s.onDocument;
    OpenElement& e = s.open[s.open.count() - 1];
    e.value = text;
    if (!e.hasChild)
        return true;
    // After a child: what stands between the start tag and the first child is rewritten, the value, or
    // a line feed and the first child's indentation without one.
    TextBuffer& between = s.closing;
    between.count = 0;
    if (e.value.length() > 0) {
        putValue(between, e.value.c_str(), size_t(e.value.length()));
    } else {
        between.put('\n');
        between.putTabs(s.open.count());
    }
    const int start = e.startTagEnd + 1;
    const int shift = between.count - (e.firstChildTag - start);
    s.text.shiftTail(e.firstChildTag, shift);
    std::memcpy(s.text.data + start, between.data, size_t(between.count));
    e.firstChildTag += shift;
    return true;
}

bool TXmlWriter::removeAttribute(const TString& name)
{
    State& s = *mState;
    const int nameLength = name.length();
    if (nameLength == 0)
        return false;
    if (s.open.empty()) {
        if (!s.onDocument)
            return false;
        for (int i = 0; i < s.documentAttributes.count(); ++i) {
            if (s.documentAttributes[i] == name) {
                s.documentAttributes.removeAt(i, true);
                return true;
            }
        }
        return false;
    }
    OpenElement& e = s.open[s.open.count() - 1];
    TextBuffer& out = s.text;
    for (int i = e.firstAttribute; i < s.attributes.count(); ++i) {
        const AttributeSpan span = s.attributes[i];
        if (span.nameLength != nameLength || std::memcmp(out.data + span.start + 1, name.c_str(), size_t(nameLength)))
            continue;
        // The text after it moves down, and so does every later attribute of the element.
        const int length = span.end - span.start;
        out.shiftTail(span.end, -length);
        s.attributes.removeAt(i, true);
        for (int j = i; j < s.attributes.count(); ++j) {
            s.attributes[j].start -= length;
            s.attributes[j].end -= length;
        }
        if (e.hasChild) {
            e.startTagEnd -= length;
            e.firstChildTag -= length;
        }
        return true;
    }
    return false;
}

void TXmlWriter::reset()
{
    State& s = *mState;
    s.text.release();
    s.closing.release();
    s.open = TArray<OpenElement, 16>();
    s.attributes = TArray<AttributeSpan, 64>();
    s.documentAttributes = TArray<TString, 0>();
    s.onDocument = false;
}

bool TXmlWriter::save(TOutputStream& out)
{
    State& s = *mState;
    // Elements still open are closed in the copy handed out, as leaving each would close it.
    TextBuffer& closing = s.closing;
    closing.count = 0;
    for (int level = s.open.count() - 1; level >= 0; --level)
        putClosing(closing, s.text, s.open[level], level);
    // Handed on 1024 bytes at a time, as streams that compress or encrypt take them best. After the first
    // refused write nothing more is written: the output is lost either way.
    constexpr int piece = 1024;
    const int total = s.text.count + closing.count;
    // A memory stream gets room for the whole text first rather than growing by copies as it comes.
    if (TMemoryStream* memory = dynamic_cast<TMemoryStream*>(&out))
        memory->reserve(memory->writePosition() + uint64_t(total));
    char joined[piece];
    for (int at = 0; at < total; at += piece) {
        const int length = total - at < piece ? total - at : piece;
        const char* bytes;
        if (at + length <= s.text.count) {
            bytes = s.text.data + at;
        } else {
            // The piece that straddles the end of the text and the start of the closing.
            for (int i = 0; i < length; ++i)
                joined[i] = at + i < s.text.count ? s.text.data[at + i] : closing.data[at + i - s.text.count];
            bytes = joined;
        }
        if (!out.writeData(bytes, uint64_t(length)))
            return false;
    }
    return true;
}

bool TXmlWriter::saveAndReset(TOutputStream& out)
{
    State& s = *mState;
    TMemoryStream* memory = s.open.count() == 0 ? dynamic_cast<TMemoryStream*>(&out) : nullptr;
    if (memory && s.text.count > 0
        && memory->adopt(reinterpret_cast<uint8_t*>(s.text.data), uint64_t(s.text.count), uint64_t(s.text.capacity))) {
        // The stream owns the text now.
        s.text.data = nullptr;
        s.text.count = 0;
        s.text.capacity = 0;
        reset();
        return true;
    }
    const bool saved = save(out);
    reset();
    return saved;
}
