// document/NamedValues.h
// The lists of {name; text} pairs that property values, group overrides, schema defaults and template
// values are kept in: short, searched linearly, names compared exactly.
// Threads: main thread only.
#pragma once
#include "core/containers/TArray.h"
#include "core/text/TStringPair.h"

// Whether two zero-terminated names are the same. Compared inline: the names are short, and most pairs
// differ within their first characters, where a call into the library would cost more than the compare.
inline bool sameText(const char* a, const char* b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The index of the first pair named name, or -1. Lists differ only in their inline room.
template <int N>
int findNamedValue(const TArray<TStringPair, N>& list, const char* name)
{
    // Most names differ in their first character: only those that agree there are compared in full.
    for (int i = 0; i < list.count(); i++) {
        const char* own = list[i].name.c_str();
        if (own[0] == name[0] && sameText(own, name))
            return i;
    }
    return -1;
}

// Replaces the text of the pair named name, or appends a new pair.
template <int N>
void storeNamedValue(TArray<TStringPair, N>& list, const char* name, const TString& value)
{
    const int i = findNamedValue(list, name);
    if (i >= 0) {
        list[i].value = value;
        return;
    }
    TStringPair& pair = list.add();
    pair.name = name;
    pair.value = value;
}
