// tests/support/DocumentNodes.h
// Builds a level document's tree by hand for the tests of the document and of the edit session.
#pragma once
#include "document/EditorDocument.h"
#include "document/EntityKinds.h"

#include <gtest/gtest.h>

// A node of that element name appended to parent's children; with a null parent it replaces the
// document's tree (the new empty one a document starts with) as the root. It dies with the document.
inline DocEntity* addDocumentNode(EditorDocument& document, DocEntity* parent, const char* element)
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
