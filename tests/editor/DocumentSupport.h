// tests/editor/DocumentSupport.h
// A test with an editor of its own: nodes made through addNode hang below the editor's root and die with
// it; the editor's destructor also frees every schema and template, so each test starts without them.
#pragma once
#include "editor/Editor.h"
#include "editor/EntityKinds.h"

#include <gtest/gtest.h>

class DocumentTest : public testing::Test
{
protected:
    // A node of that element name appended to parent's children; the root when parent is null and
    // there is none yet.
    Editor::Entity* addNode(Editor::Entity* parent, const char* element)
    {
        Editor::Entity* e = createEditorEntity(element);
        EXPECT_NE(e, nullptr) << element;
        if (!parent) {
            EXPECT_EQ(editor.root, nullptr);
            editor.root = e;
            return e;
        }
        e->parent = parent;
        parent->children.append(e);
        return e;
    }

    Editor editor;
};
