// tests/document/DocumentSupport.h
// A test with a document of its own and no edit session, view or game: nodes made through addNode hang
// below the document's root and die with it, and so do the templates the document read.
#pragma once
#include "document/EditorDocument.h"
#include "support/DocumentNodes.h"

#include <gtest/gtest.h>

class DocumentTest : public testing::Test
{
protected:
    DocEntity* addNode(DocEntity* parent, const char* element) { return addDocumentNode(document, parent, element); }

    EditorDocument document;
};
