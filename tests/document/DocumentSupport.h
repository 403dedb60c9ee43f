// tests/document/DocumentSupport.h
// A test with a document of its own and no edit session, view or game: nodes made through addNode hang
// below the document's root and die with it, and so do the templates the document read.
#pragma once
#include "document/EditorDocument.h"
#include "document/EntityKinds.h"

#include <gtest/gtest.h>

class DocumentTest : public testing::Test
{
protected:
    // A node of that element name appended to parent's children; with a null parent it replaces the
    // document (the new empty one the document starts with) as the root.
    DocEntity* addNode(DocEntity* parent, const char* element)
    {
        DocEntity* e = createEditorEntity(element);
        EXPECT_NE(e, nullptr) << element;
        if (!parent) {
            document.clearTree();
            document.root = e;
            return e;
        }
        e->parent = parent;
        parent->children.append(e);
        return e;
    }

    EditorDocument document;
};
