// core/data/TXmlReader.h
// Cursor over an XML document: level files, prefabs, the editor's clipboard and the registry files are
// read through it. The document is copied into the reader once and parsed there in place by rapidxml;
// the cursor then walks the node tree: enter the children of the current node, step to the next sibling,
// leave back to the parent. Every node the parser keeps is a child: elements, and text with an empty name.
// Walking: enter(); while (isValid()) { ...; next(); } leave();
// Texts handed out are copies and outlive the reader. Attribute names match exactly, case included; the
// first attribute of a name wins; an absent attribute leaves the out argument as it was, so callers set
// their default first.
// Cost: load is linear in the document; a lookup by name walks the element's attributes; the attribute
// list by index is collected once per cursor position.
// Threads: one thread at a time per reader.
#pragma once
#include "core/text/TString.h"

class TInputStream;

class TXmlReader
{
public:
    // The deepest element nesting a document may have, its root element at 1: every writer of files this
    // reader reads keeps to it (level documents nest entities at most 1,024 deep, registry files leave
    // deeper keys out).
    static constexpr int maxDepth = 2048;

    // An empty reader: the cursor stands on nothing.
    TXmlReader();
    // Create and load; the result of load is not kept, isValid tells.
    TXmlReader(TInputStream& stream, int size);
    // Create and load the file at path; the result is not kept, isValid tells.
    explicit TXmlReader(const TString& path);
    ~TXmlReader();
    TXmlReader(const TXmlReader&) = delete;
    TXmlReader& operator=(const TXmlReader&) = delete;

    // Reads size bytes from stream and parses them; the cursor then stands on the root element. False when
    // the bytes cannot all be read or the text is not a document (getError says why and where); the
    // cursor then stands on nothing. A document whose elements nest deeper than maxDepth is refused as a
    // parse error, and so is one nested so deep that parsing it would take more than a megabyte of stack
    // (far past maxDepth in every build): the parser recurses per level.
    // So is an end tag that does not match its start tag, and a document in another encoding than UTF-8
    // or ASCII (a UTF-16 byte-order mark, or another declared encoding), whose message names it. Line
    // ends read as XML has them: CRLF and a lone CR become LF (a carriage return written &#13; stays).
    // A document without an element, or with character data (a CDATA section) outside its root element,
    // is a parse error too.
    bool load(TInputStream& stream, int size);
    // Loads the whole file at path, read once through the bounded reader of a level's files
    // (core/files/LevelFile.h) as a level's XML. False, and the previous document gone, when no file is
    // there (nothing printed, getError empty), or when the file is longer than a level's XML may be: then
    // nothing of it is read, the reader's one line names the file, its size and the bound, and getError
    // holds that line. Readers that need another kind's bound or a level's account open the file
    // themselves and hand it over as a stream.
    bool load(const TString& path);
    // Why the last load failed: "Parse error: " + message + "\n" + "Line: " + line + separator + up to 63
    // bytes of the text from the error on, cut at a line feed (the separator is a blank, an en dash and a
    // no-break space in UTF-8); an error at the end of a line or of the text shows "(the end of the line)"
    // or "(the end of the text)" there. The line is the one the author mends: where the parser finds a
    // fault past the broken part (an element without its ">" at the next element, a value without its
    // closing quote wherever the quotes that follow leave the parser, however many there are, a file cut
    // short at the end of the text, a closing tag that does not match after its name), the line and the
    // excerpt are those of the part, the excerpt from the tag that holds it. "Line: 0" alone for a
    // document nested too deeply, which has no one place; "Read error: ..." when the bytes could not all
    // be read; empty after a successful load and for a missing file; the reader's "Refused <path>: ..."
    // for a file past its bound.
    TString getError() const;

    bool isValid() const;
    // False without a current node; else pushes it and moves to its first child, which may be absent.
    bool enter();
    // Moves to the next sibling; whether there is one. Needs a current node.
    bool next();
    // False when nothing was entered; else the node entered last becomes current again.
    bool leave();
    // Pushes the current node without moving (false without one); pop is leave.
    bool push();
    bool pop();
    // Empties the stack and puts the cursor back on the root element.
    void reset();
    // Makes the first child of the current node named name current, without pushing; false, and the
    // cursor stays, when there is none. Needs a current node.
    bool selectChild(const TString& name);

    // "" without a current node; a text node's name is "".
    TString getName() const;
    // The same in place, zero-terminated, with its length: no copy, valid until the next load or the
    // reader's end. For walks that look at the name of every node.
    const char* nameText(int& length) const;
    TString getValue() const;
    int getAttributeCount() const;
    // The number of children of the current node (text nodes included), counted anew per call; 0
    // without a current node. For readers that make room for the children before they walk them.
    int getChildCount() const;
    // "" when index is out of range or there is no current node.
    TString getAttributeName(int index) const;
    TString getAttribute(int index) const;
    // The name of attribute index in place, zero-terminated, with its length: no copy, valid until the
    // next load or the reader's end. Null, and length 0, when index is out of range or there is no
    // current node.
    const char* attributeNameText(int index, int& length) const;
    // Both texts of attribute index in place, zero-terminated, with their lengths, valid as
    // attributeNameText's: for readers that take every attribute of every node. False, with empty texts,
    // when index is out of range or there is no current node.
    bool attributeText(int index, const char*& name, int& nameLength, const char*& value, int& valueLength) const;

    // Each returns whether the attribute is present; out is set only then.
    bool getAttribute(const TString& name, TString& out) const;
    bool getAttribute(const TString& name, int& out) const;
    bool getAttribute(const TString& name, float& out) const;
    bool getAttribute(const TString& name, long long& out) const;
    // out = the value is exactly "true".
    bool getAttribute(const TString& name, bool& out) const;
    // values[i] = token i of the value for i < count; a missing token gives 0.
    bool getAttribute(const TString& name, float* values, int count) const;
    bool hasAttribute(const TString& name) const;

private:
    struct State;
    State* mState;
};
