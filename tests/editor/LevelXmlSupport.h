// tests/editor/LevelXmlSupport.h
// Level documents as text for the editor's tests: read a document from a string, write one to a string.
#pragma once
#include "core/streams/TMemoryStream.h"
#include "editor/Editor.h"

#include <string>

inline Editor::Entity* readText(Editor& editor, const std::string& text)
{
    TMemoryStream stream;
    stream.write(text.data(), text.size());
    return editor.readXml(stream, static_cast<int>(text.size()));
}

inline std::string writeText(Editor& editor, Editor::Entity* root, bool resolved)
{
    TMemoryStream stream;
    EXPECT_TRUE(editor.writeLevelXml(stream, root, resolved));
    return std::string(reinterpret_cast<const char*>(stream.data()), stream.size());
}

// Reads text as the editor's document.
inline Editor::Entity* loadText(Editor& editor, const std::string& text)
{
    editor.clearTree();
    editor.root = readText(editor, text);
    return editor.root;
}
