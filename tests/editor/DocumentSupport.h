// tests/editor/DocumentSupport.h
// A test with an editor of its own: nodes made through addNode hang below the editor's root and die with
// it, and so do the templates the editor read.
#pragma once
#include "document/EntityKinds.h"
#include "editor/Editor.h"

#include <gtest/gtest.h>

class DocumentTest : public testing::Test
{
protected:
    // A node of that element name appended to parent's children; with a null parent it replaces the
    // editor's document (the new empty one the editor starts with) as the root.
    DocEntity* addNode(DocEntity* parent, const char* element)
    {
        DocEntity* e = createEditorEntity(element);
        EXPECT_NE(e, nullptr) << element;
        if (!parent) {
            editor.clearTree();
            editor.root = e;
            return e;
        }
        e->parent = parent;
        parent->children.append(e);
        return e;
    }

    Editor editor;
};
