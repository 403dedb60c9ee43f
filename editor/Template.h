// editor/Template.h
// An entity template of "templates.xml": named property values that a node following the template
// (PropertySet::setTemplate) takes where it has no own value or group override. Templates are replaced
// as a whole when they are read again; nodes then bind them anew.
// Cost: linear searches by exact name. Threads: main thread only.
#pragma once
#include "core/containers/TArray.h"
#include "core/text/TString.h"
#include "core/text/TStringPair.h"

struct Template
{
    // The next older template of g_templates.
    Template* next = nullptr;
    TString name;
    TArray<TStringPair, 2> values;

    // The first template of that name, or null.
    static Template* find(const char* templateName);
    // Stores name = value in the template of that name, which is made (at the head of g_templates) when
    // missing. Any name is kept, and an empty value is stored like any other text.
    static void setValue(const TString& templateName, const TString& name, const TString& value);
    // The value stored for name; null when there is none.
    const TString* valueOf(const char* name) const;
};

// Every template read so far, newest first.
extern Template* g_templates;

// Deletes every template; g_templates becomes null.
void freeTemplates();
