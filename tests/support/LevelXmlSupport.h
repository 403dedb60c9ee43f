// tests/support/LevelXmlSupport.h
// Level documents as text for the document's and the editor's tests: read a document from a string,
// write one to a string.
#pragma once
#include "core/streams/TMemoryStream.h"
#include "document/EditorDocument.h"
#include "document/EditorEntityType.h"

#include <string>
#include <vector>

inline DocEntity* readText(EditorDocument& editor, const std::string& text)
{
    TMemoryStream stream;
    stream.write(text.data(), text.size());
    return editor.readXml(stream, static_cast<int>(text.size()));
}

inline std::string writeText(EditorDocument& editor, DocEntity* root, bool resolved)
{
    TMemoryStream stream;
    EXPECT_TRUE(editor.writeLevelXml(stream, root, resolved));
    return std::string(reinterpret_cast<const char*>(stream.data()), stream.size());
}

// Reads text as the editor's document.
inline DocEntity* loadText(EditorDocument& editor, const std::string& text)
{
    editor.clearTree();
    editor.root = readText(editor, text);
    return editor.root;
}

// The element names of e's children, in order.
inline std::vector<std::string> elementNames(const DocEntity* e)
{
    std::vector<std::string> names;
    for (const DocEntity* child : e->children)
        names.push_back(editorTypeName(child->type).c_str());
    return names;
}

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
