/*
 * Keeps the templates in one global linked list, which setValue extends through find and
 * freeTemplates empties.
 */
#include "editor/Template.h"

#include "editor/NamedValues.h"

Template* g_templates = nullptr;

Template* Template::find(const char* templateName)
{
    for (Template* t = g_templates; t; t = t->next) {
        if (t->name == templateName)
            return t;
    }
    return nullptr;
}

void Template::setValue(const TString& templateName, const TString& name, const TString& value)
{
    Template* t = find(templateName.c_str());
    if (!t) {
        t = new Template;
        t->name = templateName;
        t->next = g_templates;
        g_templates = t;
    }
    storeNamedValue(t->values, name.c_str(), value);
}

const TString* Template::valueOf(const char* name) const
{
    const int i = findNamedValue(values, name);
    // Points into values, so it must not be kept across a setValue that may grow the array, or
    // across freeTemplates.
    return i >= 0 ? &values[i].value : nullptr;
}

void freeTemplates()
{
    while (g_templates) {
        // Read before the delete, as it lives in the template.
        Template* next = g_templates->next;
        delete g_templates;
        g_templates = next;
    }
}
