// document/Template.h
// An entity template of "templates.xml": named property values that a node following the template
// (PropertySet::setTemplate) takes where it has no own value or group override. Templates form a singly
// linked list, newest first, owned by the editor that read them (EditorDocument::templates): one editor reading
// its templates again never frees what another editor's nodes follow. They are replaced as a whole when
// read again; nodes then bind them anew.
// Cost: linear searches by exact name. Threads: main thread only.
#pragma once
#include "core/containers/TArray.h"
#include "core/text/TString.h"
#include "core/text/TStringPair.h"

struct Template
{
    // The next older template of the list.
    Template* next = nullptr;
    TString name;
    TArray<TStringPair, 2> values;

    // The first template of that name in list, or null.
    static Template* find(Template* list, const char* templateName);
    // Stores name = value in the template of that name, which is made (at the head of list) when missing.
    // Any name is kept, and an empty value is stored like any other text.
    static void setValue(Template*& list, const TString& templateName, const TString& name, const TString& value);
    // The value stored for name; null when there is none.
    const TString* valueOf(const char* name) const;
};

// Deletes every template of list; list becomes null.
void freeTemplates(Template*& list);
