// core/data/TXmlWriter.h
// Builds an XML document element by element under a cursor and prints it to a stream: the level editor's
// files and the registry files are written through it. The text is printed into the writer as the
// document is built (no tree of nodes), so names and values are copied and the caller's strings may
// change after each call. Names are written as given: the caller makes sure they are XML names.
// Output: one element per line, indented by one tab per level, "/>" for an element without children and
// value, &amp; &lt; &gt; &quot; &apos; in text and &amp; &lt; &gt; &quot; in attribute values (a value
// holding a double quote goes in single quotes and escapes the apostrophe instead), &#9; &#10; &#13; for
// tab, line feed and carriage return in attribute values and &#13; in text, so that every conforming
// reader gives back the same values; a line feed after every element, no declaration. An element with a
// value and children keeps both (mixed content): its first child follows the text on the same line.
// Cost: each call appends to the text, amortised O(its length). Changing an element after its first child
// (an attribute or its text) moves the text written since: linear in that text.
// Threads: one thread at a time per writer.
#pragma once
#include "core/text/TString.h"

class TOutputStream;

class TXmlWriter
{
public:
    TXmlWriter();
    ~TXmlWriter();
    TXmlWriter(const TXmlWriter&) = delete;
    TXmlWriter& operator=(const TXmlWriter&) = delete;

    // A new element named name becomes the last child of the current node (of the document when there is
    // none) and the current node. Always true.
    bool enter(const TString& name);
    // False without a current node; else its parent becomes current. Leaving a top-level element makes
    // the document current; leaving the document leaves the cursor on nothing.
    bool leave();

    // Appends an attribute to the current node (no check for an existing one); false without one.
    bool setAttribute(const TString& name, const char* text);
    // The same for a value held in a text: a value with nothing to escape is copied as it is measured.
    bool setAttribute(const TString& name, const TString& text);
    bool setAttribute(const TString& name, int value);
    // Five decimals, trailing zeros cut down to one digit after the point.
    bool setAttribute(const TString& name, float value);
    bool setAttribute(const TString& name, long long value);
    // "true" or "false".
    bool setAttribute(const TString& name, bool value);
    // The values as the float form gives them, joined by single blanks.
    bool setAttribute(const TString& name, const float* values, int count);
    // One attribute printed beforehand by printAttribute: its length and its name's.
    struct PrintedAttribute
    {
        int length;
        int nameLength;
    };
    // count attributes printed beforehand by printAttribute and joined in printed in order, for a caller
    // that writes the same names and values many times (a schema's defaults): as setAttribute with each,
    // without printing them again, and in one copy. False without a current node.
    bool setPrintedAttributes(const char* printed, const PrintedAttribute* attributes, int count);
    // ' name="value"' exactly as setAttribute puts it into the current element.
    static TString printAttribute(const TString& name, const TString& value);
    // The current node's text; false without a current node.
    bool setValue(const TString& text);
    // Removes the current node's first attribute of that name; false without a current node or such an
    // attribute.
    bool removeAttribute(const TString& name);
    // Removes every node and attribute, releases the memory and empties the cursor.
    void reset();

    // Hands the document to out in pieces of 1024 bytes, elements still open closed as leaving them would
    // close them (they stay open). False when out refuses any of the bytes; nothing is tried after that.
    bool save(TOutputStream& out);
    // save, then reset, for a writer whose document is done. A memory stream that holds nothing takes
    // the text itself in place of a copy when every element is closed.
    bool saveAndReset(TOutputStream& out);

private:
    struct State;
    State* mState;
};
