// Random bytes as an XML document: the reader must either refuse them with an error text or hand out a
// tree that can be walked completely, every name, value and attribute read on the way. A tree that loads
// is written again through the writer and read back: every name, attribute and element value must come
// back exactly, whatever blanks, line ends, quotes or markup characters they hold.
#include "core/streams/TMemoryStream.h"
#include "core/data/TXmlReader.h"
#include "core/data/TXmlWriter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void append(std::string& out, const TString& text)
{
    out += std::to_string(text.length());
    out += ':';
    out += text.c_str();
}

// The element under the cursor and its element children as one text: names, attributes in order, values.
// Text nodes count only through their element's value, which is what the writer keeps of them.
void describe(TXmlReader& reader, std::string& out)
{
    out += '<';
    append(out, reader.getName());
    for (int i = 0; i < reader.getAttributeCount(); ++i) {
        out += ' ';
        append(out, reader.getAttributeName(i));
        out += '=';
        append(out, reader.getAttribute(i));
    }
    out += '>';
    append(out, reader.getValue());
    reader.enter();
    for (; reader.isValid(); reader.next()) {
        if (reader.getName().length() > 0)
            describe(reader, out);
    }
    reader.leave();
    out += '/';
}

void copyElement(TXmlReader& reader, TXmlWriter& writer)
{
    writer.enter(reader.getName());
    for (int i = 0; i < reader.getAttributeCount(); ++i)
        writer.setAttribute(reader.getAttributeName(i), reader.getAttribute(i).c_str());
    if (reader.getValue().length() > 0)
        writer.setValue(reader.getValue());
    reader.enter();
    for (; reader.isValid(); reader.next()) {
        if (reader.getName().length() > 0)
            copyElement(reader, writer);
    }
    reader.leave();
    writer.leave();
}

// The lines of the text as the reader counts them: CRLF, a lone CR and LF each end one, and a last line
// without an end counts too.
int linesOf(const uint8_t* data, size_t size)
{
    int lines = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' || (data[i] == '\r' && !(i + 1 < size && data[i + 1] == '\n')))
            ++lines;
    }
    return size > 0 && data[size - 1] != '\n' && data[size - 1] != '\r' ? lines + 1 : lines;
}

std::string describeAll(TXmlReader& reader)
{
    std::string out;
    reader.reset();
    for (; reader.isValid(); reader.next())
        describe(reader, out);
    reader.reset();
    return out;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream stream;
    stream.writeData(data, size);
    TXmlReader reader;
    if (!reader.load(stream, int(size))) {
        const TString error = reader.getError();
        if (error.length() == 0)
            __builtin_trap();
        // A fault is named on a line of the text, never past its last (a document without an element is
        // named at its end, which may follow a last line feed).
        const int at = error.find("\nLine: ", 0, true);
        if (at >= 0 && !error.contains("the document has no element", true)) {
            const int line = error.substr(at + 7).toInt();
            if (line < 0 || line > std::max(1, linesOf(data, size)))
                __builtin_trap();
        }
        return 0;
    }

    int depth = 0;
    for (;;) {
        if (reader.isValid()) {
            const TString name = reader.getName();
            reader.getValue();
            const int count = reader.getAttributeCount();
            for (int i = 0; i < count; ++i) {
                const TString attribute = reader.getAttributeName(i);
                reader.getAttribute(i);
                int integer = 0;
                float number = 0;
                long long wide = 0;
                bool flag = false;
                float values[4] = {};
                TString text;
                if (!reader.getAttribute(attribute, text) || !reader.getAttribute(attribute, integer) ||
                    !reader.getAttribute(attribute, number) || !reader.getAttribute(attribute, wide) ||
                    !reader.getAttribute(attribute, flag) || !reader.getAttribute(attribute, values, 4) ||
                    !reader.hasAttribute(attribute))
                    __builtin_trap();
            }
            reader.getAttributeName(count);
            if (!reader.enter())
                __builtin_trap();
            ++depth;
            continue;
        }
        if (depth == 0)
            break;
        if (!reader.leave())
            __builtin_trap();
        --depth;
        reader.next();
    }
    if (reader.leave())
        __builtin_trap();

    const std::string original = describeAll(reader);
    TXmlWriter writer;
    for (reader.reset(); reader.isValid(); reader.next())
        copyElement(reader, writer);
    TMemoryStream written;
    if (!writer.save(written))
        __builtin_trap();
    TXmlReader again;
    if (!again.load(written, int(written.size())) || describeAll(again) != original)
        __builtin_trap();
    return 0;
}
