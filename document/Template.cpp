/*
 * Looks up and fills templates in a linked list whose head pointer is passed by reference, since
 * setValue puts a missing template in front and freeTemplates leaves null.
 */
#include "document/Template.h"

#include "document/NamedValues.h"

Template* Template::find(Template* list, const char* templateName)
{
    for (Template* t = list; t; t = t->next) {
        if (t->name == templateName)
            return t;
    }
    return nullptr;
}

void Template::setValue(Template*& list, const TString& templateName, const TString& name, const TString& value)
{
    Template* t = find(list, templateName.c_str());
    if (!t) {
        t = new Template;
        t->name = templateName;
        t->next = list;
        list = t;
    }
    storeNamedValue(t->values, name.c_str(), value);
}

const TString* Template::valueOf(const char* name) const
{
    const int i = findNamedValue(values, name);
    return i >= 0 ? &values[i].value : nullptr;
}

void freeTemplates(Template*& list)
{
    while (list) {
        // Read before the delete, as next goes with its template.
        Template* next = list->next;
        delete list;
        list = next;
    }
}
