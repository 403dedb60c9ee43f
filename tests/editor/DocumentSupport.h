// tests/editor/DocumentSupport.h
// A test with an editor of its own: nodes made through addNode hang below the editor's root and die with
// it, and so do the templates the editor read.
#pragma once
#include "editor/Editor.h"
#include "support/DocumentNodes.h"

#include <gtest/gtest.h>

class DocumentTest : public testing::Test
{
protected:
    DocEntity* addNode(DocEntity* parent, const char* element) { return addDocumentNode(editor, parent, element); }

    Editor editor;
};
